#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QTimer>
#include <functional>

#include "app/event_log.h"

class QPushButton;

namespace razirov {

// The activity pane: a status strip with the current long operation and its
// progress bar, above the event log's lines. New lines keep the view at the
// end until the user scrolls up; scrolling back to the end follows again.
class CStatusPaneView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  CStatusPaneView(const EventLog& log, const OperationStatus& status, QWidget* parent = nullptr);

  // Lays out and repaints now; call after the log or the status changed.
  void Refresh();
  // What the strip's Cancel button does; it shows while a cancellable
  // operation runs and its cancel has not been asked for yet.
  void SetCancelHandler(std::function<void()> handler) { m_onCancel = std::move(handler); }
  QPushButton* CancelButton() const { return m_cancelButton; }

  // The scroll state, for the program's own checks.
  int PageLines() const { return m_page; }
  bool IsFollowingEnd() const { return m_followEnd; }
  int AnimationOffset() const { return m_animationOffset; }
  bool IsAnimating() const { return m_animation.isActive(); }
  // The index of the first entry drawn, after clamping to the last position.
  int FirstDrawnEntry() const;

  // Height of one log line and the rectangles of the strip's parts.
  int LineHeight() const;
  QRect StripRect() const;
  QRect BarRect() const;
  QRect ListRect() const;

  // Moves the view as the scroll bar's commands do.
  enum class ScrollCommand { LineUp, LineDown, PageUp, PageDown, Top, Bottom };
  void Scroll(ScrollCommand command);
  void ScrollTo(int position);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void UpdateScrollLayout();
  int LastPosition() const;
  void MoveTo(int position, bool bottomCommand);
  void UpdateAnimation();
  void AnimationTick();
  void OnScrollAction(int action);
  // Width the strip keeps free at its right for the Cancel button.
  int CancelRoom() const;
  void PlaceCancelButton();

  const EventLog& m_log;
  const OperationStatus& m_status;
  QFont m_font;
  QTimer m_animation;
  int m_firstVisible = 0;
  int m_page = 0;
  int m_lastCount = 0;
  bool m_followEnd = false;
  int m_animationOffset = 0;
  bool m_settingScrollBar = false;
  QPushButton* m_cancelButton = nullptr;
  std::function<void()> m_onCancel;
};

}  // namespace razirov
