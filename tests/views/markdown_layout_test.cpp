/*
 * Tests the Markdown parser and its layout pass. ParseMarkdown turns source text into one record
 * per output line, holding a kind, styled runs, an indent, a quote flag and table cells with their
 * alignments. LayOutMarkdown then gives each record a top, a height and x positions for a pane
 * width, a scroll bar width, margins and a metrics object. FixedMetrics makes every pixel value
 * linear, so each expected number can be worked out by hand. The fixture always parses first and
 * lays out second, because layout only consumes parsed lines.
 */
#include "views/markdown_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace razirov {
namespace {

using Kind = MarkdownSourceLine::Kind;

// Every character 10 pixels wide (11 in bold, 8 in code); line heights by font.
class FixedMetrics : public MarkdownMetrics {
 public:
  // Width is the per-character figure times the byte count, so multi-byte text counts every byte.
  int TextWidth(MarkdownFont font, std::string_view text) override {
    // Bold is checked before code, and every other font, italic and headings included, falls to
    // 10.
    const int per = font == MarkdownFont::Bold ? 11 : font == MarkdownFont::Code ? 8 : 10;
    return per * static_cast<int>(text.size());
  }
  // The layout test adds its margins to these heights, for example 35 + 4 for a level-one heading
  // line.
  int LineHeight(MarkdownFont font) override {
    switch (font) {
      case MarkdownFont::Heading1:
        return 35;
      case MarkdownFont::Heading2:
        return 30;
      case MarkdownFont::Heading3:
        return 24;
      case MarkdownFont::Code:
        return 18;
      default:
        return 20;
    }
  }
};

// Aggregate initialisation leaves every style flag and the heading level at their defaults.
MarkdownRun Plain(std::string text) {
  return {std::move(text)};
}
MarkdownRun Bold(std::string text) {
  MarkdownRun run{std::move(text)};
  run.bold = true;
  return run;
}
MarkdownRun Italic(std::string text) {
  MarkdownRun run{std::move(text)};
  run.italic = true;
  return run;
}
MarkdownRun Code(std::string text) {
  MarkdownRun run{std::move(text)};
  run.code = true;
  return run;
}
MarkdownRun Heading(std::string text, int level) {
  MarkdownRun run{std::move(text)};
  run.headingLevel = level;
  return run;
}

// This is the run the parser puts before an unordered item's text, as its own plain run.
const std::string kBullet = "\xE2\x80\xA2 ";

// Each source is a single line, so each case checks one construct: the runs it produces, its
// indent level and its quote flag.
TEST(MarkdownParse, EachLineConstructGivesItsRuns) {
  struct Case {
    std::string source;
    std::vector<MarkdownRun> runs;
    int indent = 0;
    bool quote = false;
  };
  // From these cases: text is trimmed, levels past three clamp to three with no inline parsing,
  // unclosed markers stay literal, list and ordered markers become a separate run at indent 1, and
  // ">" is stripped and can combine with a list.
  const std::vector<Case> cases = {
      {"plain text", {Plain("plain text")}},
      {"   padded   ", {Plain("padded")}},
      {"# Title", {Heading("Title", 1)}},
      {"## Section", {Heading("Section", 2)}},
      {"### Sub", {Heading("Sub", 3)}},
      {"#### Deep **not bold**", {Heading("Deep **not bold**", 3)}},
      {"#NoSpace", {Plain("#NoSpace")}},
      {"a **bold** b", {Plain("a "), Bold("bold"), Plain(" b")}},
      {"a __bold__ b", {Plain("a "), Bold("bold"), Plain(" b")}},
      {"an *italic* and _this_", {Plain("an "), Italic("italic"), Plain(" and "), Italic("this")}},
      {"run `make -j2` now", {Plain("run "), Code("make -j2"), Plain(" now")}},
      {"**unclosed bold", {Plain("**unclosed bold")}},
      {"*unclosed italic", {Plain("*unclosed italic")}},
      {"a `tick", {Plain("a `tick")}},
      {"**x** and **y", {Bold("x"), Plain(" and **y")}},
      {"- item **b**", {Plain(kBullet), Plain("item "), Bold("b")}, 1},
      {"* star item", {Plain(kBullet), Plain("star item")}, 1},
      {"12. twelfth", {Plain("12. "), Plain("twelfth")}, 1},
      {"12.no space", {Plain("12.no space")}},
      {"> quoted *it*", {Plain("quoted "), Italic("it")}, 1, true},
      {">- quoted item", {Plain(kBullet), Plain("quoted item")}, 1, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.source);
    const auto lines = ParseMarkdown(test.source);
    // No source ends in a newline, so exactly one line must come back.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].kind, Kind::Text);
    EXPECT_EQ(lines[0].runs, test.runs);
    EXPECT_EQ(lines[0].indent, test.indent);
    EXPECT_EQ(lines[0].quote, test.quote);
  }
}

// A rule needs three or more of one character, "--" and mixed characters stay text, and whitespace
// alone counts as empty.
TEST(MarkdownParse, RulesAndEmptyLines) {
  const std::pair<const char*, Kind> cases[] = {
      {"---", Kind::Rule}, {"*****", Kind::Rule}, {"___", Kind::Rule},    {"--", Kind::Text},
      {"-*-", Kind::Text}, {"", Kind::Empty},     {"   \t", Kind::Empty},
  };
  for (const auto& [source, kind] : cases) {
    EXPECT_EQ(ParseMarkdown(source)[0].kind, kind) << source;
  }
}

TEST(MarkdownParse, FencedCodeIsTakenUntrimmedAndUnparsed) {
  // The fence lines yield no output line, so six source lines give four. Inside a fence the tab
  // becomes four spaces and the trailing CR is dropped.
  const auto lines = ParseMarkdown("```\n  indented **x**\n\tTab\r\n```\n```cpp\nafter");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].runs, std::vector<MarkdownRun>{Code("  indented **x**")});
  EXPECT_EQ(lines[1].runs, std::vector<MarkdownRun>{Code("    Tab")});
  // A fence with a language name is ordinary text, not a fence.
  EXPECT_EQ(lines[2].runs, std::vector<MarkdownRun>{Plain("```cpp")});
  EXPECT_EQ(lines[3].runs, std::vector<MarkdownRun>{Plain("after")});
}

TEST(MarkdownParse, PipeTablesWithAlignment) {
  // The separator row yields no line. The colons give left, centre and right alignment. A row with
  // fewer cells keeps its own count, and a blank line ends the table.
  const auto lines = ParseMarkdown(
      "| Key | Action | Count |\n"
      "|:---|:---:|---:|\n"
      "| F1 | Help | 1 |\n"
      "|F6|Next pane|\n"
      "after | not a row? it is\n"
      "\n"
      "no pipe then\n"
      "a | b\n"
      "not a separator");
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0].kind, Kind::TableRow);
  EXPECT_TRUE(lines[0].header);
  EXPECT_TRUE(lines[0].firstRow);
  EXPECT_EQ(lines[0].cells, (std::vector<std::string>{"Key", "Action", "Count"}));
  EXPECT_EQ(lines[0].alignments,
            (std::vector<MarkdownAlignment>{MarkdownAlignment::Left, MarkdownAlignment::Centre,
                                            MarkdownAlignment::Right}));
  EXPECT_EQ(lines[1].cells, (std::vector<std::string>{"F1", "Help", "1"}));
  EXPECT_FALSE(lines[1].header);
  EXPECT_EQ(lines[2].cells, (std::vector<std::string>{"F6", "Next pane"}));
  // Any following line with a "|" is a body row.
  EXPECT_EQ(lines[3].kind, Kind::TableRow);
  EXPECT_EQ(lines[4].kind, Kind::Empty);
  EXPECT_EQ(lines[5].kind, Kind::Text);
  // A "|" line without a separator below is text.
  EXPECT_EQ(lines[6].kind, Kind::Text);
  EXPECT_EQ(lines[6].runs, std::vector<MarkdownRun>{Plain("a | b")});
}

TEST(MarkdownParse, WithMarkdownOffEveryLineIsPlain) {
  // The second argument turns Markdown off, so markers stay literal text.
  const auto lines = ParseMarkdown("# not a heading\n**x**", false);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].runs, std::vector<MarkdownRun>{Plain("# not a heading")});
  EXPECT_EQ(lines[1].runs, std::vector<MarkdownRun>{Plain("**x**")});
}

class MarkdownLayoutTest : public ::testing::Test {
 protected:
  // Lay uses default margins and a 16-pixel scroll bar, so only the source and the width vary
  // between tests.
  MarkdownLayout Lay(const std::string& source, int width = 400) {
    return LayOutMarkdown(ParseMarkdown(source), width, kBar, MarkdownMargins{}, metrics);
  }
  static constexpr int kBar = 16;
  FixedMetrics metrics;
};

TEST_F(MarkdownLayoutTest, HeightsFollowTheFontsAndTheMargins) {
  const MarkdownLayout layout = Lay("# Title\ntext\n\n---\n```\ncode\n```");
  ASSERT_EQ(layout.lines.size(), 5u);
  EXPECT_EQ(layout.lines[0].top, 10);
  EXPECT_EQ(layout.lines[0].height, 35 + 4);
  EXPECT_EQ(layout.lines[1].height, 20 + 4);
  EXPECT_EQ(layout.lines[2].height, 20);      // empty line: one line height
  EXPECT_EQ(layout.lines[3].height, 20 + 8);  // rule
  EXPECT_EQ(layout.lines[4].height, 18 + 4);  // code
  EXPECT_EQ(layout.lines[4].top, 10 + 39 + 24 + 20 + 28);
  // The bottom margin of 12 follows the last line. An empty line list gets no margins at all and
  // measures 0.
  EXPECT_EQ(layout.contentHeight, layout.lines[4].top + 22 + 12);
  EXPECT_EQ(Lay("").contentHeight, 10 + 20 + 12);  // one empty line
  EXPECT_EQ(LayOutMarkdown({}, 400, kBar, MarkdownMargins{}, metrics).contentHeight, 0);
}

TEST_F(MarkdownLayoutTest, WordsWrapAtSpacesWithinTheMarginsAndTheIndent) {
  // Room: 200 - 14 - 10 - 16 = 160 pixels, 16 characters.
  const MarkdownLayout layout = Lay("aaaa bbbb cccc dddd\n- eeee ffff gggg", 200);
  ASSERT_EQ(layout.lines.size(), 4u);
  ASSERT_EQ(layout.lines[0].runs.size(), 3u);
  EXPECT_EQ(layout.lines[0].runs[0].x, 14);
  EXPECT_EQ(layout.lines[0].runs[1].x, 14 + 50);
  EXPECT_EQ(layout.lines[1].runs[0].run.text, "dddd");
  EXPECT_EQ(layout.lines[1].runs[0].x, 14);  // no space at the start of a wrapped row
  // A wrapped row is a full line of its own, 20 + 4 pixels below the first.
  EXPECT_EQ(layout.lines[1].top, layout.lines[0].top + 24);
  EXPECT_FALSE(layout.lines[0].wrapped);
  EXPECT_TRUE(layout.lines[1].wrapped);
  EXPECT_FALSE(layout.lines[2].wrapped);
  // The item starts at the indent; its bullet keeps its space.
  EXPECT_EQ(layout.lines[2].runs[0].x, 14 + 20);
  EXPECT_EQ(layout.lines[2].runs[1].run.text, "eeee");
  EXPECT_EQ(layout.lines[3].runs[0].x, 14 + 20);
  EXPECT_EQ(layout.lines[3].indent, 1);
}

TEST_F(MarkdownLayoutTest, CodeKeepsItsLeadingSpacesAndAWordTooLongStaysWhole) {
  // Code runs use 8 pixels per character, so four kept spaces put "x" at 14 + 32 and "=" one
  // character plus one space later. The 30-character word, 300 pixels against 160 of room, stays
  // in one run on one line.
  const MarkdownLayout layout = Lay("```\n    x = 1\n```\nabcdefghijklmnopqrstuvwxyz0123", 200);
  ASSERT_EQ(layout.lines.size(), 2u);
  EXPECT_EQ(layout.lines[0].runs[0].x, 14 + 4 * 8);
  EXPECT_EQ(layout.lines[0].runs[1].x, 14 + 4 * 8 + 8 + 8);
  EXPECT_EQ(layout.lines[1].runs.size(), 1u);
}

TEST_F(MarkdownLayoutTest, TablesFitTheirContentOrShrinkToTheWidthButNotBelowTheFloor) {
  struct Case {
    const char* name;
    std::string source;
    int width;
    std::vector<int> columns;
  };
  // At 11 pixels a bold character, this 40-character header cell wants 454 pixels with its 14.
  const std::string wide = std::string(40, 'w');
  const std::vector<Case> cases = {
      // Header in bold (11 per character), body 10, plus 14 each: the text
      // insets of 6 either side and the border.
      {"fits",
       "| Key | Action |\n|---|---|\n| F1 | User guide |",
       400,
       {3 * 11 + 14, 10 * 10 + 14}},
      // 454 + 36 wanted (bold header), 400 - 14 - 10 - 16 - 8 = 352 room: shares of it.
      {"shrinks", "| " + wide + " | ab |\n|---|---|\n| x | y |", 400, {454 * 352 / 490, 40}},
      {"floor", "| " + wide + " | " + wide + " | a |\n|--|--|--|", 200, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const MarkdownLayout layout = Lay(test.source, test.width);
    ASSERT_FALSE(layout.lines.empty());
    // The floor case has no fixed widths, so it checks the bound and then skips the common checks.
    if (std::string(test.name) == "floor") {
      // 200 - 40 - 8 = 152 room for 450 + 450 + 21 wanted: the small column's share is under the
      // floor.
      for (const int width : layout.lines[0].columnWidths) EXPECT_GE(width, kMarkdownMinimumColumn);
      EXPECT_EQ(layout.lines[0].columnWidths.back(), kMarkdownMinimumColumn);
      continue;
    }
    EXPECT_EQ(layout.lines[0].columnWidths, test.columns);
    // A table row is one line height plus 8, the same as a rule.
    EXPECT_EQ(layout.lines[0].height, 20 + 8);
    // Every row of a table has the same columns.
    EXPECT_EQ(layout.lines.back().columnWidths, test.columns);
  }
}

TEST_F(MarkdownLayoutTest, FindsTheFirstVisibleLine) {
  std::string source;
  for (int i = 0; i < 100; ++i) source += "line\n";
  // A hundred "line\n" give 101 lines, the last one empty, with line i at 10 + 24 * i.
  const MarkdownLayout layout = Lay(source);
  EXPECT_EQ(layout.FirstLineBelow(0), 0u);
  EXPECT_EQ(layout.FirstLineBelow(10 + 24 * 10), 10u);
  EXPECT_EQ(layout.FirstLineBelow(10 + 24 * 10 - 1), 9u);
  // A point past the content returns the line count, an end index.
  EXPECT_EQ(layout.FirstLineBelow(1 << 20), layout.lines.size());
}

}  // namespace
}  // namespace razirov
