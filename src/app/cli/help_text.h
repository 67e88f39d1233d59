#pragma once

#include <string>

namespace razirov {

// The text shown for --help: the command words from the verb table, the
// flags and the exit codes.
std::string UsageText();

}  // namespace razirov
