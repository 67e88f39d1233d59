#pragma once

#include <QAbstractScrollArea>
#include <QPixmap>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "automation/debounce.h"
#include "plans/plan_card_model.h"

namespace razirov {

// The plan manager's list of owner-drawn plan cards: name, where the plan
// lives, when it last ran, a status badge, a bar chart of recent activity
// and, for scheduled plans, play / pause / stop buttons with the schedule line.
class CPlanCardListCtrl : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kControlId = 1029;
  static constexpr int kAnimationTimerMs = 1000;

  explicit CPlanCardListCtrl(QWidget* parent = nullptr);

  // Replaces the cards; the selection is kept, clamped to the new count.
  void SetItems(std::vector<PlanCardItem> items);
  const std::vector<PlanCardItem>& Items() const { return m_items; }
  // Changes one card in place and repaints only it.
  void SetItem(int index, PlanCardItem item);

  int Selected() const { return m_selected; }
  void SetSelected(int index);
  void EnsureVisible(int index);
  int ScrollPosition() const;

  // What the file-change watcher says about a plan, asked at paint time.
  void SetDebounceStateSource(std::function<DebounceState(const std::string& key)> source) {
    m_debounceState = std::move(source);
  }
  // "Now" for the schedule lines.
  void SetClock(std::function<FileTime()> now) { m_now = std::move(now); }

  // The badge a card shows now, with a watcher word in place of the stored one.
  CardBadge ShownBadge(const PlanCardItem& item) const;

  // One step of the running schedules' animation (the timer's work).
  void AdvanceAnimation();

  QSize sizeHint() const override { return {320, 400}; }

 signals:
  // The user picked a card with the mouse or the keyboard's Enter.
  void CardChosen(int index);
  // An enabled play (0), pause (1) or stop (2) button of a card was clicked.
  void CardButtonClicked(int index, int button);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void UpdateScrollRange();
  void RepaintCard(int index);
  void PaintCard(QPainter& painter, int index, const CardRect& rect);
  void PaintControlStrip(QPainter& painter, const PlanCardItem& item, int index,
                         const CardRect& rect);
  void PaintScheduleStatus(QPainter& painter, const PlanCardItem& item, const QRectF& box);
  const QPixmap& ButtonImage(int button, bool enabled);

  std::vector<PlanCardItem> m_items;
  int m_selected = -1;
  CardHit m_hover;
  QTimer m_animation;
  std::function<DebounceState(const std::string&)> m_debounceState;
  std::function<FileTime()> m_now;
  QPixmap m_images[3][2];  // [button][enabled]
  bool m_imagesLoaded[3] = {false, false, false};
};

}  // namespace razirov
