#pragma once

#include <string>

#include "views/diff_engine.h"

namespace razirov {

// Editor lines above the first diff line: the message, and an empty line
// between it and the diff when there is one.
int DiffLeadCount(const DiffResult& result);

// The editor's text: the message, then every diff line behind its "+ ", "- "
// or "  " prefix, one per line. Control characters other than tabs are left
// out, so a stray carriage return cannot break a line in two.
std::string DiffEditorText(const DiffResult& result);

// The header as markdown: the bold header, then the path text.
std::string DiffHeaderMarkdown(const DiffResult& result);

// The file name proposed when saving a diff: "<name>_diff.<ext>", or
// "snapshot_diff.txt" when the result names no file.
std::string ProposedDiffFileName(const std::string& pathText);

// The text written by "Save Diff": header, path text, the editor's text, with
// a byte order mark and "\r\n" line breaks throughout.
std::string DiffFileContent(const std::string& header, const std::string& pathText,
                            const std::string& editorText);

}  // namespace razirov
