/*
 * Reads the realtime clock and rescales its Unix seconds and nanoseconds onto ticks since 1601.
 */
#include <time.h>

#include "platform/file_time.h"

namespace razirov {

FileTime CurrentFileTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return kUnixEpochTicks + static_cast<FileTime>(now.tv_sec) * kTicksPerSecond +
         static_cast<FileTime>(now.tv_nsec) / 100;
}

}  // namespace razirov
