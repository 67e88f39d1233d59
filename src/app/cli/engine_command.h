#pragma once

#include <string>
#include <vector>

#include "app/cli/command_output.h"
#include "app/cli/verb.h"

namespace razirov {

// The work of a verb that runs here without a window (/listsnapshots,
// /changes, /restore, ...): `operands` are the words after the verb's own.
// Returns the exit code: 0 success, 1 the command failed, 2 the operands are
// unusable.
using EngineVerbRun = int (*)(const std::vector<std::string>& operands,
                              const CommandOutput& output);

// Runs such a verb for `call`: its text to the call's output, or with /json
// its results as one JSON document on `out`. An unusable command line puts
// the verb's usage on `err` (and in the document).
int RunEngineVerb(const VerbCall& call, EngineVerbRun run);

}  // namespace razirov
