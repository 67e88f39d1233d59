/*
 * Reports whether the tests run with effective user ID zero and, only then, gives a link itself
 * (not its target) to another user. Both return false on Windows.
 */
#include "support/users.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace razirov::test {

bool RunsAsRoot() {
#ifdef _WIN32
  return false;
#else
  return ::geteuid() == 0;
#endif
}

bool GiveLinkToAnotherUser(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return false;
#else
  return RunsAsRoot() && ::lchown(path.c_str(), 65534, 65534) == 0;
#endif
}

}  // namespace razirov::test
