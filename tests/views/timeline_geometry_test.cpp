/*
 * Tests the timeline pane's pure geometry. It covers reading times back from snapshot ids, the
 * fixed layout of a pane, and fitting, zooming, clamping and animating a time range. It also
 * covers placing markers in events mode (even slots counted from the oldest) or time-scale mode
 * (by time), grouping markers into buckets, hit testing, click, shift-click and marquee selection,
 * and the overview strip. Snapshot lists are newest first, so index 0 is the newest and the last
 * index is the oldest, the baseline. Most functions take the list, a TimelineViewState with the
 * mode, range and events offset, and a layout computed beforehand from the pane rectangle.
 */
#include "views/timeline_geometry.h"

#include <gtest/gtest.h>

#include "repository/snapshot_id.h"

namespace razirov {
namespace {

// 2024-05-01T10:00:00Z in milliseconds since 1601.
constexpr uint64_t kBase = 13359031200000ULL;

// The id is built from the same time in ticks, so an id and its time agree. Changed defaults to
// one change.
TimelineSnapshot At(uint64_t timeMs, int32_t changed = 1) {
  TimelineSnapshot snapshot;
  snapshot.id = FormatSnapshotId(timeMs * kTicksPerMillisecond);
  snapshot.hasTime = true;
  snapshot.timeMs = timeMs;
  snapshot.changed = changed;
  return snapshot;
}

// Newest first, like the document's list: minute offsets from kBase.
std::vector<TimelineSnapshot> Minutes(std::initializer_list<int> newestFirst) {
  std::vector<TimelineSnapshot> list;
  for (const int minute : newestFirst) list.push_back(At(kBase + minute * kMinuteMs));
  return list;
}

// The pane sits at the origin, so every layout coordinate is absolute.
TimelineLayout Layout(int width = 1600, int height = 320) {
  return ComputeTimelineLayout({0, 0, width, height});
}

TEST(TimelineGeometry, SnapshotIdsReadBackToTheirMillisecond) {
  uint64_t time = 0;
  ASSERT_TRUE(SnapshotTimeMs("2024-05-01T10-20-30.123Z", time));
  // Twenty minutes plus 30.123 seconds gives the 30123 milliseconds added here.
  EXPECT_EQ(time, kBase + 20 * kMinuteMs + 30123);
  EXPECT_FALSE(SnapshotTimeMs("hand-made", time));
  SnapshotSummary timed;
  timed.id = "2024-05-01T10-20-30.123Z";
  SnapshotSummary manual;
  manual.id = "manual";
  // Only ids that parse as times get hasTime, and the list keeps the input order.
  const auto list = MakeTimelineSnapshots({timed, manual});
  EXPECT_TRUE(list[0].hasTime);
  EXPECT_FALSE(list[1].hasTime);
}

TEST(TimelineGeometry, LayoutOfA1600By320Pane) {
  const TimelineLayout layout = Layout();
  EXPECT_EQ(layout.header, (TimelineRect{0, 50, 1600, 78}));
  EXPECT_EQ(layout.plot, (TimelineRect{12, 78, 1588, 278}));
  // The marker area is inset 18 pixels inside the plot on each side, leaving the 1540 pixels that
  // the events and time-scale tests divide.
  EXPECT_EQ(layout.marker, (TimelineRect{30, 78, 1570, 278}));
  EXPECT_EQ(layout.axisY, 256);
  EXPECT_EQ(layout.laneY, 108);
  EXPECT_EQ(layout.overview, (TimelineRect{18, 292, 1582, 310}));
  EXPECT_EQ(layout.calendarArea, (TimelineRect{24, 152, 1576, 260}));
  EXPECT_EQ(MarkerFullHeight(layout), 96);
}

TEST(TimelineGeometry, FittingPadsByATwelfthOrAnHour) {
  struct Case {
    std::vector<int> minutes;
    uint64_t start;
    uint64_t end;
  };
  const Case cases[] = {
      // One snapshot: a two-hour window centred on it.
      {{0}, kBase - kHourMs, kBase + kHourMs},
      // All at the same time: the same.
      {{0, 0, 0}, kBase - kHourMs, kBase + kHourMs},
      // 120 minutes apart: ten minutes either side.
      {{120, 0}, kBase - 10 * kMinuteMs, kBase + 130 * kMinuteMs},
      // 6 minutes apart: a twelfth is below a minute, so one minute.
      {{6, 0}, kBase - kMinuteMs, kBase + 7 * kMinuteMs},
  };
  for (const Case& c : cases) {
    std::vector<TimelineSnapshot> list;
    for (const int minute : c.minutes) list.push_back(At(kBase + minute * kMinuteMs));
    const TimeRange range = FitRange(list);
    EXPECT_TRUE(range.valid);
    EXPECT_EQ(range.start, c.start);
    EXPECT_EQ(range.end, c.end);
    // For these lists the extent is the same as the fitted range.
    EXPECT_EQ(ExtentRange(list), range);
  }
  // Near the origin the start stops at 0; without times there is no range.
  EXPECT_EQ(FitRange({At(1000)}).start, 0u);
  TimelineSnapshot manual;
  manual.id = "manual";
  EXPECT_FALSE(FitRange({manual}).valid);
}

TEST(TimelineGeometry, ZoomStopsAtAMinuteAndAtTheExtent) {
  const auto list = Minutes({60 * 24 * 5000, 0});  // 5000 days apart
  const TimeRange extent = ExtentRange(list);
  TimeRange range = FitRange(list);
  for (int i = 0; i < 200; ++i) {
    // The anchor kBase is the oldest time and the fraction 0 keeps it at the left edge while the
    // range shrinks.
    range = WheelZoomRange(range, extent, kBase, 0.0, true);
  }
  // Two hundred zoom-in steps stop at a one-minute span and never leave the extent.
  EXPECT_EQ(range.Span(), kMinuteMs);
  EXPECT_GE(range.start, extent.start);
  for (int i = 0; i < 200; ++i) range = WheelZoomRange(range, extent, kBase, 0.5, false);
  // Zooming out past the extent snaps to it (the extent is wider than 3650 days here).
  EXPECT_EQ(range.start, extent.start);
  EXPECT_LE(range.Span(), kMaxSpanMs);

  const auto small = Minutes({30, 0});
  const TimeRange smallExtent = ExtentRange(small);
  // Zooming out from a fitted range on a narrow extent lands exactly on that extent.
  EXPECT_EQ(WheelZoomRange(FitRange(small), smallExtent, kBase, 0.5, false), smallExtent);
}

TEST(TimelineGeometry, ZoomKeepsTheAnchorUnderTheCursor) {
  const auto list = Minutes({600, 0});
  const TimeRange extent = ExtentRange(list);
  const TimeRange range = FitRange(list);
  const uint64_t anchor = range.start + range.Span() / 4;
  const TimeRange zoomed = WheelZoomRange(range, extent, anchor, 0.25, true);
  // One zoom-in step keeps 0.8 of the span, truncated to whole milliseconds.
  EXPECT_EQ(zoomed.Span(), static_cast<uint64_t>(range.Span() * 0.8));
  // The anchor sat a quarter of the way in, and with fraction 0.25 it stays there within 2 ms of
  // rounding.
  EXPECT_NEAR(static_cast<double>(zoomed.start + zoomed.Span() / 4), static_cast<double>(anchor),
              2.0);
}

TEST(TimelineGeometry, ClampKeepsTheRangeInsideTheExtent) {
  const TimeRange extent{kBase, kBase + 100 * kMinuteMs, true};
  // Clamping shifts the range and keeps its span: 95..105 becomes 90..100, and -5..5 becomes
  // 0..10.
  EXPECT_EQ(ClampRange({kBase + 95 * kMinuteMs, kBase + 105 * kMinuteMs, true}, extent),
            (TimeRange{kBase + 90 * kMinuteMs, kBase + 100 * kMinuteMs, true}));
  EXPECT_EQ(ClampRange({kBase - 5 * kMinuteMs, kBase + 5 * kMinuteMs, true}, extent),
            (TimeRange{kBase, kBase + 10 * kMinuteMs, true}));
  // A 10 ms span widens to the one-minute minimum.
  EXPECT_EQ(ClampRange({kBase + 50 * kMinuteMs, kBase + 50 * kMinuteMs + 10, true}, extent).Span(),
            kMinuteMs);
}

TEST(TimelineGeometry, ClusterZoomAndAnimation) {
  const TimeRange range{kBase, kBase + 1000 * kMinuteMs, true};
  // A 10-minute cluster: a window twice as wide with a fifth of it as margin.
  const TimeRange target =
      ClusterZoomTarget(range, kBase + 500 * kMinuteMs, kBase + 510 * kMinuteMs);
  // The 10-minute cluster gets a 20-minute window, and 4 minutes (a fifth of it) goes before the
  // cluster, so the window runs 496 to 516.
  EXPECT_EQ(target.start, kBase + 496 * kMinuteMs);
  EXPECT_EQ(target.end, kBase + 516 * kMinuteMs);
  // A cluster at one instant: an eighth of the current span.
  const TimeRange point =
      ClusterZoomTarget(range, kBase + 500 * kMinuteMs, kBase + 500 * kMinuteMs);
  EXPECT_LT(point.Span(), range.Span());
  EXPECT_LE(point.start, kBase + 500 * kMinuteMs);
  EXPECT_GE(point.end, kBase + 500 * kMinuteMs);

  const TimeRange from{0, 1000, true};
  const TimeRange to{1000, 2000, true};
  EXPECT_EQ(AnimatedRange(from, to, 0), from);
  // Halfway through the 180 ms animation, the eased fraction 1 - (1/2)^3 = 0.875 gives a start of
  // 875.
  EXPECT_EQ(AnimatedRange(from, to, 90).start, 875u);  // 1 - (1/2)^3
  EXPECT_EQ(AnimatedRange(from, to, 180), to);
  // Any time past the duration returns the target exactly.
  EXPECT_EQ(AnimatedRange(from, to, 5000), to);
}

TEST(TimelineGeometry, EventsModePlacesSlotsFromTheOldest) {
  const TimelineLayout layout = Layout();
  const int visible = EventsVisibleSlots(layout.marker);
  // Each slot takes 34 pixels, so 1540 / 34 = 45 slots are visible.
  EXPECT_EQ(visible, 1540 / 34);
  struct Case {
    int count, offset, index, x;
    bool shown;
  };
  const Case cases[] = {
      {10, 0, 9, 30, true},                             // the oldest at the left edge
      {10, 0, 0, 30 + 1540 * 9 / (visible - 1), true},  // the newest at position 9
      {100, 50, 49, 30, true},                          // position 50 at the left
      {100, 50, 50, 0, false},                          // position 49 scrolled away
      {100, 50, 5, 1570, true},                         // position 94 at the right edge
      {100, 50, 4, 0, false},                           // position 95 beyond it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EventsShown(c.index, c.count, c.offset, visible), c.shown) << c.index;
    if (c.shown) {
      EXPECT_EQ(EventsX(c.index, c.count, c.offset, visible, layout.marker), c.x);
    }
  }
  // One slot: the middle.
  EXPECT_EQ(EventsX(0, 1, 0, 1, {0, 0, 20, 10}), 10);
  // The offset is kept within [0, count - visible], 0 to 55 here.
  EXPECT_EQ(ClampEventsOffset(90, 100, visible), 100 - visible);
  EXPECT_EQ(ClampEventsOffset(-3, 100, visible), 0);
  // Index 99 is position 0, so from offset 50 the view scrolls back to 0. Index 0 is position 99,
  // so from offset 0 the view scrolls to the last offset.
  EXPECT_EQ(EventsOffsetToShow(99, 100, 50, visible), 0);
  EXPECT_EQ(EventsOffsetToShow(0, 100, 0, visible), 100 - visible);
  // Index 10 is position 89, and offset 100 - 22 - 11 = 67 puts it in slot 22, the middle. An
  // index of -1 gives 0.
  EXPECT_EQ(EventsOffsetCentring(10, 100, visible), 100 - visible / 2 - 11);
  EXPECT_EQ(EventsOffsetCentring(-1, 100, visible), 0);
  // Labels go at the first, middle and last visible slot, and a single snapshot gets one label.
  EXPECT_EQ(EventsLabelPositions(100, 0, visible),
            (std::vector<int>{0, (visible - 1) / 2, visible - 1}));
  EXPECT_EQ(EventsLabelPositions(1, 0, visible), (std::vector<int>{0}));
}

TEST(TimelineGeometry, TimeScalePlacesByTime) {
  const TimelineLayout layout = Layout();
  const TimeRange range{kBase, kBase + 100 * kMinuteMs, true};
  EXPECT_EQ(TimeScaleX(kBase, range, layout.marker, layout.plot), 30);
  // Fifty minutes of a hundred is half the 1540-pixel marker width, 770.
  EXPECT_EQ(TimeScaleX(kBase + 50 * kMinuteMs, range, layout.marker, layout.plot), 30 + 770);
  EXPECT_EQ(TimeScaleX(kBase + 100 * kMinuteMs, range, layout.marker, layout.plot), 1570);
  // An invalid range puts the time at 32.
  EXPECT_EQ(TimeScaleX(kBase, TimeRange{}, layout.marker, layout.plot), 32);
  EXPECT_TRUE(TimeScaleShown(kBase + 100 * kMinuteMs, range));
  // The end of the range is inclusive, and one millisecond past it is hidden.
  EXPECT_FALSE(TimeScaleShown(kBase + 100 * kMinuteMs + 1, range));

  // A snapshot without a time keeps its slot in events mode only.
  auto list = Minutes({10, 5, 0});
  list[1].id = "manual";
  list[1].hasTime = false;
  TimelineViewState view;
  int x = 0;
  EXPECT_TRUE(SnapshotX(list, 1, view, layout, x));
  view.mode = TimelineMode::TimeScale;
  view.range = FitRange(list);
  // An untimed snapshot has a slot in events mode but no x on the time scale, while a timed
  // neighbour still gets one.
  EXPECT_FALSE(SnapshotX(list, 1, view, layout, x));
  EXPECT_TRUE(SnapshotX(list, 2, view, layout, x));
}

TEST(TimelineGeometry, TickStepsAndTicks) {
  EXPECT_EQ(TickStepMs(8 * kMinuteMs), kMinuteMs);
  // A 9-minute span is too long for one-minute ticks and steps up to five.
  EXPECT_EQ(TickStepMs(9 * kMinuteMs), 5 * kMinuteMs);
  EXPECT_EQ(TickStepMs(2 * kDayMs), 6 * kHourMs);
  EXPECT_EQ(TickStepMs(1000 * 365 * kDayMs), 365 * kDayMs);
  const auto ticks = TickTimes({kBase + 30000, kBase + 8 * kMinuteMs, true});
  ASSERT_FALSE(ticks.empty());
  // Ticks fall on whole steps inside the range: a start 30 s in gives a first tick at one minute,
  // and the end itself is included.
  EXPECT_EQ(ticks.front(), kBase + kMinuteMs);
  EXPECT_EQ(ticks.back(), kBase + 8 * kMinuteMs);
}

TEST(TimelineGeometry, MarkersGroupWeighAndColour) {
  const TimelineLayout layout = Layout();
  // Newest first: 3 changes, 0 changes, the baseline.
  std::vector<TimelineSnapshot> list = Minutes({20, 10, 0});
  list[0].changed = 3;
  list[1].changed = 0;
  // The baseline's 500 changes are left out of the weighting, so 3 is the largest weight that sets
  // full height.
  list[2].changed = 500;
  TimelineViewState view;
  SelectionState selection;
  selection.primary = 0;
  selection.multi = {1};
  auto buckets = BuildMarkerBuckets(list, view, layout, selection);
  ASSERT_EQ(buckets.size(), 3u);
  // Buckets run by position: the baseline first, full height, no weight.
  EXPECT_TRUE(buckets[0].baseline);
  EXPECT_EQ(buckets[0].height, MarkerFullHeight(layout));
  EXPECT_EQ(buckets[1].height, 10);  // no changes
  EXPECT_TRUE(buckets[1].multi);
  EXPECT_EQ(buckets[2].height, MarkerFullHeight(layout));  // the largest weight
  EXPECT_TRUE(buckets[2].selected);
  // A bar's bottom sits 2 pixels below the axis.
  EXPECT_EQ(buckets[2].bar.bottom, layout.axisY + 2);

  // Time scale: snapshots within 6 pixels share a bar whose x is the oldest's.
  view.mode = TimelineMode::TimeScale;
  // Over 100000 minutes, the 20 minutes between the snapshots is well under a pixel, so all three
  // fall in one bucket.
  view.range = {kBase, kBase + 100000 * kMinuteMs, true};
  buckets = BuildMarkerBuckets(list, view, layout, selection);
  ASSERT_EQ(buckets.size(), 1u);
  EXPECT_EQ(buckets[0].members, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(buckets[0].x, TimeScaleX(kBase, view.range, layout.marker, layout.plot));
  ClusterHit hit;
  // A point 10 pixels right of the bucket's x is inside its bar, and 30 pixels right is outside,
  // so the miss below fails.
  ASSERT_TRUE(HitTestCluster(buckets, list, layout, buckets[0].x + 10, layout.axisY - 5, hit));
  EXPECT_EQ(hit.memberCount, 3);
  EXPECT_EQ(hit.earliest, kBase);
  // A cluster hit reports the times of its oldest and newest members.
  EXPECT_EQ(hit.latest, kBase + 20 * kMinuteMs);
  EXPECT_FALSE(HitTestCluster(buckets, list, layout, buckets[0].x + 30, layout.axisY - 5, hit));
}

TEST(TimelineGeometry, HitTestingPicksTheNearestMarker) {
  const TimelineLayout layout = Layout();
  const auto list = Minutes({20, 10, 0});
  TimelineViewState view;
  const int x0 = EventsX(0, 3, 0, EventsVisibleSlots(layout.marker), layout.marker);
  EXPECT_EQ(HitTestMarker(list, view, layout, x0 + 3, 200), 0);
  EXPECT_EQ(HitTestMarker(list, view, layout, x0 + 3, 10), -1);  // above the plot
  // With three snapshots, only the first three slots at the left are filled, so x 1500 is empty.
  EXPECT_EQ(HitTestMarker(list, view, layout, 1500, 200), -1);   // no slot there
  view.mode = TimelineMode::TimeScale;
  view.range = {kBase, kBase + 40 * kMinuteMs, true};
  const int x10 = TimeScaleX(kBase + 10 * kMinuteMs, view.range, layout.marker, layout.plot);
  // On the time scale a marker catches the pointer up to 12 pixels away and misses at 13.
  EXPECT_EQ(HitTestMarker(list, view, layout, x10 + 12, 200), 1);
  EXPECT_EQ(HitTestMarker(list, view, layout, x10 + 13, 200), -1);
  view.range.valid = false;
  // Without a valid range, no time-scale marker can be hit.
  EXPECT_EQ(HitTestMarker(list, view, layout, x10, 200), -1);
}

// A shift range runs from just past the primary towards the pressed index, stopping before the
// oldest. If the primary is the oldest, or there is no primary, the click is a plain selection.
TEST(TimelineGeometry, ClickAndShiftClickSelection) {
  struct Case {
    int primary, pressed;
    bool shift;
    int select;
    std::set<int> multi;
    bool setMulti;
  };
  // Ten snapshots, index 9 the oldest.
  const Case cases[] = {
      {3, 5, false, 5, {}, false},        // a plain click selects
      {-1, 5, true, 5, {}, false},        // shift without a selection selects
      {3, 3, true, 3, {}, false},         // shift on the selected one selects it
      {3, 6, true, -1, {4, 5, 6}, true},  // a range towards the older
      {6, 2, true, -1, {2, 3, 4, 5}, true},
      {3, 9, true, -1, {4, 5, 6, 7, 8}, true},  // stops one short of the oldest
      {9, 2, true, 2, {}, false},               // from the oldest: a plain selection
  };
  for (const Case& c : cases) {
    const SelectionChange change = ClickSelection(c.primary, c.pressed, c.shift, 10);
    EXPECT_EQ(change.selectIndex, c.select) << c.primary << " " << c.pressed;
    EXPECT_EQ(change.setMulti, c.setMulti);
    EXPECT_EQ(change.multi, c.multi);
  }
}

TEST(TimelineGeometry, MarqueeSelectsAContiguousRangeWithoutTheOldest) {
  const TimelineLayout layout = Layout();
  const auto list = Minutes({50, 40, 30, 20, 10, 0});  // index 5 is the oldest
  TimelineViewState view;
  SelectionState selection;
  selection.primary = 0;
  auto buckets = BuildMarkerBuckets(list, view, layout, selection);
  // barOf finds a bucket by its first member. In events mode each bucket here has one member.
  auto barOf = [&](int index) {
    for (const MarkerBucket& bucket : buckets) {
      if (bucket.members.front() == index) return bucket.bar;
    }
    return TimelineRect{};
  };
  const int primaryX = buckets.back().x;
  // Over 1..2: the primary (0) lies outside, so 1 becomes primary and 2 joins.
  TimelineRect band{barOf(2).left, layout.axisY - 5, barOf(1).right, layout.axisY};
  // The primary lies outside the band, so the newest snapshot in the band becomes primary and the
  // rest join the multi set.
  SelectionChange change = BandSelection(buckets, selection, primaryX, true, band, 6);
  EXPECT_EQ(change.selectIndex, 1);
  EXPECT_EQ(change.multi, (std::set<int>{2}));
  // Over everything: the primary stays, the oldest never joins.
  band = {layout.marker.left - 10, layout.axisY - 5, layout.marker.right, layout.axisY};
  change = BandSelection(buckets, selection, primaryX, true, band, 6);
  // The primary lies inside this band, so it stays, selectIndex is -1, and only the oldest is left
  // out of the set.
  EXPECT_EQ(change.selectIndex, -1);
  EXPECT_EQ(change.multi, (std::set<int>{1, 2, 3, 4}));
  // Only over the oldest: nothing joins, the set stays as it was.
  band = {barOf(5).left, layout.axisY - 5, barOf(5).right, layout.axisY};
  change = BandSelection(buckets, selection, primaryX, true, band, 6);
  EXPECT_EQ(change.selectIndex, -1);
  EXPECT_TRUE(change.multi.empty());
}

TEST(TimelineGeometry, OverviewThumbFollowsTheView) {
  const TimelineLayout layout = Layout();
  const TimelineRect& inner = layout.overviewInner;
  TimelineViewState view;
  view.eventsOffset = 0;
  const TimeRange extent{kBase, kBase + 1000 * kMinuteMs, true};
  // Ten snapshots fit within 45 slots, so the thumb fills the whole track.
  EXPECT_EQ(OverviewThumb(view, extent, 10, 45, inner), inner);
  TimelineRect thumb = OverviewThumb(view, extent, 450, 45, inner);
  EXPECT_EQ(thumb.left, inner.left);
  // The thumb is as wide as 45 of 450 snapshots, a tenth of the track.
  EXPECT_EQ(thumb.Width(), 45 * inner.Width() / 450);
  DragThumb(view, extent, 450, 45, inner, thumb.Width(), inner.right - thumb.Width());
  // Dragging the thumb to the right end scrolls to the last offset, 450 - 45 = 405.
  EXPECT_EQ(view.eventsOffset, 405);

  view.mode = TimelineMode::TimeScale;
  view.range = {kBase, kBase + 100 * kMinuteMs, true};
  thumb = OverviewThumb(view, extent, 450, 45, inner);
  EXPECT_EQ(thumb.left, inner.left);
  DragThumb(view, extent, 450, 45, inner, thumb.Width(), inner.right - thumb.Width());
  // In time-scale mode the same drag moves the range to the extent's end and keeps its 100-minute
  // span.
  EXPECT_EQ(view.range.end, extent.end);
  EXPECT_EQ(view.range.Span(), 100 * kMinuteMs);

  // Two snapshots 1000 minutes apart span the extent, so the oldest's bar starts at the track's
  // left. Bars stand 4 pixels above the strip's bottom.
  const auto bars = OverviewHistogram(Minutes({1000, 0}), view, extent, layout.overview, inner);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars.front().rect.left, inner.left);
  EXPECT_EQ(bars.back().rect.bottom, layout.overview.bottom - 4);
}

}  // namespace
}  // namespace razirov
