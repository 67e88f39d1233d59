#pragma once

#include <string>
#include <vector>

#include "app/cli/engine_command.h"

namespace razirov {

// One function per command word; `operands` are the arguments after the word.
// Each returns the exit code (2 when the operands are unusable).
int RunListSnapshots(const std::vector<std::string>& operands, const CommandOutput& output);
int RunChanges(const std::vector<std::string>& operands, const CommandOutput& output);
int RunDiff(const std::vector<std::string>& operands, const CommandOutput& output);
int RunRestore(const std::vector<std::string>& operands, const CommandOutput& output);
int RunVerify(const std::vector<std::string>& operands, const CommandOutput& output);
int RunCompact(const std::vector<std::string>& operands, const CommandOutput& output);
int RunCopy(const std::vector<std::string>& operands, const CommandOutput& output);
int RunThin(const std::vector<std::string>& operands, const CommandOutput& output);

}  // namespace razirov
