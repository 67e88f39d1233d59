#pragma once

namespace razirov {

struct PlacementRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;

  int Right() const { return left + width; }
  int Bottom() const { return top + height; }
  bool operator==(const PlacementRect&) const = default;
};

inline constexpr int kHelpWindowGap = 8;

// Where the help window goes beside `anchor` (outer rectangles): right of it
// with a gap, else left of it, else against the work area's right edge; as tall
// as the anchor, top-aligned with it, moved up to stay inside the work area but
// never above its top. The help window keeps `helpWidth`.
PlacementRect PlaceBesideAnchor(const PlacementRect& anchor, const PlacementRect& workArea,
                                int helpWidth);

}  // namespace razirov
