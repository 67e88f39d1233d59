#include <string>
#include <vector>

#include "app/cli/engine_command.h"
#include "app/command_line.h"
#include "app/console_output.h"
#include "app/desktop_launch.h"
#include "app/instance_forwarding.h"
#include "app/list_plans.h"
#include "app/silent_run.h"
#include "app/version.h"
#include "platform/instance_channel.h"
#include "platform/stop_requests.h"

namespace {

bool IsWord(const std::string& argument, const char* word) {
  return argument == word;
}

// Prints what a command carried out by the running instance printed there,
// and returns its exit code.
int PrintResult(const razirov::InstanceCommandResult& result) {
  for (const razirov::CommandOutputLine& line : result.lines) {
    if (line.toStandardError) {
      razirov::WriteErrorLine(line.text);
    } else {
      razirov::WriteConsoleLine(line.text);
    }
  }
  return result.exitCode >= 0 && result.exitCode <= 255 ? result.exitCode : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe (razirov /listplans | head -1) must not kill the process.
  razirov::IgnoreBrokenPipes();
  std::vector<std::string> arguments(argv, argv + argc);
  if (arguments.empty()) arguments.emplace_back("razirov");

  if (arguments.size() == 2 && (IsWord(arguments[1], "--help") || IsWord(arguments[1], "-h"))) {
    razirov::WriteConsoleLine(razirov::UsageText());
    return 0;
  }
  if (arguments.size() == 2 && IsWord(arguments[1], "--version")) {
    razirov::WriteConsoleLine(std::string("razirov ") + razirov::ProgramVersion());
    return 0;
  }
  if (razirov::IsEngineCommandLine(arguments)) {
    return razirov::RunEngineCommand(arguments,
                                     {razirov::WriteConsoleLine, razirov::WriteErrorLine});
  }
  if (razirov::IsListPlansCommandLine(arguments)) {
    const auto write = [](const std::string& line) { razirov::WriteConsoleLine(line); };
    return razirov::HasJsonFlag(arguments) ? razirov::ListPlansAsDocument(write)
                                           : razirov::ListPlans(write);
  }
  if (razirov::HasSilentFlag(arguments)) {
    // A running desktop instance carries out silent commands itself, and this
    // process waits for it and answers as if it had run the command; without
    // one the command runs here, to its end, and this process never becomes
    // the instance.
    std::string folder;
    std::string error;
    razirov::InstanceCommandResult result;
    // A command the instance did not accept (it was starting or ending), or
    // did not finish (it ended), is certain not to be carried out there any
    // more, so it is carried out here.
    if (razirov::InstanceFolder(folder, error) && razirov::IsInstanceRunning(folder) &&
        razirov::RunInRunningInstance(folder, arguments, result)) {
      return PrintResult(result);
    }
    return razirov::RunSilentCommandLine(arguments);
  }
  return razirov::LaunchDesktopProgram(arguments);
}
