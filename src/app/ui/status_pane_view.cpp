/*
 * Draws the activity pane as a hand-painted scroll area: a status strip with text, a percentage
 * and a progress bar (and a Cancel button at its right) above the event log, one entry per line.
 * It reads the EventLog and OperationStatus through references and owns neither, so whoever
 * changes them calls Refresh, which recomputes the scroll range, starts or stops the animation and
 * places the button. Scrolling lives in m_firstVisible, the index of the top drawn entry, with
 * m_followEnd keeping the view on the newest lines. The scroll bar's actions, a thumb drag, the
 * wheel and the keys all end in MoveTo, which clamps the index and writes the bar under
 * m_settingScrollBar so the bar's echo through scrollContentsBy is ignored. While an operation
 * runs with no measured progress, a timer slides a block across the bar.
 */
#include "app/ui/status_pane_view.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace razirov {

namespace {

// Pixel sizes of the layout: the 28 pixel strip holds a 14 pixel text line and a 4 pixel gap,
// which leaves 10 pixels for the bar.
constexpr int kInset = 8;
constexpr int kStripHeight = 28;
constexpr int kStatusTextHeight = 14;
constexpr int kBarGap = 4;
constexpr int kMinimumLineHeight = 18;
// Each 100 ms tick moves the block 10 pixels and the offset wraps at 240, so it takes the values 0
// to 230 and one sweep lasts 24 ticks, 2.4 seconds.
constexpr int kAnimationStep = 10;
constexpr int kAnimationPeriod = 240;
constexpr int kAnimationIntervalMs = 100;
constexpr int kCancelButtonWidth = 76;

const QColor kBackground(246, 248, 251);
const QColor kFrame(216, 221, 228);
const QColor kStatusText(58, 66, 76);
const QColor kBarFill(227, 232, 238);
const QColor kBarFrame(202, 208, 216);
const QColor kBarTrack(198, 223, 206);
const QColor kBarBlock(61, 142, 88);
const QColor kNoActivity(126, 134, 144);

// Each level without its own case, informational lines among them, falls to the dark grey default.
QColor LevelColour(LogLevel level) {
  switch (level) {
    case LogLevel::Success:
      return QColor(46, 125, 50);
    case LogLevel::Warning:
      return QColor(191, 125, 0);
    case LogLevel::Error:
      return QColor(176, 32, 32);
    default:
      return QColor(70, 78, 88);
  }
}

}  // namespace

// Only references to the log and the status are kept, so both must outlive the pane.
CStatusPaneView::CStatusPaneView(const EventLog& log, const OperationStatus& status,
                                 QWidget* parent)
    : QAbstractScrollArea(parent), m_log(log), m_status(status) {
  setObjectName(QStringLiteral("CStatusPaneView"));
  setFrameShape(QFrame::Box);
  // With the bar always shown, the viewport width and so the elided line width stay the same
  // however many entries the log holds.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  m_font = QFont(QStringLiteral("Segoe UI"));
  m_font.setPointSize(9);
  m_font.setWeight(QFont::Normal);
  m_animation.setInterval(kAnimationIntervalMs);
  connect(&m_animation, &QTimer::timeout, this, &CStatusPaneView::AnimationTick);
  connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
          &CStatusPaneView::OnScrollAction);
  // The button is a child of the viewport, so the geometry taken from StripRect is in its
  // coordinates.
  m_cancelButton = new QPushButton(QStringLiteral("Cancel"), viewport());
  m_cancelButton->setObjectName(QStringLiteral("activityCancel"));
  m_cancelButton->setToolTip(QStringLiteral("Stop the running operation."));
  m_cancelButton->hide();
  // A click does nothing until SetCancelHandler has supplied a handler.
  connect(m_cancelButton, &QPushButton::clicked, this, [this] {
    if (m_onCancel) m_onCancel();
  });
  UpdateScrollLayout();
  UpdateAnimation();
  PlaceCancelButton();
}

// Room is reserved only while the status is busy and cancellable: 76 + 8 = 84 pixels, the button
// plus a gap; otherwise 0, and the text and bar take the full width.
int CStatusPaneView::CancelRoom() const {
  return m_status.busy && m_status.cancellable ? kCancelButtonWidth + kInset : 0;
}

// The button is right-aligned in the strip and as high as it; the enabled state follows
// stopRequested even while it is hidden, so a second cancel cannot be asked for.
void CStatusPaneView::PlaceCancelButton() {
  const bool shown = CancelRoom() > 0;
  if (shown) {
    const QRect strip = StripRect();
    m_cancelButton->setGeometry(strip.right() + 1 - kCancelButtonWidth, strip.top(),
                                kCancelButtonWidth, strip.height());
  }
  m_cancelButton->setEnabled(!m_status.stopRequested);
  m_cancelButton->setVisible(shown);
}

// Font height plus 4 pixels of padding, never under 18.
int CStatusPaneView::LineHeight() const {
  return std::max(QFontMetrics(m_font).height() + 4, kMinimumLineHeight);
}

// Inset 8 pixels from the left, top and right of the viewport, 28 high; the width stops at 0 in a
// very narrow viewport.
QRect CStatusPaneView::StripRect() const {
  const QRect client = viewport()->rect();
  return QRect(client.left() + kInset, client.top() + kInset,
               std::max(0, client.width() - 2 * kInset), kStripHeight);
}

// With the strip at y 8, top = 8 + 14 + 4 = 26 and the height is 35 + 1 - 26 = 10, so the bar
// fills the strip below the text; its width leaves CancelRoom free.
QRect CStatusPaneView::BarRect() const {
  const QRect strip = StripRect();
  const int top = strip.top() + kStatusTextHeight + kBarGap;
  return QRect(strip.left(), top, std::max(0, strip.width() - CancelRoom()),
               std::max(0, strip.bottom() + 1 - top));
}

// The list starts one inset below the strip and ends one inset above the viewport's bottom: in a
// 140 pixel viewport it spans y 44 to 131, 88 pixels.
QRect CStatusPaneView::ListRect() const {
  const QRect client = viewport()->rect();
  const int top = StripRect().bottom() + 1 + kInset;
  const int bottom = client.bottom() + 1 - kInset;
  return QRect(client.left() + kInset, top, std::max(0, client.width() - 2 * kInset),
               std::max(0, bottom - top));
}

// The position that puts the final entry on the last line of a full page: 10 entries with a 4 line
// page give 6, fewer entries than a page give 0.
int CStatusPaneView::LastPosition() const {
  return std::max(0, static_cast<int>(m_log.Entries().size()) - m_page);
}

// m_firstVisible can lie past the last position between layouts, so drawing clamps it.
int CStatusPaneView::FirstDrawnEntry() const {
  return std::clamp(m_firstVisible, 0, LastPosition());
}

// An 88 pixel list with 18 pixel lines gives a page of 4; the page is at least 1 so LastPosition
// never counts a zero page.
void CStatusPaneView::UpdateScrollLayout() {
  const int page = std::max(1, ListRect().height() / LineHeight());
  const int count = static_cast<int>(m_log.Entries().size());
  const bool pageChanged = page != m_page;
  m_page = page;
  const int last = LastPosition();
  // The view jumps to the end when it follows the end, when the page size changed (a resize
  // therefore always returns to the newest lines) and when the log has fewer entries than before;
  // otherwise the position is kept, clamped.
  if (m_followEnd || pageChanged || count < m_lastCount) {
    m_followEnd = true;
    m_firstVisible = last;
  } else {
    m_firstVisible = std::clamp(m_firstVisible, 0, last);
  }
  m_lastCount = count;

  // setValue can call scrollContentsBy, and the flag makes that call return instead of treating
  // the write as a drag.
  m_settingScrollBar = true;
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, last);
  bar->setPageStep(page);
  bar->setSingleStep(1);
  bar->setValue(m_firstVisible);
  m_settingScrollBar = false;
}

// Layout comes first, since CancelRoom and the bar width used by PlaceCancelButton and painting
// depend on the current status.
void CStatusPaneView::Refresh() {
  UpdateScrollLayout();
  UpdateAnimation();
  PlaceCancelButton();
  viewport()->update();
}

// Following resumes whenever a move lands on the last position, and any move elsewhere stops it,
// so scrolling back to the end follows new lines again.
void CStatusPaneView::MoveTo(int position, bool bottomCommand) {
  const int last = LastPosition();
  m_firstVisible = std::clamp(position, 0, last);
  m_followEnd = bottomCommand || m_firstVisible == last;
  m_settingScrollBar = true;
  verticalScrollBar()->setValue(m_firstVisible);
  m_settingScrollBar = false;
  viewport()->update();
}

void CStatusPaneView::Scroll(ScrollCommand command) {
  // A page moves one line less than it shows, keeping one line in view: a 4 line page moves 3, a 1
  // line page moves 1.
  const int pageMove = m_page > 1 ? m_page - 1 : 1;
  switch (command) {
    case ScrollCommand::LineUp:
      MoveTo(m_firstVisible - 1, false);
      break;
    case ScrollCommand::LineDown:
      MoveTo(m_firstVisible + 1, false);
      break;
    case ScrollCommand::PageUp:
      MoveTo(m_firstVisible - pageMove, false);
      break;
    case ScrollCommand::PageDown:
      MoveTo(m_firstVisible + pageMove, false);
      break;
    case ScrollCommand::Top:
      MoveTo(0, false);
      break;
    case ScrollCommand::Bottom:
      MoveTo(LastPosition(), true);
      break;
  }
}

void CStatusPaneView::ScrollTo(int position) {
  MoveTo(position, false);
}

void CStatusPaneView::OnScrollAction(int action) {
  // The scroll bar's own steps differ from the pane's (a page moves by one
  // line less than a page), so every action is carried out here instead.
  const int current = m_firstVisible;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
      // actionTriggered arrives after the bar has moved its slider position but before the value
      // changes; putting the position back cancels the bar's own step so Scroll starts from the
      // pane's index.
      verticalScrollBar()->setSliderPosition(current);
      Scroll(ScrollCommand::LineDown);
      break;
    case QAbstractSlider::SliderSingleStepSub:
      verticalScrollBar()->setSliderPosition(current);
      Scroll(ScrollCommand::LineUp);
      break;
    case QAbstractSlider::SliderPageStepAdd:
      verticalScrollBar()->setSliderPosition(current);
      Scroll(ScrollCommand::PageDown);
      break;
    case QAbstractSlider::SliderPageStepSub:
      verticalScrollBar()->setSliderPosition(current);
      Scroll(ScrollCommand::PageUp);
      break;
    case QAbstractSlider::SliderToMinimum:
      verticalScrollBar()->setSliderPosition(current);
      Scroll(ScrollCommand::Top);
      break;
    case QAbstractSlider::SliderToMaximum:
      verticalScrollBar()->setSliderPosition(current);
      Scroll(ScrollCommand::Bottom);
      break;
    // Thumb drags are not handled here; they reach scrollContentsBy with the new value.
    default:
      break;
  }
}

void CStatusPaneView::scrollContentsBy(int, int) {
  // Thumb dragging arrives here with the bar's new value.
  if (m_settingScrollBar) return;
  const int value = verticalScrollBar()->value();
  // A drag that lands on the current index changes nothing and repaints nothing.
  if (value != m_firstVisible) MoveTo(value, false);
}

// A zero vertical delta, such as a horizontal scroll, is ignored so a parent can take it.
void CStatusPaneView::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (delta == 0) {
    event->ignore();
    return;
  }
  // One 120 unit notch moves one line, 240 moves two, and smaller deltas from fine devices still
  // move one line each event.
  const int lines = std::max(1, std::abs(delta) / 120);
  MoveTo(m_firstVisible + (delta > 0 ? -lines : lines), false);
  event->accept();
}

// Keys the pane does not map go to the base class unaccepted; mapped keys are accepted after
// scrolling.
void CStatusPaneView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
      Scroll(ScrollCommand::LineUp);
      break;
    case Qt::Key_Down:
      Scroll(ScrollCommand::LineDown);
      break;
    case Qt::Key_PageUp:
      Scroll(ScrollCommand::PageUp);
      break;
    case Qt::Key_PageDown:
      Scroll(ScrollCommand::PageDown);
      break;
    case Qt::Key_Home:
      Scroll(ScrollCommand::Top);
      break;
    case Qt::Key_End:
      Scroll(ScrollCommand::Bottom);
      break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  event->accept();
}

// The base class runs first so the viewport has its new size before the page and the button are
// recomputed.
void CStatusPaneView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollLayout();
  PlaceCancelButton();
}

// The timer runs only while busy with a negative percent; it is checked on each tick and paint as
// well, so it stops once the status changes even without Refresh.
void CStatusPaneView::UpdateAnimation() {
  const bool moving = m_status.busy && m_status.percent < 0;
  if (moving && !m_animation.isActive()) m_animation.start();
  if (!moving && m_animation.isActive()) m_animation.stop();
}

// Each tick repaints only the strip, not the log lines.
void CStatusPaneView::AnimationTick() {
  m_animationOffset = (m_animationOffset + kAnimationStep) % kAnimationPeriod;
  viewport()->update(StripRect());
  UpdateAnimation();
}

// Layout and animation are recomputed before drawing, so a plain repaint already shows new entries
// and keeps a followed view at the end.
void CStatusPaneView::paintEvent(QPaintEvent*) {
  UpdateScrollLayout();
  UpdateAnimation();

  QPainter painter(viewport());
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setFont(m_font);
  const QRect client = viewport()->rect();
  painter.fillRect(client, kBackground);
  painter.setPen(kFrame);
  painter.drawRect(client.adjusted(0, 0, -1, -1));

  const QRect strip = StripRect();
  QRect textLine(strip.left(), strip.top(), std::max(0, strip.width() - CancelRoom()),
                 kStatusTextHeight);
  const QString statusText = m_status.statusText.empty()
                                 ? QStringLiteral("Ready")
                                 : QString::fromStdString(m_status.statusText);
  const QFontMetrics metrics(m_font);
  painter.setPen(kStatusText);
  // How far a measured operation has come, at the right end of its line.
  if (m_status.busy && m_status.percent >= 0) {
    // The shown figure is capped at 100; the text line is then narrowed by its width plus 8 pixels
    // so the status text elides before reaching it.
    const QString percent = QStringLiteral("%1%").arg(std::min(m_status.percent, 100));
    painter.drawText(textLine, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, percent);
    textLine.setWidth(std::max(0, textLine.width() - metrics.horizontalAdvance(percent) - 8));
  }
  painter.drawText(textLine, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   metrics.elidedText(statusText, Qt::ElideRight, textLine.width()));

  const QRect bar = BarRect();
  // In a viewport too small for the bar, the bar is not drawn at all.
  if (bar.height() > 0 && bar.width() > 0) {
    painter.fillRect(bar, kBarFill);
    painter.setPen(kBarFrame);
    painter.drawRect(bar.adjusted(0, 0, -1, -1));
    const QRect inside = bar.adjusted(1, 1, -1, -1);
    // When not busy the bar stays as an empty frame.
    if (m_status.busy && inside.width() > 0 && inside.height() > 0) {
      if (m_status.percent < 0) {
        painter.fillRect(inside, kBarTrack);
        // The block is a quarter of the bar, at least 40 pixels, with its right edge at bar.left +
        // offset: at offset 20 a 40 pixel block starts 20 pixels left of the bar and only its
        // right half shows after clipping to the inside.
        const int blockWidth = std::max(bar.width() / 4, 40);
        const int blockRight = bar.left() + m_animationOffset;
        QRect block(blockRight - blockWidth, inside.top(), blockWidth, inside.height());
        painter.fillRect(block.intersected(inside), kBarBlock);
      } else {
        const int percent = std::min(m_status.percent, 100);
        // Integer division truncates: a 198 pixel inside at 50 percent fills 99 pixels, at 0
        // percent nothing.
        const int filled = inside.width() * percent / 100;
        if (filled > 0) {
          painter.fillRect(QRect(inside.left(), inside.top(), filled, inside.height()), kBarBlock);
        }
      }
    }
  }

  const QRect list = ListRect();
  const auto& entries = m_log.Entries();
  // An empty log shows one grey placeholder line and nothing below it.
  if (entries.empty()) {
    painter.setPen(kNoActivity);
    painter.drawText(QRect(list.left(), list.top(), list.width(), LineHeight()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QStringLiteral("No activity yet."));
    return;
  }
  const int lineHeight = LineHeight();
  int y = list.top();
  // Lines are drawn from the first visible entry until the next would start below the list; a line
  // that starts inside the list is drawn at full height.
  for (size_t i = static_cast<size_t>(FirstDrawnEntry()); i < entries.size(); ++i) {
    if (y >= list.bottom() + 1) break;
    const LogEntry& entry = entries[i];
    // Each line reads "[time] text" in its level's colour, elided on the right to the list's
    // width.
    const QString line = QStringLiteral("[%1] %2").arg(QString::fromStdString(entry.time),
                                                       QString::fromStdString(entry.text));
    painter.setPen(LevelColour(entry.level));
    painter.drawText(QRect(list.left(), y, list.width(), lineHeight),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(line, Qt::ElideRight, list.width()));
    y += lineHeight;
  }
}

}  // namespace razirov
