// Painting of the timeline pane: header, file track, axis, markers, callout,
// overview strip, marquee and overlays. Calendar mode paints in
// timeline_calendar.cpp.
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "desktop/zudazaro_doc.h"
#include "platform/local_time.h"
#include "repository/stored_name.h"
#include "repository/text.h"
#include "views/ui/timeline_drawing.h"
#include "views/ui/timeline_pane_view.h"

namespace razirov {

namespace {

// The selected snapshot's line in `room` pixels: the label gives way first,
// shortened with an ellipsis, so that the time and the counts stay whole;
// only when they alone do not fit are they shortened too.
QString FittedSummary(const QString& label, const QString& counts, const QFontMetrics& metrics,
                      int room) {
  // The full line puts the label in parentheses, followed by two spaces and the counts; with no
  // label the parentheses are left out.
  const QString whole = label.isEmpty() ? counts : QStringLiteral("(%1)  ").arg(label) + counts;
  if (metrics.horizontalAdvance(whole) <= room) return whole;
  // This is the room left for the label after its parentheses, spacing and the whole counts are
  // paid for; for example, 300 pixels of room and 236 for "()  " plus counts leave 64.
  const int labelRoom = room - metrics.horizontalAdvance(QStringLiteral("()  ") + counts);
  // The label is kept, shortened, only if at least one letter and the ellipsis fit; otherwise it
  // is dropped.
  if (!label.isEmpty() && labelRoom >= metrics.horizontalAdvance(QStringLiteral("W\u2026"))) {
    return QStringLiteral("(%1)  ").arg(metrics.elidedText(label, Qt::ElideRight, labelRoom)) +
           counts;
  }
  // With no usable label room the label disappears and the counts themselves are cut from the
  // right.
  return metrics.elidedText(counts, Qt::ElideRight, room);
}

// Formats a millisecond time as local time, scaling it to file-time ticks for the conversion; the
// format must take six unsigned fields (year to second) when withDate is set and four (month, day,
// hour, minute) otherwise.
QString LocalTimeText(uint64_t timeMs, const char* format, bool withDate) {
  LocalDateTime local;
  if (!UtcToLocal(static_cast<FileTime>(timeMs) * kTicksPerMillisecond, local)) {
    // A time the conversion rejects shows as a single question mark instead of digits.
    return QStringLiteral("?");
  }
  // The fields are passed as unsigned so they match the %u conversions of the callers' formats.
  const auto u = [](int32_t value) { return static_cast<unsigned>(value); };
  if (withDate) {
    return QString::fromStdString(FormatText(format, u(local.year), u(local.month), u(local.day),
                                             u(local.hour), u(local.minute), u(local.second)));
  }
  return QString::fromStdString(
      FormatText(format, u(local.month), u(local.day), u(local.hour), u(local.minute)));
}

// With the default invalid outline colour the shape is filled with no edge.
void FillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
                 const QColor& outline = QColor(), qreal outlineWidth = 1.0) {
  painter.setPen(outline.isValid() ? QPen(outline, outlineWidth) : Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(rect, radius, radius);
}

}  // namespace

// Paints in a fixed order so later layers cover earlier ones: background, header, file track, the
// thinning note over its caption, the mode's content, the load overlay, then the focus frame.
void CTimelinePaneView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const TimelineLayout layout = CurrentLayout();
  // The whole widget is filled first because the pane declares opaque painting, so nothing behind
  // it is cleared for it.
  painter.fillRect(rect(), QColor(250, 251, 253));

  const int count = static_cast<int>(m_snapshots.size());
  const int32_t state = m_document ? m_document->CurrentLoadState() : 0;
  // An empty list with nothing requested shows only the prompt; the pill rectangle is emptied so
  // clicks and hover no longer find a mode pill that is not drawn.
  if (count == 0 && state == CZudazaroDoc::kNothingRequested) {
    m_pillRect = QRect();
    DrawTimelineText(painter, ToQRect(layout.plot),
                     QStringLiteral("Select or create Backup Plan from the left side."),
                     TimelineFont(false, 8.8), QColor(93, 100, 110), Qt::AlignCenter);
    PaintFocusFrame(painter);
    return;
  }
  // The stored offset is clamped on every paint, since the snapshot count or the marker width may
  // have changed since it was set.
  m_view.eventsOffset =
      ClampEventsOffset(m_view.eventsOffset, count, EventsVisibleSlots(layout.marker));

  PaintHeader(painter, layout);
  PaintFileTrack(painter, layout);
  PaintThinningNote(painter, layout);
  if (m_view.mode == TimelineMode::Calendar) {
    PaintCalendar(painter, layout.calendarArea);
  } else {
    // The buckets are built once and shared by the markers and the callout, so both agree on
    // positions and hover.
    const std::vector<MarkerBucket> buckets =
        BuildMarkerBuckets(m_snapshots, m_view, layout, CurrentSelection());
    PaintAxis(painter, layout);
    PaintMarkers(painter, layout, buckets);
    PaintCallout(painter, layout, buckets);
    PaintOverview(painter, layout);
    PaintBand(painter);
  }
  PaintOverlay(painter, layout);
  PaintFocusFrame(painter);
}

// The keyboard's place: a frame in the highlight colour around the pane below
// its toolbar while the timeline has the focus.
void CTimelinePaneView::PaintFocusFrame(QPainter& painter) {
  if (!hasFocus()) return;
  painter.save();
  // Antialiasing is off so the two-pixel frame sits on whole pixels.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
  painter.setBrush(Qt::NoBrush);
  // The top edge is moved below the toolbar, so the frame surrounds only the painted pane.
  painter.drawRect(rect().adjusted(1, kToolbarHeight + 1, -1, -1));
  painter.restore();
}

// Lays the header out from the left: title, a dot separator, the snapshot count and the mode pill;
// then, right-aligned, the selected snapshot's green summary pill with its ordinal badge.
void CTimelinePaneView::PaintHeader(QPainter& painter, const TimelineLayout& layout) {
  const TimelineRect& header = layout.header;
  const int left = header.left + 14;
  const QRect band = ToQRect(header);
  DrawTimelineText(painter, QRect(left, band.top(), 80, band.height()), QStringLiteral("Timeline"),
                   TimelineFont(true, 8.8), QColor(28, 36, 44), Qt::AlignLeft | Qt::AlignVCenter);
  DrawTimelineText(painter, QRect(left + 72, band.top(), 12, band.height()),
                   QStringLiteral("\u00B7"), TimelineFont(false, 8.8), QColor(160, 170, 185),
                   Qt::AlignCenter);
  const int countLeft = left + 72 + 12;
  DrawTimelineText(painter, QRect(countLeft, band.top(), 110, band.height()),
                   QString::fromStdString(CountText(static_cast<long long>(m_snapshots.size()),
                                                    "snapshot", "snapshots")),
                   TimelineFont(false, 7.8), QColor(92, 106, 121),
                   Qt::AlignLeft | Qt::AlignVCenter);

  // The pill's rectangle is kept for the mouse handlers and the cursor, which test clicks and
  // hover against where it was last painted.
  m_pillRect = QRect(countLeft + 104, band.top() + 4, 114, band.height() - 8);
  // The array is indexed by the numeric value of the mode, so its order must follow TimelineMode's
  // enumerators.
  static const QString kModeNames[] = {QStringLiteral("Events view"), QStringLiteral("Time scale"),
                                       QStringLiteral("Calendar")};
  FillRounded(painter, m_pillRect, 9, m_pillHovered ? QColor(214, 226, 245) : QColor(232, 238, 247),
              m_pillHovered ? QColor(146, 174, 215) : QColor(196, 211, 230));
  DrawTimelineText(painter, m_pillRect, kModeNames[static_cast<int>(m_view.mode)],
                   TimelineFont(false, 7.2), QColor(64, 93, 131), Qt::AlignCenter);

  painter.setPen(QPen(QColor(219, 226, 236), 1));
  // The half-pixel offset puts the one-pixel rule on a single row of pixels.
  painter.drawLine(QPointF(header.left + 12, header.bottom - 0.5),
                   QPointF(header.right - 12, header.bottom - 0.5));

  const int selected = SelectedIndex();
  // Without a selected snapshot the header ends after the mode pill.
  if (selected < 0 || m_document == nullptr) return;
  const TimelineSnapshot& snapshot = m_snapshots[static_cast<size_t>(selected)];
  // A snapshot without a time is shown by its id.
  const QString time = snapshot.hasTime
                           ? LocalTimeText(snapshot.timeMs, "%04u-%02u-%02u %02u:%02u:%02u", true)
                           : QString::fromStdString(snapshot.id);
  const QString counts = QStringLiteral("%1  %2 changed  (%3 new, %4 mod, %5 del)")
                             .arg(time)
                             .arg(snapshot.changed)
                             .arg(snapshot.newFiles)
                             .arg(snapshot.modified)
                             .arg(snapshot.deleted);
  const QString label = QString::fromStdString(snapshot.label);
  const QString summary = label.isEmpty() ? counts : QStringLiteral("(%1)  ").arg(label) + counts;
  const QFont summaryFont = TimelineFont(false, 9.8);
  const QFont ordinalFont = TimelineFont(true, 11.2);
  // The ordinal counts from the oldest snapshot, since index 0 is the newest: with 10 snapshots
  // the newest shows 10 and the oldest 1.
  const QString ordinal = QString::number(static_cast<int>(m_snapshots.size()) - selected);
  const int badgeWidth = std::max(30, QFontMetrics(ordinalFont).horizontalAdvance(ordinal) + 14);
  // The wanted width comes from the untrimmed summary plus 32 pixels, never less than 250.
  const int pillWidth = std::max(250, QFontMetrics(summaryFont).horizontalAdvance(summary) + 32);
  // This is the badge's left anchor. It right-aligns badge and pill in the header but stays at
  // least 16 pixels right of the mode pill: with header.right 900, pill 400 and badge 30 it is
  // 464, raised to 517 if the mode pill ends at 500.
  const int reference =
      std::max(m_pillRect.right() + 1 + 16, header.right + 8 - pillWidth - badgeWidth - 14);
  // The pill starts 8 pixels before the badge's right end, so the badge, drawn afterwards,
  // overlaps it; the pill runs to 14 pixels short of the header's right edge.
  const QRect pill(reference + badgeWidth - 8, band.top() + 3,
                   header.right - 14 - (reference + badgeWidth - 8), band.height() - 6);
  // It is cleared before the width test, so a header too narrow for the pill leaves no stale
  // tooltip area behind.
  m_summaryRect = QRect();
  if (pill.width() <= badgeWidth) return;
  FillRounded(painter, pill, 10, QColor(22, 118, 84), QColor(14, 74, 52));
  const QRect summaryRect(reference + badgeWidth, pill.top(), pill.right() - reference - badgeWidth,
                          pill.height());
  // The text gets the summary area minus 16 pixels of padding.
  const QString shown =
      FittedSummary(label, counts, QFontMetrics(summaryFont), summaryRect.width() - 16);
  // The whole text, when the pill had to shorten it, shows on hover.
  m_summaryRect = summaryRect;
  m_summaryToolTip = shown == summary ? QString() : summary;
  DrawTimelineText(painter, summaryRect, shown, summaryFont, Qt::white, Qt::AlignCenter);
  // The badge is 30 pixels high, centred on the header, and painted after the pill so it sits on
  // top.
  const QRectF badge(reference + 10, band.center().y() + 0.5 - 15, badgeWidth, 30);
  FillRounded(painter, badge, 15, Qt::white, QColor(14, 74, 52), 1.5);
  DrawTimelineText(painter, badge.toRect(), ordinal, ordinalFont, QColor(14, 74, 52),
                   Qt::AlignCenter);
}

// Draws the selected file's history: a caption, a lane line over each run of snapshots that hold
// the file, and a coloured dot where a snapshot added, modified or deleted it.
void CTimelinePaneView::PaintFileTrack(QPainter& painter, const TimelineLayout& layout) {
  const QRect caption = ToQRect(layout.caption);
  if (m_trackLoading) {
    // While loading, the caption cycles through one to three dots as the loading timer advances
    // the phase.
    DrawTimelineText(painter, caption,
                     QStringLiteral("File: %1   reading history%2")
                         .arg(QString::fromStdString(DisplayedStoredPath(m_trackPath)))
                         .arg(QString(".").repeated(1 + m_loadingPhase % 3)),
                     TimelineFont(true, 7.8), QColor(120, 134, 156),
                     Qt::AlignLeft | Qt::AlignVCenter);
    return;
  }
  // With no rows, neither caption nor lane is drawn.
  if (m_trackRows.empty()) return;
  DrawTimelineText(
      painter, caption,
      QStringLiteral("File: %1").arg(QString::fromStdString(DisplayedStoredPath(m_trackPath))),
      TimelineFont(true, 7.8), QColor(80, 100, 130), Qt::AlignLeft | Qt::AlignVCenter);

  // Rows run oldest first; list indices run newest first.
  const int count = static_cast<int>(m_snapshots.size());
  // Rows that do not match the current snapshot count belong to another list and are not drawn.
  if (static_cast<int>(m_trackRows.size()) != count) return;
  TimelineViewState view = m_view;
  // In calendar mode the track is positioned as on the time scale.
  if (view.mode == TimelineMode::Calendar) view.mode = TimelineMode::TimeScale;
  // Finds a row's x: Events always places it by slot, while the time scale needs a timed snapshot
  // and a valid range, else the row has no position.
  auto xOfRow = [&](int row, int& x) {
    const int index = count - 1 - row;
    const TimelineSnapshot& snapshot = m_snapshots[static_cast<size_t>(index)];
    if (view.mode == TimelineMode::Events) {
      const int visible = EventsVisibleSlots(layout.marker);
      x = EventsX(index, count, view.eventsOffset, visible, layout.marker);
      return true;
    }
    if (!snapshot.hasTime || !view.range.valid) return false;
    x = TimeScaleX(snapshot.timeMs, view.range, layout.marker, layout.plot);
    return true;
  };

  painter.save();
  // Drawing is clipped to the marker area, stretched upward by its own height and one pixel to the
  // right, so lanes running past the visible range are cut at its edges.
  painter.setClipRect(ToQRect(layout.marker).adjusted(0, -layout.marker.Height(), 1, 0));
  QPen lane(QColor(168, 184, 210, 220), 2.5);
  lane.setCapStyle(Qt::RoundCap);
  painter.setPen(lane);
  const qreal y = layout.laneY;
  // Each pass finds a run of consecutive rows holding the file and strokes one line for it.
  for (int row = 0; row < count;) {
    if (!m_trackRows[static_cast<size_t>(row)].present) {
      ++row;
      continue;
    }
    int end = row;
    while (end + 1 < count && m_trackRows[static_cast<size_t>(end + 1)].present) ++end;
    // The line reaches on to the next row, where the file is absent. For example, a run over rows
    // 2 to 4 of 8 is drawn from row 2 to row 5, while a run ending at the last row stops there.
    const int stop = end + 1 < count ? end + 1 : end;
    int x1 = 0;
    int x2 = 0;
    // If either end has no position the whole run is left out.
    if (xOfRow(row, x1) && xOfRow(stop, x2)) painter.drawLine(QPointF(x1, y), QPointF(x2, y));
    row = end + 1;
  }
  painter.restore();

  // The dots are drawn after the clip is restored, on top of the lane.
  for (int row = 0; row < count; ++row) {
    const FileTrackRow& track = m_trackRows[static_cast<size_t>(row)];
    if (!track.added && !track.deleted && !track.modified) continue;
    int x = 0;
    if (!SnapshotX(m_snapshots, count - 1 - row, view, layout, x)) continue;
    // A deleted row wins over an added one, and an added one over a modified one.
    const QColor colour = track.deleted ? QColor(196, 90, 60)
                          : track.added ? QColor(46, 160, 95)
                                        : QColor(70, 124, 200);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(x, y), 4, 4);
  }
}

// The caption line says what the rule being edited would remove; it takes
// the place of the file track's caption while the preview lasts.
void CTimelinePaneView::PaintThinningNote(QPainter& painter, const TimelineLayout& layout) {
  if (m_thinningNote.isEmpty()) return;
  const QRect caption = ToQRect(layout.caption);
  // The caption area is refilled with the background first, so the file track's caption already
  // drawn there does not show through.
  painter.fillRect(caption, QColor(250, 251, 253));
  const QFont font = TimelineFont(true, 7.8);
  DrawTimelineText(painter, caption,
                   QFontMetrics(font).elidedText(m_thinningNote, Qt::ElideRight, caption.width()),
                   font, QColor(150, 96, 30), Qt::AlignLeft | Qt::AlignVCenter);
}

// Returns true only when every member of the bucket is in the removal set; an empty set or an
// empty bucket is never thinned.
bool CTimelinePaneView::ThinnedAway(const MarkerBucket& bucket) const {
  if (m_thinningRemoved.empty() || bucket.members.empty()) return false;
  for (const int member : bucket.members) {
    if (!m_thinningRemoved.contains(m_snapshots[static_cast<size_t>(member)].id)) return false;
  }
  return true;
}

// Also paints the faint marker band and the overview's box, which PaintOverview later draws into.
void CTimelinePaneView::PaintAxis(QPainter& painter, const TimelineLayout& layout) {
  FillRounded(painter, ToQRect(layout.markerBand), 8, QColor(231, 238, 247, 60));
  FillRounded(painter, ToQRect(layout.overview), 10, QColor(236, 241, 247), QColor(209, 217, 227));
  const int axis = layout.axisY;
  painter.setPen(QPen(QColor(176, 190, 210), 2));
  // The axis line sits one pixel below axisY.
  painter.drawLine(QPointF(layout.marker.left, axis + 1), QPointF(layout.marker.right, axis + 1));

  const QFont font = TimelineFont(false, 7.8);
  const QColor labelColour(102, 112, 125);
  painter.setPen(QPen(QColor(185, 194, 205), 1));
  if (m_view.mode == TimelineMode::TimeScale) {
    for (const uint64_t tick : TickTimes(m_view.range)) {
      const int x = TimeScaleX(tick, m_view.range, layout.marker, layout.plot);
      // The pen is reset for each tick because DrawTimelineText leaves the label colour set.
      painter.setPen(QPen(QColor(185, 194, 205), 1));
      painter.drawLine(QPointF(x + 0.5, axis - 4), QPointF(x + 0.5, axis + 4));
      // Tick labels are 88 pixels wide, centred on the tick, and show month, day, hour and minute.
      DrawTimelineText(painter, QRect(x - 44, axis + 6, 88, 16),
                       LocalTimeText(tick, "%02u/%02u %02u:%02u", false), font, labelColour,
                       Qt::AlignCenter);
    }
    return;
  }
  const int count = static_cast<int>(m_snapshots.size());
  const int visible = EventsVisibleSlots(layout.marker);
  // Positions count from the oldest snapshot, so position p maps to index count - 1 - p and is
  // labelled #p+1; the oldest is #1.
  for (const int position : EventsLabelPositions(count, m_view.eventsOffset, visible)) {
    const int x = EventsX(count - 1 - position, count, m_view.eventsOffset, visible, layout.marker);
    DrawTimelineText(painter, QRect(x - 34, axis + 6, 68, 16),
                     QStringLiteral("#%1").arg(position + 1), font, labelColour, Qt::AlignCenter);
  }
}

void CTimelinePaneView::PaintMarkers(QPainter& painter, const TimelineLayout& layout,
                                     const std::vector<MarkerBucket>& buckets) {
  for (const MarkerBucket& bucket : buckets) {
    const QRectF bar = ToQRect(bucket.bar);
    // A selected marker that is not the baseline gets a translucent halo from 5 pixels above its
    // bar to 5 pixels below the axis.
    if (bucket.selected && !bucket.baseline) {
      FillRounded(painter,
                  QRectF(bar.left() - 5, bar.top() - 5, bar.width() + 10,
                         layout.axisY + 5 - (bar.top() - 5)),
                  7, QColor(92, 188, 156, 110));
    }
    // Styles are chosen in priority order: thinned away, baseline, selected, in the
    // multi-selection, hovered, then plain.
    if (ThinnedAway(bucket)) {
      // Would be removed by the rule being edited: pale, with a dashed edge.
      painter.save();
      painter.setPen(QPen(QColor(170, 180, 196), 1, Qt::DashLine));
      painter.setBrush(QColor(226, 231, 238));
      painter.drawRoundedRect(bar.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
      painter.restore();
    } else if (bucket.baseline) {
      FillRounded(painter, bar, 3, QColor(188, 68, 52), QColor(128, 38, 28));
    } else if (bucket.selected) {
      FillRounded(painter, bar, 3, QColor(22, 118, 84), QColor(14, 74, 52));
    } else if (bucket.multi) {
      FillRounded(painter, bar, 3, QColor(168, 214, 192), QColor(108, 174, 144));
    } else if (bucket.hovered) {
      FillRounded(painter, bar, 3, QColor(62, 128, 208), QColor(38, 92, 158));
    } else {
      FillRounded(painter, bar, 3, QColor(119, 146, 194));
    }
    // On the time scale a bucket of two or more snapshots shows its member count in a small badge,
    // highlighted when it is the hovered cluster.
    if (m_view.mode == TimelineMode::TimeScale && bucket.members.size() >= 2) {
      const bool hovered = m_hoverClusterCount > 0 && m_hoverClusterX == bucket.x;
      const QRectF badge(bucket.x + 6, bar.top() - 14, 20, 16);
      FillRounded(painter, badge, 6, hovered ? QColor(223, 235, 247) : QColor(231, 238, 247),
                  hovered ? QColor(129, 164, 206) : QColor(188, 198, 211));
      DrawTimelineText(painter, badge.toRect(), QString::number(bucket.members.size()),
                       TimelineFont(false, 7.2), QColor(28, 36, 44), Qt::AlignCenter);
    }
  }
}

void CTimelinePaneView::PaintCallout(QPainter& painter, const TimelineLayout& layout,
                                     const std::vector<MarkerBucket>& buckets) {
  // The callout goes to the first bucket that is hovered itself or stands at the hovered cluster's
  // x; if there is none, no callout is drawn.
  const MarkerBucket* hovered = nullptr;
  for (const MarkerBucket& bucket : buckets) {
    if (bucket.hovered || (m_hoverClusterCount > 0 && bucket.x == m_hoverClusterX)) {
      hovered = &bucket;
      break;
    }
  }
  if (hovered == nullptr) return;
  // The callout shows the bucket's first member, by its time or by its id when it has none.
  const TimelineSnapshot& newest = m_snapshots[static_cast<size_t>(hovered->members.front())];
  const QString text = newest.hasTime
                           ? LocalTimeText(newest.timeMs, "%04u-%02u-%02u %02u:%02u:%02u", true)
                           : QString::fromStdString(newest.id);
  const QFont font = TimelineFont(false, 8.8);
  // The box is the text's width plus 26 pixels, and never narrower than 172.
  const int width = std::max(172, QFontMetrics(font).horizontalAdvance(text) + 26);
  int left = hovered->x - width / 2;
  // The box is centred on the marker but kept 6 pixels inside the plot: with the plot from 0 to
  // 800, width 172 and x 20, left would be -66 and becomes 6.
  left = std::max(layout.plot.left + 6, std::min(left, layout.plot.right - 6 - width));
  const QRect box(left, layout.callout.top, width, 26);
  QColor textColour(38, 92, 158), fill(224, 236, 249), outline(152, 184, 224);
  // Baseline and selected markers get their own colour sets; all others keep the blue defaults.
  if (hovered->baseline) {
    textColour = QColor(128, 38, 28);
    fill = QColor(244, 220, 216);
    outline = QColor(198, 120, 108);
  } else if (hovered->selected) {
    textColour = QColor(14, 74, 52);
    fill = QColor(222, 239, 231);
    outline = QColor(102, 168, 139);
  }
  QPen dashed(QColor(111, 195, 170, 170), 1, Qt::DashLine);
  painter.setPen(dashed);
  // A dashed leader runs from just above the axis down to the callout's bottom edge.
  painter.drawLine(QPointF(hovered->x + 0.5, layout.axisY - 4),
                   QPointF(hovered->x + 0.5, box.bottom() + 1));
  FillRounded(painter, box, 9, fill, outline);
  DrawTimelineText(painter, box.adjusted(8, 0, -8, 0), text, font, textColour, Qt::AlignCenter);
}

void CTimelinePaneView::PaintOverview(QPainter& painter, const TimelineLayout& layout) {
  // Without a valid extent of positive length the overview strip stays empty.
  if (!m_extent.valid || m_extent.start >= m_extent.end) return;
  const TimelineRect& inner = layout.overviewInner;
  for (const OverviewBar& bar :
       OverviewHistogram(m_snapshots, m_view, m_extent, layout.overview, inner)) {
    // Bars deepen with their count: alpha is 72 plus 18 per snapshot, capped at 196, so 3
    // snapshots give 126 and 7 or more give 196.
    FillRounded(painter, ToQRect(bar.rect), 3,
                QColor(97, 135, 194, std::min(196, 72 + 18 * bar.count)));
  }
  const int selected = SelectedIndex();
  const int width = inner.Width();
  for (int i = 0; i < static_cast<int>(m_snapshots.size()); ++i) {
    double fraction = 0;
    // The selected snapshot is skipped here and drawn last, thicker and green, so no other tick
    // covers it.
    if (i == selected || !OverviewFraction(m_snapshots, i, m_view, m_extent, fraction)) continue;
    // Fractions are clamped to 0..1 and spread over width - 1 pixels, so 1.0 lands on the last
    // column; with width 201, 0.5 gives left + 100.
    const qreal x = inner.left + static_cast<int>(std::clamp(fraction, 0.0, 1.0) * (width - 1));
    painter.setPen(QPen(QColor(148, 164, 186), 1));
    painter.drawLine(QPointF(x + 0.5, layout.overview.top + 4),
                     QPointF(x + 0.5, layout.overview.bottom - 4));
  }
  double fraction = 0;
  if (selected >= 0 && OverviewFraction(m_snapshots, selected, m_view, m_extent, fraction)) {
    const qreal x = inner.left + static_cast<int>(std::clamp(fraction, 0.0, 1.0) * (width - 1));
    painter.setPen(QPen(QColor(22, 102, 73), 2));
    painter.drawLine(QPointF(x + 0.5, layout.overview.top + 4),
                     QPointF(x + 0.5, layout.overview.bottom - 4));
  }
  const int count = static_cast<int>(m_snapshots.size());
  const TimelineRect thumb =
      OverviewThumb(m_view, m_extent, count, EventsVisibleSlots(layout.marker), inner);
  // A thumb covering the whole strip means everything is in view, so it is drawn faint; otherwise
  // it is stronger, and darker while dragged.
  if (thumb == inner) {
    FillRounded(painter, ToQRect(thumb), 9, QColor(109, 137, 185, 60), QColor(81, 102, 145, 120));
  } else {
    FillRounded(painter, ToQRect(thumb), 9,
                m_thumbDrag ? QColor(86, 116, 171, 150) : QColor(109, 137, 185, 110),
                QColor(81, 102, 145));
  }
}

// The marquee is drawn twice with the same two-on, two-off dash, the blue one offset by 2, so
// white and blue alternate and the outline shows on any background.
void CTimelinePaneView::PaintBand(QPainter& painter) {
  if (!m_bandActive) return;
  const QRect band = QRect(m_pressPoint, m_currentPoint).normalized();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setBrush(Qt::NoBrush);
  QPen white(QColor(255, 255, 255, 230), 1, Qt::CustomDashLine);
  white.setDashPattern({2, 2});
  painter.setPen(white);
  painter.drawRect(band);
  QPen blue(QColor(28, 76, 142), 1, Qt::CustomDashLine);
  blue.setDashPattern({2, 2});
  blue.setDashOffset(2);
  painter.setPen(blue);
  painter.drawRect(band);
  painter.restore();
}

// Shows a centred message box over the plot while the catalog or a snapshot loads, or after a
// failed load; any other state draws nothing.
void CTimelinePaneView::PaintOverlay(QPainter& painter, const TimelineLayout& layout) {
  const int32_t state = m_document ? m_document->CurrentLoadState() : 0;
  QString text;
  if (state == CZudazaroDoc::kListRequested) text = QStringLiteral("Loading catalog...");
  if (state == CZudazaroDoc::kSnapshotRequested) text = QStringLiteral("Loading snapshot...");
  if (state == CZudazaroDoc::kFailed) text = QStringLiteral("Failed to load. Check the log.");
  if (text.isEmpty()) return;
  const QFont font = TimelineFont(true, 9.8);
  const int width = std::max(220, QFontMetrics(font).horizontalAdvance(text) + 56);
  const QPoint centre = ToQRect(layout.plot).center();
  // The box is 56 pixels high and at least 220 wide, with a translucent halo 6 pixels larger on
  // each side drawn beneath it.
  const QRect box(centre.x() - width / 2, centre.y() - 28, width, 56);
  FillRounded(painter, box.adjusted(-6, -6, 6, 6), 18, QColor(73, 140, 212, 60));
  FillRounded(painter, box, 14, Qt::white, QColor(73, 140, 212));
  DrawTimelineText(painter, box, text, font, QColor(40, 56, 76), Qt::AlignCenter);
}

}  // namespace razirov
