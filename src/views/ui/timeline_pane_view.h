#pragma once

#include <QWidget>

namespace razirov {

// The timeline of the open plan's snapshots, below the snapshot browser.
class CTimelinePaneView : public QWidget {
  Q_OBJECT

 public:
  explicit CTimelinePaneView(QWidget* parent = nullptr);
};

}  // namespace razirov
