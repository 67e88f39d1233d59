#pragma once

#include <string>

namespace razirov {

// Writes `text` to the diagnostic output (standard error here) in one piece,
// so lines written from several threads never interleave. Failures are ignored.
void WriteDebugOutput(const std::string& text);

}  // namespace razirov
