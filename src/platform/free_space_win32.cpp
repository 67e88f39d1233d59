#include "platform/free_space.h"

#include "platform/support_win32.h"

namespace razirov {

bool AvailableBytesOnVolume(const std::string& path, uint64_t& bytes) {
  if (path.empty()) return false;
  // The space this user may still use: quotas included, unlike the volume's total free space.
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(WidePath(path).c_str(), &available, nullptr, nullptr)) return false;
  bytes = available.QuadPart;
  return true;
}

}  // namespace razirov
