#include "app/console_output.h"

#include <cstdio>

#include "repository/text.h"

namespace razirov {

namespace {

void WriteLine(std::FILE* stream, const std::string& text) {
  // One write for text and line end keeps lines whole when output is shared.
  // Names and labels come from anywhere: a control character in one must not
  // reach the terminal as a command.
  const std::string line = EscapeForTerminal(text) + "\n";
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

}  // namespace razirov
