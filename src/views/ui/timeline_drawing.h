#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include "views/timeline_geometry.h"

class QPainter;

namespace razirov {

inline QRect ToQRect(const TimelineRect& rect) {
  return QRect(rect.left, rect.top, rect.Width(), rect.Height());
}

// The pane's fonts: "Segoe UI" or its semibold face at `points`, falling
// back to the platform's interface font where it is missing.
QFont TimelineFont(bool semibold, double points);

// One line of text in `rect`, cut with an ellipsis when it does not fit.
void DrawTimelineText(QPainter& painter, const QRect& rect, const QString& text, const QFont& font,
                      const QColor& colour, int alignment);

}  // namespace razirov
