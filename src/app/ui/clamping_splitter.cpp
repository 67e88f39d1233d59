/*
 * Lays out a fixed grid of panes separated by draggable divider bars. Each Divider child turns a
 * left-button drag into a DragColumnDivider or DragRowDivider call. These convert the drop
 * position into new ideal sizes for the two panes beside the divider. RecalcLayout lets
 * DistributeSizes turn ideal and minimum sizes into current sizes for the space left after the
 * dividers, then places every pane and divider. SetPane, both size setters, every drag and every
 * resize end in RecalcLayout.
 */
#include "app/ui/clamping_splitter.h"

#include <QMouseEvent>
#include <algorithm>

namespace razirov {

// The bar between two rows or columns; dragging it moves the boundary.
class CClampingSplitterWnd::Divider : public QWidget {
 public:
  Divider(CClampingSplitterWnd* splitter, Qt::Orientation orientation, int index)
      : QWidget(splitter), m_splitter(splitter), m_orientation(orientation), m_index(index) {
    setCursor(orientation == Qt::Horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    // Remembers where inside the bar the press landed, so the bar does not jump by that amount
    // when dragging starts.
    m_grabOffset = m_orientation == Qt::Horizontal ? event->position().toPoint().x()
                                                   : event->position().toPoint().y();
    m_dragging = true;
  }
  void mouseMoveEvent(QMouseEvent* event) override { Follow(event); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    Follow(event);
    m_dragging = false;
  }

 private:
  // Subtracting the grab offset gives where the bar's leading edge should go: grabbed 2 pixels in,
  // with the mouse at x 302 in the splitter, the edge goes to 300.
  void Follow(QMouseEvent* event) {
    if (!m_dragging) return;
    const QPoint inSplitter = mapTo(m_splitter, event->position().toPoint());
    if (m_orientation == Qt::Horizontal) {
      m_splitter->DragColumnDivider(m_index, inSplitter.x() - m_grabOffset);
    } else {
      m_splitter->DragRowDivider(m_index, inSplitter.y() - m_grabOffset);
    }
  }

  CClampingSplitterWnd* m_splitter;
  Qt::Orientation m_orientation;
  int m_index;
  int m_grabOffset = 0;
  bool m_dragging = false;
};

// Counts below 1 become 1, all cells start empty, and there is one divider fewer than there are
// rows or columns.
CClampingSplitterWnd::CClampingSplitterWnd(int rows, int columns, QWidget* parent)
    : QWidget(parent),
      m_rows(static_cast<size_t>(std::max(rows, 1))),
      m_columns(static_cast<size_t>(std::max(columns, 1))),
      m_panes(m_rows.size() * m_columns.size(), nullptr) {
  setObjectName(QStringLiteral("CClampingSplitterWnd"));
  for (int i = 0; i + 1 < Columns(); ++i) {
    m_columnDividers.push_back(new Divider(this, Qt::Horizontal, i));
  }
  for (int i = 0; i + 1 < Rows(); ++i) {
    m_rowDividers.push_back(new Divider(this, Qt::Vertical, i));
  }
}

void CClampingSplitterWnd::SetPane(int row, int column, QWidget* pane) {
  // The index is row-major and unchecked, so row and column must lie inside the grid.
  QWidget*& cell = m_panes[static_cast<size_t>(row * Columns() + column)];
  cell = pane;
  if (pane != nullptr) {
    pane->setParent(this);
    pane->show();
  }
  RecalcLayout();
}

QWidget* CClampingSplitterWnd::Pane(int row, int column) const {
  return m_panes[static_cast<size_t>(row * Columns() + column)];
}

void CClampingSplitterWnd::SetRowSizes(int row, int ideal, int minimum) {
  PaneSize& size = m_rows[static_cast<size_t>(row)];
  size.ideal = ideal;
  size.minimum = minimum;
  RecalcLayout();
}

void CClampingSplitterWnd::SetColumnSizes(int column, int ideal, int minimum) {
  PaneSize& size = m_columns[static_cast<size_t>(column)];
  size.ideal = ideal;
  size.minimum = minimum;
  RecalcLayout();
}

void CClampingSplitterWnd::RecalcLayout() {
  const QRect inside = contentsRect();
  // Each divider takes kDividerWidth pixels away before the space is shared: a 3-column splitter
  // 400 wide shares 400 - 2*6 = 388.
  DistributeSizes(m_columns, inside.width() - (Columns() - 1) * kDividerWidth);
  DistributeSizes(m_rows, inside.height() - (Rows() - 1) * kDividerWidth);

  int y = inside.top();
  for (int row = 0; row < Rows(); ++row) {
    const int height = m_rows[static_cast<size_t>(row)].current;
    int x = inside.left();
    for (int column = 0; column < Columns(); ++column) {
      const int width = m_columns[static_cast<size_t>(column)].current;
      if (QWidget* pane = Pane(row, column)) pane->setGeometry(x, y, width, height);
      x += width;
      if (column + 1 < Columns()) {
        // Column dividers span the full height, so they are placed once, while laying out the
        // first row.
        if (row == 0) {
          m_columnDividers[static_cast<size_t>(column)]->setGeometry(x, inside.top(), kDividerWidth,
                                                                     inside.height());
        }
        x += kDividerWidth;
      }
    }
    y += height;
    if (row + 1 < Rows()) {
      m_rowDividers[static_cast<size_t>(row)]->setGeometry(inside.left(), y, inside.width(),
                                                           kDividerWidth);
      y += kDividerWidth;
    }
  }
  update();
}

void CClampingSplitterWnd::DragDivider(std::vector<PaneSize>& sizes, int index, int position) {
  // Ignores an index with no pane after it, which also covers the last pane and a negative index.
  if (index < 0 || static_cast<size_t>(index) + 1 >= sizes.size()) return;
  PaneSize& before = sizes[static_cast<size_t>(index)];
  PaneSize& after = sizes[static_cast<size_t>(index) + 1];
  int start = 0;
  // Offset of the left pane: the current sizes of all earlier panes plus one divider after each.
  for (int i = 0; i < index; ++i) start += sizes[static_cast<size_t>(i)].current + kDividerWidth;
  const int together = before.current + after.current;
  // The left pane keeps its minimum and leaves the right pane its minimum. With currents 100 and
  // 200 and both minimums 50, a drop at 400 gives wanted = clamp(400, 50, 250) = 250 and an ideal
  // of 50 for the right pane.
  const int wanted = std::clamp(position - start, before.minimum,
                                std::max(before.minimum, together - after.minimum));
  before.ideal = wanted;
  after.ideal = std::max(together - wanted, after.minimum);
  RecalcLayout();
}

void CClampingSplitterWnd::DragColumnDivider(int index, int position) {
  // Makes the position relative to the contents rectangle, where the size arithmetic starts.
  DragDivider(m_columns, index, position - contentsRect().left());
}

void CClampingSplitterWnd::DragRowDivider(int index, int position) {
  DragDivider(m_rows, index, position - contentsRect().top());
}

void CClampingSplitterWnd::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  RecalcLayout();
}

}  // namespace razirov
