/*
 * Checks DiffLines against a plain forward-search reference on random unrelated inputs, on random
 * edited copies, and on long inputs, then covers fixed cases. Results are compared through Show,
 * which prints one line per entry with a prefix for its kind. The fixed cases pin the order of a
 * change as removed before added, exact line comparison, one-sided inputs, and the combined line
 * limit beyond which all old lines are listed as removed and then all new lines as added.
 */
#include "views/line_diff.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace razirov {
namespace {

using Lines = std::vector<std::string>;

// The forward search with a full copy of V stored before every step and the backtrack over
// those copies, written as plainly as possible. It needs O((N+M)·D) memory, which is fine
// for the small inputs it checks the real implementation against.
std::vector<DiffLine> ReferenceDiff(const Lines& a, const Lines& b) {
  const int n = static_cast<int>(a.size());
  const int m = static_cast<int>(b.size());
  std::vector<DiffLine> out;
  // Either side empty, or more lines combined than kMaxAlignedLineCount, gives the unaligned
  // fallback that DiffLines must reproduce.
  if (n == 0 || m == 0 || a.size() + b.size() > kMaxAlignedLineCount) {
    for (const auto& line : a) out.push_back({DiffLineKind::Removed, line});
    for (const auto& line : b) out.push_back({DiffLineKind::Added, line});
    return out;
  }
  const int max = n + m;
  // v holds the furthest x reached on each diagonal k. The offset max+1 maps k from -max-1 to
  // max+1 onto valid indexes.
  std::vector<int> v(2 * max + 3, 0);
  auto at = [&](std::vector<int>& vec, int k) -> int& { return vec[k + max + 1]; };
  std::vector<std::vector<int>> trace;
  bool done = false;
  for (int d = 0; d <= max && !done; ++d) {
    // Copying v before step d means trace[d] holds the x values from step d-1, which the backtrack
    // needs to find each step's origin.
    trace.push_back(v);
    for (int k = -d; k <= d; k += 2) {
      int x =
          (k == -d || (k != d && at(v, k - 1) < at(v, k + 1))) ? at(v, k + 1) : at(v, k - 1) + 1;
      int y = x - k;
      // Follow the run of equal lines, the snake, as far as it goes.
      while (x < n && y < m && a[x] == b[y]) {
        ++x;
        ++y;
      }
      at(v, k) = x;
      if (x >= n && y >= m) {
        done = true;
        break;
      }
    }
  }
  int x = n;
  int y = m;
  // Each step undoes one snake and then the single edit that led to it, walking back to d=1.
  for (int d = static_cast<int>(trace.size()) - 1; d >= 1; --d) {
    std::vector<int>& tv = trace[d];
    const int k = x - y;
    const int prevK = (k == -d || (k != d && at(tv, k - 1) < at(tv, k + 1))) ? k + 1 : k - 1;
    const int prevX = at(tv, prevK);
    const int prevY = prevX - prevK;
    while (x > prevX && y > prevY) {
      out.push_back({DiffLineKind::Unchanged, a[x - 1]});
      --x;
      --y;
    }
    // If x is unchanged, the step came from diagonal k+1, which is an insertion of b[y-1].
    if (x == prevX) {
      out.push_back({DiffLineKind::Added, b[y - 1]});
      --y;
    } else {
      out.push_back({DiffLineKind::Removed, a[x - 1]});
      --x;
    }
  }
  // What remains after d=1 is the common prefix found at d=0.
  while (x > 0 && y > 0) {
    out.push_back({DiffLineKind::Unchanged, a[x - 1]});
    --x;
    --y;
  }
  while (x > 0) out.push_back({DiffLineKind::Removed, a[--x]});
  while (y > 0) out.push_back({DiffLineKind::Added, b[--y]});
  // The output was built from the end backwards, so it is reversed before returning.
  return {out.rbegin(), out.rend()};
}

// One-letter lines from a small alphabet give many repeated lines and so many tied paths.
Lines RandomLines(std::mt19937& random, int maxCount, int alphabet) {
  std::uniform_int_distribution<int> count(0, maxCount);
  std::uniform_int_distribution<int> letter(0, alphabet - 1);
  Lines lines(static_cast<size_t>(count(random)));
  for (auto& line : lines) line = std::string(1, static_cast<char>('a' + letter(random)));
  return lines;
}

// Makes `base` into a related text by a few random deletions, insertions and changes.
Lines Mutate(std::mt19937& random, Lines lines, int edits, int alphabet) {
  std::uniform_int_distribution<int> letter(0, alphabet - 1);
  for (int i = 0; i < edits; ++i) {
    // The position may be one past the end, which allows an insertion at the end. Deletions and
    // changes skip it there.
    const size_t at = lines.empty() ? 0 : random() % (lines.size() + 1);
    const std::string line(1, static_cast<char>('a' + letter(random)));
    switch (random() % 3) {
      case 0:
        if (at < lines.size()) lines.erase(lines.begin() + static_cast<long>(at));
        break;
      case 1:
        lines.insert(lines.begin() + static_cast<long>(at), line);
        break;
      default:
        if (at < lines.size()) lines[at] = line;
    }
  }
  return lines;
}

std::string Show(const std::vector<DiffLine>& lines) {
  // The prefix is indexed by the kind's integer value. The expected strings below show Unchanged,
  // Added and Removed as ' ', '+' and '-'.
  static const char kPrefix[] = {' ', '+', '-'};
  std::string text;
  for (const DiffLine& line : lines) {
    text += kPrefix[static_cast<int>(line.kind)];
    text += line.text;
    text += '\n';
  }
  return text;
}

TEST(DiffLinesTest, MatchesTheFullTraceSearchOnUnrelatedInputs) {
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    // The alphabet cycles from 1 to 5 letters, so some rounds have every line equal.
    const int alphabet = 1 + round % 5;
    const Lines a = RandomLines(random, 14, alphabet);
    const Lines b = RandomLines(random, 14, alphabet);
    ASSERT_EQ(Show(DiffLines(a, b)), Show(ReferenceDiff(a, b))) << "round " << round;
  }
}

TEST(DiffLinesTest, MatchesTheFullTraceSearchOnRelatedInputs) {
  std::mt19937 random(777);
  for (int round = 0; round < 300; ++round) {
    const int alphabet = 2 + round % 6;
    const Lines a = RandomLines(random, 300, alphabet);
    const Lines b = Mutate(random, a, 1 + round % 40, alphabet);
    ASSERT_EQ(Show(DiffLines(a, b)), Show(ReferenceDiff(a, b))) << "round " << round;
  }
}

TEST(DiffLinesTest, MatchesTheFullTraceSearchAcrossManySegments) {
  std::mt19937 random(99);
  for (int round = 0; round < 4; ++round) {
    // Alphabets of 3, 23, 43 and 63 letters give 900-line inputs that range from dense to sparse
    // in matches.
    const Lines a = RandomLines(random, 900, 3 + round * 20);
    const Lines b = RandomLines(random, 900, 3 + round * 20);
    ASSERT_EQ(Show(DiffLines(a, b)), Show(ReferenceDiff(a, b))) << "round " << round;
  }
}

TEST(DiffLinesTest, ChangedLineShowsRemovedBeforeAdded) {
  EXPECT_EQ(Show(DiffLines({"x", "a", "y"}, {"x", "b", "y"})), " x\n-a\n+b\n y\n");
  EXPECT_EQ(Show(DiffLines({"a", "b"}, {"c", "d"})), "-a\n-b\n+c\n+d\n");
}

TEST(DiffLinesTest, ComparesLinesExactly) {
  EXPECT_EQ(Show(DiffLines({"a", "A", "a "}, {"a", "a", "a\t"})), " a\n-A\n-a \n+a\n+a\t\n");
}

TEST(DiffLinesTest, EmptySideGivesOneKindOnly) {
  EXPECT_EQ(Show(DiffLines({}, {"a", "b"})), "+a\n+b\n");
  EXPECT_EQ(Show(DiffLines({"a", "b"}, {})), "-a\n-b\n");
  EXPECT_TRUE(DiffLines({}, {}).empty());
}

TEST(DiffLinesTest, AlignsUpToTheLineLimitAndNotBeyond) {
  Lines old(10000);
  for (size_t i = 0; i < old.size(); ++i) old[i] = "line " + std::to_string(i);

  Lines sameCount = old;
  sameCount[5000] = "changed";
  const std::vector<DiffLine> aligned = DiffLines(old, sameCount);
  // The result holds 9999 unchanged lines plus one removed and one added line.
  ASSERT_EQ(aligned.size(), 10001u);
  EXPECT_EQ(aligned[5000], (DiffLine{DiffLineKind::Removed, "line 5000"}));
  EXPECT_EQ(aligned[5001], (DiffLine{DiffLineKind::Added, "changed"}));

  Lines oneMore = old;
  oneMore.push_back("extra");
  // 20001 lines combined is one past the 20000 that the previous call aligned, so this call falls
  // back.
  const std::vector<DiffLine> fallback = DiffLines(old, oneMore);
  ASSERT_EQ(fallback.size(), 20001u);
  for (size_t i = 0; i < 10000; ++i) {
    ASSERT_EQ(fallback[i], (DiffLine{DiffLineKind::Removed, old[i]}));
  }
  for (size_t i = 0; i < 10001; ++i) {
    ASSERT_EQ(fallback[10000 + i], (DiffLine{DiffLineKind::Added, oneMore[i]}));
  }
}

TEST(DiffLinesTest, UnchangedLinesKeepsOrderAndText) {
  EXPECT_EQ(Show(UnchangedLines({"a", "", "b"})), " a\n \n b\n");
}

}  // namespace
}  // namespace razirov
