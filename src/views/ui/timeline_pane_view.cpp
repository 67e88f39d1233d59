/*
 * Hosts the timeline pane as a Qt widget: it owns the toolbar, follows a document's Updated
 * signal, turns the document's snapshot summaries into the positioned list the painting code
 * reads, and maps mouse, wheel, key and menu input onto selection changes, view changes and
 * commands. Selection lives in the document: SelectIndex and SetMultiSelection ask the document,
 * and its next update rebuilds state and repaints. m_view, m_snapshots and m_indexOfId are shared
 * with painting, and the pill and summary rectangles set while painting are what the mouse and
 * tooltip handlers test. A selected file's history is read on a task queue and comes back as a
 * posted event matched by request number.
 */
#include "views/ui/timeline_pane_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleHints>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>

#include "desktop/command_ids.h"
#include "desktop/result_kinds.h"
#include "desktop/task_result_event.h"
#include "desktop/zudazaro_doc.h"
#include "repository/text.h"
#include "views/ui/help_window.h"
#include "views/ui/timeline_drawing.h"

namespace razirov {

namespace {

// Converts Qt's inclusive right and bottom to the exclusive edges TimelineRect uses: a 100 by 50
// rect at the origin becomes {0, 0, 100, 50}.
TimelineRect ToTimelineRect(const QRect& rect) {
  return {rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
}

}  // namespace

CTimelinePaneView::CTimelinePaneView(QWidget* parent)
    : QWidget(parent), m_trackSink(std::make_shared<QueuedEventSink>(this)) {
  setObjectName(QStringLiteral("CTimelinePaneView"));
  // Opaque painting is declared because paintEvent fills the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  // Mouse tracking delivers moves without a pressed button, which hover and the callout rely on.
  setMouseTracking(true);
  setMinimumHeight(120);
  // Zoom animations step every 30 milliseconds.
  m_animationTimer.setInterval(30);
  connect(&m_animationTimer, &QTimer::timeout, this, &CTimelinePaneView::OnAnimationTick);
  m_loadingTimer.setInterval(120);
  // The loading dots advance every 120 milliseconds, repainting only the area below the toolbar.
  connect(&m_loadingTimer, &QTimer::timeout, this, [this] {
    ++m_loadingPhase;
    update(rect().adjusted(0, kToolbarHeight, 0, 0));
  });
  CreateToolbar();
}

void CTimelinePaneView::CreateToolbar() {
  m_toolbar = new CToolbarHostWnd(this, kToolbarId);
  m_toolbar->SetTheme(0);
  m_toolbar->SetOwner(this);
  m_toolbar->preferredHeight = kToolbarHeight;
  auto button = [](int id, const char* icon, const char* name, const char* tip) {
    ToolbarItem item = ToolbarItem::MakeButton(id, QString::fromLatin1(icon),
                                               QString::fromLatin1(name), QString::fromLatin1(tip));
    return item;
  };
  m_toolbar->SetItems({
      button(command::kFullRange, "zoomall", "Full Range", "Show the full timeline range."),
      ToolbarItem::MakeSeparator(10),
      button(command::kFirstSnapshot, "first", "First Snapshot", "Jump to the oldest snapshot."),
      button(command::kPreviousSnapshot, "prev", "Previous Snapshot",
             "Select the previous older snapshot."),
      button(command::kNextSnapshot, "next", "Next Snapshot", "Select the next newer snapshot."),
      button(command::kLastSnapshot, "last", "Last Snapshot", "Jump to the newest snapshot."),
      ToolbarItem::MakeSeparator(12),
      button(command::kChangeView, "scale", "Change View",
             "Switch between different timeline views."),
      ToolbarItem::MakeSeparator(18),
      button(command::kChangesSincePrevious, "compare1", "Show Changes vs Previous",
             "Toggle the file list to show only items that differ from the previous snapshot."),
      button(command::kChangesAgainstSource, "compare2", "Show Changes vs Current Source",
             "Toggle the file list to show only items that differ from the current source on "
             "disk."),
      button(command::kDiffWithCurrent, "diff", "Diff With Current",
             "Compare the selected snapshot file with the current file on disk."),
      button(command::kRenameSnapshot, "editname", "Rename Snapshot",
             "Rename the currently selected snapshot."),
      ToolbarItem::MakeSeparator(18),
      button(command::kTimelineHelp, "help", "Help", "Open help for the timeline view."),
  });
  // The toolbar spans the top strip at full width; resizeEvent keeps it in step.
  m_toolbar->setGeometry(0, 0, width(), kToolbarHeight);
}

// Navigation, view and help commands return the default state. The two filter toggles are enabled
// only with a plan and checked from the document's flags. Anything else is enabled only when the
// m_isEnabled callback is set and allows it.
ToolbarCommandState CTimelinePaneView::QueryToolbarCommand(int commandId) {
  ToolbarCommandState state;
  switch (commandId) {
    case command::kFullRange:
    case command::kFirstSnapshot:
    case command::kPreviousSnapshot:
    case command::kNextSnapshot:
    case command::kLastSnapshot:
    case command::kChangeView:
    case command::kTimelineHelp:
      return state;
    case command::kChangesSincePrevious:
    case command::kChangesAgainstSource:
      state.enabled = m_document != nullptr && m_document->HasPlan();
      state.checked = m_document != nullptr && (commandId == command::kChangesSincePrevious
                                                    ? m_document->ChangesSincePrevious()
                                                    : m_document->ChangesAgainstSource());
      return state;
    default:
      state.enabled = m_isEnabled && m_isEnabled(commandId);
      return state;
  }
}

void CTimelinePaneView::OnToolbarCommand(int commandId, CToolbarHostWnd*) {
  if (commandId == command::kChangesSincePrevious || commandId == command::kChangesAgainstSource) {
    if (m_document != nullptr) {
      // The command id is cast straight to a FilterSwitch, so those enumerator values must equal
      // these two command ids.
      m_document->ToggleFilterSwitch(static_cast<CZudazaroDoc::FilterSwitch>(commandId));
    }
    return;
  }
  ExecuteCommand(commandId);
}

void CTimelinePaneView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_toolbar->setGeometry(0, 0, width(), kToolbarHeight);
}

// On destruction the sink shared with the track load is closed, and any pending load's cancel flag
// is raised.
CTimelinePaneView::~CTimelinePaneView() {
  m_trackSink->Close();
  if (m_trackCancel) m_trackCancel->Set();
}

// An empty set and empty text end the preview: no bucket counts as thinned and no note is painted.
void CTimelinePaneView::SetThinningPreview(std::set<std::string> removedIds, QString text) {
  m_thinningRemoved = std::move(removedIds);
  m_thinningNote = std::move(text);
  update();
}

// Signals from the previous document are dropped before the new one is connected. The full refresh
// then runs even for a null document, which empties the view.
void CTimelinePaneView::SetDocument(CZudazaroDoc* document) {
  if (m_document != nullptr) disconnect(m_document, nullptr, this, nullptr);
  m_document = document;
  if (m_document != nullptr) {
    connect(m_document, &CZudazaroDoc::Updated, this, &CTimelinePaneView::OnDocumentUpdated);
  }
  OnDocumentUpdated(CZudazaroDoc::kHintRefreshAll);
}

TimelineLayout CTimelinePaneView::CurrentLayout() const {
  return ComputeTimelineLayout(ToTimelineRect(rect()));
}

// Rebuilds the positioned snapshot list and the id-to-index map from the document (or from an
// empty list without one), then refreshes the extent and the view range.
void CTimelinePaneView::RebuildSnapshots() {
  static const std::vector<SnapshotSummary> kNone;
  const std::vector<SnapshotSummary>& list = m_document ? m_document->Snapshots() : kNone;
  m_snapshots = MakeTimelineSnapshots(list);
  m_indexOfId.clear();
  m_indexOfId.reserve(m_snapshots.size());
  for (int i = 0; i < static_cast<int>(m_snapshots.size()); ++i) {
    m_indexOfId.emplace(m_snapshots[static_cast<size_t>(i)].id, i);
  }
  m_extent = ExtentRange(m_snapshots);
  // An unset range is fitted to the snapshots; a valid one is clamped into the new extent, and
  // without an extent it is reset to invalid.
  if (!m_view.range.valid) {
    m_view.range = FitRange(m_snapshots);
  } else if (m_extent.valid) {
    m_view.range = ClampRange(m_view.range, m_extent);
  } else {
    m_view.range = TimeRange{};
  }
  // The calendar's day counts are marked stale so they are recounted for the new list.
  m_dayCountsValid = false;
}

// Returns -1 when there is no document or the selected id is not in the current list.
int CTimelinePaneView::SelectedIndex() const {
  if (m_document == nullptr) return -1;
  const auto found = m_indexOfId.find(m_document->SelectedSnapshotId());
  return found == m_indexOfId.end() ? -1 : found->second;
}

SelectionState CTimelinePaneView::CurrentSelection() const {
  SelectionState selection;
  selection.primary = SelectedIndex();
  selection.hovered = m_hovered;
  if (m_document != nullptr) {
    // Ids in the multi-selection that are not in the list are ignored.
    for (const std::string& id : m_document->Selection().selectedSnapshots) {
      const auto found = m_indexOfId.find(id);
      if (found != m_indexOfId.end()) selection.multi.insert(found->second);
    }
  }
  return selection;
}

// The document is asked to load the snapshot, and the view scrolls to it at once; out-of-range
// indices are ignored.
void CTimelinePaneView::SelectIndex(int index) {
  if (m_document == nullptr || index < 0 || index >= static_cast<int>(m_snapshots.size())) return;
  m_document->RequestSnapshotEntries(m_snapshots[static_cast<size_t>(index)].id);
  MakeVisible(index);
}

// Indices outside the list are dropped before the ids are handed to the document.
void CTimelinePaneView::SetMultiSelection(const std::set<int>& indices) {
  if (m_document == nullptr) return;
  std::set<std::string> ids;
  for (const int index : indices) {
    if (index >= 0 && index < static_cast<int>(m_snapshots.size())) {
      ids.insert(m_snapshots[static_cast<size_t>(index)].id);
    }
  }
  m_document->SetSelectedSnapshots(ids);
}

// In Events mode the slot offset moves to show the index; otherwise a timed snapshot outside the
// range starts an animation that centres on it.
void CTimelinePaneView::MakeVisible(int index) {
  const int count = static_cast<int>(m_snapshots.size());
  if (index < 0 || index >= count) return;
  if (m_view.mode == TimelineMode::Events) {
    const int visible = EventsVisibleSlots(CurrentLayout().marker);
    m_view.eventsOffset = EventsOffsetToShow(index, count, m_view.eventsOffset, visible);
  } else {
    const TimelineSnapshot& snapshot = m_snapshots[static_cast<size_t>(index)];
    if (snapshot.hasTime && m_view.range.valid && !TimeScaleShown(snapshot.timeMs, m_view.range)) {
      AnimateTo(CenteredRange(m_view.range, snapshot.timeMs));
    }
  }
  update();
}

// Clamps a copy of the offset as painting does, so the answer matches the screen without changing
// m_view; returns nullopt when the snapshot has no position.
std::optional<int> CTimelinePaneView::MarkerX(int index) const {
  int x = 0;
  TimelineViewState view = m_view;
  const TimelineLayout layout = CurrentLayout();
  view.eventsOffset = ClampEventsOffset(view.eventsOffset, static_cast<int>(m_snapshots.size()),
                                        EventsVisibleSlots(layout.marker));
  if (!SnapshotX(m_snapshots, index, view, layout, x)) return std::nullopt;
  return x;
}

void CTimelinePaneView::OnDocumentUpdated(int hint) {
  const int32_t state = m_document ? m_document->CurrentLoadState() : 0;
  // The loading timer runs only while the catalog or a snapshot is requested.
  const bool loading =
      state == CZudazaroDoc::kListRequested || state == CZudazaroDoc::kSnapshotRequested;
  if (loading && !m_loadingTimer.isActive()) m_loadingTimer.start();
  if (!loading) m_loadingTimer.stop();

  // Load-state hints only repaint, and folder and filter hints only refresh the toolbar; every
  // other hint rebuilds the list, the file track and the toolbar state.
  switch (hint) {
    case CZudazaroDoc::kHintLoadState:
      update();
      return;
    case CZudazaroDoc::kHintFolder:
    case CZudazaroDoc::kHintFilter:
      m_toolbar->UpdateCommandStates();
      return;
    default:
      break;
  }
  RebuildSnapshots();
  if (hint == CZudazaroDoc::kHintRefreshAll) {
    const std::string plan = m_document ? m_document->Definition().repositoryPath : "";
    // Cached track deltas belong to one plan, so they are dropped when the plan path changes.
    if (plan != m_trackCachePlan) {
      m_trackCache.clear();
      m_trackCachePlan = plan;
    }
    const int selected = SelectedIndex();
    if (!m_snapshots.empty() && selected >= 0) MakeVisible(selected);
  }
  // A new snapshot list scrolls to index 0, the newest.
  if (hint == CZudazaroDoc::kHintSnapshotList && !m_snapshots.empty()) MakeVisible(0);
  BuildFileTrack();
  m_toolbar->UpdateCommandStates();
  update();
}

void CTimelinePaneView::ExecuteCommand(int id) {
  const int count = static_cast<int>(m_snapshots.size());
  switch (id) {
    case command::kFullRange:
      // Full Range resets the slot offset to 0 in Events mode and animates to the whole extent in
      // the other modes.
      if (m_view.mode == TimelineMode::Events) {
        m_view.eventsOffset = 0;
        update();
      } else if (m_extent.valid) {
        AnimateTo(m_extent);
      }
      return;
    // Index count - 1 is the oldest snapshot and 0 the newest.
    case command::kFirstSnapshot:
      if (count > 0) SelectIndex(count - 1);
      return;
    case command::kLastSnapshot:
      if (count > 0) SelectIndex(0);
      return;
    case command::kPreviousSnapshot:
    case command::kNextSnapshot: {
      if (count == 0) return;
      // With no selection the walk starts from 0: Previous then selects index 1 and Next does
      // nothing.
      const int selected = std::max(0, SelectedIndex());
      if (id == command::kPreviousSnapshot && selected + 1 < count) SelectIndex(selected + 1);
      if (id == command::kNextSnapshot && selected > 0) SelectIndex(selected - 1);
      return;
    }
    // Cycles Events, Time scale, Calendar. Entering the time scale fits an unset range and clamps
    // it, and returning to Events centres the slots on the selection.
    case command::kChangeView:
      if (m_view.mode == TimelineMode::Events) {
        if (!m_view.range.valid) m_view.range = FitRange(m_snapshots);
        m_view.range = ClampRange(m_view.range, m_extent);
        m_view.mode = TimelineMode::TimeScale;
      } else if (m_view.mode == TimelineMode::TimeScale) {
        m_view.mode = TimelineMode::Calendar;
        InitialiseCalendar();
      } else {
        m_view.mode = TimelineMode::Events;
        const int visible = EventsVisibleSlots(CurrentLayout().marker);
        m_view.eventsOffset = EventsOffsetCentring(SelectedIndex(), count, visible);
      }
      // Hover is cleared because marker positions change with the mode.
      m_hovered = -1;
      m_hoverClusterCount = 0;
      update();
      return;
    case command::kTimelineHelp:
      ShowHelpTopic(QStringLiteral("timeline_view"), this);
      return;
    default:
      // Commands the pane does not handle itself are passed on to its owner.
      emit CommandRequested(id);
  }
}

void CTimelinePaneView::FitToSnapshots() {
  m_view.range = FitRange(m_snapshots);
  update();
}

void CTimelinePaneView::AnimateTo(TimeRange target) {
  // An empty or reversed target is widened to one minute and clamped into the extent before
  // animating from the current range.
  if (target.start >= target.end) target.end = target.start + kMinuteMs;
  target.valid = true;
  m_animationTo = ClampRange(target, m_extent);
  m_animationFrom = m_view.range;
  m_animationClock.start();
  m_animating = true;
  m_animationTimer.start();
}

void CTimelinePaneView::StopAnimation() {
  m_animating = false;
  m_animationTimer.stop();
}

void CTimelinePaneView::OnAnimationTick() {
  const uint32_t elapsed = static_cast<uint32_t>(m_animationClock.elapsed());
  m_view.range = ClampRange(AnimatedRange(m_animationFrom, m_animationTo, elapsed), m_extent);
  // At the end the range is set to the exact target, so interpolation leaves no remainder.
  if (elapsed >= kAnimationMs) {
    m_view.range = m_animationTo;
    StopAnimation();
  }
  update();
}

void CTimelinePaneView::BuildFileTrack() {
  if (m_document == nullptr) return;
  const CurrentItem& item = m_document->Selection().currentItem;
  // Anything other than a file with a root and a path, or an empty list, cancels any load and
  // clears the track.
  if (item.type != kTypeFile || item.rootId.empty() || item.relativePath.empty() ||
      m_snapshots.empty()) {
    if (m_trackCancel) m_trackCancel->Set();
    m_trackRows.clear();
    m_trackLoading = false;
    m_trackRootId.clear();
    m_trackPath.clear();
    return;
  }
  std::vector<std::string> ids;
  ids.reserve(m_snapshots.size());
  for (const TimelineSnapshot& snapshot : m_snapshots) ids.push_back(snapshot.id);
  m_trackRootId = item.rootId;
  m_trackPath = item.relativePath;
  // When the cache already holds every snapshot, the rows are computed here. The request number
  // still advances, so a load still in flight is discarded when it arrives.
  if (FileTrackCacheCovers(m_trackCache, ids)) {
    if (m_trackCancel) m_trackCancel->Set();
    ++m_trackRequest;
    m_trackLoading = false;
    m_trackRows = ComputeFileTrack(m_trackCache, ids, FileTrackKey(item.rootId, item.relativePath));
    return;
  }
  // Otherwise a new numbered request replaces the old one, whose cancel flag is raised.
  const int32_t number = ++m_trackRequest;
  if (m_trackCancel) m_trackCancel->Set();
  m_trackLoading = true;
  m_trackRows.clear();
  // An assigned queue is used if there is one, else the shared load queue.
  TaskQueue* queue = m_loadQueue != nullptr ? m_loadQueue : &LoadQueue();
  // The task works on copies of the definition, ids and cache, and posts its result only when it
  // was not cancelled.
  m_trackCancel =
      queue->Push([definition = m_document->Definition(), ids = std::move(ids),
                   cached = m_trackCache, rootId = item.rootId, path = item.relativePath, number,
                   sink = m_trackSink](const CancelFlag& cancel) {
        std::unique_ptr<FileTrackResult> result =
            RunFileTrackLoad(definition, ids, cached, rootId, path, number, cancel);
        if (result != nullptr && !cancel.IsSet()) {
          PostTaskResult(sink.get(), window_result::kFileTrackReady, std::move(result));
        }
      });
  update();
}

void CTimelinePaneView::HandleFileTrackResult(std::unique_ptr<FileTrackResult> result) {
  // What was read stays useful for the next file of the same plan even when
  // the user has moved on; only the rows belong to the request.
  if (result->repositoryPath == m_trackCachePlan) {
    for (auto& [id, delta] : result->added) m_trackCache[id] = delta;
  }
  const CurrentItem* item = m_document ? &m_document->Selection().currentItem : nullptr;
  // Rows are taken only for the latest request and only while the same file is still current; a
  // failed read leaves no rows.
  if (result->requestNumber != m_trackRequest || item == nullptr ||
      item->rootId != result->rootId || item->relativePath != result->relativePath) {
    return;
  }
  m_trackLoading = false;
  m_trackRows = result->succeeded ? std::move(result->rows) : std::vector<FileTrackRow>{};
  update();
}

bool CTimelinePaneView::event(QEvent* event) {
  // Posted task results are unpacked here, and tooltip requests are answered from the painted
  // summary area.
  if (event->type() == TaskResultEvent::EventType()) {
    auto* posted = static_cast<TaskResultEvent*>(event);
    if (posted->Kind() == window_result::kFileTrackReady && posted->Payload() != nullptr) {
      auto* payload = static_cast<FileTrackResult*>(posted->Payload());
      // The event keeps ownership; move the contents out.
      HandleFileTrackResult(std::make_unique<FileTrackResult>(std::move(*payload)));
    }
    return true;
  }
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    // The tooltip shows only over the summary and only when its text was shortened; anywhere else
    // an open tooltip is hidden. The event is consumed in both cases.
    if (!m_summaryToolTip.isEmpty() && m_summaryRect.contains(help->pos())) {
      QToolTip::showText(help->globalPos(), m_summaryToolTip, this, m_summaryRect);
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QWidget::event(event);
}

void CTimelinePaneView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  BuildFileTrack();
}

// Resets all press state: the pressed marker, shift, a pending press, an active marquee and a
// thumb drag.
void CTimelinePaneView::ClearPress() {
  m_pressedId.clear();
  m_pressShift = false;
  m_pressPending = false;
  m_bandActive = false;
  m_thumbDrag = false;
}

void CTimelinePaneView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  ClearPress();
  const QPoint point = event->position().toPoint();
  m_pressPoint = point;
  m_currentPoint = point;
  // A press on the mode pill switches view and goes no further.
  if (m_pillRect.contains(point)) {
    ExecuteCommand(command::kChangeView);
    return;
  }
  const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
  const TimelineLayout layout = CurrentLayout();
  if (m_view.mode == TimelineMode::Calendar) {
    CalendarMousePress(point, shift);
    return;
  }
  const int count = static_cast<int>(m_snapshots.size());
  const int visible = EventsVisibleSlots(layout.marker);
  // The offset is clamped first so hit tests see the same offset painting used.
  m_view.eventsOffset = ClampEventsOffset(m_view.eventsOffset, count, visible);
  if (layout.plot.Contains(point.x(), point.y()) ||
      layout.overview.Contains(point.x(), point.y())) {
    // A press in the plot or overview stops a running zoom, so the range stays still under the
    // pointer.
    StopAnimation();
  }
  if (m_view.mode == TimelineMode::TimeScale) {
    ClusterHit cluster;
    const auto buckets = BuildMarkerBuckets(m_snapshots, m_view, layout, CurrentSelection());
    // On the time scale, a press on a cluster zooms to the cluster's span.
    if (HitTestCluster(buckets, m_snapshots, layout, point.x(), point.y(), cluster)) {
      AnimateTo(ClusterZoomTarget(m_view.range, cluster.earliest, cluster.latest));
      return;
    }
  }
  const int hit = HitTestMarker(m_snapshots, m_view, layout, point.x(), point.y());
  if (hit >= 0) {
    // The marker is remembered by id and looked up again on release, so the press survives a list
    // rebuild in between; selection happens on release.
    m_pressedId = m_snapshots[static_cast<size_t>(hit)].id;
    m_pressShift = shift;
    return;
  }
  const bool hasOverview = m_extent.valid && m_extent.start < m_extent.end;
  if (hasOverview && layout.overview.Contains(point.x(), point.y())) {
    const TimelineRect thumb =
        OverviewThumb(m_view, m_extent, count, visible, layout.overviewInner);
    // A press off the thumb first centres it on the pointer, clamped to the strip: with the strip
    // from 10 to 210 and a 40-pixel thumb, x 200 gives left 170. A press on the thumb keeps the
    // grab point.
    if (!thumb.Contains(point.x(), point.y())) {
      const int left = std::clamp(point.x() - thumb.Width() / 2, layout.overviewInner.left,
                                  layout.overviewInner.right - thumb.Width());
      DragThumb(m_view, m_extent, count, visible, layout.overviewInner, thumb.Width(), left);
      m_grabOffset = thumb.Width() / 2;
    } else {
      m_grabOffset = point.x() - thumb.left;
    }
    m_thumbDrag = true;
    update();
    return;
  }
  // A press on empty plot may become a marquee once it moves far enough.
  if (layout.plot.Contains(point.x(), point.y())) m_pressPending = true;
}

void CTimelinePaneView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  m_lastMouse = point;
  UpdateCursor(point);
  const TimelineLayout layout = CurrentLayout();
  const int count = static_cast<int>(m_snapshots.size());
  // While the thumb is dragged it follows the pointer minus the grab offset, clamped to the strip.
  if (m_thumbDrag) {
    const int visible = EventsVisibleSlots(layout.marker);
    const TimelineRect thumb =
        OverviewThumb(m_view, m_extent, count, visible, layout.overviewInner);
    const int left = std::clamp(point.x() - m_grabOffset, layout.overviewInner.left,
                                layout.overviewInner.right - thumb.Width());
    DragThumb(m_view, m_extent, count, visible, layout.overviewInner, thumb.Width(), left);
    update();
    return;
  }
  if (event->buttons().testFlag(Qt::LeftButton) &&
      (m_pressPending || m_bandActive || !m_pressedId.empty())) {
    if (m_bandActive) {
      m_currentPoint = point;
      update();
      return;
    }
    // Moving the platform's drag distance on either axis turns a pending press, or a press on a
    // marker, into a marquee; calendar mode never starts one.
    const int threshold = QApplication::startDragDistance();
    if (std::abs(point.x() - m_pressPoint.x()) >= threshold ||
        std::abs(point.y() - m_pressPoint.y()) >= threshold) {
      if (m_view.mode != TimelineMode::Calendar) {
        m_bandActive = true;
        m_pressPending = false;
        m_pressedId.clear();
        m_currentPoint = point;
        update();
      }
    }
    return;
  }
  const bool pill = m_pillRect.contains(point);
  if (pill != m_pillHovered) {
    m_pillHovered = pill;
    // Only the pill's area, with a 2-pixel margin, is repainted when its hover state flips.
    update(m_pillRect.adjusted(-2, -2, 2, 2));
  }
  if (m_view.mode == TimelineMode::Calendar) {
    if (CalendarMouseMove(point)) update();
    return;
  }
  int hovered = -1;
  int clusterCount = 0;
  int clusterX = -1;
  if (m_view.mode == TimelineMode::TimeScale) {
    ClusterHit cluster;
    const auto buckets = BuildMarkerBuckets(m_snapshots, m_view, layout, CurrentSelection());
    if (HitTestCluster(buckets, m_snapshots, layout, point.x(), point.y(), cluster)) {
      clusterCount = cluster.memberCount;
      clusterX = cluster.x;
    }
  }
  // A hovered cluster takes precedence over a single marker.
  if (clusterCount == 0) hovered = HitTestMarker(m_snapshots, m_view, layout, point.x(), point.y());
  const bool changed =
      hovered != m_hovered || clusterCount != m_hoverClusterCount || clusterX != m_hoverClusterX;
  const bool somethingHovered = m_hovered >= 0 || m_hoverClusterCount > 0;
  m_hovered = hovered;
  m_hoverClusterCount = clusterCount;
  m_hoverClusterX = clusterX;
  // Repaints when the hover moved or something was hovered before, keeping the callout in step.
  if (changed || somethingHovered) update();
}

void CTimelinePaneView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int count = static_cast<int>(m_snapshots.size());
  if (m_bandActive) {
    const QRect band = QRect(m_pressPoint, m_currentPoint).normalized();
    // A marquee smaller than 2 by 2 pixels selects nothing.
    if (band.width() >= 2 && band.height() >= 2) {
      const TimelineLayout layout = CurrentLayout();
      const SelectionState selection = CurrentSelection();
      const auto buckets = BuildMarkerBuckets(m_snapshots, m_view, layout, selection);
      int primaryX = 0;
      // Whether the primary snapshot is on screen, and where, is passed to BandSelection along
      // with the buckets.
      const bool primaryShown = SnapshotX(m_snapshots, selection.primary, m_view, layout, primaryX);
      const SelectionChange change =
          BandSelection(buckets, selection, primaryX, primaryShown, ToTimelineRect(band), count);
      if (change.selectIndex >= 0) SelectIndex(change.selectIndex);
      if (change.setMulti) SetMultiSelection(change.multi);
    }
    ClearPress();
    update();
    return;
  }
  if (!m_pressedId.empty()) {
    const auto found = m_indexOfId.find(m_pressedId);
    if (found != m_indexOfId.end()) {
      const SelectionChange change =
          ClickSelection(SelectedIndex(), found->second, m_pressShift, count);
      if (change.selectIndex >= 0) SelectIndex(change.selectIndex);
      if (change.setMulti) SetMultiSelection(change.multi);
    }
  }
  ClearPress();
  update();
}

void CTimelinePaneView::mouseDoubleClickEvent(QMouseEvent* event) {
  // In Events mode a double click acts as a second press; elsewhere it stops any zoom and fits the
  // range to all snapshots.
  if (m_view.mode == TimelineMode::Events) {
    mousePressEvent(event);
    return;
  }
  StopAnimation();
  FitToSnapshots();
}

void CTimelinePaneView::wheelEvent(QWheelEvent* event) {
  if (m_view.mode != TimelineMode::TimeScale || !m_view.range.valid) {
    // Outside the time scale the wheel event is ignored, so it goes on to the parent.
    event->ignore();
    return;
  }
  StopAnimation();
  const TimelineLayout layout = CurrentLayout();
  const QPoint point = event->position().toPoint();
  // The zoom anchors on the time under the pointer, or on the plot's centre when the pointer is
  // outside it, together with that point's fraction of the marker width.
  const int x = layout.plot.Contains(point.x(), point.y())
                    ? point.x()
                    : (layout.plot.left + layout.plot.right) / 2;
  const uint64_t anchor = TimeAtX(x, m_view.range, layout.marker);
  const double fraction =
      static_cast<double>(x - layout.marker.left) / std::max(layout.marker.Width(), 1);
  const int delta = event->angleDelta().y();
  // A wheel event with no vertical delta changes nothing beyond stopping the animation.
  if (delta == 0) return;
  m_view.range = WheelZoomRange(m_view.range, m_extent, anchor, fraction, delta > 0);
  update();
}

void CTimelinePaneView::leaveEvent(QEvent* event) {
  // Leaving clears every hover state, the calendar's included, so nothing stays highlighted.
  QWidget::leaveEvent(event);
  m_hovered = -1;
  m_hoverClusterCount = 0;
  m_hoverClusterX = -1;
  m_pillHovered = false;
  m_hoveredDay = 0;
  m_hoveredChipId.clear();
  update();
}

void CTimelinePaneView::UpdateCursor(const QPoint& point) {
  const bool hand = m_pillRect.contains(point) ||
                    (m_view.mode == TimelineMode::Calendar && OverCalendarTarget(point));
  setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

std::vector<CTimelinePaneView::MenuItem> CTimelinePaneView::PrepareContextMenu(const QPoint& point,
                                                                               bool fromKeyboard) {
  std::vector<MenuItem> items;
  if (m_document == nullptr) return items;
  int hit = -1;
  // A keyboard menu hit-tests nothing and works on the current selection.
  if (!fromKeyboard) {
    hit = m_view.mode == TimelineMode::Calendar
              ? CalendarChipAt(point)
              : HitTestMarker(m_snapshots, m_view, CurrentLayout(), point.x(), point.y());
  }
  if (hit >= 0) {
    const SelectionState selection = CurrentSelection();
    // Right-clicking a snapshot outside the selection makes it the primary one first; inside the
    // selection, the selection is kept.
    if (hit != selection.primary && !selection.multi.contains(hit)) SelectIndex(hit);
  }
  // With no selected snapshot there is no menu.
  if (SelectedIndex() < 0 && m_document->SelectedSnapshotId().empty()) return items;
  const size_t multi = m_document->Selection().selectedSnapshots.size();
  const bool single = multi == 0;
  // An item is enabled when allowed and, if the m_isEnabled callback is set, when the callback
  // agrees; with no callback, being allowed is enough.
  auto enabled = [this](int command, bool allowed) {
    return allowed && (!m_isEnabled || m_isEnabled(command));
  };
  // The first item is a disabled title with command 0; items with empty text become separators.
  items.push_back(
      {single ? QStringLiteral("Selected snapshot") : QStringLiteral("(multiple snapshots)"), 0,
       false});
  items.push_back({});
  items.push_back({QStringLiteral("Rename Snapshot..."), command::kRenameSnapshot,
                   enabled(command::kRenameSnapshot, single)});
  items.push_back({QStringLiteral("Snapshot Details..."), command::kSnapshotDetails,
                   enabled(command::kSnapshotDetails, single)});
  items.push_back({QStringLiteral("Open Snapshot Folder"), command::kOpenSnapshotFolder,
                   enabled(command::kOpenSnapshotFolder, single)});
  items.push_back({});
  items.push_back({QStringLiteral("Restore Entire Snapshot..."), command::kRestoreAll,
                   enabled(command::kRestoreAll, single)});
  items.push_back({});
  // The counts shown are the multi-selection's size plus one; single-snapshot actions are disabled
  // when several snapshots are selected.
  const int total = static_cast<int>(multi) + 1;
  if (!single) {
    items.push_back({QString::fromStdString(FormatText("Squash %d Snapshots to Latest...", total)),
                     command::kSquashSnapshots, enabled(command::kSquashSnapshots, true)});
    items.push_back({QString::fromStdString(FormatText("Combine %d Snapshots...", total)),
                     command::kCombineSnapshots, enabled(command::kCombineSnapshots, true)});
  }
  items.push_back({single ? QStringLiteral("Remove Snapshot...")
                          : QString::fromStdString(FormatText("Remove %d Snapshots...", total)),
                   command::kRemoveSnapshot, enabled(command::kRemoveSnapshot, true)});
  return items;
}

void CTimelinePaneView::contextMenuEvent(QContextMenuEvent* event) {
  const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
  // A keyboard-invoked menu opens at a fixed point near the top-left corner.
  const QPoint point = keyboard ? QPoint(16, 16) : event->pos();
  const std::vector<MenuItem> items = PrepareContextMenu(point, keyboard);
  if (items.empty()) return;
  QMenu menu(this);
  for (const MenuItem& item : items) {
    if (item.text.isEmpty()) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(item.text);
    action->setEnabled(item.enabled);
    action->setData(item.command);
  }
  QAction* chosen = menu.exec(mapToGlobal(point));
  // The title's command 0 is never emitted.
  if (chosen != nullptr && chosen->data().toInt() != 0)
    emit CommandRequested(chosen->data().toInt());
}

void CTimelinePaneView::focusInEvent(QFocusEvent* event) {
  // Focus changes repaint, so the focus frame appears or goes away.
  QWidget::focusInEvent(event);
  update();
}

void CTimelinePaneView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void CTimelinePaneView::keyPressEvent(QKeyEvent* event) {
  // Moving between snapshots from the keyboard, as the toolbar's buttons do;
  // Shift extends the multi-selection as a shift-click would.
  const int count = static_cast<int>(m_snapshots.size());
  const int selected = SelectedIndex();
  const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
  auto extendTo = [&](int target) {
    if (target < 0 || target >= count) return;
    SelectionChange change = ClickSelection(selected, target, true, count);
    if (change.selectIndex >= 0) SelectIndex(change.selectIndex);
    if (change.setMulti) SetMultiSelection(change.multi);
    MakeVisible(target);
  };
  switch (event->key()) {
    case Qt::Key_Left:
      // Shift+Left extends one step past the oldest end of the selection: with 3 selected and {3,
      // 4, 5} marked, it extends to 6.
      if (shift && selected >= 0) {
        std::set<int> multi = CurrentSelection().multi;
        extendTo((multi.empty() ? selected : std::max(*multi.rbegin(), selected)) + 1);
      } else {
        ExecuteCommand(command::kPreviousSnapshot);
      }
      return;
    case Qt::Key_Right:
      if (shift && selected >= 0) {
        std::set<int> multi = CurrentSelection().multi;
        // Shift+Right extends one step past the newest end, the smallest index.
        extendTo((multi.empty() ? selected : std::min(*multi.begin(), selected)) - 1);
      } else {
        ExecuteCommand(command::kNextSnapshot);
      }
      return;
    case Qt::Key_Home:
      ExecuteCommand(command::kFirstSnapshot);
      return;
    case Qt::Key_End:
      ExecuteCommand(command::kLastSnapshot);
      return;
    // Delete, F2 and Enter pass remove, rename and details to the owner.
    case Qt::Key_Delete:
      emit CommandRequested(command::kRemoveSnapshot);
      return;
    case Qt::Key_F2:
      emit CommandRequested(command::kRenameSnapshot);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      emit CommandRequested(command::kSnapshotDetails);
      return;
    case Qt::Key_V:
      // V changes view only without modifiers; any other key goes to the base class.
      if (event->modifiers() == Qt::NoModifier) {
        ExecuteCommand(command::kChangeView);
        return;
      }
      break;
    default:
      break;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace razirov
