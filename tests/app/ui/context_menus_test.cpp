#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <map>

#include "app/ui/gui_test_support.h"
#include "app/ui/main_frame.h"
#include "app/ui/workspace_host_view.h"
#include "desktop/command_ids.h"
#include "desktop/zudazaro_doc.h"
#include "views/ui/file_list_view.h"
#include "views/ui/timeline_pane_view.h"

namespace razirov::testing {
namespace {

// Every context menu of the main window's views offers the main window's own
// commands by id; an id the window does not register drops out of the menu
// without a sound, so each menu is opened here and checked item by item.
class ContextMenusTest : public OpenPlanWithSnapshotTest {
 protected:
  CMainFrame* Frame() const { return harness.app->MainFrame(); }
};

TEST_F(ContextMenusTest, TheFileListOffersEveryCommandForAFile) {
  CFileListView* list = Frame()->Workspace()->FileList();
  ASSERT_TRUE(WaitUntil([&] { return !list->IsMessageShown() && list->model()->rowCount() > 0; }));
  list->selectAll();
  ASSERT_EQ(list->FirstSelectedEntry()->type, "file");
  QMenu menu;
  list->FillContextMenu(menu);

  const std::vector<int> expected = {
      command::kRestoreSelected,      command::kRestoreAll,
      command::kDiffWithCurrent,      command::kDiffWithPrevious,
      command::kExportItem,           command::kOpenContainingFolder,
      command::kChangesSincePrevious, command::kChangesAgainstSource,
      command::kShowDeletedItems,
  };
  const QList<QAction*> shown = menu.actions();
  for (int id : expected) {
    QAction* action = Frame()->Command(id);
    ASSERT_NE(action, nullptr) << "the main window has no command " << id;
    EXPECT_TRUE(shown.contains(action)) << action->text().toStdString() << " is missing";
  }
}

TEST_F(ContextMenusTest, TheTimelineOffersCommandsTheApplicationCarriesOut) {
  CTimelinePaneView* timeline = Frame()->Workspace()->Timeline();
  ASSERT_TRUE(WaitUntil([&] { return !timeline->TimelineSnapshots().empty(); }));
  const auto items = timeline->PrepareContextMenu(QPoint(), true);

  // Open Snapshot Folder has no handler by design: it is shown, greyed.
  const std::map<int, bool> expected = {
      {command::kRenameSnapshot, true},      {command::kSnapshotDetails, true},
      {command::kOpenSnapshotFolder, false}, {command::kRestoreAll, true},
      {command::kRemoveSnapshot, true},
  };
  std::map<int, bool> offered;
  for (const auto& item : items) {
    if (item.command != 0) offered[item.command] = item.enabled;
  }
  EXPECT_EQ(offered, expected);
}

}  // namespace
}  // namespace razirov::testing
