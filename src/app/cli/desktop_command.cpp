#include "app/cli/desktop_command.h"

#include "app/command_line.h"
#include "app/console_output.h"
#include "app/desktop_launch.h"
#include "app/instance_forwarding.h"
#include "app/silent_run.h"
#include "platform/instance_channel.h"

namespace razirov {
namespace {

// Prints what a command carried out by the running instance printed there,
// and returns its exit code.
int PrintResult(const InstanceCommandResult& result) {
  for (const CommandOutputLine& line : result.lines) {
    if (line.toStandardError) {
      WriteErrorLine(line.text);
    } else {
      WriteConsoleLine(line.text);
    }
  }
  return result.exitCode >= 0 && result.exitCode <= 255 ? result.exitCode : 1;
}

}  // namespace

int RunDesktopCommand(const std::vector<std::string>& arguments) {
  if (!HasSilentFlag(arguments)) return LaunchDesktopProgram(arguments);
  // A running desktop instance carries out silent commands itself, and this
  // process waits for it and answers as if it had run the command; without
  // one the command runs here, to its end, and this process never becomes
  // the instance.
  std::string folder;
  std::string error;
  InstanceCommandResult result;
  // A command the instance did not accept (it was starting or ending), or
  // did not finish (it ended), is certain not to be carried out there any
  // more, so it is carried out here.
  if (InstanceFolder(folder, error) && IsInstanceRunning(folder) &&
      RunInRunningInstance(folder, arguments, result)) {
    return PrintResult(result);
  }
  return RunSilentCommandLine(arguments);
}

int RunDesktopVerb(const VerbCall& call) {
  return RunDesktopCommand(call.arguments);
}

}  // namespace razirov
