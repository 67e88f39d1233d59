#pragma once

#include <string>
#include <vector>

#include "app/cli/verb.h"

namespace razirov {

// Carries out a command line the desktop program knows (open, snapshot, quick
// snapshot, a lone definition path, or none): with /silent here or in the
// running desktop instance, without a window; otherwise by starting the
// desktop program. Returns the process exit code.
int RunDesktopCommand(const std::vector<std::string>& arguments);

// The handler of the verbs the desktop program carries out.
int RunDesktopVerb(const VerbCall& call);

}  // namespace razirov
