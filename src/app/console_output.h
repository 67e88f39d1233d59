#pragma once

#include <string>

namespace razirov {

// Writes `text` (UTF-8) and a line end to standard output and flushes it, so the
// line is out before the process ends. Writes nothing, and reports nothing,
// when standard output is closed or cannot be written.
void WriteConsoleLine(const std::string& text);

// The same for standard error: progress, warnings and error messages.
void WriteErrorLine(const std::string& text);

// Free text (a label) as one cell of a tab-separated line: tabs and line
// breaks become spaces.
std::string OneTableCell(std::string text);

}  // namespace razirov
