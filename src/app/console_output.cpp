#include "app/console_output.h"

#include <algorithm>
#include <cstdio>

#include "repository/text.h"

namespace razirov {

namespace {

void WriteLine(std::FILE* stream, const std::string& text) {
  // One write for text and line end keeps lines whole when output is shared.
  // Names and labels come from anywhere: a control character in one must not
  // reach the terminal as a command. Line ends are the text's own structure
  // (usage, listings) and stay.
  std::string line;
  line.reserve(text.size() + 1);
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    line += EscapeForTerminal(std::string_view(text).substr(start, end - start));
    line += '\n';
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

}  // namespace

void WriteConsoleLine(const std::string& text) {
  WriteLine(stdout, text);
}

void WriteErrorLine(const std::string& text) {
  WriteLine(stderr, text);
}

std::string OneTableCell(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return text;
}

}  // namespace razirov
