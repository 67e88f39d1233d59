/*
 * Computes the timeline pane's geometry and selection arithmetic from plain integers and
 * millisecond times. ComputeTimelineLayout derives every rectangle from the client area. The range
 * functions fit, clamp, zoom, centre and animate the visible TimeRange within the extent from
 * ExtentRange. SnapshotX maps each snapshot to an x, by slot in events mode and by time otherwise,
 * and the bucket, hit-test and selection functions build on it. BuildMarkerBuckets' output is the
 * input of HitTestCluster and BandSelection, so callers pass the buckets as painted. The overview
 * functions draw the strip's histogram and thumb and turn a thumb drag back into view state.
 */
#include "views/timeline_geometry.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "repository/snapshot_id.h"

namespace razirov {

namespace {

// Subtraction that stops at zero instead of wrapping the unsigned value: SubtractFloor(30000,
// 60000) gives 0.
uint64_t SubtractFloor(uint64_t value, uint64_t amount) {
  return value > amount ? value - amount : 0;
}

// Earliest and latest time among the snapshots that have one; `any` stays false when none has a
// time, leaving both bounds at 0.
struct TimeBounds {
  bool any = false;
  uint64_t earliest = 0;
  uint64_t latest = 0;
};

TimeBounds Bounds(const std::vector<TimelineSnapshot>& snapshots) {
  TimeBounds bounds;
  for (const TimelineSnapshot& snapshot : snapshots) {
    if (!snapshot.hasTime) continue;
    // While `any` is still false, the first timed snapshot sets both bounds whatever the
    // comparison says.
    if (!bounds.any || snapshot.timeMs < bounds.earliest) bounds.earliest = snapshot.timeMs;
    if (!bounds.any || snapshot.timeMs > bounds.latest) bounds.latest = snapshot.timeMs;
    bounds.any = true;
  }
  return bounds;
}

// A single instant gets an hour of padding on each side; otherwise a twelfth of the spread, at
// least a minute. A 24-hour spread gets 2 h, and a 6-minute spread gets 30 s, raised to 1 min.
uint64_t FitMargin(const TimeBounds& bounds) {
  if (bounds.earliest == bounds.latest) return kHourMs;
  return std::max<uint64_t>((bounds.latest - bounds.earliest) / 12, kMinuteMs);
}

double Clamp01(double value) {
  return std::clamp(value, 0.0, 1.0);
}

}  // namespace

// Truncates the parsed FileTime ticks to whole milliseconds; `timeMs` is left untouched when the
// id does not parse.
bool SnapshotTimeMs(std::string_view id, uint64_t& timeMs) {
  FileTime time = 0;
  if (!ParseSnapshotId(id, time)) return false;
  timeMs = time / kTicksPerMillisecond;
  return true;
}

TimelineLayout ComputeTimelineLayout(const TimelineRect& client) {
  TimelineLayout layout;
  layout.client = client;
  layout.toolbar = {client.left, client.top, client.right, client.top + kToolbarHeight};
  const int toolbarBottom = layout.toolbar.bottom;
  layout.header = {client.left, toolbarBottom + 8, client.right, toolbarBottom + 36};
  // With the 42-pixel toolbar, toolbarBottom + 36 is the larger term, so the plot starts 78 pixels
  // below the client top.
  const int plotTop = std::max(client.top + 8 + 36, toolbarBottom + 36);
  // Example for a client of {0,0,800,600}: toolbar 0..42, header 50..78, plot {12,78,788,558},
  // marker {30,78,770,558}, axisY 536 and overview {18,572,782,590}. The plot stops 42 pixels
  // above the bottom, leaving room for the overview strip.
  layout.plot = {client.left + 12, plotTop, client.right - 12, client.bottom - 8 - 34};
  layout.marker = {layout.plot.left + 18, layout.plot.top, layout.plot.right - 18,
                   layout.plot.bottom};
  layout.axisY = layout.plot.bottom - 22;
  layout.caption = {layout.plot.left, layout.plot.top + 2, layout.plot.right, layout.plot.top + 18};
  layout.laneY = layout.plot.top + 30;
  layout.callout = {layout.plot.left, layout.plot.top + 44, layout.plot.right,
                    layout.plot.top + 70};
  layout.markerBand = {layout.marker.left - 6, layout.plot.top + 74, layout.marker.right + 6,
                       layout.axisY + 4};
  layout.overview = {client.left + 18, client.bottom - 10 - 18, client.right - 18,
                     client.bottom - 10};
  // Negative inflation shrinks the strip by 6 pixels on each side and 2 at the top and bottom.
  layout.overviewInner = layout.overview.Inflated(-6, -2);
  layout.calendarArea = {layout.plot.left + 12, layout.plot.top + 74, layout.plot.right - 12,
                         layout.axisY + 4};
  return layout;
}

// Keeps the list's order. `timeMs` stays 0 and `hasTime` false for an id that is not a time.
std::vector<TimelineSnapshot> MakeTimelineSnapshots(const std::vector<SnapshotSummary>& list) {
  std::vector<TimelineSnapshot> snapshots;
  snapshots.reserve(list.size());
  for (const SnapshotSummary& summary : list) {
    TimelineSnapshot snapshot;
    snapshot.id = summary.id;
    snapshot.label = summary.label;
    snapshot.changed = summary.changed;
    snapshot.newFiles = summary.newFiles;
    snapshot.modified = summary.modified;
    snapshot.deleted = summary.deleted;
    snapshot.hasTime = SnapshotTimeMs(summary.id, snapshot.timeMs);
    snapshots.push_back(std::move(snapshot));
  }
  return snapshots;
}

TimeRange FitRange(const std::vector<TimelineSnapshot>& snapshots) {
  const TimeBounds bounds = Bounds(snapshots);
  if (!bounds.any) return {};
  const uint64_t margin = FitMargin(bounds);
  // Example: times 10:00 and 22:00 have a 12 h spread and a 1 h margin, giving 09:00..23:00. A
  // start near zero is floored at 0 rather than wrapping.
  TimeRange range{SubtractFloor(bounds.earliest, margin), bounds.latest + margin, true};
  // Fallback width of an hour if the end did not land past the start.
  if (range.start >= range.end) range.end = range.start + kHourMs;
  return range;
}

TimeRange ExtentRange(const std::vector<TimelineSnapshot>& snapshots) {
  const TimeBounds bounds = Bounds(snapshots);
  if (!bounds.any) return {};
  const uint64_t margin = FitMargin(bounds);
  const uint64_t start = SubtractFloor(bounds.earliest, margin);
  // Same start as FitRange, but the end is only held at least a minute past the start; there is no
  // hour fallback.
  return {start, std::max(start + kMinuteMs, bounds.latest + margin), true};
}

// Keeps the range's span, widened to at least a minute, and slides it inside the extent. Example:
// extent 0..100 min and range 90..120 min give 70..100 min. A range as wide as the extent or wider
// becomes the whole extent, keeping the range's `valid` flag.
TimeRange ClampRange(TimeRange range, const TimeRange& extent) {
  if (!extent.valid) return range;
  const uint64_t span = std::max(range.Span(), kMinuteMs);
  const uint64_t extentSpan = std::max(extent.Span(), kMinuteMs);
  if (span < extentSpan) {
    // span < extentSpan means the extent is wider than span, so extent.end - span does not wrap.
    range.start = std::max(extent.start, std::min(range.start, extent.end - span));
    range.end = range.start + span;
    return range;
  }
  return {extent.start, extent.end, range.valid};
}

TimeRange WheelZoomRange(const TimeRange& range, const TimeRange& extent, uint64_t anchorMs,
                         double anchorFraction, bool zoomIn) {
  // Zooming in narrows the span by 0.8 and zooming out widens it by 1.25. The span is then held
  // between a minute and kMaxSpanMs.
  const double factor = zoomIn ? 0.8 : 1.25;
  // An empty range counts as 1 ms, so the product is still a number that the clamp lifts to a
  // minute.
  const double wanted = static_cast<double>(std::max(range.Span(), uint64_t{1})) * factor;
  const uint64_t span = static_cast<uint64_t>(
      std::clamp(wanted, static_cast<double>(kMinuteMs), static_cast<double>(kMaxSpanMs)));
  const double fraction = Clamp01(anchorFraction);
  // Puts the anchor time at the same fraction of the new width. Example: a 10 h range zoomed in
  // becomes 8 h, and with anchor T at 0.25 the result is T-2h..T+6h before ClampRange.
  const double start = static_cast<double>(anchorMs) - fraction * static_cast<double>(span);
  TimeRange zoomed;
  zoomed.start = start <= 0 ? 0 : static_cast<uint64_t>(start);
  zoomed.end = zoomed.start + span;
  zoomed.valid = true;
  return ClampRange(zoomed, extent);
}

TimeRange ClusterZoomTarget(const TimeRange& range, uint64_t earliest, uint64_t latest) {
  const uint64_t d = latest > earliest ? latest - earliest : 0;
  const uint64_t current = std::max(range.Span(), kMinuteMs);
  // A real cluster asks for twice its spread. A single instant asks for an eighth of the current
  // span.
  uint64_t wanted = earliest < latest ? 2 * d : current / 8;
  wanted = std::max(wanted, kMinuteMs);
  // A wanted width not below the current span is replaced by half of it, at least a minute.
  if (wanted >= current) wanted = std::max(current / 2, kMinuteMs);
  const uint64_t margin = std::max(wanted / 5, kMinuteMs);
  const uint64_t start = SubtractFloor(earliest, margin);
  // Example: a 10-minute cluster in a 1-day view wants 20 min with a 4-minute margin. The window
  // runs from earliest-4m to the larger of earliest+14m and start+20m, so it ends at earliest+16m.
  const uint64_t end = std::max(latest + margin, wanted + start);
  if (std::max(end - start, kMinuteMs) < current) return {start, end, true};
  // When the padded window is no narrower than the current span, it falls back to a window of
  // `wanted` centred on the cluster's midpoint.
  const uint64_t centred = SubtractFloor(earliest + d / 2, wanted / 2);
  return {centred, centred + wanted, true};
}

TimeRange CenteredRange(const TimeRange& range, uint64_t timeMs) {
  const uint64_t span = std::max(range.Span(), kMinuteMs);
  // The start is floored at 0, so a time within half a span of zero sits left of centre.
  const uint64_t start = SubtractFloor(timeMs, span / 2);
  return {start, start + span, true};
}

TimeRange AnimatedRange(const TimeRange& from, const TimeRange& to, uint32_t elapsedMs) {
  // Cubic ease-out: at 90 ms p is 0.5 and eased is 1 - 0.125 = 0.875, so the range is 87.5% of the
  // way there. At 180 ms or later `to` is returned exactly, with no rounding. The result is always
  // valid.
  const double p = Clamp01(static_cast<double>(elapsedMs) / kAnimationMs);
  if (p >= 1.0) return to;
  const double eased = 1.0 - std::pow(1.0 - p, 3.0);
  auto mix = [eased](uint64_t a, uint64_t b) {
    const double value =
        static_cast<double>(a) + (static_cast<double>(b) - static_cast<double>(a)) * eased;
    return value <= 0 ? uint64_t{0} : static_cast<uint64_t>(value);
  };
  return {mix(from.start, to.start), mix(from.end, to.end), true};
}

int EventsVisibleSlots(const TimelineRect& marker) {
  // Slots are 34 pixels wide and there is at least one: a 740-pixel marker holds 21.
  return std::max(1, marker.Width() / kEventsSlotWidth);
}

int ClampEventsOffset(int offset, int count, int visible) {
  // With no more snapshots than slots, the offset is always 0.
  return std::clamp(offset, 0, std::max(0, count - visible));
}

bool EventsShown(int index, int count, int offset, int visible) {
  const int position = EventsPosition(index, count);
  // Positions run reversed from list indices, so the oldest snapshot (last index) is position 0,
  // the leftmost. It is shown when its position lies in [offset, offset + visible).
  return index >= 0 && index < count && offset <= position && position < offset + visible;
}

int EventsX(int index, int count, int offset, int visible, const TimelineRect& marker) {
  const int left = marker.left;
  const int right = marker.right;
  if (visible <= 1) return (left + right) / 2;
  const int position = EventsPosition(index, count);
  // The first visible slot sits at marker.left and the last at marker.right. Example: marker
  // 30..770 with 21 slots and a position two past the offset gives 30 + 740*2/20 = 104.
  return left + (right - left) * (position - offset) / std::max(visible - 1, 1);
}

int EventsOffsetToShow(int index, int count, int offset, int visible) {
  const int position = EventsPosition(index, count);
  if (position < offset) return position;
  // Scrolls as little as possible: the window ends at the position. Example: 10 visible, offset 0
  // and position 14 give offset 5.
  if (position >= offset + visible) return std::max(0, position - visible + 1);
  return offset;
}

int EventsOffsetCentring(int selectedIndex, int count, int visible) {
  if (selectedIndex < 0) return 0;
  // This is position - visible/2 with position = count - 1 - index, floored at 0 but not capped
  // above. Example: count 50, visible 21 and index 10 give position 39 and offset 29, so the
  // snapshot is in the middle of slots 29..49.
  return std::max(0, count - visible / 2 - selectedIndex - 1);
}

int TimeScaleX(uint64_t timeMs, const TimeRange& range, const TimelineRect& marker,
               const TimelineRect& plot) {
  // An invalid or empty range puts every time at plot.left + 20.
  if (!range.valid || range.start >= range.end) return plot.left + 20;
  const double width = std::max(marker.right - marker.left, 1);
  const double offset = static_cast<double>(timeMs) - static_cast<double>(range.start);
  // Linear map computed in double. Times outside the range land outside the marker, since nothing
  // clamps them.
  return marker.left + static_cast<int>(width * offset / static_cast<double>(range.Span()));
}

bool TimeScaleShown(uint64_t timeMs, const TimeRange& range) {
  // Both ends are inclusive, so the range's end is shown at marker.right.
  return range.valid && range.start <= timeMs && timeMs <= range.end;
}

uint64_t TimeAtX(int x, const TimeRange& range, const TimelineRect& marker) {
  // Inverse of TimeScaleX with x clamped to the marker, so points beyond either edge give
  // range.start or range.end.
  const double fraction =
      Clamp01(static_cast<double>(x - marker.left) / std::max(marker.Width(), 1));
  return range.start + static_cast<uint64_t>(fraction * static_cast<double>(range.Span()));
}

bool SnapshotX(const std::vector<TimelineSnapshot>& snapshots, int index,
               const TimelineViewState& view, const TimelineLayout& layout, int& x) {
  const int count = static_cast<int>(snapshots.size());
  if (index < 0 || index >= count) return false;
  // Events mode places by slot. Time-scale and calendar modes both need a time inside the view's
  // range.
  if (view.mode == TimelineMode::Events) {
    const int visible = EventsVisibleSlots(layout.marker);
    if (!EventsShown(index, count, view.eventsOffset, visible)) return false;
    x = EventsX(index, count, view.eventsOffset, visible, layout.marker);
    return true;
  }
  const TimelineSnapshot& snapshot = snapshots[static_cast<size_t>(index)];
  if (!snapshot.hasTime || !TimeScaleShown(snapshot.timeMs, view.range)) return false;
  x = TimeScaleX(snapshot.timeMs, view.range, layout.marker, layout.plot);
  return true;
}

uint64_t TickStepMs(uint64_t span) {
  // Picks the first step that splits the span into at most 8 intervals. Example: for 3 h, 1, 5 and
  // 15 minutes give 180, 36 and 12 intervals, and 30 minutes gives 6.
  static constexpr uint64_t kSteps[] = {kMinuteMs,  5 * kMinuteMs, 15 * kMinuteMs, 30 * kMinuteMs,
                                        kHourMs,    6 * kHourMs,   12 * kHourMs,   kDayMs,
                                        7 * kDayMs, 30 * kDayMs,   90 * kDayMs,    365 * kDayMs};
  span = std::max<uint64_t>(span, 1);
  for (const uint64_t step : kSteps) {
    if (span / step <= 8) return step;
  }
  // Spans too wide for 8 yearly intervals still get yearly ticks.
  return 365 * kDayMs;
}

std::vector<uint64_t> TickTimes(const TimeRange& range) {
  std::vector<uint64_t> ticks;
  if (!range.valid || range.start >= range.end) return ticks;
  const uint64_t step = TickStepMs(range.Span());
  // The first tick is the range start rounded up to a multiple of the step, counted from the time
  // origin. Ticks run up to and including the end.
  for (uint64_t t = (range.start + step - 1) / step * step; t <= range.end; t += step) {
    ticks.push_back(t);
  }
  return ticks;
}

std::vector<int> EventsLabelPositions(int count, int offset, int visible) {
  std::vector<int> positions;
  if (count <= 0) return positions;
  const int first = offset;
  // Labels the first, middle and last visible slot positions with no duplicates. Example: count
  // 100, offset 5 and visible 21 give 5, 15 and 25; a single snapshot gives just 0.
  const int last = std::min(offset + visible - 1, count - 1);
  positions.push_back(first);
  const int middle = (first + last) / 2;
  if (middle != first && middle != last) positions.push_back(middle);
  if (last != first) positions.push_back(last);
  return positions;
}

int MarkerFullHeight(const TimelineLayout& layout) {
  // Runs from 76 pixels below the plot top to 6 above the axis, at least 20. Example: axisY 536
  // and plot top 78 give 376.
  return std::max(20, layout.axisY - (layout.plot.top + 76) - 6);
}

int MarkerBarWidth(const TimelineViewState& view, const TimelineLayout& layout) {
  // Time-scale bars are 6 pixels wide, the same width as the column used to group them.
  if (view.mode != TimelineMode::Events) return 6;
  const int visible = EventsVisibleSlots(layout.marker);
  const int spacing =
      visible < 2 ? layout.marker.Width() : layout.marker.Width() / std::max(visible - 1, 1);
  // 70% of the slot spacing, held between 8 and 26: a 37-pixel spacing gives 25.
  return std::max(8, std::min(26, spacing * 7 / 10));
}

std::vector<MarkerBucket> BuildMarkerBuckets(const std::vector<TimelineSnapshot>& snapshots,
                                             const TimelineViewState& view,
                                             const TimelineLayout& layout,
                                             const SelectionState& selection) {
  const int count = static_cast<int>(snapshots.size());
  std::map<int, MarkerBucket> byKey;
  for (int i = 0; i < count; ++i) {
    int x = 0;
    if (!SnapshotX(snapshots, i, view, layout, x)) continue;
    // In events mode each snapshot gets its own key, its slot. In the other modes snapshots share
    // a bucket when their x falls in the same 6-pixel column. std::map keeps the buckets ordered
    // left to right.
    const int key = view.mode == TimelineMode::Events ? EventsPosition(i, count)
                                                      : std::max(0, (x - layout.marker.left) / 6);
    MarkerBucket& bucket = byKey[key];
    // The bucket's x becomes that of its last-added member, the highest list index.
    bucket.x = x;
    bucket.members.push_back(i);
    // The last list index is the oldest snapshot: it makes the bucket a baseline and adds no
    // weight. Negative change counts add nothing.
    if (i == count - 1) {
      bucket.baseline = true;
    } else {
      bucket.weight += std::max(snapshots[static_cast<size_t>(i)].changed, 0);
    }
    if (i == selection.primary) bucket.selected = true;
    if (selection.multi.contains(i)) bucket.multi = true;
    if (i == selection.hovered) bucket.hovered = true;
  }

  std::vector<MarkerBucket> buckets;
  buckets.reserve(byKey.size());
  int64_t maxWeight = 0;
  for (auto& [key, bucket] : byKey) {
    maxWeight = std::max(maxWeight, bucket.weight);
    buckets.push_back(std::move(bucket));
  }
  // A maximum of 0 becomes 1, so the log scale below is never zero.
  if (maxWeight < 2) maxWeight = 1;
  const int full = MarkerFullHeight(layout);
  const int width = MarkerBarWidth(view, layout);
  const double scale = std::log(1.0 + static_cast<double>(maxWeight));
  for (MarkerBucket& bucket : buckets) {
    if (bucket.baseline) {
      bucket.height = full;
    } else if (bucket.weight <= 0) {
      bucket.height = 10;
    } else {
      // Log-scaled and at least 10 pixels. Example: full 376, max weight 100 and weight 9 give
      // ceil(376 * ln 10 / ln 101) = 188.
      bucket.height = std::max(
          10, static_cast<int>(
                  std::ceil(full * std::log(1.0 + static_cast<double>(bucket.weight)) / scale)));
    }
    // The bar is centred on x and runs 2 pixels below the axis. An odd width loses a pixel, since
    // half is taken twice.
    bucket.bar = {bucket.x - width / 2, layout.axisY - bucket.height, bucket.x + width / 2,
                  layout.axisY + 2};
  }
  return buckets;
}

int HitTestMarker(const std::vector<TimelineSnapshot>& snapshots, const TimelineViewState& view,
                  const TimelineLayout& layout, int x, int y) {
  const int count = static_cast<int>(snapshots.size());
  if (count == 0 || !layout.plot.Contains(x, y)) return -1;
  if (view.mode != TimelineMode::Events && !view.range.valid) return -1;
  // Time scale accepts 12 pixels either side. Events mode accepts half the slot spacing plus one
  // (at least 12), or the whole marker width with a single slot.
  int tolerance = 12;
  if (view.mode == TimelineMode::Events) {
    const int visible = EventsVisibleSlots(layout.marker);
    const int spacing = layout.marker.Width() / std::max(visible - 1, 1);
    tolerance = visible <= 1 ? layout.marker.Width() : std::max(12, spacing / 2 + 1);
  }
  int best = -1;
  int bestDistance = 0;
  for (int i = 0; i < count; ++i) {
    int markerX = 0;
    if (!SnapshotX(snapshots, i, view, layout, markerX)) continue;
    const int distance = std::abs(markerX - x);
    if (distance > tolerance) continue;
    // The strict comparison keeps the lower index on a tie, the newer snapshot.
    if (best < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

bool HitTestCluster(const std::vector<MarkerBucket>& buckets,
                    const std::vector<TimelineSnapshot>& snapshots, const TimelineLayout& layout,
                    int x, int y, ClusterHit& hit) {
  for (const MarkerBucket& bucket : buckets) {
    // Events-mode buckets hold one snapshot each, so only buckets grouped by pixel column can
    // match. The first matching bucket in list order wins.
    if (bucket.members.size() < 2) continue;
    // The badge column is 20 pixels wide, starting 6 pixels right of the bar, from 32 below the
    // plot top down to the axis.
    const TimelineRect column{bucket.x + 6, layout.plot.top + 32, bucket.x + 26, layout.axisY};
    if (!column.Contains(x, y)) continue;
    hit.memberCount = static_cast<int>(bucket.members.size());
    hit.x = bucket.x;
    bool first = true;
    for (const int member : bucket.members) {
      const uint64_t time = snapshots[static_cast<size_t>(member)].timeMs;
      if (first || time < hit.earliest) hit.earliest = time;
      if (first || time > hit.latest) hit.latest = time;
      first = false;
    }
    return true;
  }
  return false;
}

SelectionChange ClickSelection(int primary, int pressed, bool shift, int count) {
  SelectionChange change;
  // A plain click, a click with no primary, a click on the primary or a primary that is the oldest
  // snapshot just selects the pressed one.
  if (!shift || primary < 0 || primary == pressed || primary == count - 1) {
    change.selectIndex = pressed;
    return change;
  }
  // The oldest snapshot anchors the history and never joins a multi-selection.
  change.setMulti = true;
  // The run is capped at count-2. Example: primary 3, pressed 7 and count 8 give multi {4,5,6},
  // with the primary kept.
  const int last = std::min(std::max(primary, pressed), count - 2);
  for (int i = std::min(primary, pressed); i <= last; ++i) {
    if (i != primary) change.multi.insert(i);
  }
  return change;
}

SelectionChange BandSelection(const std::vector<MarkerBucket>& buckets,
                              const SelectionState& selection, int primaryX, bool primaryShown,
                              const TimelineRect& band, int count) {
  std::set<int> set = selection.multi;
  for (const MarkerBucket& bucket : buckets) {
    // Each bar is grown by 2 pixels so a thin marquee still catches it.
    if (bucket.bar.Inflated(2, 2).Intersects(band)) {
      set.insert(bucket.members.begin(), bucket.members.end());
    }
  }
  // `low` starts at count and `high` at -1, so an empty set leaves high < low.
  int low = count;
  int high = -1;
  for (const int member : set) {
    low = std::min(low, member);
    high = std::max(high, member);
  }
  const int primary = selection.primary;
  // The primary counts when its x lies within the band's horizontal extent, or when it is already
  // in the set.
  const bool primaryCounts =
      primary >= 0 &&
      ((primaryShown && primaryX >= band.left && primaryX <= band.right) || set.contains(primary));
  if (primaryCounts) {
    low = std::min(low, primary);
    high = std::max(high, primary);
  }
  high = std::min(high, count - 2);

  SelectionChange change;
  change.setMulti = true;
  // Selects the whole contiguous run from low to high, not just the bars hit. Example: count 10,
  // primary 2 outside the band and hits on 5 and 6 make 5 the primary with multi {6}.
  if (high >= low) {
    int kept = primary;
    if (primary < low || primary > high) {
      kept = low;
      change.selectIndex = low;
    }
    for (int i = low; i <= high; ++i) {
      if (i != kept) change.multi.insert(i);
    }
    return change;
  }
  // A band over the oldest snapshot alone must not add it either.
  set.erase(primary);
  set.erase(count - 1);
  change.multi = std::move(set);
  return change;
}

bool OverviewFraction(const std::vector<TimelineSnapshot>& snapshots, int index,
                      const TimelineViewState& view, const TimeRange& extent, double& fraction) {
  // The index must be within the list; it is not checked here. Even in events mode a snapshot
  // without a time has no line.
  const TimelineSnapshot& snapshot = snapshots[static_cast<size_t>(index)];
  if (!snapshot.hasTime) return false;
  const int count = static_cast<int>(snapshots.size());
  if (view.mode == TimelineMode::TimeScale) {
    fraction = (static_cast<double>(snapshot.timeMs) - static_cast<double>(extent.start)) /
               static_cast<double>(std::max<uint64_t>(extent.Span(), 1));
  } else {
    // Outside time-scale mode the fraction is the reversed position over count-1: the oldest is 0
    // and the newest is 1.
    fraction = count < 2 ? 0.0 : static_cast<double>(count - 1 - index) / (count - 1);
  }
  return true;
}

std::vector<OverviewBar> OverviewHistogram(const std::vector<TimelineSnapshot>& snapshots,
                                           const TimelineViewState& view, const TimeRange& extent,
                                           const TimelineRect& strip, const TimelineRect& inner) {
  const int width = inner.Width();
  // About one bucket per 3 pixels and never fewer than 16, so max_element below always has
  // elements.
  const int bucketCount = std::max(16, width / 3);
  std::vector<int64_t> weights(static_cast<size_t>(bucketCount), 0);
  std::vector<int> counts(static_cast<size_t>(bucketCount), 0);
  for (int i = 0; i < static_cast<int>(snapshots.size()); ++i) {
    double fraction = 0;
    if (!OverviewFraction(snapshots, i, view, extent, fraction)) continue;
    const int k =
        std::min(bucketCount - 1, std::max(0, static_cast<int>((bucketCount - 1) * fraction)));
    // Each snapshot adds at least 1, so snapshots without changes still raise a bar.
    weights[static_cast<size_t>(k)] += std::max(snapshots[static_cast<size_t>(i)].changed, 1);
    counts[static_cast<size_t>(k)] += 1;
  }
  const int64_t maxWeight = std::max<int64_t>(1, *std::max_element(weights.begin(), weights.end()));
  const int room = std::max(1, strip.Height() - 8);
  std::vector<OverviewBar> bars;
  for (int k = 0; k < bucketCount; ++k) {
    if (counts[static_cast<size_t>(k)] == 0) continue;
    const int start = inner.left + k * width / bucketCount;
    const int next = inner.left + (k + 1) * width / bucketCount;
    const int barWidth = std::max(2, next - start - 1);
    const int height =
        std::max<int>(3, static_cast<int>(room * weights[static_cast<size_t>(k)] / maxWeight));
    const int bottom = strip.bottom - 4;
    bars.push_back(
        {{start, bottom - height, start + barWidth, bottom}, counts[static_cast<size_t>(k)]});
  }
  return bars;
}

TimelineRect OverviewThumb(const TimelineViewState& view, const TimeRange& extent, int count,
                           int visible, const TimelineRect& inner) {
  const int width = inner.Width();
  if (view.mode == TimelineMode::TimeScale) {
    const uint64_t span = std::max(view.range.Span(), kMinuteMs);
    const uint64_t extentSpan = std::max(extent.Span(), kMinuteMs);
    if (span >= extentSpan) return inner;
    // Width is proportional to span/extent, at least 24. Example: a 300-pixel strip showing a
    // quarter of the extent gets a 75-pixel thumb, and a start halfway through the slack puts it
    // 112 pixels in.
    const int thumb =
        std::max(24, static_cast<int>(static_cast<double>(width) * static_cast<double>(span) /
                                      static_cast<double>(extentSpan)));
    const double position =
        Clamp01((static_cast<double>(view.range.start) - static_cast<double>(extent.start)) /
                static_cast<double>(extentSpan - span));
    const int left = inner.left + static_cast<int>(position * (width - thumb));
    return {left, inner.top, left + thumb, inner.bottom};
  }
  if (visible >= count) return inner;
  const int strip = std::max(18, width);
  // In events mode the thumb width is the visible fraction of all snapshots, and its position is
  // the offset over the slack.
  const int thumb = std::max(24, visible * strip / std::max(count, 1));
  const double position =
      Clamp01(static_cast<double>(view.eventsOffset) / std::max(count - visible, 1));
  const int left = inner.left + static_cast<int>(position * (strip - thumb));
  return {left, inner.top, left + thumb, inner.bottom};
}

void DragThumb(TimelineViewState& view, const TimeRange& extent, int count, int visible,
               const TimelineRect& inner, int thumbWidth, int thumbLeft) {
  const int travel = inner.right - thumbWidth - inner.left;
  // Inverse of OverviewThumb: how far the thumb's left edge has moved through its travel, 0 when
  // it cannot move.
  const double fraction =
      travel <= 0 ? 0.0 : Clamp01(static_cast<double>(thumbLeft - inner.left) / travel);
  if (view.mode == TimelineMode::TimeScale) {
    const uint64_t span = std::max(view.range.Span(), kMinuteMs);
    const uint64_t extentSpan = std::max(extent.Span(), kMinuteMs);
    const uint64_t room = extentSpan > span ? extentSpan - span : 0;
    TimeRange moved;
    // The fraction picks a start within the extent's slack, then ClampRange keeps the result
    // inside the extent.
    moved.start = extent.start + static_cast<uint64_t>(fraction * static_cast<double>(room));
    moved.end = moved.start + span;
    moved.valid = true;
    view.range = ClampRange(moved, extent);
    return;
  }
  const int room = std::max(0, count - visible);
  // Rounds to the nearest events offset within 0..count-visible.
  view.eventsOffset = std::clamp(static_cast<int>(std::lround(fraction * room)), 0, room);
}

}  // namespace razirov
