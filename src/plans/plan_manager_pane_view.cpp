#include "plans/plan_manager_pane_view.h"

namespace razirov {

CPlanManagerPaneView::CPlanManagerPaneView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CPlanManagerPaneView"));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  setFocusPolicy(Qt::StrongFocus);
}

}  // namespace razirov
