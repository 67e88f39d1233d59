// The View menu's commands for moving through the snapshots and filtering
// and comparing what they hold: the timeline's and the file list's toolbar
// and menu commands, so that each one is also reachable from the menu bar.
#include <QMenu>

#include "app/ui/main_frame.h"
#include "app/ui/workspace_host_view.h"
#include "desktop/command_ids.h"
#include "views/ui/timeline_pane_view.h"

namespace razirov {

void CMainFrame::CreateBrowsingCommands(QMenu* view) {
  using namespace command;
  view->addSeparator();
  // Carried out by the timeline, as its toolbar buttons are.
  const std::pair<int, const char*> timelineCommands[] = {
      {kFirstSnapshot, "&First Snapshot"}, {kPreviousSnapshot, "&Previous Snapshot"},
      {kNextSnapshot, "&Next Snapshot"},   {kLastSnapshot, "&Last Snapshot"},
      {kFullRange, "Full &Range"},         {kChangeView, "Change &View"}};
  for (const auto& [id, text] : timelineCommands) {
    connect(AddCommand(view, id, QString::fromUtf8(text)), &QAction::triggered, this,
            [this, id = id] { m_workspace->Timeline()->ExecuteCommand(id); });
  }
  connect(Command(kTimelineHelp), &QAction::triggered, this,
          [this] { m_workspace->Timeline()->ExecuteCommand(kTimelineHelp); });

  // Handled by the snapshot browser once a plan is open; the file list's menu
  // shows the same actions with the same texts.
  view->addSeparator();
  AddCommand(view, kChangesSincePrevious, QStringLiteral("Show &Changes vs Previous Snapshot"));
  AddCommand(view, kChangesAgainstSource, QStringLiteral("Show Changes from Current S&ource"));
  AddCommand(view, kShowDeletedItems, QStringLiteral("Show &Deleted Items"));
  view->addSeparator();
  AddCommand(view, kDiffWithCurrent, QStringLiteral("D&iff With Current Disk Version..."));
  AddCommand(view, kDiffWithPrevious, QStringLiteral("Diff With Previous Snapshot V&ersion..."));
  AddCommand(nullptr, kExportItem, QStringLiteral("Export To..."));
  AddCommand(nullptr, kOpenContainingFolder, QStringLiteral("Open Containing Folder"));
  // Until the snapshot browser takes them over there is nothing to filter or compare.
  for (const int id : {kChangesSincePrevious, kChangesAgainstSource, kShowDeletedItems,
                       kDiffWithCurrent, kDiffWithPrevious, kExportItem, kOpenContainingFolder}) {
    Command(id)->setEnabled(false);
  }
}

}  // namespace razirov
