#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "automation/task_queue.h"
#include "desktop/toolbar_host_wnd.h"
#include "views/calendar_geometry.h"
#include "views/file_track.h"
#include "views/timeline_geometry.h"

class QPainter;

namespace razirov {

class CZudazaroDoc;
class QueuedEventSink;

// The timeline of the open plan's snapshots, below the snapshot browser:
// events (one slot per snapshot), time scale (placed by time, zoomable and
// pannable) and calendar modes, the picked file's history as a track, and the
// selection the history commands act on. Painted by itself; the numbers come
// from timeline_geometry and calendar_geometry.
class CTimelinePaneView : public QWidget, public ToolbarCommandOwner {
  Q_OBJECT

 public:
  static constexpr int kToolbarId = 2001;

  explicit CTimelinePaneView(QWidget* parent = nullptr);
  ~CTimelinePaneView() override;

  void SetDocument(CZudazaroDoc* document);
  // Dims the snapshots a thinning rule being edited would remove and says
  // so in the caption line; none (and no text) ends the preview.
  void SetThinningPreview(std::set<std::string> removedIds, QString text);
  // Where file-track reads run; the process's load queue unless set.
  void SetLoadQueue(TaskQueue* queue) { m_loadQueue = queue; }
  // Whether the application has a handler for a command (context menu states).
  void SetCommandEnabledQuery(std::function<bool(int)> query) { m_isEnabled = std::move(query); }

  // Carries out one of the pane's own commands (32783 to 32788); other ids
  // go to the application through CommandRequested.
  void ExecuteCommand(int id);

  TimelineMode Mode() const { return m_view.mode; }
  const TimelineViewState& ViewState() const { return m_view; }
  const TimeRange& Extent() const { return m_extent; }
  TimelineLayout CurrentLayout() const;
  const std::vector<TimelineSnapshot>& TimelineSnapshots() const { return m_snapshots; }
  const std::vector<FileTrackRow>& FileTrack() const { return m_trackRows; }
  bool IsTrackLoading() const { return m_trackLoading; }
  size_t TrackCacheBytes() const { return FileTrackCacheBytes(m_trackCache); }
  CalendarDate ShownMonth() const { return m_calendarMonth; }
  CalendarDate PickedDay() const { return m_pickedDay; }
  // The snapshot marker x of list index `index`, if shown.
  std::optional<int> MarkerX(int index) const;
  // The rectangles of the calendar's chips, as last painted.
  const std::vector<CalendarChip>& CalendarChips() const { return m_chipRects; }
  const std::vector<CalendarCell>& CalendarCells() const { return m_cellRects; }
  // The context menu's items for the snapshot under `point` (selecting it
  // first, as a right click does); empty when no menu opens.
  struct MenuItem {
    QString text;
    int command = 0;  // 0 for the caption and separators
    bool enabled = false;
  };
  std::vector<MenuItem> PrepareContextMenu(const QPoint& point, bool fromKeyboard);

  CToolbarHostWnd* Toolbar() const { return m_toolbar; }
  // The selected snapshot's whole summary when the header had to shorten it
  // (its tooltip); empty when it shows whole.
  QString SummaryToolTip() const { return m_summaryToolTip; }
  // ToolbarCommandOwner.
  ToolbarCommandState QueryToolbarCommand(int commandId) override;
  void OnToolbarCommand(int commandId, CToolbarHostWnd* sender) override;

 signals:
  // A command for the application (rename, remove, details, ...).
  void CommandRequested(int id);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Document.
  void OnDocumentUpdated(int hint);
  void RebuildSnapshots();
  int SelectedIndex() const;
  SelectionState CurrentSelection() const;
  void SelectIndex(int index);
  void SetMultiSelection(const std::set<int>& indices);
  void MakeVisible(int index);

  // Range.
  void FitToSnapshots();
  void AnimateTo(TimeRange target);
  void StopAnimation();
  void OnAnimationTick();

  // File track.
  void BuildFileTrack();
  void HandleFileTrackResult(std::unique_ptr<FileTrackResult> result);

  // Painting (timeline_painter.cpp).
  void PaintHeader(QPainter& painter, const TimelineLayout& layout);
  void PaintFocusFrame(QPainter& painter);
  void PaintFileTrack(QPainter& painter, const TimelineLayout& layout);
  void PaintThinningNote(QPainter& painter, const TimelineLayout& layout);
  bool ThinnedAway(const MarkerBucket& bucket) const;
  void PaintAxis(QPainter& painter, const TimelineLayout& layout);
  void PaintMarkers(QPainter& painter, const TimelineLayout& layout,
                    const std::vector<MarkerBucket>& buckets);
  void PaintCallout(QPainter& painter, const TimelineLayout& layout,
                    const std::vector<MarkerBucket>& buckets);
  void PaintOverview(QPainter& painter, const TimelineLayout& layout);
  void PaintBand(QPainter& painter);
  void PaintOverlay(QPainter& painter, const TimelineLayout& layout);

  // Calendar (timeline_calendar.cpp).
  void InitialiseCalendar();
  void PaintCalendar(QPainter& painter, const TimelineRect& area);
  void PaintMonthGrid(QPainter& painter, const TimelineRect& panel);
  void PaintDayView(QPainter& painter, const TimelineRect& panel);
  bool CalendarMousePress(const QPoint& point, bool shift);
  bool CalendarMouseMove(const QPoint& point);
  int CalendarChipAt(const QPoint& point) const;
  bool OverCalendarTarget(const QPoint& point) const;

  void UpdateCursor(const QPoint& point);
  void ClearPress();

  void CreateToolbar();

  CToolbarHostWnd* m_toolbar = nullptr;
  CZudazaroDoc* m_document = nullptr;
  TaskQueue* m_loadQueue = nullptr;
  std::function<bool(int)> m_isEnabled;

  std::vector<TimelineSnapshot> m_snapshots;
  std::unordered_map<std::string, int> m_indexOfId;
  TimelineViewState m_view;
  TimeRange m_extent;

  QTimer m_animationTimer;
  QTimer m_loadingTimer;
  QElapsedTimer m_animationClock;
  TimeRange m_animationFrom;
  TimeRange m_animationTo;
  bool m_animating = false;
  int m_loadingPhase = 0;

  int m_hovered = -1;
  int m_hoverClusterCount = 0;
  int m_hoverClusterX = -1;
  QPoint m_lastMouse;
  bool m_pillHovered = false;
  QRect m_pillRect;
  // The selected snapshot's summary as last painted, and its whole text when
  // the pill showed it shortened (the tooltip).
  QRect m_summaryRect;
  QString m_summaryToolTip;

  std::string m_pressedId;
  bool m_pressShift = false;
  bool m_pressPending = false;
  bool m_bandActive = false;
  QPoint m_pressPoint;
  QPoint m_currentPoint;
  bool m_thumbDrag = false;
  int m_grabOffset = 0;

  std::vector<FileTrackRow> m_trackRows;
  std::set<std::string> m_thinningRemoved;
  QString m_thinningNote;
  std::string m_trackRootId;
  std::string m_trackPath;  // stored form
  bool m_trackLoading = false;
  int32_t m_trackRequest = 0;
  std::optional<CancelFlag> m_trackCancel;
  FileTrackCache m_trackCache;
  std::string m_trackCachePlan;
  std::shared_ptr<QueuedEventSink> m_trackSink;

  CalendarDate m_calendarMonth;
  CalendarDate m_pickedDay;
  int m_hoveredDay = 0;
  std::string m_hoveredChipId;
  std::map<int, int> m_dayCounts;
  bool m_dayCountsValid = false;
  QRect m_previousMonthRect;
  QRect m_nextMonthRect;
  QRect m_todayRect;
  std::vector<CalendarCell> m_cellRects;
  std::vector<CalendarChip> m_chipRects;
};

}  // namespace razirov
