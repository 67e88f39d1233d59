#pragma once

#include <string>
#include <vector>

namespace razirov {

// The desktop start (no list, engine or silent command): takes the
// single-instance lock or hands the command line to the running instance,
// then runs the window until the program ends. Without a display it says so
// and shows the silent command line instead. Returns the process exit code.
int RunDesktopProgram(const std::vector<std::string>& arguments);

}  // namespace razirov
