#pragma once

#include <QWidget>
#include <vector>

#include "app/split_sizes.h"

namespace razirov {

// A fixed grid of panes with draggable dividers. When the splitter is
// resized every row and column keeps its share of the space (in proportion
// to its ideal size) and none becomes smaller than its minimum; dragging a
// divider sets the ideal sizes of the two panes beside it, so the divider
// stays where it was dropped and later resizes keep the new proportion.
class CClampingSplitterWnd : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDividerWidth = 6;

  CClampingSplitterWnd(int rows, int columns, QWidget* parent = nullptr);

  int Rows() const { return static_cast<int>(m_rows.size()); }
  int Columns() const { return static_cast<int>(m_columns.size()); }

  // Puts `pane` into the cell (it becomes a child of the splitter).
  void SetPane(int row, int column, QWidget* pane);
  QWidget* Pane(int row, int column) const;

  void SetRowSizes(int row, int ideal, int minimum);
  void SetColumnSizes(int column, int ideal, int minimum);
  const PaneSize& RowSize(int row) const { return m_rows[static_cast<size_t>(row)]; }
  const PaneSize& ColumnSize(int column) const { return m_columns[static_cast<size_t>(column)]; }

  // Shares the inside of the splitter among the rows and columns and moves
  // every pane and divider.
  void RecalcLayout();

  // What dropping divider `index` (between pane `index` and `index` + 1) at
  // `position` pixels from the splitter's edge does.
  void DragColumnDivider(int index, int position);
  void DragRowDivider(int index, int position);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Divider;
  void DragDivider(std::vector<PaneSize>& sizes, int index, int position);

  std::vector<PaneSize> m_rows;
  std::vector<PaneSize> m_columns;
  std::vector<QWidget*> m_panes;  // row-major
  std::vector<Divider*> m_columnDividers;
  std::vector<Divider*> m_rowDividers;
};

}  // namespace razirov
