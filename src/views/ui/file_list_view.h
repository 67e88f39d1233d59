#pragma once

#include <QWidget>

namespace razirov {

// The files of the folder selected in the shown snapshot.
class CFileListView : public QWidget {
  Q_OBJECT

 public:
  explicit CFileListView(QWidget* parent = nullptr);
};

}  // namespace razirov
