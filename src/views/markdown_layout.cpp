/*
 * Turns markdown, or plain text, into drawn lines in two passes. ParseMarkdown splits the source
 * at '\n' and sorts each line into fenced code, pipe-table row, rule, empty line, quote or text;
 * it keeps the fence state across lines and numbers tables in order. LayOutMarkdown takes those
 * lines and a MarkdownMetrics for text sizes. It first sizes every table's columns, then stacks
 * lines down from the top margin, wrapping text rows word by word, so each line's top is the sum
 * of the heights above it. FirstLineBelow searches that ordered stack.
 */
#include "views/markdown_layout.h"

#include <algorithm>
#include <map>

#include "repository/text.h"

namespace razirov {

namespace {

using Kind = MarkdownSourceLine::Kind;

constexpr std::string_view kFence = "```";
constexpr std::string_view kBullet = "\xE2\x80\xA2 ";  // U+2022 and a space
// Room for the cell's text insets (6 on either side) and its border, so the
// widest cell of a column is shown whole.
constexpr int kTableCellPadding = 14;
// Tables leave 8 pixels free on their right, table rows and rules are 8 taller than a normal line,
// and every text row is 4 taller than its tallest font.
constexpr int kTableRightReserve = 8;
constexpr int kTableRowExtra = 8;
constexpr int kRuleExtra = 8;
constexpr int kLineExtra = 4;
// Stands in for the normal line height when the metrics report 0 or less, so rows keep a height.
constexpr int kHeightBeforeKnown = 16;

// Always returns at least one part, with empty parts for adjacent, leading or trailing separators:
// "a||b" gives "a", "", "b", and an empty text gives one empty part. The views point into `text`,
// which must outlive them.
std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Drops at most one outer pipe on each side, so "| a | b |" and "a | b" both give the trimmed
// cells "a" and "b"; a lone "|" gives one empty cell.
std::vector<std::string> TableCells(std::string_view row) {
  if (!row.empty() && row.front() == '|') row.remove_prefix(1);
  if (!row.empty() && row.back() == '|') row.remove_suffix(1);
  std::vector<std::string> cells;
  for (std::string_view cell : SplitAt(row, '|')) cells.push_back(TrimWhitespace(cell));
  return cells;
}

// Every cell must be one or more dashes with an optional colon at either end, as in "|---|:--:|";
// an empty cell, a cell of only colons or a line without a pipe rejects the row.
bool IsSeparatorRow(std::string_view trimmed) {
  if (trimmed.find('|') == std::string_view::npos) return false;
  for (std::string cell : TableCells(trimmed)) {
    if (!cell.empty() && cell.front() == ':') cell.erase(0, 1);
    if (!cell.empty() && cell.back() == ':') cell.pop_back();
    if (cell.empty() || cell.find_first_not_of('-') != std::string::npos) return false;
  }
  return true;
}

// The size check keeps a lone ":" from counting as both ends: ":-:" is centred, "--:" right, and
// ":--", "---" and ":" left.
MarkdownAlignment AlignmentOf(const std::string& separatorCell) {
  const bool leading = !separatorCell.empty() && separatorCell.front() == ':';
  const bool trailing = separatorCell.size() > 1 && separatorCell.back() == ':';
  if (leading && trailing) return MarkdownAlignment::Centre;
  return trailing ? MarkdownAlignment::Right : MarkdownAlignment::Left;
}

// Three or more of one mark and nothing else, so "***" is a rule while "- - -" is not.
bool IsRuleLine(std::string_view trimmed) {
  if (trimmed.size() < 3) return false;
  const char mark = trimmed.front();
  return (mark == '*' || mark == '-' || mark == '_') &&
         trimmed.find_first_not_of(mark) == std::string_view::npos;
}

// Headings, items and emphasis of a text line (a quote's text included).
void ParseTextLine(std::string_view text, MarkdownSourceLine& line) {
  const size_t hashes = text.find_first_not_of('#');
  // A heading needs leading '#' followed by a space. Its text stays one run without emphasis, and
  // deeper levels share level 3, so "#### x" gives a level-3 heading "x".
  if (hashes > 0 && hashes != std::string_view::npos && text[hashes] == ' ') {
    MarkdownRun heading;
    heading.text = TrimWhitespace(text.substr(hashes + 1));
    heading.headingLevel = static_cast<int>(std::min<size_t>(hashes, 3));
    line.runs.push_back(std::move(heading));
    return;
  }
  std::string_view rest = text;
  // A list marker becomes its own run ahead of the item text: "- a" gives a bullet run and then
  // "a", and "12. a" keeps "12. " as written. Digits without ". " after them stay text.
  if (text.starts_with("- ") || text.starts_with("* ")) {
    line.runs.push_back({std::string(kBullet)});
    rest = text.substr(2);
    line.indent = 1;
  } else {
    const size_t digits = text.find_first_not_of("0123456789");
    if (digits > 0 && digits != std::string_view::npos && text.substr(digits).starts_with(". ")) {
      line.runs.push_back({std::string(text.substr(0, digits + 2))});
      rest = text.substr(digits + 2);
      line.indent = 1;
    }
  }
  // Emphasis is parsed only after the marker, so a leading "* " is a bullet, not the start of
  // italics.
  for (MarkdownRun& run : ParseEmphasis(rest)) line.runs.push_back(std::move(run));
}

// Each tab becomes four spaces whatever its column.
std::string ExpandTabs(std::string_view text) {
  std::string expanded;
  expanded.reserve(text.size());
  for (const char c : text) {
    if (c == '\t') {
      expanded.append(4, ' ');
    } else {
      expanded.push_back(c);
    }
  }
  return expanded;
}

}  // namespace

// The heading level wins over code and emphasis; levels outside 1 to 3 fall through to the style
// flags.
MarkdownFont MarkdownRun::Font() const {
  switch (headingLevel) {
    case 1:
      return MarkdownFont::Heading1;
    case 2:
      return MarkdownFont::Heading2;
    case 3:
      return MarkdownFont::Heading3;
    default:
      break;
  }
  if (code) return MarkdownFont::Code;
  if (bold && italic) return MarkdownFont::BoldItalic;
  if (bold) return MarkdownFont::Bold;
  return italic ? MarkdownFont::Italic : MarkdownFont::Normal;
}

// Scans left to right without nesting: a mark's content is taken raw up to the first closer, so
// "**a *b* c**" gives one bold run "a *b* c". "x *y* z" gives "x ", italic "y" and " z".
std::vector<MarkdownRun> ParseEmphasis(std::string_view text) {
  std::vector<MarkdownRun> runs;
  std::string plain;
  const auto flush = [&] {
    if (!plain.empty()) runs.push_back({std::move(plain)});
    plain.clear();
  };
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const bool pair = (c == '*' || c == '_') && i + 1 < text.size() && text[i + 1] == c;
    const size_t markLength = pair ? 2 : 1;
    if (c == '*' || c == '_' || c == '`') {
      // A doubled '*' or '_' looks for the same pair; a single mark or backtick looks for the next
      // equal character.
      const size_t close = pair ? text.find(text.substr(i, 2), i + 2) : text.find(c, i + 1);
      // Marks without a closing partner, or with nothing between, stay literal.
      if (close != std::string_view::npos && close > i + markLength) {
        flush();
        MarkdownRun run{std::string(text.substr(i + markLength, close - i - markLength))};
        run.bold = pair;
        run.italic = !pair && c != '`';
        run.code = c == '`';
        runs.push_back(std::move(run));
        i = close + markLength;
        continue;
      }
      // Unmatched marks are copied as they are, so "****" stays "****": the first pair's closer is
      // adjacent and the second pair has none.
      plain.append(text.substr(i, markLength));
      i += markLength;
      continue;
    }
    plain.push_back(c);
    ++i;
  }
  flush();
  return runs;
}

// Each line loses one trailing '\r'. The checks run in a fixed order (fence, inside code, table,
// rule, empty, quote, text), so no line inside a fence is read as a table or rule.
std::vector<MarkdownSourceLine> ParseMarkdown(std::string_view source, bool markdown) {
  const std::vector<std::string_view> raw = SplitAt(source, '\n');
  std::vector<MarkdownSourceLine> lines;
  lines.reserve(raw.size());
  bool inCode = false;
  int tables = 0;
  for (size_t i = 0; i < raw.size(); ++i) {
    std::string_view untrimmed = raw[i];
    if (untrimmed.ends_with('\r')) untrimmed.remove_suffix(1);
    const std::string trimmed = TrimWhitespace(untrimmed);
    MarkdownSourceLine line;
    // Plain mode keeps each line's spaces and emits even an empty line as a Text line with one
    // empty run.
    if (!markdown) {
      line.runs.push_back({ExpandTabs(untrimmed)});
      lines.push_back(std::move(line));
      continue;
    }
    // Only a line that is exactly three backticks after trimming opens or closes a block. That
    // line produces nothing, and an unclosed fence makes every later line code.
    if (trimmed == kFence) {
      inCode = !inCode;
      continue;
    }
    if (inCode) {
      MarkdownRun code{ExpandTabs(untrimmed)};
      code.code = true;
      line.runs.push_back(std::move(code));
      lines.push_back(std::move(line));
      continue;
    }
    // A table starts at a line with a pipe whose next line is a separator row; the separator gives
    // one alignment per column and is not emitted.
    if (trimmed.find('|') != std::string::npos && i + 1 < raw.size() &&
        IsSeparatorRow(TrimWhitespace(raw[i + 1]))) {
      std::vector<MarkdownAlignment> alignments;
      for (const std::string& cell : TableCells(TrimWhitespace(raw[i + 1]))) {
        alignments.push_back(AlignmentOf(cell));
      }
      const auto addRow = [&](const std::string& text, bool header, bool first) {
        MarkdownSourceLine row;
        row.kind = Kind::TableRow;
        row.table = tables;
        row.cells = TableCells(text);
        row.alignments = alignments;
        row.header = header;
        row.firstRow = first;
        lines.push_back(std::move(row));
      };
      addRow(trimmed, true, true);
      // Skips the header and separator, then takes body rows up to a line without a pipe or
      // another separator row. The decrement undoes the loop's increment, so that stopping line is
      // parsed normally.
      i += 2;
      for (; i < raw.size(); ++i) {
        const std::string body = TrimWhitespace(raw[i]);
        if (body.find('|') == std::string::npos || IsSeparatorRow(body)) break;
        addRow(body, false, false);
      }
      --i;
      ++tables;
      continue;
    }
    if (IsRuleLine(trimmed)) {
      line.kind = Kind::Rule;
    } else if (trimmed.empty()) {
      line.kind = Kind::Empty;
    } else if (trimmed.front() == '>') {
      // Drops '>' and at most one space; the indent is set to 1 afterwards, so a quoted list item
      // is no deeper than a plain quote.
      std::string_view text = std::string_view(trimmed).substr(1);
      if (text.starts_with(' ')) text.remove_prefix(1);
      line.quote = true;
      ParseTextLine(text, line);
      line.indent = 1;
    } else {
      ParseTextLine(trimmed, line);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// A binary search that relies on the tops increasing, as LayOutMarkdown builds them. A line ending
// exactly at `y` is passed over: with lines at tops 10 and 30, both 20 high, y = 30 gives index 1.
// Past every line it returns lines.size().
size_t MarkdownLayout::FirstLineBelow(int y) const {
  return static_cast<size_t>(
      std::partition_point(lines.begin(), lines.end(),
                           [y](const MarkdownLine& line) { return line.top + line.height <= y; }) -
      lines.begin());
}

namespace {

struct TableColumns {
  std::vector<int> widths;
};

// Each table's columns: as wide as their widest cell, shrunk together when the
// table is wider than the room, but never below the minimum.
std::map<int, TableColumns> MeasureTables(const std::vector<MarkdownSourceLine>& lines,
                                          int available, MarkdownMetrics& metrics) {
  std::map<int, TableColumns> tables;
  for (const MarkdownSourceLine& line : lines) {
    if (line.kind != Kind::TableRow) continue;
    // First pass: each column is as wide as its widest cell plus padding, with header cells
    // measured bold. A shorter row leaves the later columns as they are.
    std::vector<int>& widths = tables[line.table].widths;
    if (widths.size() < line.cells.size()) widths.resize(line.cells.size(), 0);
    for (size_t c = 0; c < line.cells.size(); ++c) {
      const MarkdownFont font = line.header ? MarkdownFont::Bold : MarkdownFont::Normal;
      widths[c] = std::max(widths[c], metrics.TextWidth(font, line.cells[c]) + kTableCellPadding);
    }
  }
  // Second pass: every column is scaled by room / total in 64-bit arithmetic and then raised to
  // the minimum, so the sum can still pass the room. For widths 300 and 100 and a room of 200,
  // this gives 150 and 50. A negative room gives every column the minimum, and a total of 0 is
  // never divided by.
  const int room = available - kTableRightReserve;
  for (auto& [index, table] : tables) {
    long long total = 0;
    for (const int width : table.widths) total += width;
    if (total <= room || total == 0) continue;
    for (int& width : table.widths) {
      width = std::max(kMarkdownMinimumColumn, static_cast<int>(width * std::max(0, room) / total));
    }
  }
  return tables;
}

// Places the words of a text line's runs from `left`, starting a new row
// whenever the next word would pass `right`.
void WrapTextLine(const MarkdownSourceLine& source, int left, int right, int& top,
                  MarkdownMetrics& metrics, int lineHeight, std::vector<MarkdownLine>& out) {
  MarkdownLine row;
  row.kind = Kind::Text;
  row.indent = source.indent;
  row.quote = source.quote;
  row.top = top;
  int x = left;
  int tallest = 0;
  bool continuation = false;
  // A row is as high as its tallest font plus 4, or `lineHeight` plus 4 when that is 0. Closing a
  // row moves `top` down by that height.
  const auto finishRow = [&] {
    row.height = (tallest > 0 ? tallest : lineHeight) + kLineExtra;
    top += row.height;
    out.push_back(std::move(row));
    row = MarkdownLine();
    row.kind = Kind::Text;
    row.indent = source.indent;
    row.quote = source.quote;
    row.wrapped = true;
    row.top = top;
    x = left;
    tallest = 0;
    continuation = true;
  };
  for (const MarkdownRun& run : source.runs) {
    const MarkdownFont font = run.Font();
    const int space = metrics.TextWidth(font, " ");
    tallest = std::max(tallest, metrics.LineHeight(font));
    // Splitting at single spaces turns runs of spaces into empty words that only advance x. The
    // first word of a run gets no gap, so spacing between runs comes from their own text: with
    // runs "a " and bold "b", the empty word after "a" adds the space before "b".
    const std::vector<std::string_view> words = SplitAt(run.text, ' ');
    for (size_t w = 0; w < words.size(); ++w) {
      // A space before every word but the first; none at the start of a wrapped row.
      const bool rowStart = row.runs.empty() && x == left;
      const int gap = w > 0 && !(rowStart && continuation) ? space : 0;
      if (words[w].empty()) {
        x += gap;
        continue;
      }
      const int width = metrics.TextWidth(font, words[w]);
      // A row breaks only once it holds a word, so a word wider than the line sits alone on its
      // row and passes `right`.
      if (!row.runs.empty() && x + gap + width > right) {
        finishRow();
        tallest = metrics.LineHeight(font);
        x = left;
      } else {
        x += gap;
      }
      MarkdownPlacedRun& placed = row.runs.emplace_back();
      placed.x = x;
      placed.run.text.assign(words[w]);  // the style without copying the whole run's text
      placed.run.bold = run.bold;
      placed.run.italic = run.italic;
      placed.run.code = run.code;
      placed.run.headingLevel = run.headingLevel;
      x += width;
    }
  }
  // Closes the last row unless it is an empty continuation; a line with no words still yields one
  // row.
  if (!row.runs.empty() || !continuation) finishRow();
}

}  // namespace

MarkdownLayout LayOutMarkdown(const std::vector<MarkdownSourceLine>& lines, int clientWidth,
                              int scrollBarWidth, const MarkdownMargins& margins,
                              MarkdownMetrics& metrics) {
  MarkdownLayout layout;
  // layout.lineHeight keeps the metric as reported, while rows use the fallback.
  layout.lineHeight = metrics.LineHeight(MarkdownFont::Normal);
  const int lineHeight = layout.lineHeight > 0 ? layout.lineHeight : kHeightBeforeKnown;
  // Text wraps at margins.left + available and is indented by 20 pixels per indent level.
  const int available = clientWidth - margins.left - margins.right - scrollBarWidth;
  const std::map<int, TableColumns> tables = MeasureTables(lines, available, metrics);
  layout.lines.reserve(lines.size());
  int top = margins.top;
  for (const MarkdownSourceLine& source : lines) {
    if (source.kind == Kind::Text) {
      const int indent = kMarkdownIndentStep * source.indent;
      WrapTextLine(source, margins.left + indent, margins.left + available, top, metrics,
                   lineHeight, layout.lines);
      continue;
    }
    MarkdownLine line;
    line.kind = source.kind;
    line.top = top;
    line.indent = source.indent;
    line.quote = source.quote;
    switch (source.kind) {
      case Kind::Empty:
        line.height = lineHeight;
        break;
      case Kind::Rule:
        line.height = lineHeight + kRuleExtra;
        break;
      case Kind::TableRow: {
        line.height = lineHeight + kTableRowExtra;
        line.cells = source.cells;
        // MeasureTables walked the same lines, so at() finds every table. Cells are padded to the
        // table's column count, and missing alignments are padded as Left, so each row draws every
        // column.
        line.columnWidths = tables.at(source.table).widths;
        line.alignments = source.alignments;
        line.alignments.resize(line.columnWidths.size(), MarkdownAlignment::Left);
        line.cells.resize(line.columnWidths.size());
        line.header = source.header;
        line.firstRow = source.firstRow;
        break;
      }
      case Kind::Text:
        break;
    }
    top += line.height;
    layout.lines.push_back(std::move(line));
  }
  // The bottom of the last line plus the bottom margin.
  layout.contentHeight = layout.lines.empty() ? 0 : top + margins.bottom;
  return layout;
}

}  // namespace razirov
