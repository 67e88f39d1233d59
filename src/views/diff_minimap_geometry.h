#pragma once

#include <cstdint>

namespace razirov {

// a × b ÷ c rounded to the nearest integer, computed in 64 bits; -1 when c is 0.
int MulDiv(int a, int b, int c);

// Which editor lines are on screen: the first, how many, and how many there are.
struct MinimapViewport {
  int first = 0;
  int visible = 1;
  int total = 1;

  bool Scrolls() const { return visible < total; }
};

// The viewport box over the map and how far the map is scrolled.
struct MinimapBox {
  int top = 0;
  int height = 0;
  int freeHeight = 0;  // the range the box top moves in
  int mapOffset = 0;   // pixels of the map scrolled off the top
};

// The box for a control `height` pixels tall with `rowHeight` pixels per
// line. `draggedTop` (≥ 0) is the box top while the user drags it.
MinimapBox ComputeMinimapBox(const MinimapViewport& viewport, int height, int rowHeight,
                             int draggedTop = -1);

// The scroll thumb in a track `trackHeight` pixels tall.
struct MinimapThumb {
  int top = 0;
  int height = 0;
};
MinimapThumb ComputeMinimapThumb(const MinimapViewport& viewport, int trackHeight,
                                 int minThumbHeight);

// The top of the change mark of line `line` (lead lines counted) in the track.
int MinimapMarkTop(int line, int total, int trackHeight, int markSize);

// The first editor line that puts a box or thumb at `top` of its `freeRange`.
int FirstLineForTop(int top, int freeRange, const MinimapViewport& viewport);

}  // namespace razirov
