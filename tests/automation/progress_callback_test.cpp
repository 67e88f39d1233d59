/*
 * Checks the progress callback, which posts throttled progress updates to a shared sink, and the
 * text and percent that MakeProgressUpdate builds from a done count, a total and a label. A
 * ManualClock drives the throttle, so each test sets the tick count by hand and then counts what
 * reached the sink.
 */
#include "automation/progress_callback.h"

#include <gtest/gtest.h>

#include "automation/collecting_sink.h"

namespace razirov {
namespace {

const ProgressUpdate& UpdateOf(const CollectingSink::Result& result) {
  EXPECT_EQ(result.kind, TaskResultKind::Progress);
  return dynamic_cast<const ProgressUpdate&>(*result.payload);
}

TEST(ProgressCallback, ThrottlesToOneReportPer80MsButFinalReportsAlwaysPass) {
  auto sink = std::make_shared<CollectingSink>();
  // Ticks start at 1000 ms.
  ManualClock clock(0, 1000);
  ProgressCallback progress(sink, clock);
  const ProgressCallback copy = progress;  // shares the throttle

  EXPECT_TRUE(progress(1, 10, "Scanning"));
  // At 79 ms after the first report this update is still inside the 80 ms window, so it is dropped
  // but still returns true. At 1080 the gap is exactly 80 ms and the update passes.
  clock.SetTickMs(1079);
  EXPECT_TRUE(copy(2, 10, "Scanning"));  // throttled, still true
  clock.SetTickMs(1080);
  EXPECT_TRUE(copy(3, 10, "Scanning"));
  clock.SetTickMs(1081);
  // This is only 1 ms after the last report, but done reaching the total skips the throttle.
  EXPECT_TRUE(progress(10, 10, "Scanning"));  // final
  EXPECT_TRUE(progress(11, 10, "Scanning"));  // beyond total is final too

  const auto results = sink->Take();
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(UpdateOf(results[0]).text, "Scanning: 1 of 10");
  EXPECT_EQ(UpdateOf(results[1]).text, "Scanning: 3 of 10");
  EXPECT_EQ(UpdateOf(results[2]).percent, 100);
  EXPECT_EQ(UpdateOf(results[3]).text, "Scanning: 11 of 10");
}

TEST(ProgressCallback, ThrottleWorksAcrossTheTickWrap) {
  auto sink = std::make_shared<CollectingSink>();
  // Ticks start 16 ms below the 32-bit wrap, so 40 ms later the count reads 24. The unsigned gap
  // is still 40, so that report is dropped; the next one, 80 ms after the first, passes.
  ManualClock clock(0, 0xFFFFFFF0u);
  ProgressCallback progress(sink, clock);
  progress(1, 10, "x");
  clock.Advance(40);  // wrapped, 40 ms later
  progress(2, 10, "x");
  clock.Advance(40);
  progress(3, 10, "x");
  EXPECT_EQ(sink->Count(), 2u);
}

TEST(ProgressCallback, FailedPostReturnsFalse) {
  auto sink = std::make_shared<CollectingSink>();
  sink->Close();
  ManualClock clock(0, 1000);
  ProgressCallback progress(sink, clock);
  // A report of 5 of 5 is final and escapes the throttle, so false can only come from the refused
  // post.
  EXPECT_FALSE(progress(5, 5, "Done"));
  ProgressCallback noSink(nullptr, clock);
  EXPECT_FALSE(noSink(5, 5, "Done"));
}

TEST(ProgressUpdateText, FormsForKnownAndUnknownTotals) {
  struct Case {
    int32_t done, total;
    const char* text;
    int32_t percent;
  };
  // A total of zero or less counts as unknown: the text drops the "of" part, also drops the count
  // when done is not positive, and percent is -1. Percent is truncated, so 1 of 3 gives 33. Here
  // 2000000000 times 100 would overflow int32, so the expected 95 needs a wider computation.
  const Case cases[] = {
      {0, 0, "Hashing", -1},
      {-3, 0, "Hashing", -1},
      {7, 0, "Hashing: 7", -1},
      {7, -1, "Hashing: 7", -1},
      {1, 3, "Hashing: 1 of 3", 33},
      {0, 1, "Hashing: 0 of 1", 0},
      // No overflow in the percent for large counts.
      {2000000000, 2100000000, "Hashing: 2000000000 of 2100000000", 95},
  };
  for (const Case& c : cases) {
    const ProgressUpdate update = MakeProgressUpdate(c.done, c.total, "Hashing");
    EXPECT_EQ(update.text, c.text) << c.done << "/" << c.total;
    EXPECT_EQ(update.percent, c.percent) << c.done << "/" << c.total;
  }
}

}  // namespace
}  // namespace razirov
