/*
 * Positions a help window of a given width beside an anchor rectangle, trying the right side, then
 * the left, then the work area's right edge.
 */
#include "views/help_placement.h"

#include <algorithm>

namespace razirov {

PlacementRect PlaceBesideAnchor(const PlacementRect& anchor, const PlacementRect& workArea,
                                int helpWidth) {
  PlacementRect placed{anchor.Right() + kHelpWindowGap, anchor.top, helpWidth, anchor.height};
  if (placed.Right() > workArea.Right()) {
    placed.left = anchor.left - helpWidth - kHelpWindowGap;
    // Neither side fits, so the window is pinned to the work area's right edge; for example, a
    // work area spanning 0..1000 with width 300 gives left 700.
    if (placed.left < workArea.left) placed.left = workArea.Right() - helpWidth;
  }
  if (placed.Bottom() > workArea.Bottom()) placed.top = workArea.Bottom() - anchor.height;
  // Applied after the bottom adjustment, so when the anchor is taller than the work area, the top
  // edge is kept and the bottom overflows.
  placed.top = std::max(placed.top, workArea.top);
  return placed;
}

}  // namespace razirov
