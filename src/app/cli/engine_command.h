#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace razirov {

// Where an engine command writes: results to `out` (standard output), progress
// and errors to `err` (standard error), one line per call. With /json the
// command puts its results into `document` instead of writing them to `out`.
struct CommandOutput {
  std::function<void(const std::string&)> out;
  std::function<void(const std::string&)> err;
  nlohmann::json* document = nullptr;
};

// Reports a failed command's error on `err` and in the document; returns 1.
int Fail(const CommandOutput& output, const std::string& error);

// The words of the commands that work on one plan's history without a window:
// /listsnapshots, /changes, /restore, /verify, /compact, /thin and /diff (also with "-").
bool IsEngineCommandLine(const std::vector<std::string>& arguments);

// Those command words with their "/", in alphabetical order.
std::vector<std::string> EngineCommandWords();

// Runs such a command line (program path first; /silent and /startintray flags
// are ignored; with /json its results go to `out` as one JSON document). Returns the process exit
// code: 0 success, 1 the command failed, 2 the command line was unusable (the usage then goes to
// `err`).
int RunEngineCommand(const std::vector<std::string>& arguments, const CommandOutput& output);

}  // namespace razirov
