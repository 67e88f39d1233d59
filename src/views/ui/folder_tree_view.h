#pragma once

#include <QWidget>

namespace razirov {

// The folder tree of the shown snapshot, beside the file list.
class CFolderTreeView : public QWidget {
  Q_OBJECT

 public:
  explicit CFolderTreeView(QWidget* parent = nullptr);
};

}  // namespace razirov
