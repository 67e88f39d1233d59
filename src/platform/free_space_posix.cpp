/*
 * Reports the bytes a user may still write on a path's volume: statvfs's available blocks times
 * the fragment size.
 */
#include <sys/statvfs.h>

#include "platform/free_space.h"

namespace razirov {

bool AvailableBytesOnVolume(const std::string& path, uint64_t& bytes) {
  struct statvfs volume {};
  if (path.empty() || statvfs(path.c_str(), &volume) != 0) return false;
  bytes = static_cast<uint64_t>(volume.f_bavail) * static_cast<uint64_t>(volume.f_frsize);
  return true;
}

}  // namespace razirov
