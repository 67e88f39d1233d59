/*
 * Draws a scrolling list of plan cards inside a QAbstractScrollArea viewport. The card_layout
 * helpers give card geometry and hit tests, and this widget handles painting, hover, selection,
 * keys and scrolling. The shared state is m_items, m_selected (the selected index, or -1) and
 * m_hover (the card and button under the mouse). Changes repaint only the cards they touch, unless
 * a height change moves the cards below. A timer always runs AdvanceAnimation, which steps the
 * frame of each card whose schedule is running and repaints while the widget is visible.
 */
#include "plans/plan_card_list_ctrl.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>

#include "platform/file_time.h"

namespace razirov {

namespace {

using namespace card_layout;

// Pixels scrolled per wheel event, whatever the size of its delta.
constexpr int kWheelStep = 36;
constexpr int kArrowStep = 24;
// Indexed by button number 0–2, the same index used by m_images, m_imagesLoaded and
// IsCardButtonEnabled.
const char* const kButtonImages[3] = {"play.png", "pause.png", "stop.png"};

QColor ToQColor(const CardColor& color, int alpha = 255) {
  return QColor(color.red, color.green, color.blue, alpha);
}

QFont CardFont(double points, bool bold = false) {
  QFont font(QStringLiteral("Segoe UI"));
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

void DrawLine(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
              const QColor& color, Qt::Alignment alignment = Qt::AlignLeft) {
  // Text wider than the box is cut with a trailing ellipsis. Empty text and zero-width boxes draw
  // nothing.
  if (box.width() <= 0 || text.isEmpty()) return;
  painter.setFont(font);
  painter.setPen(color);
  const QString shown =
      QFontMetrics(font).elidedText(text, Qt::ElideRight, static_cast<int>(box.width()));
  painter.drawText(box, alignment | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

QRectF ToRectF(const CardRect& rect) {
  return QRectF(rect.left, rect.top, rect.width, rect.height);
}

// A grey, fainter copy of a button image for a disabled button.
QPixmap GreyedImage(const QPixmap& source) {
  QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = line[x];
      // Luma with integer weights 77/150/29 for red/green/blue, which sum to 256, so the division
      // by 256 keeps the result in 0–255.
      const int luminance = (29 * qBlue(pixel) + 150 * qGreen(pixel) + 77 * qRed(pixel)) / 256;
      // Alpha is cut to two fifths, so 255 becomes 102, which makes the disabled image fainter as
      // well as grey.
      line[x] = qRgba(luminance, luminance, luminance, qAlpha(pixel) * 2 / 5);
    }
  }
  return QPixmap::fromImage(image);
}

// A badge colour brightened or darkened by a step of the running pulse.
CardColor Pulsed(CardColor color, int frame) {
  // The cycle is unchanged, darker, unchanged, lighter. The double modulo keeps the index in 0–3
  // even for a negative frame.
  static constexpr int kShift[4] = {0, -12, 0, 12};
  const int shift = kShift[((frame % 4) + 4) % 4];
  auto clamp = [](int value) { return std::clamp(value, 0, 255); };
  return {clamp(color.red + shift), clamp(color.green + shift), clamp(color.blue + shift)};
}

}  // namespace

CPlanCardListCtrl::CPlanCardListCtrl(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("CPlanCardListCtrl"));
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  verticalScrollBar()->setSingleStep(kArrowStep);
  m_now = [] { return CurrentFileTime(); };
  m_animation.setInterval(kAnimationTimerMs);
  connect(&m_animation, &QTimer::timeout, this, &CPlanCardListCtrl::AdvanceAnimation);
  m_animation.start();
}

void CPlanCardListCtrl::SetItems(std::vector<PlanCardItem> items) {
  m_items = std::move(items);
  const int count = static_cast<int>(m_items.size());
  // Keeps the selection but clamps it to the new last card, or -1 when the list is empty. Hover is
  // reset because indices may now point to other plans.
  m_selected = count == 0 ? -1 : std::min(m_selected, count - 1);
  m_hover = {};
  UpdateScrollRange();
  viewport()->update();
}

void CPlanCardListCtrl::SetItem(int index, PlanCardItem item) {
  if (index < 0 || index >= static_cast<int>(m_items.size())) return;
  // A height change moves every card below, so the whole viewport is repainted and the scroll
  // range recomputed. Otherwise only this card is redrawn.
  const bool heightChanged = CardHeight(item) != CardHeight(m_items[index]);
  m_items[index] = std::move(item);
  if (heightChanged) {
    UpdateScrollRange();
    viewport()->update();
  } else {
    RepaintCard(index);
  }
}

void CPlanCardListCtrl::SetSelected(int index) {
  const int count = static_cast<int>(m_items.size());
  // Any out-of-range index, not just -1, clears the selection. Both the old and the new card are
  // repainted so the highlight moves.
  const int wanted = index < 0 || index >= count ? -1 : index;
  if (wanted == m_selected) return;
  const int previous = m_selected;
  m_selected = wanted;
  RepaintCard(previous);
  RepaintCard(m_selected);
}

int CPlanCardListCtrl::ScrollPosition() const {
  return verticalScrollBar()->value();
}

void CPlanCardListCtrl::EnsureVisible(int index) {
  if (index < 0 || index >= static_cast<int>(m_items.size())) return;
  // Scroll 0 gives the card's position in content coordinates, which are comparable with the
  // scroll bar value. A card above the view is scrolled to its top less kMargin, and one below is
  // scrolled until its bottom plus kMargin is visible.
  const CardRect rect = CardRectAt(m_items, index, viewport()->width(), 0);
  QScrollBar* bar = verticalScrollBar();
  const int visible = viewport()->height();
  if (rect.top - kMargin < bar->value()) {
    bar->setValue(rect.top - kMargin);
  } else if (rect.top + rect.height + kMargin > bar->value() + visible) {
    bar->setValue(rect.top + rect.height + kMargin - visible);
  }
}

void CPlanCardListCtrl::UpdateScrollRange() {
  QScrollBar* bar = verticalScrollBar();
  const int visible = viewport()->height();
  bar->setPageStep(std::max(1, visible));
  // The maximum is the content height less the viewport height, never below 0. So 1000 px of cards
  // in a 400 px viewport scroll from 0 to 600.
  bar->setRange(0, std::max(0, ContentHeight(m_items) - visible));
}

void CPlanCardListCtrl::RepaintCard(int index) {
  if (index < 0 || index >= static_cast<int>(m_items.size())) return;
  const CardRect rect = CardRectAt(m_items, index, viewport()->width(), ScrollPosition());
  // The selection's shadow reaches a little past the card.
  viewport()->update(QRect(rect.left - 2, rect.top - 2, rect.width + 5, rect.height + 6));
}

// Returns a badge with null text when the stored badge should be shown. The watcher state
// overrides it except for snapshotting, queued and missing, or when no debounce callback is set.
// NotWatching also falls back to the stored badge.
CardBadge CPlanCardListCtrl::ShownBadge(const PlanCardItem& item) const {
  const std::string stored = item.badgeText;
  CardBadge shown{nullptr, item.badgeColor};
  if (stored != badge::kSnapshotting.text && stored != badge::kQueued.text &&
      stored != badge::kMissing.text && m_debounceState) {
    switch (m_debounceState(item.key)) {
      case DebounceState::Watching:
        return badge::kWatching;
      case DebounceState::Settling:
        return badge::kSettling;
      case DebounceState::Cooldown:
        return badge::kCooldown;
      case DebounceState::WatchFailed:
        return badge::kNotWatching;
      case DebounceState::NotWatching:
        break;
    }
  }
  return shown;
}

void CPlanCardListCtrl::AdvanceAnimation() {
  bool changed = false;
  for (PlanCardItem& item : m_items) {
    if (!item.ScheduleRunning()) continue;
    // Cycles through one frame per activity bar, with at least two frames so that a card with no
    // bars still alternates its pulse.
    const int frames = std::max<int>(2, static_cast<int>(item.activity.size()));
    item.animationFrame = (item.animationFrame + 1) % frames;
    changed = true;
  }
  // The timer keeps running while hidden, but nothing is repainted then.
  if (changed && isVisible()) viewport()->update();
}

void CPlanCardListCtrl::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.fillRect(event->rect(), QColor(245, 247, 250));
  const int width = viewport()->width();
  const int scroll = ScrollPosition();
  // Card tops are built up from the first card, in viewport coordinates.
  int top = kMargin - scroll;
  for (int i = 0; i < static_cast<int>(m_items.size()); ++i) {
    const CardRect rect{kMargin, top, std::max(0, width - 2 * kMargin), CardHeight(m_items[i])};
    top += rect.height + kGap;
    // The extra 4 px keeps a card whose selection shadow still reaches into the dirty rectangle.
    // The `break` relies on cards being laid out top to bottom.
    if (rect.top + rect.height + 4 < event->rect().top()) continue;
    if (rect.top > event->rect().bottom()) break;
    PaintCard(painter, i, rect);
  }
}

void CPlanCardListCtrl::PaintCard(QPainter& painter, int index, const CardRect& rect) {
  const PlanCardItem& item = m_items[index];
  const bool selected = index == m_selected;
  const bool hovered = index == m_hover.card;
  const QRectF box = ToRectF(rect);
  const int left = rect.left;
  const int top = rect.top;
  const int width = rect.width;

  if (selected) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(65, 108, 156, 48));
    // The shadow is the card shape shifted 1 px right and 2 px down, which is why RepaintCard
    // widens its rectangle.
    painter.drawRoundedRect(box.translated(1, 2), kRadius, kRadius);
  }
  QColor fill(251, 252, 253);
  QPen border(QColor(217, 224, 232), 1.0);
  if (selected) {
    fill = QColor(220, 234, 248);
    border = QPen(QColor(78, 126, 176), 2.2);
  } else if (hovered) {
    fill = QColor(245, 249, 253);
    border = QPen(QColor(191, 206, 220), 1.0);
  }
  painter.setBrush(fill);
  painter.setPen(border);
  painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);

  if (selected) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(73, 140, 212));
    // The accent bar uses kCardHeight, not the card's full height, so it stays beside the main
    // area and leaves any control strip below it clear.
    painter.drawRoundedRect(QRectF(left + 6, top + 10, 5, kCardHeight - 20), 2.5, 2.5);
  }

  const int x0 = left + 10 + (selected ? 8 : 0);
  // The title width leaves room for the badge pill, which starts 100 px from the right edge.
  DrawLine(painter, QRectF(x0, top + 8, width - 118, 22), QString::fromStdString(item.title),
           CardFont(10.7, true), selected ? QColor(24, 46, 68) : QColor(42, 56, 72));

  // The badge: a watcher word replaces the stored one; running and settling pulse.
  const CardBadge watcherBadge = ShownBadge(item);
  const bool watcherWord = watcherBadge.text != nullptr;
  const QString badgeText =
      QString::fromUtf8(watcherWord ? watcherBadge.text : item.badgeText.c_str());
  CardColor badgeColor = watcherWord ? watcherBadge.color : item.badgeColor;
  // Pulsing applies only to the settling watcher badge, or to a stored running badge when no
  // watcher word is shown.
  const bool pulses = watcherWord ? badgeText == QLatin1String(badge::kSettling.text)
                                  : item.badgeText == badge::kRunning.text;
  if (pulses) badgeColor = Pulsed(badgeColor, item.animationFrame);
  const QRectF pill(left + width - 100, top + 10, 88, 18);
  painter.setPen(Qt::NoPen);
  painter.setBrush(ToQColor(badgeColor, selected ? 255 : 235));
  painter.drawRoundedRect(pill, 9, 9);
  DrawLine(painter, pill.adjusted(4, 0, -4, 0), badgeText, CardFont(8.4), Qt::white,
           Qt::AlignHCenter);

  DrawLine(painter, QRectF(x0, top + 34, width - 28, 18), QString::fromStdString(item.pathLine),
           CardFont(8.8), selected ? QColor(76, 102, 126) : QColor(101, 116, 132));
  DrawLine(painter, QRectF(x0, top + 52, width - 28, 14), QString::fromStdString(item.lastRunLine),
           CardFont(8.2), selected ? QColor(104, 122, 142) : QColor(126, 139, 152));

  // Baseline and activity bars.
  const int chartWidth = width - 28;
  painter.setPen(QPen(selected ? QColor(183, 202, 222) : QColor(218, 225, 232), 1.0));
  painter.drawLine(QPointF(x0, top + 91.5), QPointF(x0 + chartWidth, top + 91.5));
  const int count = static_cast<int>(item.activity.size());
  if (count > 0 && chartWidth > 0) {
    const int largest = *std::max_element(item.activity.begin(), item.activity.end());
    const double slot = static_cast<double>(chartWidth) / count;
    const double barWidth = std::max(slot - 4, 6.0);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
      // Bars range from 4 to 18 px, scaled to the largest value. Activity {0, 5, 10} gives heights
      // 4, 11 and 18. With no positive value every bar is 4 px, and negative values count as 0.
      const double height =
          largest < 1 ? 4.0 : 4.0 + 14.0 * std::max(0, item.activity[i]) / largest;
      // The lit bar is the one at the current animation frame, so the highlight walks across the
      // bars while the schedule runs.
      const bool lit = item.ScheduleRunning() && i == item.animationFrame;
      painter.setBrush(lit ? QColor(229, 168, 104, selected ? 232 : 165)
                           : QColor(104, 168, 229, selected ? 232 : 165));
      const double center = x0 + slot * i + slot / 2;
      painter.drawRect(QRectF(center - barWidth / 2, top + 92 - height, barWidth, height));
    }
  }

  if (item.hasSchedule) PaintControlStrip(painter, item, index, rect);
}

const QPixmap& CPlanCardListCtrl::ButtonImage(int button, bool enabled) {
  // Each button image is tried only once. A missing file is not retried, and the null pixmap makes
  // PaintControlStrip draw an outline instead. The device pixel ratio is read on that first load
  // only.
  if (!m_imagesLoaded[button]) {
    m_imagesLoaded[button] = true;
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/resources/") +
                         QLatin1String(kButtonImages[button]);
    QPixmap image(path);
    if (!image.isNull()) {
      const qreal ratio = devicePixelRatioF();
      // Scaled to three quarters of the button in device pixels, then marked with the ratio so
      // that it draws at logical size.
      const int side = static_cast<int>(kButtonSize * ratio * 0.75);
      image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      image.setDevicePixelRatio(ratio);
      m_images[button][1] = image;
      m_images[button][0] = GreyedImage(image);
      m_images[button][0].setDevicePixelRatio(ratio);
    }
  }
  return m_images[button][enabled ? 1 : 0];
}

void CPlanCardListCtrl::PaintControlStrip(QPainter& painter, const PlanCardItem& item, int index,
                                          const CardRect& rect) {
  // The strip sits just below the main card area, and the buttons come from ButtonRect for indices
  // 0–2.
  const int stripTop = rect.top + kCardHeight;
  painter.setPen(QPen(QColor(220, 226, 232), 1.0));
  painter.drawLine(QPointF(rect.left + 12, stripTop + 0.5),
                   QPointF(rect.left + rect.width - 12, stripTop + 0.5));
  CardRect lastButton;
  for (int button = 0; button < 3; ++button) {
    const CardRect buttonRect = ButtonRect(rect, button);
    lastButton = buttonRect;
    const QRectF box = ToRectF(buttonRect);
    const bool enabled = IsCardButtonEnabled(item, button);
    const bool hovered = enabled && m_hover.card == index && m_hover.button == button;
    if (hovered) {
      painter.setPen(QPen(QColor(162, 188, 222), 1.0));
      painter.setBrush(QColor(222, 232, 246));
      painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }
    const QPixmap& image = ButtonImage(button, enabled);
    if (image.isNull()) {
      painter.setPen(QPen(QColor(162, 188, 222, enabled ? 255 : 100), 1.0));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
      continue;
    }
    const QSizeF size = image.deviceIndependentSize();
    painter.drawPixmap(
        QPointF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2), image);
  }
  // The status text fills from 10 px past the last button to 12 px short of the card's right edge.
  const QRectF line(lastButton.left + lastButton.width + 10, stripTop + 1,
                    rect.left + rect.width - 12 - (lastButton.left + lastButton.width + 10),
                    kStripHeight - 2);
  PaintScheduleStatus(painter, item, line);
}

// One line where it fits; else the last run above the state, so that neither
// "Next: ..." nor how to start a stopped schedule is cut off on a narrow card.
void CPlanCardListCtrl::PaintScheduleStatus(QPainter& painter, const PlanCardItem& item,
                                            const QRectF& box) {
  // The status uses the injected clock m_now rather than the system time directly.
  const ScheduleStatus status = ScheduleStatusParts(item.schedule, m_now());
  const QFont font = CardFont(8.4);
  const QColor color(92, 106, 121);
  const QString oneLine = QString::fromStdString(status.last + "  -  " + status.state);
  if (QFontMetrics(font).horizontalAdvance(oneLine) <= box.width()) {
    DrawLine(painter, box, oneLine, font, color);
    return;
  }
  // Two lines split the height left after 4 px of padding above and below. Each line is still
  // elided if it is too long.
  const qreal half = (box.height() - 8) / 2;
  DrawLine(painter, QRectF(box.left(), box.top() + 4, box.width(), half),
           QString::fromStdString(status.last), font, color);
  DrawLine(painter, QRectF(box.left(), box.top() + 4 + half, box.width(), half),
           QString::fromStdString(status.state), font, color);
}

void CPlanCardListCtrl::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollRange();
}

void CPlanCardListCtrl::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  CardHit hit = HitTestCards(m_items, viewport()->width(), ScrollPosition(), at.x(), at.y());
  // A disabled button does not count as hovered, so it gets no highlight and no hand cursor.
  if (hit.button >= 0 && !IsCardButtonEnabled(m_items[hit.card], hit.button)) hit.button = -1;
  // Nothing is repainted when the hover target is unchanged, which keeps mouse moves cheap.
  if (hit == m_hover) return;
  const CardHit previous = m_hover;
  m_hover = hit;
  RepaintCard(previous.card);
  RepaintCard(m_hover.card);
  viewport()->setCursor(m_hover.button >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void CPlanCardListCtrl::leaveEvent(QEvent* event) {
  QAbstractScrollArea::leaveEvent(event);
  const CardHit previous = m_hover;
  m_hover = {};
  RepaintCard(previous.card);
}

bool CPlanCardListCtrl::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QAbstractScrollArea::viewportEvent(event);
  auto* help = static_cast<QHelpEvent*>(event);
  const QPoint at = help->pos();
  const CardHit hit = HitTestCards(m_items, viewport()->width(), ScrollPosition(), at.x(), at.y());
  // Tooltips are shown only over a card button. Anywhere else any open tooltip is hidden.
  if (hit.card < 0 || hit.button < 0) {
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  const CardRect card = CardRectAt(m_items, hit.card, viewport()->width(), ScrollPosition());
  const CardRect button = ButtonRect(card, hit.button);
  QToolTip::showText(help->globalPos(),
                     QString::fromStdString(CardButtonToolTip(m_items[hit.card], hit.button)),
                     viewport(), QRect(button.left, button.top, button.width, button.height));
  return true;
}

void CPlanCardListCtrl::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  const CardHit hit = HitTestCards(m_items, viewport()->width(), ScrollPosition(), at.x(), at.y());
  if (hit.card < 0) return;
  if (hit.button >= 0) {
    // A click on a disabled button is ignored entirely and does not even select the card.
    if (!IsCardButtonEnabled(m_items[hit.card], hit.button)) return;
    SetSelected(hit.card);
    emit CardButtonClicked(hit.card, hit.button);
    return;
  }
  SetSelected(hit.card);
  emit CardChosen(hit.card);
}

void CPlanCardListCtrl::keyPressEvent(QKeyEvent* event) {
  const int count = static_cast<int>(m_items.size());
  int wanted = m_selected;
  switch (event->key()) {
    case Qt::Key_Up:
      // With no selection (-1), Up and Down both select the first card.
      wanted = m_selected <= 0 ? 0 : m_selected - 1;
      break;
    case Qt::Key_Down:
      wanted = m_selected < 0 ? 0 : std::min(m_selected + 1, count - 1);
      break;
    case Qt::Key_Home:
      wanted = 0;
      break;
    case Qt::Key_End:
      wanted = count - 1;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (m_selected >= 0) emit CardChosen(m_selected);
      return;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  // For an empty list the arrow keys, Home and End do nothing, because `wanted` would be -1.
  if (count == 0) return;
  SetSelected(wanted);
  EnsureVisible(wanted);
}

void CPlanCardListCtrl::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (delta == 0) return;
  QScrollBar* bar = verticalScrollBar();
  // One fixed step per event in the wheel's direction. The scroll bar clamps the value to its
  // range.
  bar->setValue(bar->value() + (delta > 0 ? -kWheelStep : kWheelStep));
  event->accept();
}

void CPlanCardListCtrl::scrollContentsBy(int, int) {
  // The whole viewport is repainted instead of scrolled. Hover is cleared because a different card
  // may now be under the pointer.
  m_hover = {};
  viewport()->update();
}

}  // namespace razirov
