#pragma once

#include <QPixmap>
#include <QWidget>
#include <functional>

#include "views/diff_engine.h"
#include "views/diff_minimap_geometry.h"

namespace razirov {

// A miniature of the whole diff beside the editor: every line as a thin
// coloured row, the part the editor shows as a box, and a track with a mark
// for every added and removed line. Pressing or dragging in either scrolls
// the editor. The map is drawn once into a cached picture and redrawn only
// when its size, content or scroll offset changes.
class CDiffMinimapCtrl : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTrackWidth = 14;
  static constexpr int kRowHeight = 4;
  static constexpr int kMinThumbHeight = 28;
  static constexpr int kMarkSize = 4;

  explicit CDiffMinimapCtrl(QWidget* parent = nullptr);

  // The result shown (owned by the window, which outlives the control's use
  // of it) and the editor lines above its first diff line; null empties it.
  void SetResult(const DiffResult* result, int leadCount);
  void SetViewport(int first, int visible, int total);
  // Where scrolls and wheel turns go (the editor).
  void SetScrollHandler(std::function<void(int firstLine)> handler) {
    m_scroll = std::move(handler);
  }
  void SetWheelHandler(std::function<void(QWheelEvent*)> handler) { m_wheel = std::move(handler); }

  const MinimapViewport& Viewport() const { return m_viewport; }
  MinimapBox Box() const;
  MinimapThumb Thumb() const;
  QRect TrackRect() const;
  int PictureRedraws() const { return m_pictureRedraws; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void RedrawPicture();
  void ScrollTo(int firstLine);
  bool AcceptsMouse() const;

  const DiffResult* m_result = nullptr;
  int m_lead = 0;
  MinimapViewport m_viewport;
  int m_mapOffset = 0;
  QPixmap m_picture;
  bool m_pictureDirty = true;
  int m_pictureRedraws = 0;
  bool m_boxDrag = false;
  bool m_thumbDrag = false;
  int m_grabOffset = 0;
  int m_dragTop = -1;
  bool m_hovered = false;
  std::function<void(int)> m_scroll;
  std::function<void(QWheelEvent*)> m_wheel;
};

}  // namespace razirov
