#pragma once

#include <cstdint>
#include <string>

namespace razirov {

// The bytes the calling user may still write on the volume that holds `path`.
// False when the volume cannot be asked (for example the path does not exist).
bool AvailableBytesOnVolume(const std::string& path, uint64_t& bytes);

}  // namespace razirov
