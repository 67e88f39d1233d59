#include "views/ui/file_list_view.h"

namespace razirov {

CFileListView::CFileListView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CFileListView"));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  setFocusPolicy(Qt::StrongFocus);
}

}  // namespace razirov
