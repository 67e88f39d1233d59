#include "app/console_output.h"

#include <cstdio>

namespace razirov {

void WriteConsoleLine(const std::string& text) {
  // One write for text and line end keeps lines whole when output is shared.
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace razirov
