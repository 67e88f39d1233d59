/*
 * Supplies the timeline pane's text helpers: a font built from a point size and a weight flag, and
 * one line of text cut to fit its box.
 */
#include "views/ui/timeline_drawing.h"

#include <QFontMetrics>
#include <QPainter>

namespace razirov {

QFont TimelineFont(bool semibold, double points) {
  QFont font(QStringLiteral("Segoe UI"));
  font.setPointSizeF(points);
  font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
  return font;
}

void DrawTimelineText(QPainter& painter, const QRect& rect, const QString& text, const QFont& font,
                      const QColor& colour, int alignment) {
  if (rect.width() <= 0) return;
  painter.setFont(font);
  painter.setPen(colour);
  // Text wider than the box is cut at the right with an ellipsis, so a single line never spills
  // past its rectangle.
  const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width());
  painter.drawText(rect, alignment | Qt::TextSingleLine, shown);
}

}  // namespace razirov
