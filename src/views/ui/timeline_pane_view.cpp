#include "views/ui/timeline_pane_view.h"

namespace razirov {

CTimelinePaneView::CTimelinePaneView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CTimelinePaneView"));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  setFocusPolicy(Qt::StrongFocus);
}

}  // namespace razirov
