/*
 * Reads the clock at its finest precision and converts the Windows structure into ticks.
 */
#include <windows.h>

#include "platform/file_time.h"
#include "platform/support_win32.h"

namespace razirov {

FileTime CurrentFileTime() {
  FILETIME now{};
  ::GetSystemTimePreciseAsFileTime(&now);
  return FileTimeFromWin32(now);
}

}  // namespace razirov
