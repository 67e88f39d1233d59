#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace razirov {

// Whether the object file at `path` holds the content `digest` names (64
// hex digits), however it is stored; nothing when it cannot be read. The one
// check every copy makes of an object.
std::optional<bool> ObjectFileHoldsDigest(const std::string& path, std::string_view digest);

}  // namespace razirov
