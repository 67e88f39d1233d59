#pragma once

#include <QWidget>

namespace razirov {

// The plan manager pane on the left of the main window, which lists the cataloged plans.
class CPlanManagerPaneView : public QWidget {
  Q_OBJECT

 public:
  explicit CPlanManagerPaneView(QWidget* parent = nullptr);
};

}  // namespace razirov
