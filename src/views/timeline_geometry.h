#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "repository/manifest.h"

namespace razirov {

// The timeline's arithmetic: where the panes' parts lie, where each snapshot
// stands in the events and time-scale modes, how the time range zooms, pans
// and animates, how markers group into bars and what a click or a marquee
// selects. Plain integers, so that it is tested without a display; the pane
// paints and hit-tests with exactly these numbers.

// A rectangle with exclusive right and bottom edges.
struct TimelineRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool Intersects(const TimelineRect& other) const {
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
  TimelineRect Inflated(int dx, int dy) const {
    return {left - dx, top - dy, right + dx, bottom + dy};
  }
  bool operator==(const TimelineRect&) const = default;
};

enum class TimelineMode : int { Events = 0, TimeScale = 1, Calendar = 2 };

inline constexpr uint64_t kMinuteMs = 60000;
inline constexpr uint64_t kHourMs = 3600000;
inline constexpr uint64_t kDayMs = 86400000;
inline constexpr uint64_t kMaxSpanMs = 3650 * kDayMs;
inline constexpr int kToolbarHeight = 42;
inline constexpr int kEventsSlotWidth = 34;

// Milliseconds since 1601-01-01 00:00 UTC of a snapshot id; false when the
// id is not a time (a folder made by hand).
bool SnapshotTimeMs(std::string_view id, uint64_t& timeMs);

// The parts of the pane, recomputed from the client rectangle at every paint.
struct TimelineLayout {
  TimelineRect client;
  TimelineRect toolbar;
  TimelineRect header;
  TimelineRect plot;
  TimelineRect marker;  // every snapshot x lies in [left, right]
  int axisY = 0;
  TimelineRect caption;     // "File: ..." row
  int laneY = 0;            // centre of the file-track lane
  TimelineRect callout;     // hover callout row
  TimelineRect markerBand;  // where the bars stand
  TimelineRect overview;    // the overview strip
  TimelineRect overviewInner;
  TimelineRect calendarArea;
};

TimelineLayout ComputeTimelineLayout(const TimelineRect& client);

// A time range in milliseconds; `valid` is false until fitted.
struct TimeRange {
  uint64_t start = 0;
  uint64_t end = 0;
  bool valid = false;

  uint64_t Span() const { return end > start ? end - start : 0; }
  bool operator==(const TimeRange&) const = default;
};

// One snapshot as the timeline needs it, in the document's order (newest first).
struct TimelineSnapshot {
  std::string id;
  std::string label;
  bool hasTime = false;
  uint64_t timeMs = 0;
  // The snapshot's own counts, as its manifest records them: changed is
  // new + modified + deleted, the one meaning every window uses.
  int32_t changed = 0;
  int32_t newFiles = 0;
  int32_t modified = 0;
  int32_t deleted = 0;
};

std::vector<TimelineSnapshot> MakeTimelineSnapshots(const std::vector<SnapshotSummary>& list);

// The range that shows every snapshot with a margin; invalid with none that
// has a time.
TimeRange FitRange(const std::vector<TimelineSnapshot>& snapshots);
// The widest range the view may show: the fitted start to the latest time
// plus the margin.
TimeRange ExtentRange(const std::vector<TimelineSnapshot>& snapshots);
// Keeps the range inside the extent and at least a minute wide.
TimeRange ClampRange(TimeRange range, const TimeRange& extent);
// The wheel: zooms by 0.8 (away from the user) or 1.25 around the anchor time
// kept at `anchorFraction` of the marker width.
TimeRange WheelZoomRange(const TimeRange& range, const TimeRange& extent, uint64_t anchorMs,
                         double anchorFraction, bool zoomIn);
// The window a click on a cluster spanning [earliest, latest] zooms to.
TimeRange ClusterZoomTarget(const TimeRange& range, uint64_t earliest, uint64_t latest);
// A window of the current span centred on `timeMs`.
TimeRange CenteredRange(const TimeRange& range, uint64_t timeMs);
// The animated range at `elapsedMs` of a 180 ms ease-out from `from` to `to`.
inline constexpr uint32_t kAnimationMs = 180;
TimeRange AnimatedRange(const TimeRange& from, const TimeRange& to, uint32_t elapsedMs);

// Events mode.
int EventsVisibleSlots(const TimelineRect& marker);
int ClampEventsOffset(int offset, int count, int visible);
// The slot position of list index `index` (0 = oldest).
inline int EventsPosition(int index, int count) {
  return count - 1 - index;
}
bool EventsShown(int index, int count, int offset, int visible);
int EventsX(int index, int count, int offset, int visible, const TimelineRect& marker);
// The offset that keeps `index` in view.
int EventsOffsetToShow(int index, int count, int offset, int visible);
// The offset that puts `selectedIndex` (or nothing, -1) in the middle slot.
int EventsOffsetCentring(int selectedIndex, int count, int visible);

// Time-scale mode.
int TimeScaleX(uint64_t timeMs, const TimeRange& range, const TimelineRect& marker,
               const TimelineRect& plot);
bool TimeScaleShown(uint64_t timeMs, const TimeRange& range);
// The time at x, for the wheel's anchor.
uint64_t TimeAtX(int x, const TimeRange& range, const TimelineRect& marker);

// The view state the geometry reads.
struct TimelineViewState {
  TimelineMode mode = TimelineMode::Events;
  TimeRange range;
  int eventsOffset = 0;
};

// Whether list index `i` is shown and, if so, its x (calendar uses the
// time-scale mapping, for the file track).
bool SnapshotX(const std::vector<TimelineSnapshot>& snapshots, int index,
               const TimelineViewState& view, const TimelineLayout& layout, int& x);

// Ticks of the time axis.
uint64_t TickStepMs(uint64_t span);
std::vector<uint64_t> TickTimes(const TimeRange& range);
// "#n" labels of the events axis: the list positions (0 = oldest) to label.
std::vector<int> EventsLabelPositions(int count, int offset, int visible);

// A bar of the marker band: one snapshot in events mode, the snapshots within
// 6 pixels of each other in time-scale mode.
struct MarkerBucket {
  int x = 0;
  std::vector<int> members;  // list indices, newest first
  int64_t weight = 0;
  bool baseline = false;
  bool selected = false;
  bool multi = false;
  bool hovered = false;
  int height = 0;
  TimelineRect bar;
};

struct SelectionState {
  int primary = -1;     // list index of the primary selection
  std::set<int> multi;  // list indices selected in addition
  int hovered = -1;
};

int MarkerFullHeight(const TimelineLayout& layout);
int MarkerBarWidth(const TimelineViewState& view, const TimelineLayout& layout);
std::vector<MarkerBucket> BuildMarkerBuckets(const std::vector<TimelineSnapshot>& snapshots,
                                             const TimelineViewState& view,
                                             const TimelineLayout& layout,
                                             const SelectionState& selection);

// The snapshot whose marker is nearest to x within the tolerance, or -1.
int HitTestMarker(const std::vector<TimelineSnapshot>& snapshots, const TimelineViewState& view,
                  const TimelineLayout& layout, int x, int y);

struct ClusterHit {
  int memberCount = 0;
  uint64_t earliest = 0;
  uint64_t latest = 0;
  int x = 0;
};
// A time-scale bucket of two or more snapshots whose badge column holds the point.
bool HitTestCluster(const std::vector<MarkerBucket>& buckets,
                    const std::vector<TimelineSnapshot>& snapshots, const TimelineLayout& layout,
                    int x, int y, ClusterHit& hit);

// What a click or a marquee leaves selected: the primary index to select
// (-1: keep the current one) and the multi-selection.
struct SelectionChange {
  int selectIndex = -1;
  bool setMulti = false;
  std::set<int> multi;
};

// A button-up on the pressed snapshot `pressed`.
SelectionChange ClickSelection(int primary, int pressed, bool shift, int count);
// A marquee over `band` (normalised), the buckets as painted.
SelectionChange BandSelection(const std::vector<MarkerBucket>& buckets,
                              const SelectionState& selection, int primaryX, bool primaryShown,
                              const TimelineRect& band, int count);

// The overview strip.
struct OverviewBar {
  TimelineRect rect;
  int count = 0;
};
std::vector<OverviewBar> OverviewHistogram(const std::vector<TimelineSnapshot>& snapshots,
                                           const TimelineViewState& view, const TimeRange& extent,
                                           const TimelineRect& strip, const TimelineRect& inner);
// The fraction (0..1) at which a snapshot's line stands in the strip, or
// false when it has none.
bool OverviewFraction(const std::vector<TimelineSnapshot>& snapshots, int index,
                      const TimelineViewState& view, const TimeRange& extent, double& fraction);
TimelineRect OverviewThumb(const TimelineViewState& view, const TimeRange& extent, int count,
                           int visible, const TimelineRect& inner);
// Follows a thumb dragged to `thumbLeft`.
void DragThumb(TimelineViewState& view, const TimeRange& extent, int count, int visible,
               const TimelineRect& inner, int thumbWidth, int thumbLeft);

}  // namespace razirov
