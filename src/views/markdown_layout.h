#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace razirov {

// The fonts a markdown text is drawn with.
enum class MarkdownFont : uint8_t {
  Normal,
  Bold,
  Italic,
  BoldItalic,
  Code,
  Heading1,
  Heading2,
  Heading3,
};

// A piece of a line in one style.
struct MarkdownRun {
  std::string text;  // UTF-8
  bool bold = false;
  bool italic = false;
  bool code = false;
  int headingLevel = 0;  // 0 none, else 1 to 3

  MarkdownFont Font() const;
  bool operator==(const MarkdownRun&) const = default;
};

enum class MarkdownAlignment : uint8_t { Left, Centre, Right };

// One source line after parsing, before it is fitted to a width.
struct MarkdownSourceLine {
  enum class Kind : uint8_t { Text, Empty, Rule, TableRow };
  Kind kind = Kind::Text;
  int indent = 0;  // 0, or 1 for list items and quotes
  bool quote = false;
  std::vector<MarkdownRun> runs;  // Text

  // TableRow: the cells, and for every row the table's column alignments.
  int table = -1;  // which table of the text, counted from 0
  std::vector<std::string> cells;
  std::vector<MarkdownAlignment> alignments;
  bool header = false;
  bool firstRow = false;
};

// Splits `source` into lines and parses the markdown subset the help and the
// diff header use: "#" headings, **bold**, *italic*, `code`, fenced code
// blocks, "-", "*" and "1." items, ">" quotes, rules and pipe tables. Marks
// without their closing partner stay literal. With `markdown` off every line
// is one plain run.
std::vector<MarkdownSourceLine> ParseMarkdown(std::string_view source, bool markdown = true);

// The emphasis of one line of ordinary text.
std::vector<MarkdownRun> ParseEmphasis(std::string_view text);

// Font sizes a layout needs; pixels are device-independent.
class MarkdownMetrics {
 public:
  virtual ~MarkdownMetrics() = default;
  virtual int TextWidth(MarkdownFont font, std::string_view text) = 0;
  // The font's height plus its external leading.
  virtual int LineHeight(MarkdownFont font) = 0;
};

struct MarkdownMargins {
  int left = 14;
  int top = 10;
  int right = 10;
  int bottom = 12;
};

// A word (or a run of code with its spaces) placed on a laid-out line.
struct MarkdownPlacedRun {
  int x = 0;  // from the control's left edge
  MarkdownRun run;
};

// One line as drawn: a row of placed runs, a rule, an empty line or a table row.
struct MarkdownLine {
  MarkdownSourceLine::Kind kind = MarkdownSourceLine::Kind::Text;
  int top = 0;  // from the content's top, margin included
  int height = 0;
  int indent = 0;
  bool quote = false;
  bool wrapped = false;  // continues the line above (a long line wrapped)
  std::vector<MarkdownPlacedRun> runs;
  // TableRow
  std::vector<std::string> cells;
  std::vector<int> columnWidths;
  std::vector<MarkdownAlignment> alignments;
  bool header = false;
  bool firstRow = false;
};

struct MarkdownLayout {
  std::vector<MarkdownLine> lines;
  int contentHeight = 0;  // 0 when there is nothing
  int lineHeight = 0;     // the normal font's

  // Index of the first line whose band reaches below `y` (content coordinates).
  size_t FirstLineBelow(int y) const;
};

inline constexpr int kMarkdownIndentStep = 20;
inline constexpr int kMarkdownMinimumColumn = 40;

// Fits parsed lines into `clientWidth` pixels: the text wraps at spaces within
// the margins, left of a scroll bar `scrollBarWidth` wide; tables share the
// width by their contents, no column under 40 pixels.
MarkdownLayout LayOutMarkdown(const std::vector<MarkdownSourceLine>& lines, int clientWidth,
                              int scrollBarWidth, const MarkdownMargins& margins,
                              MarkdownMetrics& metrics);

}  // namespace razirov
