#include "views/line_diff.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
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

  // Runs step d on the diagonals of -d..d that lie within lowK..highK; returns true when it
  // reaches the end point (N, M). Values on a diagonal depend only on the two neighbouring
  // diagonals of the step before, so a band of diagonals can be advanced on its own.
  bool Step(int d, int lowK = std::numeric_limits<int>::min(),
            int highK = std::numeric_limits<int>::max()) {
    int k = std::max(-d, lowK);
    if ((k + d) % 2 != 0) ++k;
    const int lastK = std::min(d, highK);
    for (; k <= lastK; k += 2) {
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

  // The diagonals step d reads, every second one from first to last.
  static int FirstInputDiagonal(int d) { return d == 0 ? 1 : 1 - d; }
  static int LastInputDiagonal(int d) { return d == 0 ? 1 : d - 1; }

  // Appends step d's inputs on the diagonals within lowK..highK to `out`; returns the first
  // diagonal appended.
  int SaveInputs(int d, int lowK, int highK, std::vector<int>& out) const {
    int k = std::max(FirstInputDiagonal(d), lowK);
    if ((k - FirstInputDiagonal(d)) % 2 != 0) ++k;
    const int first = k;
    for (const int last = std::min(LastInputDiagonal(d), highK); k <= last; k += 2) {
      out.push_back(V(k));
    }
    return first;
  }

  void RestoreInputs(int d, const std::vector<int>& in) {
    int k = FirstInputDiagonal(d);
    for (const int x : in) {
      V(k) = x;
      k += 2;
    }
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

// Step inputs kept for the backtrack: the values on every second diagonal from firstK on.
struct StepInputs {
  int firstK = 0;
  size_t start = 0;  // into the segment's value pool
  size_t count = 0;
};

// Walks from (N, M) back to (0, 0) exactly as a backtrack over a full trace of every step's
// inputs would, but keeps only the full inputs of every `segment`-th step. When the walk
// reaches a segment, the segment is replayed from its saved inputs. The path moves to a
// neighbouring diagonal at each step, so within a segment it stays within the segment's
// length of the diagonal it is on when the walk enters the segment, and the replay only
// advances that band. Memory is about the line count times its square root; the replays
// together cost little next to the forward search.
std::vector<EditStep> ShortestEditScript(const std::vector<uint32_t>& oldIds,
                                         const std::vector<uint32_t>& newIds) {
  const int n = static_cast<int>(oldIds.size());
  const int m = static_cast<int>(newIds.size());
  const int segment = std::max(1, static_cast<int>(std::ceil(std::sqrt(n + m + 1.0))));
  constexpr int kAll = std::numeric_limits<int>::max();

  ForwardSearch search(oldIds, newIds);
  std::vector<std::vector<int>> checkpoints;
  int lastStep = 0;
  for (int d = 0;; ++d) {
    assert(d <= n + m && "the search always ends within N + M steps");
    if (d % segment == 0) {
      checkpoints.emplace_back();
      search.SaveInputs(d, -kAll, kAll, checkpoints.back());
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
  std::vector<int> pool;
  std::vector<StepInputs> inputs;
  for (int first = (lastStep / segment) * segment; first >= 0; first -= segment) {
    const int end = std::min(first + segment, lastStep + 1);
    const int pathK = x - y;  // the path's diagonal at step end - 1
    pool.clear();
    inputs.clear();
    search.RestoreInputs(first, checkpoints[static_cast<size_t>(first / segment)]);
    for (int d = first; d < end; ++d) {
      // At step d the path is at most end - 1 - d diagonals from pathK, and the backtrack
      // reads one diagonal either side of it.
      const int reach = end - d;
      StepInputs saved;
      saved.start = pool.size();
      saved.firstK = search.SaveInputs(d, pathK - reach, pathK + reach, pool);
      saved.count = pool.size() - saved.start;
      inputs.push_back(saved);
      if (d + 1 < end) search.Step(d, pathK - (reach - 1), pathK + (reach - 1));
    }
    for (int d = end - 1; d >= std::max(first, 1); --d) {
      const StepInputs& saved = inputs[static_cast<size_t>(d - first)];
      auto inputX = [&](int k) {
        const size_t index = static_cast<size_t>((k - saved.firstK) / 2);
        assert(k >= saved.firstK && index < saved.count && "the path left the replayed band");
        return pool[saved.start + index];
      };
      const int k = x - y;
      const bool down = ForwardSearch::TakesStepDown(k, d, k == -d ? 0 : inputX(k - 1),
                                                     k == d ? 0 : inputX(k + 1));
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
