/*
 * Fills the pane with the plan manager dialog: the pane paints a light background of its own and
 * resizes the dialog to cover its whole area.
 */
#include "plans/plan_manager_pane_view.h"

#include "plans/plan_card_list_ctrl.h"
#include "plans/plan_manager_dialog.h"

namespace razirov {

CPlanManagerPaneView::CPlanManagerPaneView(PlanManagerHost& host, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("CPlanManagerPaneView"));
  setAutoFillBackground(true);
  QPalette shade = palette();
  shade.setColor(QPalette::Window, QColor(245, 247, 250));
  setPalette(shade);
  setBackgroundRole(QPalette::Window);
  setFocusPolicy(Qt::StrongFocus);
  m_dialog = new CPlanManagerDialog(host, this);
  // Focus given to the pane passes straight to the card list, so keyboard navigation starts there.
  setFocusProxy(m_dialog->CardList());
}

void CPlanManagerPaneView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_dialog->setGeometry(rect());
}

}  // namespace razirov
