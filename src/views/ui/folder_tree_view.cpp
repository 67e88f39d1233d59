#include "views/ui/folder_tree_view.h"

namespace razirov {

CFolderTreeView::CFolderTreeView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CFolderTreeView"));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  setFocusPolicy(Qt::StrongFocus);
}

}  // namespace razirov
