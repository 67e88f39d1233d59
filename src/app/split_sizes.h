#pragma once

#include <cstdint>
#include <vector>

namespace razirov {

// One row or column of a splitter, in pixels. `ideal` is what the user asked
// for (by dragging), `current` what the last layout gave it.
struct PaneSize {
  int32_t minimum = 0;
  int32_t ideal = 0;
  int32_t current = 0;

  bool operator==(const PaneSize&) const = default;
};

// Shares `available` pixels among the panes in proportion to their ideal sizes
// (an ideal below the minimum counts as the minimum), never giving a pane less
// than its minimum; the last pane takes what the others leave. When the
// minimums alone do not fit, every pane gets its minimum and the panes extend
// beyond the available space. A single pane takes everything (at least its minimum).
void DistributeSizes(std::vector<PaneSize>& sizes, int32_t available);

}  // namespace razirov
