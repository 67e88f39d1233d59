#pragma once

#include <string>

namespace razirov::test {

// Whether the tests run as the superuser, whom permissions do not stop
// (never on Windows, where there is no such user).
bool RunsAsRoot();

// Gives the link at `path` to another user ("nobody"), as one they planted
// would be. False where this process may not (not root, or Windows).
bool GiveLinkToAnotherUser(const std::string& path);

}  // namespace razirov::test
