/*
 * Asks Windows for the current process's kernel handle count, and returns zero when that query
 * fails.
 */
#include "support/handle_count.h"

#ifdef _WIN32
#include <windows.h>

namespace razirov::test {

size_t ProcessHandleCount() {
  DWORD count = 0;
  return ::GetProcessHandleCount(::GetCurrentProcess(), &count) ? count : 0;
}

}  // namespace razirov::test
#endif
