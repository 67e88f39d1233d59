/*
 * Turns a DiffResult into what the diff window shows and saves: the editor text, the markdown
 * header and, for Save Diff, a proposed file name and the file's bytes. DiffLeadCount must follow
 * DiffEditorText's layout, because it gives the number of editor lines before the first diff line.
 */
#include "views/diff_presentation.h"

#include "repository/text.h"

namespace razirov {

int DiffLeadCount(const DiffResult& result) {
  if (result.message.empty()) return 0;
  // The message is followed by a newline of its own and then the first diff line's separator,
  // which leaves one empty line between them.
  return result.lines.empty() ? 1 : 2;
}

namespace {

void AppendVisible(std::string& out, const std::string& text) {
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Keeps tabs, printable ASCII and every byte of 0x80 or above, so multi-byte UTF-8 sequences
    // stay whole. Other control characters and DEL are dropped.
    if (c == '\t' || u >= 0x80 || (u >= 32 && u != 127)) out.push_back(c);
  }
}

}  // namespace

std::string DiffEditorText(const DiffResult& result) {
  std::string text;
  size_t reserve = result.message.size() + 2;
  for (const DiffLine& line : result.lines) reserve += line.text.size() + 3;
  text.reserve(reserve);
  if (!result.message.empty()) {
    // The message may span lines of its own ("...not found:\r\n<path>").
    for (const char c : result.message) {
      if (c == '\n') {
        // Line feeds in the message are kept and carriage returns are dropped, so "\r\n" becomes a
        // single editor line break.
        text.push_back('\n');
      } else if (c != '\r') {
        AppendVisible(text, std::string(1, c));
      }
    }
    if (!result.lines.empty()) text += "\n";
  }
  // Without a message, the first diff line needs no separator in front of it.
  bool firstLine = result.message.empty();
  for (const DiffLine& line : result.lines) {
    if (!firstLine) text.push_back('\n');
    firstLine = false;
    switch (line.kind) {
      case DiffLineKind::Added:
        text += "+ ";
        break;
      case DiffLineKind::Removed:
        text += "- ";
        break;
      case DiffLineKind::Unchanged:
        text += "  ";
        break;
    }
    AppendVisible(text, line.text);
  }
  return text;
}

std::string DiffHeaderMarkdown(const DiffResult& result) {
  std::string markdown;
  if (!result.header.empty()) markdown = "**" + result.header + "**";
  if (!result.path.empty()) {
    if (!markdown.empty()) markdown += "\n";
    std::string path = result.path;
    // "<relative>\r\n<disk path>" shows as two lines.
    std::string cleaned;
    for (size_t i = 0; i < path.size(); ++i) {
      if (path[i] == '\r') continue;
      cleaned.push_back(path[i]);
    }
    markdown += cleaned;
  }
  return markdown;
}

std::string ProposedDiffFileName(const std::string& pathText) {
  // Only the first line of the path text is used, and of that only its last component. For
  // example, "docs\\a.txt\r\nC:\\x\\a.txt" gives "a.txt", and so "a_diff.txt".
  std::string first = pathText.substr(0, pathText.find_first_of("\r\n"));
  first = TrimWhitespace(first);
  const size_t cut = first.find_last_of("\\/");
  if (cut != std::string::npos) first = first.substr(cut + 1);
  if (first.empty()) return "snapshot_diff.txt";
  const size_t dot = first.find_last_of('.');
  // dot > 0 treats a leading dot as part of the name, so ".gitignore" gives ".gitignore_diff.txt".
  if (dot != std::string::npos && dot > 0)
    return first.substr(0, dot) + "_diff" + first.substr(dot);
  return first + "_diff.txt";
}

std::string DiffFileContent(const std::string& header, const std::string& pathText,
                            const std::string& editorText) {
  std::string text;
  if (!header.empty()) text += header + "\r\n";
  if (!pathText.empty()) text += pathText + "\r\n\r\n";
  text += editorText;
  // A non-empty text always ends with a line break.
  if (!text.empty() && (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)) {
    text += "\r\n";
  }
  // The content starts with the UTF-8 byte order mark.
  std::string out = "\xEF\xBB\xBF";
  out.reserve(text.size() + text.size() / 16 + 3);
  // A lone "\r", a lone "\n" and "\r\n" all become "\r\n", so existing pairs are not doubled.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else if (text[i] == '\n') {
      out += "\r\n";
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace razirov
