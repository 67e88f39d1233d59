/*
 * Tests for the workspace host view's layout. A 150-pixel activity pane sits along the bottom,
 * with an outer splitter above it. The outer splitter holds a browser splitter over a timeline,
 * and the browser splitter holds the folder tree beside the file list. The fixture builds and
 * shows one host view per test. Each test resizes it and reads back pane geometry or the current
 * row and column sizes. The last test drives a standalone clamping splitter by dropping its
 * divider at chosen positions.
 */
#include "app/ui/workspace_host_view.h"

#include <gtest/gtest.h>

#include "app/ui/clamping_splitter.h"
#include "app/ui/gui_test_support.h"
#include "app/ui/status_pane_view.h"
#include "views/ui/file_list_view.h"
#include "views/ui/folder_tree_view.h"
#include "views/ui/timeline_pane_view.h"

namespace razirov::testing {
namespace {

class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs before the host view is built, so the widget is created after this helper's GUI setup.
    GuiApplication();
    workspace = std::make_unique<CWorkspaceHostView>(log, status);
    workspace->show();
  }

  // The log's output callback discards every line, so the tests print nothing from it.
  EventLog log{SystemClock(), [](const std::string&) {}};
  OperationStatus status;
  std::unique_ptr<CWorkspaceHostView> workspace;
};

TEST_F(WorkspaceTest, TheActivityPaneKeepsItsHeightAlongTheBottom) {
  // 151 is one pixel taller than the pane, which leaves the outer splitter exactly 1 pixel high.
  for (const int height : {900, 400, 151}) {
    SCOPED_TRACE(height);
    workspace->resize(800, height);
    // The pane's top is the height minus 150, e.g. a 400-high view puts it at y 250 with height
    // 150; the splitter takes the rest.
    EXPECT_EQ(workspace->ActivityPane()->geometry(), QRect(0, height - 150, 800, 150));
    EXPECT_EQ(workspace->OuterSplitter()->geometry(), QRect(0, 0, 800, height - 150));
  }
  EXPECT_EQ(workspace->ActivityPane()->property("controlId").toInt(), 60448);
}

TEST_F(WorkspaceTest, AWindowLowerThanTheActivityPaneGivesItEverything) {
  workspace->resize(800, 120);
  // At 120, less than the pane's 150, the pane takes the whole height from y 0 and the splitter
  // collapses to 0 rather than going negative.
  EXPECT_EQ(workspace->ActivityPane()->geometry(), QRect(0, 0, 800, 120));
  EXPECT_EQ(workspace->OuterSplitter()->height(), 0);
}

TEST_F(WorkspaceTest, PanesAreTheNamedViewsInTheirSplitters) {
  EXPECT_EQ(workspace->BrowserSplitter()->Pane(0, 0), workspace->FolderTree());
  EXPECT_EQ(workspace->BrowserSplitter()->Pane(0, 1), workspace->FileList());
  EXPECT_EQ(workspace->OuterSplitter()->Pane(0, 0), workspace->BrowserSplitter());
  EXPECT_EQ(workspace->OuterSplitter()->Pane(1, 0), workspace->Timeline());
  EXPECT_EQ(workspace->FolderTree()->objectName(), "CFolderTreeView");
  EXPECT_EQ(workspace->FileList()->objectName(), "CFileListView");
  EXPECT_EQ(workspace->Timeline()->objectName(), "CTimelinePaneView");
  EXPECT_EQ(workspace->ActivityPane()->objectName(), "CStatusPaneView");
}

TEST_F(WorkspaceTest, BrowserAndTimelineShareTheHeightAndBelowTheirMinimumsKeepThem) {
  const int divider = CClampingSplitterWnd::kDividerWidth;
  // Height is 150 for the activity pane, 580 for the two rows and one divider; width is 900 plus
  // one divider. The rows split 580 as 360/220 and the columns split 900 as 260/640.
  workspace->resize(900 + divider, 150 + 580 + divider);
  CClampingSplitterWnd* outer = workspace->OuterSplitter();
  EXPECT_EQ(outer->RowSize(0).current, 360);
  EXPECT_EQ(outer->RowSize(1).current, 220);
  CClampingSplitterWnd* browser = workspace->BrowserSplitter();
  EXPECT_EQ(browser->ColumnSize(0).current, 260);
  EXPECT_EQ(browser->ColumnSize(1).current, 640);
  // The timeline begins below the browser row and the divider between them.
  EXPECT_EQ(workspace->Timeline()->geometry().top(), 360 + divider);

  // The splitter area is now 300 by 200, yet rows keep 180/140 (320) and columns 160/220 (380):
  // below their minimums the panes keep those sizes and overflow.
  workspace->resize(300, 150 + 200);
  EXPECT_EQ(outer->RowSize(0).current, 180);
  EXPECT_EQ(outer->RowSize(1).current, 140);
  EXPECT_EQ(browser->ColumnSize(0).current, 160);
  EXPECT_EQ(browser->ColumnSize(1).current, 220);
}

TEST(ClampingSplitter, ADroppedDividerStaysAndLaterResizesKeepTheNewProportion) {
  GuiApplication();
  const int divider = CClampingSplitterWnd::kDividerWidth;
  CClampingSplitterWnd splitter(1, 2);
  // The last argument is the column's minimum, as the clamped drops at the end show (220 and 320).
  splitter.SetColumnSizes(0, 340, 220);
  splitter.SetColumnSizes(1, 900, 320);
  splitter.resize(1240 + divider, 500);
  splitter.show();

  // Dropping at 620 of 1240 gives an even split; doubling the width to 2480 keeps that proportion,
  // 1240 each.
  splitter.DragColumnDivider(0, 620);
  EXPECT_EQ(splitter.ColumnSize(0).current, 620);
  EXPECT_EQ(splitter.ColumnSize(1).current, 620);
  splitter.resize(2480 + divider, 500);
  EXPECT_EQ(splitter.ColumnSize(0).current, 1240);
  EXPECT_EQ(splitter.ColumnSize(1).current, 1240);

  // A drop beyond a pane's minimum stops at the minimum.
  splitter.DragColumnDivider(0, 10);
  EXPECT_EQ(splitter.ColumnSize(0).current, 220);
  // A drop at 2480 would leave column 1 nothing, so it stops where column 1 keeps its 320 minimum.
  splitter.DragColumnDivider(0, 2480);
  EXPECT_EQ(splitter.ColumnSize(1).current, 320);
}

}  // namespace
}  // namespace razirov::testing
