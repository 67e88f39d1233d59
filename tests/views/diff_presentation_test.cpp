/*
 * Checks how a `DiffResult` becomes text. It covers the editor text and its lead count, the
 * proposed file name for a saved diff, the saved file's bytes, and the markdown header.
 */
#include "views/diff_presentation.h"

#include <gtest/gtest.h>

namespace razirov {
namespace {

TEST(DiffPresentation, EditorTextPrefixesLinesAndKeepsTheMessageApart) {
  DiffResult result;
  // The message's CRLF turns into '\n' and a blank line follows it. Lines get "- ", "  " or "+ ",
  // a trailing CR and the \x01 byte are dropped, and a tab is kept. The lead count is 2 with a
  // message and lines, 1 with only the message, and 0 for an empty result.
  result.message = "Current disk file not found:\r\n/x/a.txt";
  result.lines = {{DiffLineKind::Removed, "old\tline"},
                  {DiffLineKind::Unchanged, "same\r"},
                  {DiffLineKind::Added,
                   "n\x01"
                   "ew"}};
  EXPECT_EQ(DiffEditorText(result),
            "Current disk file not found:\n/x/a.txt\n\n- old\tline\n  same\n+ new");
  EXPECT_EQ(DiffLeadCount(result), 2);
  result.lines.clear();
  EXPECT_EQ(DiffLeadCount(result), 1);
  EXPECT_EQ(DiffLeadCount(DiffResult{}), 0);
}

TEST(DiffPresentation, ProposedNames) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {{"docs\\report.txt\r\n/home/u/docs/report.txt", "report_diff.txt"},
               {"Makefile", "Makefile_diff.txt"},
               {".bashrc", ".bashrc_diff.txt"},
               {"a/b/archive.tar.gz", "archive.tar_diff.gz"},
               {"", "snapshot_diff.txt"},
               {"  \r\n", "snapshot_diff.txt"}};
  for (const auto& c : cases) EXPECT_EQ(ProposedDiffFileName(c.path), c.name) << c.path;
}

TEST(DiffPresentation, SavedTextHasAByteOrderMarkAndCrlfLineBreaks) {
  // The saved text is a byte order mark, the header, the path lines and a blank line, then the
  // body. Each line ends in CRLF, including the last one. With all parts empty, only the mark is
  // written.
  EXPECT_EQ(DiffFileContent("H - 1 added, 0 removed", "a.txt\r\n/d/a.txt", "+ x\n  y"),
            "\xEF\xBB\xBFH - 1 added, 0 removed\r\na.txt\r\n/d/a.txt\r\n\r\n+ x\r\n  y\r\n");
  EXPECT_EQ(DiffFileContent("", "", ""), "\xEF\xBB\xBF");
}

TEST(DiffPresentation, HeaderMarkdownIsTheBoldHeaderThenThePath) {
  DiffResult result;
  result.header = "Snap  <->  current disk version";
  result.path = "a.txt\r\n/d/a.txt";
  // The path's CRLF becomes '\n' in the markdown.
  EXPECT_EQ(DiffHeaderMarkdown(result), "**Snap  <->  current disk version**\na.txt\n/d/a.txt");
}

}  // namespace
}  // namespace razirov
