#pragma once

#include <set>
#include <string>
#include <string_view>

namespace razirov {

// True when a folder between `base` and the item at `relativePath` below it
// ("\" or "/" separators, stored names) is a symbolic link, so that writing
// or deleting there would land elsewhere. A path ending in a separator has
// its last folder checked too. `checked` remembers folders already found to
// be plain.
bool HasLinkedParent(const std::string& base, const std::string& relativePath,
                     std::set<std::string>& checked);

// "Cannot restore '%s': a folder on its path is a symbolic link, and the file
// would be written where it points."
std::string LinkedFolderText(const std::string& target);

// The stored path `relativePath` ("\\" or "/" separators) split into its
// folder part and its name.
void SplitStoredPath(std::string_view relativePath, std::string_view& folder,
                     std::string_view& name);

}  // namespace razirov
