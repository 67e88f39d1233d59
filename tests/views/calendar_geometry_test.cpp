/*
 * Tests for the calendar geometry: counting snapshots per local day, the six-week month grid and
 * its buttons, splitting the area into a grid and a day view, and the day view's axis, chips and
 * overflow counts. TimeZone sets TZ for one test, and its destructor restores the earlier value or
 * unsets the variable. Ids turns ID strings into timeline snapshots whose other fields are empty
 * or zero.
 */
#include "views/calendar_geometry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include "support/environment.h"
#include "support/zone_in_force.h"

namespace razirov {
namespace {

// Sets TZ for one test and puts the old value back.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) m_old = old;
    setenv("TZ", zone, 1);
  }
  ~TimeZone() {
    if (m_old) {
      setenv("TZ", m_old->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }

 private:
  std::optional<std::string> m_old;
};

std::vector<TimelineSnapshot> Ids(std::initializer_list<const char*> ids) {
  std::vector<TimelineSnapshot> list;
  for (const char* id : ids) list.push_back({id, "", false, 0, 0});
  return list;
}

TEST(CalendarGeometry, SnapshotsCountOnTheirLocalDay) {
#ifdef _WIN32
  // On Windows TZ cannot pick the zone, so the test skips unless Central European time is already
  // in force.
  if (!testing::CentralEuropeInForce()) GTEST_SKIP() << testing::kNeedsCentralEurope;
#endif
  TimeZone zone("Europe/Berlin");
  // 23:30 UTC is the next day in Berlin; the clocks went forward on
  // 2024-03-31 at 01:00 UTC, so 22:30 UTC is still the 30th and 23:30 the 31st.
  const auto counts = SnapshotCountsByDay(Ids({
      "2024-03-30T22-30-00.000Z",  // 23:30 CET, the 30th
      "2024-03-30T23-30-00.000Z",  // 00:30 CET, the 31st
      "2024-03-31T21-59-00.000Z",  // 23:59 CEST, the 31st
      "2024-03-31T22-00-00.000Z",  // 00:00 CEST, April 1st
      "manual",                    // no date
      "1899-12-31T00-00-00.000Z",  // out of range
  }));
  // Keys pack each date as year × 10000 + month × 100 + day, for example 20240331. "manual" and
  // the 1899 ID add nothing.
  EXPECT_EQ(counts, (std::map<int, int>{{20240330, 1}, {20240331, 2}, {20240401, 1}}));
  LocalDateTime local;
  ASSERT_TRUE(SnapshotLocalTime("2024-03-31T01-30-00.000Z", local));
  EXPECT_EQ(local.hour, 3);  // CEST has begun
  // Month 13 and a truncated ID both fail to parse.
  EXPECT_FALSE(SnapshotLocalTime("2024-13-01T00-00-00.000Z", local));
  EXPECT_FALSE(SnapshotLocalTime("2024-01-01T00-00", local));
}

TEST(CalendarGeometry, MonthGridStartsOnTheSundayBefore) {
  const TimelineRect panel{0, 0, 400, 300};
  const MonthGridLayout grid = LayoutMonthGrid(panel, {2024, 5, 0}, {{20240501, 3}, {20240430, 2}});
  // 42 cells are six weeks of seven days.
  ASSERT_EQ(grid.cells.size(), 42u);
  // May 1st 2024 was a Wednesday: the grid starts on Sunday April 28th.
  EXPECT_EQ(grid.cells[0].date, (CalendarDate{2024, 4, 28}));
  EXPECT_FALSE(grid.cells[0].inShownMonth);
  EXPECT_EQ(grid.cells[3].date, (CalendarDate{2024, 5, 1}));
  EXPECT_TRUE(grid.cells[3].inShownMonth);
  EXPECT_EQ(grid.cells[3].count, 3);
  // April 30th lies outside the shown month but still carries its count of 2.
  EXPECT_EQ(grid.cells[2].count, 2);
  // Cell 41 is 41 days after April 28th, which is June 8th.
  EXPECT_EQ(grid.cells[41].date, (CalendarDate{2024, 6, 8}));
  EXPECT_EQ(grid.previousButton, (TimelineRect{8, 8, 30, 30}));
  EXPECT_EQ(grid.todayButton, (TimelineRect{336, 8, 392, 30}));
  // With an 8-pixel margin on each side, each column is (400 − 16) / 7 = 54 wide. The second cell
  // starts after a 2-pixel gap at 8 + 54 + 2 = 64.
  const int columnWidth = (400 - 16) / 7;
  EXPECT_EQ(grid.cells[1].rect.left, 8 + columnWidth + 2);
  // Rows begin 56 pixels down and are (300 − 8 − 56) / 6 = 39 high, so row two starts at 56 + 39 +
  // 2 = 97.
  EXPECT_EQ(grid.cells[7].rect.top, 56 + (300 - 8 - 56) / 6 + 2);

  EXPECT_EQ(StepMonth({2024, 1, 0}, -1), (CalendarDate{2023, 12, 0}));
  EXPECT_EQ(StepMonth({2024, 12, 0}, 1), (CalendarDate{2025, 1, 0}));
}

TEST(CalendarGeometry, AreaSplitsIntoGridAndDayView) {
  // A width under 200 or a height under 120 is too small.
  EXPECT_TRUE(SplitCalendarArea({0, 0, 199, 200}).tooSmall);
  EXPECT_TRUE(SplitCalendarArea({0, 0, 400, 119}).tooSmall);
  const CalendarPanels small = SplitCalendarArea({0, 0, 200, 120});
  EXPECT_FALSE(small.tooSmall);
  EXPECT_FALSE(small.hasRight);
  EXPECT_EQ(small.left, (TimelineRect{0, 0, 200, 120}));
  const CalendarPanels wide = SplitCalendarArea({0, 0, 1000, 200});
  // At a width of 1000, the grid ends at 450 and the day view starts 12 pixels later, at 462.
  EXPECT_EQ(wide.left.right, 450);
  EXPECT_EQ(wide.right.left, 462);
  EXPECT_TRUE(wide.hasRight);
  const CalendarPanels narrow = SplitCalendarArea({0, 0, 460, 200});
  EXPECT_EQ(narrow.left.right, 260);
  EXPECT_TRUE(narrow.hasRight);
  // Under 180 left for the day view: the grid takes the whole width.
  const CalendarPanels gridOnly = SplitCalendarArea({0, 0, 350, 200});
  EXPECT_EQ(gridOnly.left.right, 350);
  EXPECT_FALSE(gridOnly.hasRight);
}

TEST(CalendarGeometry, DayViewChipsFitTheirSlotAndCountTheRest) {
#ifdef _WIN32
  if (!testing::UtcInForce()) GTEST_SKIP() << testing::kNeedsUtc;
#endif
  TimeZone zone("UTC");
  // The axis step grows as the height shrinks: 120 pixels gives 240 minutes, 432 gives 60, and
  // 1728 gives 15.
  EXPECT_EQ(DayViewStepMinutes(120), 240);
  EXPECT_EQ(DayViewStepMinutes(432), 60);
  EXPECT_EQ(DayViewStepMinutes(1728), 15);
  std::vector<TimelineSnapshot> list;
  for (int i = 0; i < 40; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "2024-05-01T10-%02d-00.000Z", i);
    list.push_back({id, "", false, 0, 0});
  }
  // All 40 May 1st snapshots fall within one 180-minute slot. The May 2nd one lies outside the
  // shown day.
  list.push_back({"2024-05-02T10-00-00.000Z", "", false, 0, 0});
  const TimelineRect narrow{0, 0, 200, 200};
  const DayViewLayout day = LayoutDayView(narrow, {2024, 5, 1}, list);
  EXPECT_EQ(day.axisHeight, 154);
  EXPECT_EQ(day.stepMinutes, 180);
  // This recomputes the layout: 180 × 154 / 1440 = 19, so the chip is min(14, 19 − 4) = 14.
  // perSlot is then (128 − 28) / 15 = 6, leaving 34 hidden.
  const int chip = std::max(6, std::min(14, std::max(8, 180 * 154 / 1440) - 4));
  const int perSlot = std::max(1, (std::max(20, 184 - 56) - 28) / (chip + 1));
  EXPECT_EQ(static_cast<int>(day.chips.size()), perSlot);
  ASSERT_EQ(day.overflows.size(), 1u);
  EXPECT_EQ(day.overflows[0].hidden, 40 - perSlot);
  // Chips are sorted by time: the first is 10:00.
  EXPECT_EQ(day.chips[0].index, 0);
  EXPECT_EQ(LayoutDayView(narrow, {2024, 5, 3}, list).chips.size(), 0u);
  // Axis lines run from minute 0 to minute 1440, midnight to midnight.
  EXPECT_EQ(day.lineMinutes.front(), 0);
  EXPECT_EQ(day.lineMinutes.back(), 1440);
}

}  // namespace
}  // namespace razirov
