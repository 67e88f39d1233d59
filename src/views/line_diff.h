#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace razirov {

enum class DiffLineKind : int32_t {
  Unchanged = 0,
  Added = 1,    // present only in the newer text
  Removed = 2,  // present only in the older text
};

// One line of a diff in display order; the text carries no line terminator.
struct DiffLine {
  DiffLineKind kind = DiffLineKind::Unchanged;
  std::string text;

  bool operator==(const DiffLine&) const = default;
};

// Above this many lines in both texts together the lines are not aligned at all.
inline constexpr size_t kMaxAlignedLineCount = 20000;

// Aligns two texts' lines with the greedy shortest-edit-script search, comparing lines
// exactly. Within a changed block removed lines come before added ones; among the shortest
// scripts the one chosen is the one the classic forward search with a full backtrack trace
// picks. Memory stays proportional to the line count times its square root. Past
// kMaxAlignedLineCount lines in total, every old line is removed and then every new one
// added. The lines are taken by value so callers can move them in.
std::vector<DiffLine> DiffLines(std::vector<std::string> oldLines,
                                std::vector<std::string> newLines);

// Every line as unchanged.
std::vector<DiffLine> UnchangedLines(std::vector<std::string> lines);

}  // namespace razirov
