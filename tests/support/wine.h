#pragma once

// Whether the tests run under Wine, for the few facts where Wine is known to
// differ from Windows (and the skip says which).

#ifdef _WIN32
#include <windows.h>
#endif

namespace razirov::test {

inline bool RunningUnderWine() {
#ifdef _WIN32
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace razirov::test
