#pragma once

#include <string>
#include <vector>

namespace razirov {

// Runs a command line with the silent flag in this process, without a window:
// opening a plan, or taking a snapshot and waiting for it to finish. Event-log
// lines go to standard error. Returns the exit code: 0 when the command
// succeeded (a snapshot was written or found no changes), 1 when it failed, 2
// for an unusable command line, 3 when a snapshot succeeded but
// left out items it should have stored.
int RunSilentCommandLine(const std::vector<std::string>& arguments);

}  // namespace razirov
