/*
 * Builds the right-hand workspace from two nested clamping splitters, folder tree beside file list
 * above the timeline, plus the activity pane, and positions the outer splitter and the pane by
 * hand on every resize. PositionChildren gives the pane a fixed strip along the bottom and the
 * outer splitter everything above it.
 */
#include "app/ui/workspace_host_view.h"

#include <algorithm>

#include "app/ui/clamping_splitter.h"
#include "app/ui/status_pane_view.h"
#include "views/ui/file_list_view.h"
#include "views/ui/folder_tree_view.h"
#include "views/ui/timeline_pane_view.h"

namespace razirov {

CWorkspaceHostView::CWorkspaceHostView(const EventLog& log, const OperationStatus& status,
                                       QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("CWorkspaceHostView"));
  CreateLayout(log, status);
}

void CWorkspaceHostView::CreateLayout(const EventLog& log, const OperationStatus& status) {
  // The outer splitter has two rows and one column; the browser splitter in its top row has one
  // row and two columns.
  m_outer = new CClampingSplitterWnd(2, 1, this);
  m_browser = new CClampingSplitterWnd(1, 2);
  m_browser->setObjectName(QStringLiteral("BrowserSplitter"));
  m_outer->SetPane(0, 0, m_browser);

  m_folderTree = new CFolderTreeView;
  m_fileList = new CFileListView;
  m_timeline = new CTimelinePaneView;
  m_browser->SetPane(0, 0, m_folderTree);
  m_browser->SetPane(0, 1, m_fileList);
  m_outer->SetPane(1, 0, m_timeline);

  // The activity pane is placed directly on this widget, outside the splitters, so the splitters
  // cannot resize it.
  m_activityPane = new CStatusPaneView(log, status, this);
  m_activityPane->setProperty("controlId", kActivityPaneId);

  m_outer->SetRowSizes(0, 360, 180);
  m_outer->SetRowSizes(1, 220, 140);
  m_browser->SetColumnSizes(0, 260, 160);
  m_browser->SetColumnSizes(1, 640, 220);
  PositionChildren();
}

void CWorkspaceHostView::PositionChildren() {
  const QRect client = rect();
  // During construction the widget usually has no size yet, so layout waits for the first resize.
  if (client.isEmpty()) return;
  // A 600 pixel high widget gives the splitter 450 pixels and the pane 150; below 150 the boundary
  // stays at the top, the splitter gets 0 and the pane all the height.
  const int boundary = std::max(client.top(), client.bottom() + 1 - kActivityPaneHeight);
  m_outer->setGeometry(client.left(), client.top(), client.width(),
                       std::max(0, boundary - client.top()));
  m_activityPane->setGeometry(client.left(), boundary, client.width(),
                              client.bottom() + 1 - boundary);
}

void CWorkspaceHostView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PositionChildren();
}

}  // namespace razirov
