#pragma once

#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace razirov {

// Where a command writes: results to `out` (standard output), progress and
// errors to `err` (standard error), one line per call. With /json the command
// puts its results into `document` instead of writing them to `out`.
struct CommandOutput {
  std::function<void(const std::string&)> out;
  std::function<void(const std::string&)> err;
  nlohmann::json* document = nullptr;
};

// Reports a failed command's error on `err` and in the document; returns 1.
int Fail(const CommandOutput& output, const std::string& error);

}  // namespace razirov
