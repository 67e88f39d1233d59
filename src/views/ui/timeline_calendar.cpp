// The calendar mode of the timeline pane: the month grid with per-day counts,
// the day view with one chip per snapshot, and their mouse handling.
#include <QDateTime>
#include <QPainter>
#include <algorithm>

#include "desktop/zudazaro_doc.h"
#include "repository/text.h"
#include "views/ui/timeline_drawing.h"
#include "views/ui/timeline_pane_view.h"

namespace razirov {

namespace {

// A month outside 1 to 12 yields the January name rather than failing.
const char* MonthName(int month) {
  static const char* kNames[] = {"January",   "February", "March",    "April",
                                 "May",       "June",     "July",     "August",
                                 "September", "October",  "November", "December"};
  return month >= 1 && month <= 12 ? kNames[month - 1] : kNames[0];
}

// When the current time cannot be converted to local time, today falls back to 1970-01-01.
CalendarDate Today() {
  LocalDateTime local;
  if (!UtcToLocal(CurrentFileTime(), local)) return {1970, 1, 1};
  return {local.year, local.month, local.day};
}

// The half-pixel inset puts the one-pixel border on pixel centres so it draws crisp inside the
// rect.
void Panel(QPainter& painter, const QRect& rect) {
  painter.setPen(QPen(QColor(212, 222, 236), 1));
  painter.setBrush(QColor(248, 250, 253));
  painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

void Button(QPainter& painter, const QRect& rect, const QString& text, const QFont& font) {
  painter.setPen(QPen(QColor(196, 211, 230), 1));
  painter.setBrush(QColor(232, 238, 247));
  painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
  DrawTimelineText(painter, rect, text, font, QColor(64, 93, 131), Qt::AlignCenter);
}

// An invalid outline colour, such as a default QColor(), draws the cell with no border.
void Cell(QPainter& painter, const QRect& rect, const QColor& fill, const QColor& outline) {
  painter.setPen(outline.isValid() ? QPen(outline, 1) : Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

}  // namespace

// Opens on the selected snapshot's local date, or on today when nothing is selected or its id
// yields no local time; the month value is stored with day 0.
void CTimelinePaneView::InitialiseCalendar() {
  CalendarDate date = Today();
  const int selected = SelectedIndex();
  LocalDateTime local;
  if (selected >= 0 && SnapshotLocalTime(m_snapshots[static_cast<size_t>(selected)].id, local)) {
    date = {local.year, local.month, local.day};
  }
  m_calendarMonth = {date.year, date.month, 0};
  m_pickedDay = date;
}

void CTimelinePaneView::PaintCalendar(QPainter& painter, const TimelineRect& area) {
  // Hit rects are rebuilt on every paint so the mouse handlers see only what was last drawn;
  // clearing them first leaves no stale targets when the area is too small.
  m_cellRects.clear();
  m_chipRects.clear();
  m_previousMonthRect = m_nextMonthRect = m_todayRect = QRect();
  // Year 0 marks the calendar as not yet set up, so the first paint picks its month.
  if (m_calendarMonth.year == 0) InitialiseCalendar();
  const CalendarPanels panels = SplitCalendarArea(area);
  if (panels.tooSmall) {
    DrawTimelineText(painter, ToQRect(area),
                     QStringLiteral("Resize the window to use Calendar view."),
                     TimelineFont(false, 8.8), QColor(120, 134, 156), Qt::AlignCenter);
    return;
  }
  // Per-day counts are recomputed only while m_dayCountsValid is false and then reused across
  // paints.
  if (!m_dayCountsValid) {
    m_dayCounts = SnapshotCountsByDay(m_snapshots);
    m_dayCountsValid = true;
  }
  PaintMonthGrid(painter, panels.left);
  // The day view is drawn only when the layout found room for a right panel.
  if (panels.hasRight) PaintDayView(painter, panels.right);
}

void CTimelinePaneView::PaintMonthGrid(QPainter& painter, const TimelineRect& panel) {
  Panel(painter, ToQRect(panel));
  const MonthGridLayout grid = LayoutMonthGrid(panel, m_calendarMonth, m_dayCounts);
  m_previousMonthRect = ToQRect(grid.previousButton);
  m_nextMonthRect = ToQRect(grid.nextButton);
  m_todayRect = ToQRect(grid.todayButton);
  const QFont bold = TimelineFont(true, 8.8);
  const QFont small = TimelineFont(false, 7.8);
  Button(painter, m_previousMonthRect, QStringLiteral("<"), bold);
  Button(painter, m_nextMonthRect, QStringLiteral(">"), bold);
  Button(painter, m_todayRect, QStringLiteral("Today"), small);
  DrawTimelineText(painter, ToQRect(grid.title),
                   QString::fromStdString(
                       FormatText("%s %d", MonthName(m_calendarMonth.month), m_calendarMonth.year)),
                   bold, QColor(28, 36, 44), Qt::AlignCenter);
  static const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  for (int column = 0; column < 7; ++column) {
    DrawTimelineText(painter, ToQRect(grid.weekdays[static_cast<size_t>(column)]),
                     QString::fromLatin1(kWeekdays[column]), small, QColor(120, 134, 156),
                     Qt::AlignCenter);
  }
  const CalendarDate today = Today();
  const QFont countFont = TimelineFont(false, 7.2);
  for (const CalendarCell& cell : grid.cells) {
    const QRect rect = ToQRect(cell.rect);
    const bool picked = cell.date == m_pickedDay;
    // Hover is compared by DayKey integer, set in CalendarMouseMove, where 0 means no day hovered.
    const bool hovered = m_hoveredDay == DayKey(cell.date.year, cell.date.month, cell.date.day);
    const bool isToday = cell.date == today;
    // Days padding the grid from adjacent months are never marked, whatever their count.
    const bool withSnapshots = cell.inShownMonth && cell.count > 0;
    // Fill priority is picked, then today, then days with snapshots, then plain, so a picked today
    // shows as picked.
    if (picked) {
      Cell(painter, rect, QColor(22, 118, 84), QColor(14, 74, 52));
    } else if (isToday) {
      Cell(painter, rect, hovered ? QColor(252, 238, 200) : QColor(255, 247, 224),
           QColor(214, 178, 92));
    } else if (withSnapshots) {
      Cell(painter, rect, hovered ? QColor(216, 230, 248) : QColor(232, 240, 250),
           hovered ? QColor(150, 178, 215) : QColor());
    } else {
      Cell(painter, rect, hovered ? QColor(240, 244, 250) : QColor(252, 253, 255),
           hovered ? QColor(196, 211, 230) : QColor());
    }
    const QColor dayColour = picked              ? QColor(Qt::white)
                             : cell.inShownMonth ? QColor(28, 36, 44)
                                                 : QColor(180, 190, 205);
    DrawTimelineText(painter, QRect(rect.left() + 4, rect.top() + 2, rect.width() - 8, 16),
                     QString::number(cell.date.day), small, dayColour,
                     Qt::AlignLeft | Qt::AlignVCenter);
    if (withSnapshots) {
      const QColor mark = picked ? QColor(220, 240, 230) : QColor(62, 128, 208);
      // One snapshot draws a dot, two or more draw the count in the bottom-right corner.
      if (cell.count == 1) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(mark);
        // QRect's right() is left + width - 1, hence the +1; the 5-pixel dot sits 10 pixels in
        // from the right edge and 9 up from the bottom.
        painter.drawEllipse(QRectF(rect.right() + 1 - 10, rect.bottom() + 1 - 9, 5, 5));
      } else {
        DrawTimelineText(
            painter, QRect(rect.left() + 4, rect.bottom() + 1 - 14, rect.width() - 8, 12),
            QString::number(cell.count), countFont, mark, Qt::AlignRight | Qt::AlignBottom);
      }
    }
    // Every drawn cell, padding days included, is kept for hit testing.
    m_cellRects.push_back(cell);
  }
}

void CTimelinePaneView::PaintDayView(QPainter& painter, const TimelineRect& panel) {
  Panel(painter, ToQRect(panel));
  const DayViewLayout day = LayoutDayView(panel, m_pickedDay, m_snapshots);
  // Year 0 means no day has been picked.
  const QString title =
      m_pickedDay.year == 0
          ? QStringLiteral("Pick a day")
          : QString::fromStdString(FormatText("%s %d, %d", MonthName(m_pickedDay.month),
                                              m_pickedDay.day, m_pickedDay.year));
  DrawTimelineText(painter, ToQRect(day.title), title, TimelineFont(true, 8.8), QColor(28, 36, 44),
                   Qt::AlignLeft | Qt::AlignVCenter);

  const QFont small = TimelineFont(false, 7.8);
  const QFont tiny = TimelineFont(false, 7.2);
  for (const int minute : day.lineMinutes) {
    const int y = DayViewY(day, minute);
    painter.setPen(QPen(QColor(225, 232, 242), 1));
    painter.drawLine(QPointF(day.gridLeft, y + 0.5), QPointF(day.gridRight, y + 0.5));
    // Minute 1440 is the end-of-day line: it is drawn but gets no time label.
    if (minute == 1440) continue;
    DrawTimelineText(painter, QRect(panel.left + 8, y - 7, 38, 14),
                     QString::asprintf("%02d:%02d", minute / 60, minute % 60), small,
                     QColor(120, 134, 156), Qt::AlignRight | Qt::AlignVCenter);
  }
  // The red "now" line appears only on today's view and is skipped when local time cannot be
  // computed.
  if (m_pickedDay == Today()) {
    LocalDateTime now;
    if (UtcToLocal(CurrentFileTime(), now)) {
      const qreal y = DayViewY(day, now.hour * 60 + now.minute);
      painter.setPen(QPen(QColor(220, 80, 80), 1.5));
      painter.drawLine(QPointF(day.gridLeft, y), QPointF(day.gridRight, y));
      // The 32-pixel tag is flush with the grid's right edge and vertically centred on the line.
      const QRect tag(day.gridRight - 32, static_cast<int>(y) - 7, 32, 14);
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(220, 80, 80));
      painter.drawRoundedRect(tag, 3, 3);
      DrawTimelineText(painter, tag, QStringLiteral("now"), tiny, Qt::white, Qt::AlignCenter);
    }
  }
  const QRect timeline(day.gridLeft, day.axisTop, day.gridRight - day.gridLeft, day.axisHeight);
  // An empty day shows a message and records no chip rects, so no chip can be hovered or pressed.
  if (day.chips.empty()) {
    DrawTimelineText(painter, timeline, QStringLiteral("No snapshots this day."), small,
                     QColor(150, 162, 180), Qt::AlignCenter);
    return;
  }
  const SelectionState selection = CurrentSelection();
  const CalendarChip* hovered = nullptr;
  for (const CalendarChip& chip : day.chips) {
    const TimelineSnapshot& snapshot = m_snapshots[static_cast<size_t>(chip.index)];
    QColor fill(150, 178, 215), outline(108, 138, 178);
    // Colour priority is the primary selection, then the hovered chip, then other members of the
    // multi-selection.
    if (chip.index == selection.primary) {
      fill = QColor(22, 118, 84);
      outline = QColor(14, 74, 52);
    } else if (snapshot.id == m_hoveredChipId) {
      fill = QColor(96, 138, 195);
      outline = QColor(56, 96, 152);
    } else if (selection.multi.contains(chip.index)) {
      fill = QColor(168, 214, 192);
      outline = QColor(108, 174, 144);
    }
    painter.setPen(QPen(outline, 1));
    painter.setBrush(fill);
    painter.drawRect(QRectF(ToQRect(chip.rect)).adjusted(0.5, 0.5, -0.5, -0.5));
    // The hit rect is one pixel larger on each side so thin chips are easier to hit;
    // CalendarChipAt returns the first match in drawing order.
    m_chipRects.push_back({chip.rect.Inflated(1, 1), chip.index});
    // The hovered chip is remembered so its tooltip is drawn after all chips and overflow marks,
    // on top of them.
    if (snapshot.id == m_hoveredChipId) hovered = &chip;
  }
  // Each overflow mark shows how many chips the layout could not fit, as "+N".
  for (const DayViewLayout::Overflow& overflow : day.overflows) {
    DrawTimelineText(painter, ToQRect(overflow.rect), QStringLiteral("+%1").arg(overflow.hidden),
                     tiny, QColor(108, 138, 178), Qt::AlignLeft | Qt::AlignVCenter);
  }
  if (hovered == nullptr) return;
  const TimelineSnapshot& snapshot = m_snapshots[static_cast<size_t>(hovered->index)];
  LocalDateTime local;
  if (!SnapshotLocalTime(snapshot.id, local)) return;
  QString tip = QString::asprintf("%02d:%02d:%02d", local.hour, local.minute, local.second);
  // The label is appended only when it is non-empty and differs from the id.
  if (!snapshot.label.empty() && snapshot.label != snapshot.id) {
    tip += QStringLiteral("  ") + QString::fromStdString(snapshot.label);
  }
  const QFontMetrics metrics(small);
  const int width = metrics.horizontalAdvance(tip) + 12;
  const int height = metrics.height() + 6;
  const QRect chip = ToQRect(hovered->rect);
  // The tip goes right of the chip unless it would pass the panel's right edge less 4: with chip
  // right edge at 300 (so left starts at 305), width 80 and panel right 370, 385 exceeds 366 and
  // the tip moves to chip.left() - 84. Below the chip it flips above when past the axis bottom,
  // then both are clamped to the grid's left and axis top.
  int left = chip.right() + 1 + 4;
  if (left + width > panel.right - 4) left = chip.left() - 4 - width;
  int top = chip.bottom() + 1 + 2;
  if (top + height > day.axisTop + day.axisHeight) top = chip.top() - 2 - height;
  left = std::max(left, day.gridLeft);
  top = std::max(top, day.axisTop);
  const QRect box(left, top, width, height);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(40, 50, 65));
  painter.drawRoundedRect(box, 4, 4);
  DrawTimelineText(painter, box, tip, small, QColor(245, 247, 252), Qt::AlignCenter);
}

// Returns the snapshot index under the point, or -1 when no chip is there.
int CTimelinePaneView::CalendarChipAt(const QPoint& point) const {
  for (const CalendarChip& chip : m_chipRects) {
    if (chip.rect.Contains(point.x(), point.y())) return chip.index;
  }
  return -1;
}

// True over any button, chip or day cell drawn in the last paint.
bool CTimelinePaneView::OverCalendarTarget(const QPoint& point) const {
  if (m_previousMonthRect.contains(point) || m_nextMonthRect.contains(point) ||
      m_todayRect.contains(point) || CalendarChipAt(point) >= 0) {
    return true;
  }
  return std::any_of(m_cellRects.begin(), m_cellRects.end(), [&](const CalendarCell& cell) {
    return cell.rect.Contains(point.x(), point.y());
  });
}

bool CTimelinePaneView::CalendarMousePress(const QPoint& point, bool shift) {
  if (m_previousMonthRect.contains(point)) {
    m_calendarMonth = StepMonth(m_calendarMonth, -1);
  } else if (m_nextMonthRect.contains(point)) {
    m_calendarMonth = StepMonth(m_calendarMonth, 1);
  } else if (m_todayRect.contains(point)) {
    m_pickedDay = Today();
    m_calendarMonth = {m_pickedDay.year, m_pickedDay.month, 0};
  } else if (const int chip = CalendarChipAt(point); chip >= 0) {
    m_pressedId = m_snapshots[static_cast<size_t>(chip)].id;
    m_pressShift = shift;
  } else {
    const auto cell =
        std::find_if(m_cellRects.begin(), m_cellRects.end(),
                     [&](const CalendarCell& c) { return c.rect.Contains(point.x(), point.y()); });
    // A press on nothing returns false and triggers no repaint.
    if (cell == m_cellRects.end()) return false;
    m_pickedDay = cell->date;
    // Picking a padding day from an adjacent month also switches the shown month to it.
    if (!cell->inShownMonth) m_calendarMonth = {cell->date.year, cell->date.month, 0};
  }
  update();
  return true;
}

bool CTimelinePaneView::CalendarMouseMove(const QPoint& point) {
  const int chip = CalendarChipAt(point);
  const std::string chipId = chip >= 0 ? m_snapshots[static_cast<size_t>(chip)].id : std::string();
  int day = 0;
  // Days count as hovered only when the point is not over a chip; if cells overlap, the last match
  // wins.
  if (chip < 0) {
    for (const CalendarCell& cell : m_cellRects) {
      if (cell.rect.Contains(point.x(), point.y())) {
        day = DayKey(cell.date.year, cell.date.month, cell.date.day);
      }
    }
  }
  // Reports whether either hover changed and, unlike CalendarMousePress, does not call update
  // itself.
  const bool changed = chipId != m_hoveredChipId || day != m_hoveredDay;
  m_hoveredChipId = chipId;
  m_hoveredDay = day;
  return changed;
}

}  // namespace razirov
