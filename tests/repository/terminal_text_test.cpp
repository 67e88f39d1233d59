#include <gtest/gtest.h>

#include <string>

#include "repository/text.h"

namespace razirov {
namespace {

struct EscapeCase {
  std::string text;
  std::string printed;
};

TEST(EscapeForTerminal, KeepsPrintableTextAndEscapesWhatCouldDriveTheTerminal) {
  // Newline and carriage return are escaped but tab is not, and each byte of an invalid sequence
  // is escaped on its own.
  const EscapeCase cases[] = {
      {"plain report.txt", "plain report.txt"},
      {"R\xC3\xA9sum\xC3\xA9s\\cv.txt", "R\xC3\xA9sum\xC3\xA9s\\cv.txt"},  // é stays, \ stays
      {"\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},                      // colour codes
      {"two\nlines\r\tcolumn", "two\\x0Alines\\x0D\tcolumn"},
      {"del\x7f", "del\\x7F"},
      {"c1\xC2\x9B"
       "2J",
       "c1\\u009B2J"},                            // the one-character CSI
      {"th\xE8se.txt", "th\\xE8se.txt"},          // Latin-1, not UTF-8
      {"over\xC0\xAF", "over\\xC0\\xAF"},         // overlong '/'
      {"sur\xED\xA0\x80", "sur\\xED\\xA0\\x80"},  // a surrogate
      {"\xF0\x9F\x93\x81 folder", "\xF0\x9F\x93\x81 folder"},
  };
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(EscapeForTerminal(c.text), c.printed) << c.printed;
  }
}

}  // namespace
}  // namespace razirov
