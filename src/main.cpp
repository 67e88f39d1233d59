#include <string>
#include <vector>

#include "app/cli/desktop_command.h"
#include "app/cli/help_text.h"
#include "app/cli/verb_table.h"
#include "app/console_output.h"
#include "app/version.h"
#include "platform/stop_requests.h"

int main(int argc, char** argv) {
  // A closed pipe (razirov /listplans | head -1) must not kill the process.
  razirov::IgnoreBrokenPipes();
  std::vector<std::string> arguments(argv, argv + argc);
  if (arguments.empty()) arguments.emplace_back("razirov");

  if (arguments.size() == 2 && (arguments[1] == "--help" || arguments[1] == "-h")) {
    razirov::WriteConsoleLine(razirov::UsageText());
    return 0;
  }
  if (arguments.size() == 2 && arguments[1] == "--version") {
    razirov::WriteConsoleLine(std::string("razirov ") + razirov::ProgramVersion());
    return 0;
  }
  if (const razirov::Verb* verb = razirov::FindVerbOf(arguments)) {
    return razirov::RunVerb(*verb, arguments, {razirov::WriteConsoleLine, razirov::WriteErrorLine});
  }
  // No verb: the desktop program opens (a lone definition path, or nothing).
  return razirov::RunDesktopCommand(arguments);
}
