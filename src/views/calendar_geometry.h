#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_time.h"
#include "views/timeline_geometry.h"

namespace razirov {

// The calendar mode of the timeline: a month grid with the number of
// snapshots of each local day, and the day view with one chip per snapshot
// on a 24-hour axis. Plain arithmetic, tested without a display.

// The local date and time of a snapshot id, read by position; false for an id
// that is not a time in range.
bool SnapshotLocalTime(std::string_view id, LocalDateTime& local);

// year × 10000 + month × 100 + day.
inline int DayKey(int year, int month, int day) {
  return year * 10000 + month * 100 + day;
}

struct CalendarDate {
  int year = 0;
  int month = 0;
  int day = 0;
  bool operator==(const CalendarDate&) const = default;
};

// How many snapshots fall on each local day.
std::map<int, int> SnapshotCountsByDay(const std::vector<TimelineSnapshot>& snapshots);

// The month shown after stepping `delta` months (-1 or +1).
CalendarDate StepMonth(CalendarDate shown, int delta);

// The two panels of the calendar area. `tooSmall` when only the resize text fits.
struct CalendarPanels {
  bool tooSmall = false;
  TimelineRect left;
  bool hasRight = false;
  TimelineRect right;
};
CalendarPanels SplitCalendarArea(const TimelineRect& area);

// The month grid: 42 days from the Sunday on or before the 1st.
struct CalendarCell {
  TimelineRect rect;  // the slot inset by 2
  CalendarDate date;
  bool inShownMonth = false;
  int count = 0;
};
struct MonthGridLayout {
  TimelineRect previousButton;
  TimelineRect nextButton;
  TimelineRect todayButton;
  TimelineRect title;
  std::vector<TimelineRect> weekdays;  // 7
  std::vector<CalendarCell> cells;     // 42
};
MonthGridLayout LayoutMonthGrid(const TimelineRect& panel, CalendarDate shown,
                                const std::map<int, int>& counts);

// The day view.
struct CalendarChip {
  TimelineRect rect;
  int index = 0;  // list index of the snapshot
};
struct DayViewLayout {
  TimelineRect title;
  int axisTop = 0;
  int axisHeight = 0;
  int gridLeft = 0;
  int gridRight = 0;
  int stepMinutes = 60;
  std::vector<int> lineMinutes;  // 0, step, ... 1440
  std::vector<CalendarChip> chips;
  struct Overflow {
    TimelineRect rect;
    int hidden = 0;
  };
  std::vector<Overflow> overflows;  // "+N"
};
int DayViewStepMinutes(int axisHeight);
int DayViewY(const DayViewLayout& layout, int minuteOfDay);
// Chips of the snapshots on `day`, sorted by local time, grouped into the
// grid's slots.
DayViewLayout LayoutDayView(const TimelineRect& panel, CalendarDate day,
                            const std::vector<TimelineSnapshot>& snapshots);

}  // namespace razirov
