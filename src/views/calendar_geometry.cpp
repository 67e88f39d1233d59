/*
 * Does the date arithmetic and pixel layout for the timeline's calendar mode. Snapshot ids are
 * read by position into local times, and SnapshotCountsByDay counts them per local day under
 * DayKey for LayoutMonthGrid. SplitCalendarArea chooses the panels. LayoutMonthGrid places six
 * weeks of day cells, and LayoutDayView groups one day's snapshots into time slots sized by
 * DayViewStepMinutes.
 */
#include "views/calendar_geometry.h"

#include <algorithm>

#include "repository/civil_date.h"
#include "repository/utc_time.h"

namespace razirov {

namespace {

// The caller must make sure that at + length is within `text`. No sign is accepted.
bool ReadDigits(std::string_view text, size_t at, size_t length, int& value) {
  value = 0;
  for (size_t i = at; i < at + length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

bool SnapshotLocalTime(std::string_view id, LocalDateTime& local) {
  // Nineteen bytes cover every digit read below. The bytes at positions 4, 7, 10, 13 and 16 are
  // skipped, so any separator is accepted there.
  if (id.size() < 19) return false;
  UtcFields fields;
  if (!ReadDigits(id, 0, 4, fields.year) || !ReadDigits(id, 5, 2, fields.month) ||
      !ReadDigits(id, 8, 2, fields.day) || !ReadDigits(id, 11, 2, fields.hour) ||
      !ReadDigits(id, 14, 2, fields.minute) || !ReadDigits(id, 17, 2, fields.second)) {
    return false;
  }
  if (fields.year < 1900 || fields.year > 9999) return false;
  FileTime utc = 0;
  // A false result from FieldsToFileTime makes the id unreadable.
  if (!FieldsToFileTime(fields, utc)) return false;
  return UtcToLocal(utc, local);
}

std::map<int, int> SnapshotCountsByDay(const std::vector<TimelineSnapshot>& snapshots) {
  std::map<int, int> counts;
  for (const TimelineSnapshot& snapshot : snapshots) {
    LocalDateTime local;
    // Snapshots whose ids can't be read are left out of every count.
    if (SnapshotLocalTime(snapshot.id, local)) ++counts[DayKey(local.year, local.month, local.day)];
  }
  return counts;
}

CalendarDate StepMonth(CalendarDate shown, int delta) {
  int month = shown.month + delta;
  int year = shown.year;
  // The wrap assumes a step of one month: January minus one becomes December of the year before,
  // and December plus one becomes January of the next year. The returned day is 0.
  if (month < 1) {
    month = 12;
    --year;
  } else if (month > 12) {
    month = 1;
    ++year;
  }
  return {year, month, 0};
}

CalendarPanels SplitCalendarArea(const TimelineRect& area) {
  CalendarPanels panels;
  const int width = area.Width();
  // Areas at most 199 pixels wide or 119 pixels high get only the resize text.
  if (width <= 199 || area.Height() <= 119) {
    panels.tooSmall = true;
    return panels;
  }
  // The left panel takes 45% of the width, at least 260 pixels, and leaves at least 180 for the
  // gap and the right panel. For width 600 that is 270. For width 400 it is capped to 220, which
  // falls below 240, so the month grid fills the whole area.
  int left = std::max(260, width * 45 / 100);
  left = std::min(left, width - 180);
  if (left < 240) {
    panels.left = area;
    return panels;
  }
  panels.left = {area.left, area.top, area.left + left, area.bottom};
  // The panels are 12 pixels apart.
  panels.right = {area.left + left + 12, area.top, area.right, area.bottom};
  panels.hasRight = panels.right.Width() >= 100;
  return panels;
}

MonthGridLayout LayoutMonthGrid(const TimelineRect& panel, CalendarDate shown,
                                const std::map<int, int>& counts) {
  MonthGridLayout grid;
  const int top = panel.top;
  grid.previousButton = {panel.left + 8, top + 8, panel.left + 30, top + 30};
  grid.nextButton = {panel.left + 36, top + 8, panel.left + 58, top + 30};
  grid.todayButton = {panel.right - 8 - 56, top + 8, panel.right - 8, top + 30};
  grid.title = {grid.nextButton.right + 8, top + 8, grid.todayButton.left - 8, top + 30};

  // There are 8-pixel margins on each side. The remainder of the division is left blank at the
  // right.
  const int columnWidth = (panel.Width() - 16) / 7;
  const int weekdayTop = top + 38;
  for (int column = 0; column < 7; ++column) {
    const int left = panel.left + 8 + column * columnWidth;
    grid.weekdays.push_back({left, weekdayTop, left + columnWidth, weekdayTop + 16});
  }
  const int gridTop = weekdayTop + 16 + 2;
  // Six rows share the height below the weekday strip, less an 8-pixel bottom margin. A panel too
  // short for this gives rows of height 0.
  const int rowHeight = std::max(0, panel.bottom - 8 - gridTop) / 6;

  const int64_t firstOfMonth = DaysFromCivil({shown.year, shown.month, 1});
  // Steps back to the start of the week. Forty-two cells are enough for any month, whichever
  // weekday it begins on.
  const int64_t firstCell = firstOfMonth - WeekdayFromDays(firstOfMonth);
  for (int cell = 0; cell < 42; ++cell) {
    const CivilDate date = CivilFromDays(firstCell + cell);
    CalendarCell entry;
    entry.date = {static_cast<int>(date.year), date.month, date.day};
    // Days from the neighbouring months are marked as outside the shown month but still get their
    // counts.
    entry.inShownMonth = date.month == shown.month && date.year == shown.year;
    const auto found = counts.find(DayKey(entry.date.year, entry.date.month, entry.date.day));
    entry.count = found == counts.end() ? 0 : found->second;
    const int left = panel.left + 8 + (cell % 7) * columnWidth;
    const int slotTop = gridTop + (cell / 7) * rowHeight;
    entry.rect =
        TimelineRect{left, slotTop, left + columnWidth, slotTop + rowHeight}.Inflated(-2, -2);
    grid.cells.push_back(entry);
  }
  return grid;
}

int DayViewStepMinutes(int axisHeight) {
  for (const int step : {15, 30, 60, 120, 180, 240, 360, 720}) {
    // Picks the finest step whose lines lie at least 18 pixels apart. For an axis 500 pixels high,
    // 15 minutes gives 5 pixels and 30 gives 10, but 60 gives 20, so the step is 60.
    if (axisHeight / (1440 / step) >= 18) return step;
  }
  return 720;
}

int DayViewY(const DayViewLayout& layout, int minuteOfDay) {
  // Multiplies before dividing to keep precision. For example minute 720 on an axis 480 pixels
  // high lands at axisTop + 240.
  return layout.axisTop + minuteOfDay * layout.axisHeight / 1440;
}

DayViewLayout LayoutDayView(const TimelineRect& panel, CalendarDate day,
                            const std::vector<TimelineSnapshot>& snapshots) {
  DayViewLayout view;
  view.title = {panel.left + 12, panel.top + 6, panel.right - 12, panel.top + 26};
  view.axisTop = panel.top + 34;
  // The axis is at least 120 pixels high even when the panel is shorter.
  view.axisHeight = std::max(120, panel.bottom - 12 - view.axisTop);
  view.gridLeft = panel.left + 50;
  view.gridRight = panel.right - 12;
  view.stepMinutes = DayViewStepMinutes(view.axisHeight);
  // The line list includes 1440, so a 720-minute step gives 0, 720 and 1440.
  for (int minute = 0; minute <= 1440; minute += view.stepMinutes) {
    view.lineMinutes.push_back(minute);
  }
  // Year 0 means no day is chosen, so only the axis and its lines are laid out.
  if (day.year == 0) return view;

  struct DaySnapshot {
    int secondOfDay;
    int index;
  };
  std::vector<DaySnapshot> onDay;
  for (int i = 0; i < static_cast<int>(snapshots.size()); ++i) {
    LocalDateTime local;
    if (!SnapshotLocalTime(snapshots[static_cast<size_t>(i)].id, local)) continue;
    if (local.year != day.year || local.month != day.month || local.day != day.day) continue;
    onDay.push_back({(local.hour * 60 + local.minute) * 60 + local.second, i});
  }
  // The sort is stable, so snapshots at the same second keep their list order.
  std::stable_sort(onDay.begin(), onDay.end(), [](const DaySnapshot& a, const DaySnapshot& b) {
    return a.secondOfDay < b.secondOfDay;
  });

  const int step = view.stepMinutes;
  const int slotHeight = std::max(8, step * view.axisHeight / 1440);
  // Chips are 4 pixels shorter than a slot, clamped to between 6 and 14 pixels, with 1 pixel
  // between neighbours.
  const int chip = std::max(6, std::min(14, slotHeight - 4));
  const int pitch = chip + 1;
  const int available = std::max(20, (panel.right - 16) - (view.gridLeft + 6));
  // Keeps 28 pixels for the "+N" label. With 300 pixels available and 14-pixel chips, (300 - 28) /
  // 15 gives 18 chips per slot.
  const int perSlot = std::max(1, (available - 28) / pitch);

  std::map<int, std::vector<int>> slots;
  for (const DaySnapshot& snapshot : onDay) {
    // Each snapshot goes into slot minute-of-day / step, and the map keeps the slots in time
    // order.
    slots[snapshot.secondOfDay / 60 / step].push_back(snapshot.index);
  }
  for (const auto& [slot, members] : slots) {
    const int centre = view.axisTop + slotHeight / 2 + slot * step * view.axisHeight / 1440;
    const int shown = std::min(perSlot, static_cast<int>(members.size()));
    for (int k = 0; k < shown; ++k) {
      const int left = view.gridLeft + 8 + k * pitch;
      view.chips.push_back({{left, centre - chip / 2, left + chip, centre - chip / 2 + chip},
                            members[static_cast<size_t>(k)]});
    }
    // The label starts just after the last chip shown, runs to the grid's right edge, and carries
    // the number of hidden snapshots.
    if (shown < static_cast<int>(members.size())) {
      const int left = view.gridLeft + 8 + shown * pitch;
      view.overflows.push_back({{left, centre - 7, view.gridRight, centre + 7},
                                static_cast<int>(members.size()) - shown});
    }
  }
  return view;
}

}  // namespace razirov
