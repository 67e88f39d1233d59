/*
 * Starts the desktop program from a module beside the executable, named "razirov-desktop" plus the
 * platform's module extension. It looks up the named entry point and calls it with the argument
 * list unchanged.
 */
#include "app/desktop_launch.h"

#include "app/console_output.h"
#include "platform/executable_path.h"
#include "platform/loadable_module.h"
#include "repository/paths.h"
#include "repository/text.h"

namespace razirov {

std::string DesktopModulePath(const std::string& executablePath) {
  return CombinePath(ParentFolderOf(executablePath),
                     std::string("razirov-desktop") + kLoadableModuleExtension);
}

int LaunchDesktopProgram(const std::vector<std::string>& arguments) {
  const std::string modulePath = DesktopModulePath(ExecutablePath());
  std::string error;
  void* entry = LoadModuleEntry(modulePath, kDesktopEntryName, error);
  if (entry == nullptr) {
    WriteErrorLine(FormatText("The desktop program cannot be started: %s", error.c_str()));
    return 1;
  }
  // The entry's result becomes the process's exit code.
  return reinterpret_cast<DesktopEntry>(entry)(arguments);
}

}  // namespace razirov
