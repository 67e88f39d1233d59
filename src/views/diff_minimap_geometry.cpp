/*
 * Pixel geometry for the diff minimap and its scrollbar, scaling between editor line positions and
 * pixel offsets with MulDiv. ComputeMinimapBox and ComputeMinimapThumb map the viewport to pixels,
 * MinimapMarkTop places the change marks, and FirstLineForTop maps a dragged top back to a first
 * line.
 */
#include "views/diff_minimap_geometry.h"

#include <algorithm>

namespace razirov {

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  // The 64-bit product keeps a × b from overflowing int. For example, MulDiv(1, 3, 2) gives (3 +
  // 1) / 2 = 2.
  const int64_t product = static_cast<int64_t>(a) * b;
  const int64_t half = (c > 0 ? c : -c) / 2;
  const int64_t rounded = (product >= 0) == (c > 0) ? (product + (product >= 0 ? half : -half)) / c
                                                    : (product - (product >= 0 ? half : -half)) / c;
  return static_cast<int>(rounded);
}

MinimapBox ComputeMinimapBox(const MinimapViewport& viewport, int height, int rowHeight,
                             int draggedTop) {
  MinimapBox box;
  if (!viewport.Scrolls()) return box;
  // The box is the visible lines in pixels, at least 1 and at most the control height; 10 visible
  // lines at 14 px each give 140.
  box.height = std::min(height, std::max(1, rowHeight * viewport.visible));
  box.freeHeight = height - box.height;
  const int scrollable = viewport.total - viewport.visible;
  if (draggedTop >= 0) {
    box.top = std::clamp(draggedTop, 0, std::max(0, box.freeHeight));
  } else {
    const int first = std::clamp(viewport.first, 0, scrollable);
    // With first 50, 100 scrollable lines and 200 free pixels, the box top is 100.
    box.top = MulDiv(first, box.freeHeight, scrollable);
  }
  // Continuing that example with 14 px rows: 700 - 100 = 600 px of the map are scrolled off the
  // top.
  box.mapOffset = std::max(0, rowHeight * viewport.first - box.top);
  return box;
}

MinimapThumb ComputeMinimapThumb(const MinimapViewport& viewport, int trackHeight,
                                 int minThumbHeight) {
  MinimapThumb thumb;
  if (!viewport.Scrolls() || viewport.total <= 0) return thumb;
  thumb.height = std::min(
      trackHeight, std::max(minThumbHeight, MulDiv(viewport.visible, trackHeight, viewport.total)));
  const int scrollable = viewport.total - viewport.visible;
  // first is capped at the scrollable range, so the thumb never passes the bottom of the track.
  thumb.top = MulDiv(std::min(viewport.first, scrollable), trackHeight - thumb.height, scrollable);
  return thumb;
}

int MinimapMarkTop(int line, int total, int trackHeight, int markSize) {
  if (total <= 1) return 0;
  // Marks spread over trackHeight - markSize, so the mark for the last line ends exactly at the
  // bottom of the track.
  return MulDiv(std::min(line, total - 1), trackHeight - markSize, total - 1);
}

int FirstLineForTop(int top, int freeRange, const MinimapViewport& viewport) {
  const int scrollable = viewport.total - viewport.visible;
  if (freeRange <= 0 || scrollable <= 0) return 0;
  return std::clamp(MulDiv(top, scrollable, freeRange), 0, scrollable);
}

}  // namespace razirov
