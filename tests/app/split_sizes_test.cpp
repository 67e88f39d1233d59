/*
 * Table-driven test of DistributeSizes, which sets each pane's current size from its minimum, its
 * ideal size and the space available. Each case is named through the instantiation's name
 * generator and compared only on the resulting current sizes.
 */
#include "app/split_sizes.h"

#include <gtest/gtest.h>

namespace razirov {
namespace {

// Collects the current sizes in pane order, the only output checked.
std::vector<int32_t> Currents(const std::vector<PaneSize>& sizes) {
  std::vector<int32_t> currents;
  for (const PaneSize& size : sizes) currents.push_back(size.current);
  return currents;
}

struct DistributeCase {
  const char* name;
  std::vector<PaneSize> sizes;  // minimum, ideal (current ignored)
  int32_t available;
  std::vector<int32_t> expected;
};

class DistributeSizesTable : public testing::TestWithParam<DistributeCase> {};

// The current field of every input is 0 and is overwritten by DistributeSizes.
TEST_P(DistributeSizesTable, GivesEachPaneItsShare) {
  DistributeCase c = GetParam();
  DistributeSizes(c.sizes, c.available);
  EXPECT_EQ(Currents(c.sizes), c.expected);
}

// The expected figures match shares rounded down, with the last pane taking the remainder. When
// widening, 1540·340/1240 gives 422 and the last pane gets 1118. For ShareRaisedToTheMinimum,
// 330·360/580 gives 204, which leaves 126; that is raised to the 140 minimum even though the total
// then exceeds 330. A weight is the larger of ideal and minimum, so 100:300 over 800 splits
// 200:600.
INSTANTIATE_TEST_SUITE_P(
    Cases, DistributeSizesTable,
    testing::Values(
        DistributeCase{"NoPanes", {}, 500, {}},
        DistributeCase{"SinglePaneTakesEverything", {{150, 10, 0}}, 700, {700}},
        DistributeCase{"SinglePaneKeepsItsMinimum", {{150, 10, 0}}, 90, {150}},
        // The main window's plan manager and workspace at their ideal sizes.
        DistributeCase{"IdealSizesFitExactly", {{220, 340, 0}, {320, 900, 0}}, 1240, {340, 900}},
        // 300 more pixels are shared 340 : 900, not all given to the last pane.
        DistributeCase{
            "WideningKeepsTheProportion", {{220, 340, 0}, {320, 900, 0}}, 1540, {422, 1118}},
        DistributeCase{
            "NarrowingKeepsTheProportion", {{220, 340, 0}, {320, 900, 0}}, 992, {272, 720}},
        // A share below the minimum is raised; the last pane still gets at least its own.
        DistributeCase{"ShareRaisedToTheMinimum", {{180, 360, 0}, {140, 220, 0}}, 330, {204, 140}},
        DistributeCase{"FirstShareRaised", {{200, 10, 0}, {100, 900, 0}}, 400, {200, 200}},
        DistributeCase{"BelowTheMinimumsEveryPaneGetsItsMinimum",
                       {{220, 340, 0}, {320, 900, 0}},
                       500,
                       {220, 320}},
        DistributeCase{
            "MinimumsFillingTheSpaceExactly", {{220, 340, 0}, {320, 900, 0}}, 540, {220, 320}},
        DistributeCase{
            "IdealBelowMinimumWeighsAsTheMinimum", {{100, 0, 0}, {100, 300, 0}}, 800, {200, 600}},
        DistributeCase{"NoWeightAtAll", {{0, 0, 0}, {0, 0, 0}}, 800, {0, 0}},
        DistributeCase{"ThreePanesLastTakesTheRounding",
                       {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}},
                       100,
                       {33, 33, 34}}),
    [](const testing::TestParamInfo<DistributeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace razirov
