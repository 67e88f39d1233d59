#pragma once

#include <set>
#include <string>

namespace razirov {

// True when a folder between `base` and the item at `relativePath` below it
// ("\" or "/" separators, stored names) is a symbolic link, so that writing
// or deleting there would land elsewhere. A path ending in a separator has
// its last folder checked too. `checked` remembers folders already found to
// be plain.
bool HasLinkedParent(const std::string& base, const std::string& relativePath,
                     std::set<std::string>& checked);

}  // namespace razirov
