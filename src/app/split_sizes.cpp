/*
 * Shares a splitter's available pixels among its panes by weight, with each minimum as a floor and
 * the last pane taking the remainder.
 */
#include "app/split_sizes.h"

#include <algorithm>

namespace razirov {

void DistributeSizes(std::vector<PaneSize>& sizes, int32_t available) {
  if (sizes.empty()) return;
  if (sizes.size() == 1) {
    sizes[0].current = std::max(sizes[0].minimum, available);
    return;
  }
  int64_t totalWeight = 0;
  int64_t totalMinimum = 0;
  for (const PaneSize& size : sizes) {
    totalWeight += std::max(size.ideal, size.minimum);
    totalMinimum += size.minimum;
  }
  if (totalMinimum >= available || totalWeight <= 0) {
    for (PaneSize& size : sizes) size.current = size.minimum;
    return;
  }
  int64_t given = 0;
  for (size_t i = 0; i + 1 < sizes.size(); ++i) {
    const int64_t weight = std::max(sizes[i].ideal, sizes[i].minimum);
    // Example: available 300, weights 100 and 200, minimums 0: the first gets 300*100/300 = 100,
    // the last 300-100 = 200; 64-bit products avoid overflow, and truncation leftovers fall to the
    // last pane.
    const int64_t share = static_cast<int64_t>(available) * weight / totalWeight;
    sizes[i].current = static_cast<int32_t>(std::max<int64_t>(sizes[i].minimum, share));
    given += sizes[i].current;
  }
  PaneSize& last = sizes.back();
  last.current = static_cast<int32_t>(std::max<int64_t>(last.minimum, available - given));
}

}  // namespace razirov
