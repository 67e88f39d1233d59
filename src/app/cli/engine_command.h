#pragma once

#include <functional>
#include <string>
#include <vector>

namespace razirov {

// Where an engine command writes: results to `out` (standard output), progress
// and errors to `err` (standard error), one line per call.
struct CommandOutput {
  std::function<void(const std::string&)> out;
  std::function<void(const std::string&)> err;
};

// The words of the commands that work on one plan's history without a window:
// /listsnapshots, /restore, /verify, /compact and /diff (also with "-").
bool IsEngineCommandLine(const std::vector<std::string>& arguments);

// Those command words with their "/", in alphabetical order.
std::vector<std::string> EngineCommandWords();

// Runs such a command line (program path first; /silent and /startintray flags
// are ignored). Returns the process exit code: 0 success, 1 the command failed,
// 2 the command line was unusable (the usage then goes to `err`).
int RunEngineCommand(const std::vector<std::string>& arguments, const CommandOutput& output);

}  // namespace razirov
