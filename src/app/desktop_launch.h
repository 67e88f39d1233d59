#pragma once

#include <string>
#include <vector>

namespace razirov {

// The name of the desktop program's entry point in its module.
inline constexpr const char* kDesktopEntryName = "RazirovDesktopMain";
using DesktopEntry = int (*)(const std::vector<std::string>& arguments);

// The module holding the windows, beside the executable. Only a desktop start
// loads it, so that the command line starts without the windowing libraries.
std::string DesktopModulePath(const std::string& executablePath);

// Loads the desktop module and runs the desktop program in it. When the module
// is missing or broken, says so on standard error and returns 1.
int LaunchDesktopProgram(const std::vector<std::string>& arguments);

}  // namespace razirov
