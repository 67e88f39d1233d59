#pragma once

// setenv and unsetenv for the tests, which the Windows C runtime spells
// _putenv_s (an empty value removes the variable there).

#include <cstdlib>

#ifdef _WIN32
inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && std::getenv(name) != nullptr) return 0;
  return _putenv_s(name, value);
}
inline int unsetenv(const char* name) {
  return _putenv_s(name, "");
}
#endif
