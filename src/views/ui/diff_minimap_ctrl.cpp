/*
 * Draws a scaled-down diff beside the editor and turns presses and drags on it into scroll
 * requests. SetResult and SetViewport store the content and the scroll state. paintEvent shows a
 * cached pixmap that RedrawPicture builds from text bars and track marks, then draws the box and
 * thumb over it from the current viewport. The mouse handlers turn a pointer position into a first
 * line with FirstLineForTop and pass it to the scroll handler, which in the window calls
 * SetViewport back. While a drag runs, m_dragTop holds the box or thumb at the pointer.
 */
#include "views/ui/diff_minimap_ctrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "views/ui/diff_colours.h"

namespace razirov {

namespace {

// The whole cached picture starts in this colour, and the track strip on the right is then covered
// with kTrackBackground.
const QColor kMapBackground(30, 30, 30);
const QColor kTrackBackground(24, 24, 24);
const QColor kUnchanged(85, 85, 85);
const QColor kLead(115, 115, 115);
const QColor kBeyond(70, 70, 70);

}  // namespace

CDiffMinimapCtrl::CDiffMinimapCtrl(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CDiffMinimapCtrl"));
  // Every paint covers the whole widget, either with the pixmap or with a background fill, so Qt
  // need not erase first; mouse tracking delivers moves with no button held, which mouseMoveEvent
  // ignores unless a drag is running.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
}

// Only the pointer is kept, so the DiffResult must stay alive while it is set; the bars depend on
// it and on the lead count, so the picture is marked stale.
void CDiffMinimapCtrl::SetResult(const DiffResult* result, int leadCount) {
  m_result = result;
  m_lead = leadCount;
  m_pictureDirty = true;
  update();
}

// The clamps keep visible and total at least 1. The picture draws rows relative to m_mapOffset, so
// it is marked stale only when Box() moves the map; otherwise a repaint of the overlay is enough.
void CDiffMinimapCtrl::SetViewport(int first, int visible, int total) {
  m_viewport.first = std::max(0, first);
  m_viewport.visible = std::max(1, visible);
  m_viewport.total = std::max(1, total);
  const int offset = Box().mapOffset;
  if (offset != m_mapOffset) {
    m_mapOffset = offset;
    m_pictureDirty = true;
  }
  update();
}

QRect CDiffMinimapCtrl::TrackRect() const {
  return QRect(width() - kTrackWidth, 0, kTrackWidth, height());
}

MinimapBox CDiffMinimapCtrl::Box() const {
  // During a box drag the drag top is passed so the box follows the pointer; -1 lets the box come
  // from the viewport alone.
  return ComputeMinimapBox(m_viewport, height(), kRowHeight, m_boxDrag ? m_dragTop : -1);
}

MinimapThumb CDiffMinimapCtrl::Thumb() const {
  MinimapThumb thumb = ComputeMinimapThumb(m_viewport, height(), kMinThumbHeight);
  // The thumb is kept inside the track: with height 200 and a 28-pixel thumb, its top stays within
  // 0..172.
  if (m_thumbDrag && m_dragTop >= 0) thumb.top = std::clamp(m_dragTop, 0, height() - thumb.height);
  return thumb;
}

void CDiffMinimapCtrl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_pictureDirty = true;
}

void CDiffMinimapCtrl::RedrawPicture() {
  const qreal ratio = devicePixelRatioF();
  // The pixmap is sized in device pixels and tagged with the ratio so painting uses logical
  // coordinates; a 120×400 widget at ratio 2 gets a 240×800 pixmap.
  m_picture = QPixmap(size() * ratio);
  m_picture.setDevicePixelRatio(ratio);
  m_picture.fill(kMapBackground);
  QPainter painter(&m_picture);
  const int mapWidth = width() - kTrackWidth;
  const int trackHeight = height();
  painter.fillRect(TrackRect(), kTrackBackground);
  // The counter and the dirty flag change before the null check, so an empty map still counts as a
  // finished redraw.
  ++m_pictureRedraws;
  m_pictureDirty = false;
  if (m_result == nullptr) return;

  const int total = m_viewport.total;
  const int firstRow = m_mapOffset / kRowHeight;
  // Only rows that reach the widget are drawn: with 4-pixel rows, offset 10 and height 100, rows 2
  // through min(total−1, 28) are drawn.
  const int lastRow = std::min(total - 1, (m_mapOffset + height() + kRowHeight - 1) / kRowHeight);
  const int lineCount = static_cast<int>(m_result->lines.size());
  for (int row = firstRow; row <= lastRow; ++row) {
    // Rows are placed relative to the map offset, so row 2 at offset 10 starts at y = −2. The band
    // begins 2 pixels in and stops short of the track.
    const QRect band(2, row * kRowHeight - m_mapOffset, std::max(0, mapWidth - 3), kRowHeight);
    QString text;
    QColor colour = kBeyond;
    // Rows before m_lead are the editor's lead lines, and only row 0 carries text (the message).
    // Other lead rows and rows past the diff keep empty text and are skipped below.
    if (row < m_lead) {
      colour = kLead;
      if (row == 0) text = QString::fromStdString(m_result->message);
    } else if (row - m_lead < lineCount) {
      const DiffLine& line = m_result->lines[static_cast<size_t>(row - m_lead)];
      text = QString::fromStdString(line.text);
      colour = line.kind == DiffLineKind::Added     ? kDiffAddedColour
               : line.kind == DiffLineKind::Removed ? kDiffRemovedColour
                                                    : kUnchanged;
    }
    // At this size glyphs are only a texture: a bar as long as the text, from
    // its indentation, reads the same and stays crisp.
    int indent = 0;
    // Tabs count as four columns and other whitespace as one. "\t  foo" gives indent 6 and length
    // 9, which at 2.4 pixels per character spans x 16 to 23 in a band starting at 2.
    qsizetype at = 0;
    for (; at < text.size() && text[at].isSpace(); ++at) {
      indent += text[at] == QLatin1Char('\t') ? 4 : 1;
    }
    const int length = indent + static_cast<int>(std::min<qsizetype>(text.size() - at, 300));
    // Empty and whitespace-only rows draw nothing.
    if (length <= indent) continue;
    const double charWidth = 0.6 * kRowHeight;
    const int left = band.left() + static_cast<int>(indent * charWidth);
    const int right = std::min(band.right(), band.left() + static_cast<int>(length * charWidth));
    // The right edge is cut at the band, so indentation wider than the band leaves nothing to
    // draw.
    if (right <= left) continue;
    painter.fillRect(QRect(left, band.top() + 1, right - left, std::max(1, kRowHeight - 2)),
                     colour);
  }

  if (total > 1) {
    // One mark per pixel row of the track, whatever the number of changes.
    std::vector<uint8_t> marks(static_cast<size_t>(std::max(1, trackHeight)), 0);
    // Each changed line becomes one track pixel row through MinimapMarkTop. Bit 1 marks an added
    // line and bit 2 a removed line, so many changes on the same pixel row merge into one mark.
    for (int i = 0; i < lineCount; ++i) {
      const DiffLineKind kind = m_result->lines[static_cast<size_t>(i)].kind;
      if (kind == DiffLineKind::Unchanged) continue;
      const int y = MinimapMarkTop(m_lead + i, total, trackHeight, kMarkSize);
      if (y >= 0 && y < trackHeight)
        marks[static_cast<size_t>(y)] |= kind == DiffLineKind::Added ? 1 : 2;
    }
    // This centres the mark in the track, 5 pixels in for a 14-pixel track and a 4-pixel mark.
    const int x = width() - kTrackWidth + (kTrackWidth - kMarkSize) / 2;
    for (int y = 0; y < trackHeight; ++y) {
      // Removed is painted first, and added is painted over it in the same square, so a pixel row
      // with both kinds shows as added.
      if (marks[static_cast<size_t>(y)] & 2)
        painter.fillRect(x, y, kMarkSize, kMarkSize, kDiffRemovedColour);
      if (marks[static_cast<size_t>(y)] & 1)
        painter.fillRect(x, y, kMarkSize, kMarkSize, kDiffAddedColour);
    }
  }
}

void CDiffMinimapCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Below 10 pixels on either side only the background is painted, and the picture is not rebuilt.
  if (width() < 10 || height() < 10) {
    painter.fillRect(rect(), kMapBackground);
    return;
  }
  const qreal ratio = devicePixelRatioF();
  // The size check also catches a change in device pixel ratio that comes without a resize.
  if (m_pictureDirty || m_picture.size() != size() * ratio) RedrawPicture();
  painter.drawPixmap(0, 0, m_picture);
  if (m_result != nullptr && m_viewport.Scrolls()) {
    const MinimapBox box = Box();
    const int mapWidth = width() - kTrackWidth;
    painter.fillRect(QRect(0, box.top, mapWidth, box.height),
                     QColor(120, 200, 255, m_hovered ? 70 : 50));
    const MinimapThumb thumb = Thumb();
    const QRect track = TrackRect();
    painter.fillRect(QRect(track.left() + 3, thumb.top, track.width() - 6, thumb.height),
                     QColor(130, 130, 130, (m_hovered || m_thumbDrag) ? 185 : 135));
  }
  if (m_hovered) {
    painter.fillRect(QRect(0, 0, 2, height()), QColor(50, 50, 50, 50));
    painter.fillRect(QRect(width() - 2, 0, 2, height()), QColor(50, 50, 50, 50));
  }
}

// Presses are ignored when there are no diff lines or when the viewport does not scroll.
bool CDiffMinimapCtrl::AcceptsMouse() const {
  return m_result != nullptr && !m_result->lines.empty() && m_viewport.Scrolls();
}

void CDiffMinimapCtrl::ScrollTo(int firstLine) {
  if (m_scroll) m_scroll(firstLine);
}

void CDiffMinimapCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !AcceptsMouse()) return;
  const QPoint at = event->position().toPoint();
  if (TrackRect().contains(at)) {
    MinimapThumb thumb = Thumb();
    // A press outside the thumb first scrolls so the thumb centres on the pointer. The thumb is
    // then read again after the handler has updated the viewport, so the grab offset is measured
    // from where the thumb now is.
    if (at.y() < thumb.top || at.y() >= thumb.top + thumb.height) {
      ScrollTo(FirstLineForTop(at.y() - thumb.height / 2, height() - thumb.height, m_viewport));
      thumb = Thumb();
    }
    m_thumbDrag = true;
    m_grabOffset = at.y() - thumb.top;
  } else {
    MinimapBox box = Box();
    // This is the same jump for the box, within the box's free height. m_dragTop starts at the new
    // box top so Box() follows the drag from the first move.
    if (at.y() < box.top || at.y() >= box.top + box.height) {
      ScrollTo(FirstLineForTop(at.y() - box.height / 2, box.freeHeight, m_viewport));
      box = Box();
    }
    m_boxDrag = true;
    m_grabOffset = at.y() - box.top;
    m_dragTop = box.top;
  }
  update();
}

void CDiffMinimapCtrl::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (m_boxDrag) {
    const MinimapBox box = Box();
    // The viewport is applied again even when the scroll left the editor line unchanged, so the
    // new drag top reaches Box() and may move the map offset.
    m_dragTop = std::clamp(at.y() - m_grabOffset, 0, std::max(0, box.freeHeight));
    ScrollTo(FirstLineForTop(m_dragTop, box.freeHeight, m_viewport));
    SetViewport(m_viewport.first, m_viewport.visible, m_viewport.total);
  } else if (m_thumbDrag) {
    // The thumb does not affect the map offset, so a repaint is enough here.
    const int free = height() - Thumb().height;
    m_dragTop = std::clamp(at.y() - m_grabOffset, 0, std::max(0, free));
    ScrollTo(FirstLineForTop(m_dragTop, free, m_viewport));
    update();
  }
}

void CDiffMinimapCtrl::mouseReleaseEvent(QMouseEvent*) {
  if (!m_boxDrag && !m_thumbDrag) return;
  m_boxDrag = false;
  m_thumbDrag = false;
  m_dragTop = -1;
  // With the drag cleared, applying the viewport again puts the box back at the editor's real
  // position and recomputes the map offset.
  SetViewport(m_viewport.first, m_viewport.visible, m_viewport.total);
}

void CDiffMinimapCtrl::wheelEvent(QWheelEvent* event) {
  // Wheel turns go to the handler unchanged; without a handler they are dropped.
  if (m_wheel) m_wheel(event);
}

void CDiffMinimapCtrl::enterEvent(QEnterEvent*) {
  m_hovered = true;
  update();
}

void CDiffMinimapCtrl::leaveEvent(QEvent*) {
  m_hovered = false;
  update();
}

}  // namespace razirov
