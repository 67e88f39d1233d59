#include "views/line_diff.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace razirov {
namespace {

// Gives equal lines equal numbers so the search compares integers, not strings.
void NumberLines(const std::vector<std::string>& oldLines, const std::vector<std::string>& newLines,
                 std::vector<uint32_t>& oldIds, std::vector<uint32_t>& newIds) {
  std::unordered_map<std::string_view, uint32_t> ids;
  ids.reserve(oldLines.size() + newLines.size());
  auto number = [&](const std::vector<std::string>& lines, std::vector<uint32_t>& out) {
    out.reserve(lines.size());
    for (const std::string& line : lines) {
      out.push_back(ids.try_emplace(line, static_cast<uint32_t>(ids.size())).first->second);
    }
  };
  number(oldLines, oldIds);
  number(newLines, newIds);
}

// The greedy forward search over the edit graph. Step d extends every diagonal
// k = x - y in -d, -d+2, ..., d to the furthest x reachable with d edits, reading only
// the values step d-1 left on the diagonals -(d-1), ..., d-1 (step 0 reads the start
// value on diagonal 1). Those inputs are all a step needs, so the search can be stopped,
// saved as a step's inputs and resumed from them.
class ForwardSearch {
 public:
  ForwardSearch(const std::vector<uint32_t>& oldIds, const std::vector<uint32_t>& newIds)
      : old_(oldIds.data()),
        new_(newIds.data()),
        n_(static_cast<int>(oldIds.size())),
        m_(static_cast<int>(newIds.size())),
        offset_(n_ + m_ + 1),
        v_(static_cast<size_t>(2 * offset_ + 1), 0) {}

  // Runs step d; returns true when it reaches the end point (N, M).
  bool Step(int d) {
    for (int k = -d; k <= d; k += 2) {
      int x = TakesStepDown(k, d, V(k - 1), V(k + 1)) ? V(k + 1) : V(k - 1) + 1;
      int y = x - k;
      while (x < n_ && y < m_ && old_[x] == new_[y]) {
        ++x;
        ++y;
      }
      V(k) = x;
      if (x >= n_ && y >= m_) return true;
    }
    return false;
  }

  // Whether the path to diagonal k at step d comes down from k+1 (one new line consumed)
  // rather than right from k-1 (one old line consumed). Ties go down.
  static bool TakesStepDown(int k, int d, int leftX, int rightX) {
    return k == -d || (k != d && leftX < rightX);
  }

  static int InputCount(int d) { return std::max(d, 1); }
  static int FirstInputDiagonal(int d) { return d == 0 ? 1 : 1 - d; }

  void SaveInputs(int d, std::vector<int>& out) const {
    for (int i = 0, k = FirstInputDiagonal(d); i < InputCount(d); ++i, k += 2) out.push_back(V(k));
  }

  void RestoreInputs(int d, const int* in) {
    for (int i = 0, k = FirstInputDiagonal(d); i < InputCount(d); ++i, k += 2) V(k) = in[i];
  }

 private:
  int& V(int k) { return v_[static_cast<size_t>(k + offset_)]; }
  int V(int k) const { return v_[static_cast<size_t>(k + offset_)]; }

  const uint32_t* old_;
  const uint32_t* new_;
  int n_;
  int m_;
  int offset_;
  std::vector<int> v_;
};

struct EditStep {
  DiffLineKind kind;
  int oldIndex;  // for Unchanged and Removed
  int newIndex;  // for Added
};

// Walks from (N, M) back to (0, 0) exactly as a backtrack over a full trace of every step's
// inputs would, but keeps only the inputs of every `segment`-th step. Each segment of steps
// is replayed from its saved inputs when the walk reaches it, newest segment first, so the
// memory is about (checkpoints + one segment) steps' inputs instead of all of them.
std::vector<EditStep> ShortestEditScript(const std::vector<uint32_t>& oldIds,
                                         const std::vector<uint32_t>& newIds) {
  const int n = static_cast<int>(oldIds.size());
  const int m = static_cast<int>(newIds.size());
  const int segment = std::max(1, static_cast<int>(std::ceil(std::sqrt(n + m + 1.0))));

  ForwardSearch search(oldIds, newIds);
  std::vector<std::vector<int>> checkpoints;
  int lastStep = 0;
  for (int d = 0;; ++d) {
    assert(d <= n + m && "the search always ends within N + M steps");
    if (d % segment == 0) {
      checkpoints.emplace_back();
      search.SaveInputs(d, checkpoints.back());
    }
    if (search.Step(d)) {
      lastStep = d;
      break;
    }
  }

  std::vector<EditStep> reversed;
  reversed.reserve(static_cast<size_t>(n + m));
  int x = n;
  int y = m;
  std::vector<int> inputs;
  std::vector<size_t> inputStart;
  for (int first = (lastStep / segment) * segment; first >= 0; first -= segment) {
    const int end = std::min(first + segment, lastStep + 1);
    inputs.clear();
    inputStart.clear();
    search.RestoreInputs(first, checkpoints[static_cast<size_t>(first / segment)].data());
    for (int d = first; d < end; ++d) {
      inputStart.push_back(inputs.size());
      search.SaveInputs(d, inputs);
      if (d + 1 < end) search.Step(d);
    }
    for (int d = end - 1; d >= std::max(first, 1); --d) {
      const int* in = inputs.data() + inputStart[static_cast<size_t>(d - first)];
      auto inputX = [&](int k) { return in[(k - ForwardSearch::FirstInputDiagonal(d)) / 2]; };
      const int k = x - y;
      const bool down = ForwardSearch::TakesStepDown(k, d, k - 1 >= 1 - d ? inputX(k - 1) : 0,
                                                     k + 1 <= d - 1 ? inputX(k + 1) : 0);
      const int previousK = down ? k + 1 : k - 1;
      const int previousX = inputX(previousK);
      const int previousY = previousX - previousK;
      while (x > previousX && y > previousY) {
        reversed.push_back({DiffLineKind::Unchanged, --x, --y});
      }
      if (x == previousX) {
        --y;
        reversed.push_back({DiffLineKind::Added, -1, y});
      } else {
        --x;
        reversed.push_back({DiffLineKind::Removed, x, -1});
      }
    }
  }
  while (x > 0 && y > 0) reversed.push_back({DiffLineKind::Unchanged, --x, --y});
  while (x > 0) reversed.push_back({DiffLineKind::Removed, --x, -1});
  while (y > 0) reversed.push_back({DiffLineKind::Added, -1, --y});
  std::reverse(reversed.begin(), reversed.end());
  return reversed;
}

void AppendAll(std::vector<std::string>& lines, DiffLineKind kind, std::vector<DiffLine>& out) {
  for (std::string& line : lines) out.push_back({kind, std::move(line)});
}

}  // namespace

std::vector<DiffLine> DiffLines(std::vector<std::string> oldLines,
                                std::vector<std::string> newLines) {
  std::vector<DiffLine> result;
  result.reserve(oldLines.size() + newLines.size());
  if (oldLines.empty() || newLines.empty() ||
      oldLines.size() + newLines.size() > kMaxAlignedLineCount) {
    AppendAll(oldLines, DiffLineKind::Removed, result);
    AppendAll(newLines, DiffLineKind::Added, result);
    return result;
  }

  std::vector<uint32_t> oldIds;
  std::vector<uint32_t> newIds;
  NumberLines(oldLines, newLines, oldIds, newIds);
  for (const EditStep& step : ShortestEditScript(oldIds, newIds)) {
    std::string& text = step.kind == DiffLineKind::Added
                            ? newLines[static_cast<size_t>(step.newIndex)]
                            : oldLines[static_cast<size_t>(step.oldIndex)];
    // Every line index occurs in exactly one step, so each text is moved out only once.
    result.push_back({step.kind, std::move(text)});
  }
  return result;
}

std::vector<DiffLine> UnchangedLines(std::vector<std::string> lines) {
  std::vector<DiffLine> result;
  result.reserve(lines.size());
  AppendAll(lines, DiffLineKind::Unchanged, result);
  return result;
}

}  // namespace razirov
