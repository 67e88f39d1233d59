#pragma once

#include <QWidget>

namespace razirov {

class CPlanManagerDialog;
class PlanManagerHost;

// The plan manager pane on the left of the main window, which lists the
// cataloged plans; the plan manager dialog fills it.
class CPlanManagerPaneView : public QWidget {
  Q_OBJECT

 public:
  explicit CPlanManagerPaneView(PlanManagerHost& host, QWidget* parent = nullptr);

  CPlanManagerDialog* Dialog() const { return m_dialog; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  CPlanManagerDialog* m_dialog = nullptr;
};

}  // namespace razirov
