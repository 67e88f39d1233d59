/*
 * Checks the minimap arithmetic with worked numbers: rounded `MulDiv`, the viewport box and how
 * the map scrolls under it, the scroll thumb, the line marks, and the mapping from a dragged top
 * back to a first line.
 */
#include "views/diff_minimap_geometry.h"

#include <gtest/gtest.h>

namespace razirov {
namespace {

TEST(MinimapGeometry, MulDivRoundsToNearest) {
  EXPECT_EQ(MulDiv(1, 1, 2), 1);
  // 10 × 3 ÷ 4 = 7.5, which rounds to 8. A zero divisor gives -1.
  EXPECT_EQ(MulDiv(10, 3, 4), 8);  // 7.5
  EXPECT_EQ(MulDiv(5, 5, 0), -1);
}

TEST(MinimapGeometry, BoxFollowsTheFirstLineAndScrollsTheMapForLongDiffs) {
  // 1,000 lines at 4 px cannot fit 400 px: the map scrolls under the box.
  const MinimapViewport viewport{500, 50, 1000};
  const MinimapBox box = ComputeMinimapBox(viewport, 400, 4);
  EXPECT_EQ(box.height, 200);
  EXPECT_EQ(box.freeHeight, 200);
  EXPECT_EQ(box.top, 105);  // 500 × 200 ÷ 950
  EXPECT_EQ(box.mapOffset, 4 * 500 - 105);
  // A first value past the end is clamped, so the top stops at the free height, 200. A fourth
  // argument of 150 gives that top even with a first value of 0.
  EXPECT_EQ(ComputeMinimapBox({2000, 50, 1000}, 400, 4).top, 200);
  EXPECT_EQ(ComputeMinimapBox({0, 50, 1000}, 400, 4, 150).top, 150);
  // Everything fits: no box.
  EXPECT_EQ(ComputeMinimapBox({0, 80, 60}, 400, 4).height, 0);
}

TEST(MinimapGeometry, ThumbMarksAndDragMapping) {
  const MinimapViewport viewport{950, 50, 1000};
  const MinimapThumb thumb = ComputeMinimapThumb(viewport, 400, 28);
  EXPECT_EQ(thumb.height, 28);
  EXPECT_EQ(thumb.top, 372);
  EXPECT_EQ(MinimapMarkTop(0, 1000, 400, 4), 0);
  EXPECT_EQ(MinimapMarkTop(999, 1000, 400, 4), 396);
  EXPECT_EQ(MinimapMarkTop(5000, 1000, 400, 4), 396);
  EXPECT_EQ(FirstLineForTop(186, 372, viewport), 475);
  EXPECT_EQ(FirstLineForTop(-10, 372, viewport), 0);
  EXPECT_EQ(FirstLineForTop(999, 372, viewport), 950);
}

}  // namespace
}  // namespace razirov
