#pragma once

#include <QWidget>

#include "app/event_log.h"

namespace razirov {

class CClampingSplitterWnd;
class CFileListView;
class CFolderTreeView;
class CStatusPaneView;
class CTimelinePaneView;

// The right-hand side of the main window: the snapshot browser (folder tree
// beside the file list) above the timeline, and the activity pane, always 150
// pixels high, along the bottom edge.
class CWorkspaceHostView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kActivityPaneHeight = 150;
  static constexpr int kActivityPaneId = 60448;

  CWorkspaceHostView(const EventLog& log, const OperationStatus& status, QWidget* parent = nullptr);

  CStatusPaneView* ActivityPane() const { return m_activityPane; }
  CClampingSplitterWnd* OuterSplitter() const { return m_outer; }
  CClampingSplitterWnd* BrowserSplitter() const { return m_browser; }
  CFolderTreeView* FolderTree() const { return m_folderTree; }
  CFileListView* FileList() const { return m_fileList; }
  CTimelinePaneView* Timeline() const { return m_timeline; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateLayout(const EventLog& log, const OperationStatus& status);
  void PositionChildren();

  CClampingSplitterWnd* m_outer = nullptr;
  CClampingSplitterWnd* m_browser = nullptr;
  CFolderTreeView* m_folderTree = nullptr;
  CFileListView* m_fileList = nullptr;
  CTimelinePaneView* m_timeline = nullptr;
  CStatusPaneView* m_activityPane = nullptr;
};

}  // namespace razirov
