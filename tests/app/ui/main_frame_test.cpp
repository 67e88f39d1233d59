/*
 * Exercises the main window of a started application: closing to the tray or to the taskbar, the
 * three status panes, the commands' ids, texts, shortcuts and enabled states, the Edit menu's
 * offer of undo, how progress reports reach the operation status, the result sink after the frame
 * is destroyed, and the splitter's column widths. Each test builds its own AppHarness, so the fake
 * tray, prompts and settings start fresh, and each calls Start before it reaches the frame.
 */
#include "app/ui/main_frame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <set>

#include "app/ui/clamping_splitter.h"
#include "app/ui/gui_test_support.h"
#include "automation/progress_callback.h"
#include "desktop/command_ids.h"
#include "desktop/zudazaro_doc.h"
#include "repository/plan_catalog.h"

namespace razirov::testing {
namespace {

// With the tray available, closing hides the window instead of destroying it and shows one balloon
// for 5000 ms.
TEST(MainFrame, CloseButtonHidesToTheTrayWithOneBalloonEachTime) {
  AppHarness harness(/*trayAvailable=*/true);
  ASSERT_TRUE(harness.Start());
  CMainFrame* frame = harness.app->MainFrame();
  ASSERT_TRUE(frame->isVisible());
  ASSERT_TRUE(harness.tray->added);

  frame->close();
  EXPECT_FALSE(frame->isVisible());
  EXPECT_FALSE(frame->IsDestroyed());
  ASSERT_EQ(harness.tray->balloons.size(), 1u);
  EXPECT_EQ(harness.tray->balloons[0].title, "Backup is running in the tray");
  EXPECT_EQ(harness.tray->balloons[0].text,
            "Razirov is still monitoring backups. Use the tray icon to reopen it.");
  EXPECT_EQ(harness.tray->balloons[0].milliseconds, 5000);

  // Hiding an already hidden window shows no balloon.
  frame->HideToTray();
  // HideToTray on a window that is already hidden adds no balloon, so the count stays at one.
  EXPECT_EQ(harness.tray->balloons.size(), 1u);

  // The tray's OpenRequested signal shows the window again, and the next close adds a second
  // balloon: one for each hide from a visible window.
  emit harness.tray->OpenRequested();
  EXPECT_TRUE(frame->isVisible());
  frame->close();
  EXPECT_FALSE(frame->isVisible());
  EXPECT_EQ(harness.tray->balloons.size(), 2u);
}

// The fake tray is still created, but its Add fails, so close minimises the window and no balloon
// is shown.
TEST(MainFrame, WithoutANotificationAreaCloseMinimises) {
  AppHarness harness(/*trayAvailable=*/false);
  ASSERT_TRUE(harness.Start());
  CMainFrame* frame = harness.app->MainFrame();
  EXPECT_FALSE(frame->IsTrayIconAdded());
  frame->close();
  EXPECT_TRUE(frame->isMinimized());
  EXPECT_FALSE(frame->IsDestroyed());
  EXPECT_TRUE(harness.tray->balloons.empty());
}

TEST(MainFrame, StartInTrayNeverShowsTheWindowNorABalloon) {
  AppHarness harness;
  // Start puts the program name first, so "/startintray" arrives as the first real argument; the
  // tray is added while the window stays hidden.
  ASSERT_TRUE(harness.Start({"/startintray"}));
  EXPECT_FALSE(harness.app->MainFrame()->isVisible());
  EXPECT_TRUE(harness.tray->added);
  EXPECT_TRUE(harness.tray->balloons.empty());
  EXPECT_TRUE(harness.LogTexts().empty()) << "the flag alone dispatches nothing";
}

TEST(MainFrame, StatusPanesShowThePlanItsStateAndTheRunningCount) {
  AppHarness harness;
  // An entry counts as running only when its schedule exists and its run state is Running. It is
  // pushed into the catalog after Start, and the count is refreshed by hand.
  CatalogEntry running;
  running.planId = "P1";
  running.name = "One";
  running.definitionPath = harness.folder.Path("one/one.vav.json");
  running.schedule.exists = true;
  running.schedule.runState = ScheduleRunState::Running;
  ASSERT_TRUE(harness.Start());
  CMainFrame* frame = harness.app->MainFrame();
  // Before any plan is opened, the first pane names the untitled backup and leaves the folder
  // empty after three spaces.
  EXPECT_EQ(frame->StatusPaneText(0).toStdString(), "Backup: Untitled Backup   Plan Folder: ");
  EXPECT_EQ(frame->StatusPaneText(1).toStdString(), "State: Saved");
  EXPECT_EQ(frame->StatusPaneText(2).toStdString(), "Running: 0 plans");

  harness.app->PlanCatalog().MutableEntries().push_back(running);
  frame->UpdateRunningCount();
  // One running entry reads "1 plan"; any other count reads "plans".
  EXPECT_EQ(frame->StatusPaneText(2).toStdString(), "Running: 1 plan");

  CatalogEntry paused = running;
  paused.planId = "P2";
  paused.schedule.runState = ScheduleRunState::Paused;
  CatalogEntry unscheduled = running;
  unscheduled.planId = "P3";
  unscheduled.schedule.exists = false;
  harness.app->PlanCatalog().MutableEntries().push_back(paused);
  harness.app->PlanCatalog().MutableEntries().push_back(unscheduled);
  // Of P1, the paused P2 and the unscheduled P3, only P1 counts, and RefreshPlanManager updates
  // the running pane as well.
  frame->RefreshPlanManager();
  EXPECT_EQ(frame->StatusPaneText(2).toStdString(), "Running: 1 plan");
  // A copy of the running entry under another id makes two.
  running.planId = "P4";
  harness.app->PlanCatalog().MutableEntries().push_back(running);
  frame->UpdateRunningCount();
  EXPECT_EQ(frame->StatusPaneText(2).toStdString(), "Running: 2 plans");

  // With no document, the panes fall back to "(none)" and "Ready".
  frame->UpdateFrameStatus(nullptr);
  EXPECT_EQ(frame->StatusPaneText(0).toStdString(), "Backup: (none)");
  EXPECT_EQ(frame->StatusPaneText(1).toStdString(), "State: Ready");

  const std::string path = harness.MakePlan("Site", {"a.txt"});
  // Opening a plan fills the first pane with its name and its definition folder, and sets the
  // window title.
  ASSERT_TRUE(harness.app->OpenPlanByPath(path));
  EXPECT_EQ(frame->StatusPaneText(0).toStdString(),
            "Backup: Site   Plan Folder: " + harness.folder.Path("Site"));
  EXPECT_EQ(frame->windowTitle().toStdString(), "Site - Razirov");
  harness.app->Document()->SetModified(true);
  EXPECT_EQ(frame->StatusPaneText(1).toStdString(), "State: Modified");
}

// One expected command: its id, its exact menu text with any accelerator after a tab, its
// shortcuts in order, and whether it starts enabled.
struct MenuItem {
  int id;
  const char* text;
  std::vector<QKeySequence> shortcuts;
  bool enabled;
};

TEST(MainFrame, MenuCommandsCarryTheirIdsTextsAndAccelerators) {
  AppHarness harness;
  ASSERT_TRUE(harness.Start());
  CMainFrame* frame = harness.app->MainFrame();
  using namespace command;
  const std::vector<MenuItem> items = {
      {kNewBackup, "&New Backup\tCtrl+N", {QKeySequence("Ctrl+N")}, true},
      {kImportDefinition, "&Import Backup Definition...\tCtrl+O", {QKeySequence("Ctrl+O")}, true},
      // Only while a saved plan is open.
      {kBackupProperties, "Backup &Properties...", {}, false},
      {kRemovePlan, "&Remove Plan...", {}, true},
      {kEditSchedule, "Edit &Schedule...", {}, false},
      {kStartSchedule, "S&tart Schedule", {}, false},
      {kPauseSchedule, "&Pause Schedule", {}, false},
      {kStopSchedule, "St&op Schedule", {}, false},
      {kPrint, "&Print...\tCtrl+P", {QKeySequence("Ctrl+P")}, false},
      {kExit, "E&xit", {}, true},
      {kUndo, "&Undo\tCtrl+Z", {QKeySequence("Ctrl+Z"), QKeySequence("Alt+Backspace")}, true},
      {kCut, "Cu&t\tCtrl+X", {QKeySequence("Ctrl+X"), QKeySequence("Shift+Del")}, true},
      {kCopy, "&Copy\tCtrl+C", {QKeySequence("Ctrl+C"), QKeySequence("Ctrl+Ins")}, true},
      {kPaste, "&Paste\tCtrl+V", {QKeySequence("Ctrl+V"), QKeySequence("Shift+Ins")}, true},
      {kStatusBar, "&Status Bar", {}, true},
      {kCreateSnapshot, "&Create Snapshot\tCtrl+B", {QKeySequence("Ctrl+B")}, true},
      {kRenameSnapshot, "Re&name Snapshot", {}, true},
      {kVerifyRepository, "&Verify Repository...", {}, true},
      {kCompactRepository, "Co&mpact Repository...", {}, true},
      {kRemoveSnapshot, "R&emove Snapshot", {}, true},
      {kSnapshotDetails, "Snapshot &Details", {}, true},
      {kRestoreAll, "Restore &All...  ", {}, true},
      {kRestoreSelected, "Restore &Selected...", {}, true},
      {kAiDebounceSettings, "AI &Debounce Settings...", {}, true},
      {kStartWithWindows, "Start at &Login", {}, true},
      {kUserGuide, "&User Guide\tF1", {QKeySequence("F1")}, true},
      {kTimelineHelp, "&Timeline Help", {}, true},
      // The timeline's toolbar and the file list's menu, also in the View menu.
      {kFirstSnapshot, "&First Snapshot", {}, true},
      {kPreviousSnapshot, "&Previous Snapshot", {}, true},
      {kNextSnapshot, "&Next Snapshot", {}, true},
      {kLastSnapshot, "&Last Snapshot", {}, true},
      {kFullRange, "Full &Range", {}, true},
      {kChangeView, "Change &View", {}, true},
      // Handled by the snapshot browser, which the open document has.
      {kChangesSincePrevious, "Show &Changes vs Previous Snapshot", {}, true},
      {kChangesAgainstSource, "Show Changes from Current S&ource", {}, true},
      {kShowDeletedItems, "Show &Deleted Items", {}, true},
      {kDiffWithCurrent, "D&iff With Current Disk Version...", {}, true},
      {kDiffWithPrevious, "Diff With Previous Snapshot V&ersion...", {}, true},
      {kAbout, "&About Razirov...", {}, true},
      {kNextPane, "", {QKeySequence("F6")}, true},
      {kPreviousPane, "", {QKeySequence("Shift+F6")}, true},
  };
  for (const MenuItem& item : items) {
    SCOPED_TRACE(item.id);
    QAction* action = frame->Command(item.id);
    ASSERT_NE(action, nullptr);
    // SCOPED_TRACE tags each failure with the command id, and the action's data must hold that
    // same id.
    EXPECT_EQ(action->data().toInt(), item.id);
    EXPECT_EQ(action->text().toStdString(), item.text);
    // The shortcuts are compared as an ordered list, so the right shortcuts in a different order
    // fail.
    EXPECT_EQ(action->shortcuts(),
              QList<QKeySequence>(item.shortcuts.begin(), item.shortcuts.end()));
    EXPECT_EQ(action->isEnabled(), item.enabled);
  }
  QStringList menus;
  for (QAction* menu : frame->menuBar()->actions()) menus << menu->text();
  EXPECT_EQ(menus,
            QStringList({"&File", "&Edit", "&View", "&Backup", "&Restore", "&Tools", "&Help"}));
  // Every item of the menu bar has a mnemonic, and no two of one menu share it.
  for (QAction* menu : frame->menuBar()->actions()) {
    // In each top-level menu, the character after the first '&' of every item must differ from
    // every other item's, compared in lower case. Separators and the three print commands are
    // skipped.
    SCOPED_TRACE(menu->text().toStdString());
    std::set<QChar> mnemonics;
    for (QAction* item : menu->menu()->actions()) {
      if (item->isSeparator()) continue;
      // The print commands are never enabled, and keep their texts.
      const int id = item->data().toInt();
      if (id == kPrint || id == kPrintPreview || id == kPrintSetup) continue;
      const qsizetype marker = item->text().indexOf(QLatin1Char('&'));
      // An item with no '&' fails here, before at(marker + 1) is read.
      ASSERT_GE(marker, 0) << item->text().toStdString();
      EXPECT_TRUE(mnemonics.insert(item->text().at(marker + 1).toLower()).second)
          << item->text().toStdString();
    }
  }
  // Start at Login is a checkable action and starts checked here.
  EXPECT_TRUE(frame->Command(kStartWithWindows)->isCheckable());
  EXPECT_TRUE(frame->Command(kStartWithWindows)->isChecked());

  // Each trigger toggles the visibility of the status bar.
  frame->Command(kStatusBar)->trigger();
  EXPECT_FALSE(frame->statusBar()->isVisible());
  frame->Command(kStatusBar)->trigger();
  EXPECT_TRUE(frame->statusBar()->isVisible());
}

TEST(MainFrame, EditUndoIsOfferedOnlyWhenTheFocusedEditHasSomethingToUndo) {
  AppHarness harness;
  ASSERT_TRUE(harness.Start());
  CMainFrame* frame = harness.app->MainFrame();
  // Index 1 of the menu bar is Edit, after File.
  QMenu* edit = frame->menuBar()->actions()[1]->menu();
  QAction* undo = frame->Command(command::kUndo);
  // Emitting aboutToShow and aboutToHide plays the menu opening and closing. Undo's state while
  // the menu is shown tells whether it is offered; afterwards it must be enabled again so its
  // shortcuts keep working.
  auto offered = [&] {
    emit edit->aboutToShow();
    const bool enabled = undo->isEnabled();
    emit edit->aboutToHide();
    EXPECT_TRUE(undo->isEnabled()) << "the accelerators stay live";
    return enabled;
  };
  EXPECT_FALSE(offered()) << "no edit has the focus";

  auto* line = new QLineEdit(frame);
  line->show();
  frame->activateWindow();
  // The test waits for the window to become active before setFocus, so that the line gets the
  // application focus the next assertion checks.
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  line->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), line);
  EXPECT_FALSE(offered()) << "nothing typed yet";
  // Typing leaves something to undo; making the line read-only then withdraws the offer.
  QTest::keyClicks(line, "abc");
  EXPECT_TRUE(offered());
  line->setReadOnly(true);
  EXPECT_FALSE(offered());
}

TEST(MainFrame, ProgressChangesTheStripOnlyWhileBusy) {
  AppHarness harness;
  ASSERT_TRUE(harness.Start());
  OperationStatus& status = harness.app->Status();
  ProgressUpdate update;
  update.text = "Hashing: 3 of 10";
  update.percent = 30;
  // Status starts not busy, with percent at -1, so this report is dropped.
  harness.app->MainFrame()->DispatchTaskResult(TaskResultKind::Progress, &update);
  EXPECT_EQ(status.percent, -1) << "a late report after the job ended changes nothing";
  EXPECT_EQ(status.statusText, "");

  // Setting busy by hand is enough for the next report to apply both percent and text.
  status.busy = true;
  harness.app->MainFrame()->DispatchTaskResult(TaskResultKind::Progress, &update);
  EXPECT_EQ(status.percent, 30);
  EXPECT_EQ(status.statusText, "Hashing: 3 of 10");
  // A report with an empty text updates only the percent.
  update.text.clear();
  update.percent = 40;
  harness.app->MainFrame()->DispatchTaskResult(TaskResultKind::Progress, &update);
  EXPECT_EQ(status.percent, 40);
  EXPECT_EQ(status.statusText, "Hashing: 3 of 10") << "an empty text keeps the status text";
}

TEST(MainFrame, ResultsPostedAfterTheFrameIsGoneAreRefused) {
  AppHarness harness;
  ASSERT_TRUE(harness.Start());
  // The test keeps the sink's shared_ptr, so the sink outlives the frame; Post returns whether the
  // result was accepted.
  std::shared_ptr<ResultSink> sink = harness.app->MainFrame()->ResultSinkForWorkers();
  EXPECT_TRUE(sink->Post(TaskResultKind::Progress, std::make_unique<ProgressUpdate>()));
  harness.app->MainFrame()->DestroyFrame();
  EXPECT_TRUE(harness.app->MainFrame()->IsDestroyed());
  // After DestroyFrame every Post is refused, and ExitInstance does not make the sink accept
  // again.
  EXPECT_FALSE(sink->Post(TaskResultKind::Progress, std::make_unique<ProgressUpdate>()));
  harness.app->ExitInstance();
  EXPECT_FALSE(sink->Post(TaskResultKind::Progress, std::make_unique<ProgressUpdate>()));
}

TEST(MainFrame, PlanManagerAndWorkspaceShareTheWidthInTheirProportion) {
  AppHarness harness;
  ASSERT_TRUE(harness.Start());
  CClampingSplitterWnd* splitter = harness.app->MainFrame()->MainSplitter();
  // The divider is added to each width so the two columns share exactly 1240 or 1540 pixels.
  const int divider = CClampingSplitterWnd::kDividerWidth;
  splitter->resize(1240 + divider, 700);
  // At 1240 the plan manager gets 340 and the workspace 900. Widening to 1540 keeps the plan
  // manager's share: 1540 × 340 / 1240 ≈ 422.3 gives 422, and the workspace gets the remaining
  // 1118.
  EXPECT_EQ(splitter->ColumnSize(0).current, 340);
  EXPECT_EQ(splitter->ColumnSize(1).current, 900);
  splitter->resize(1540 + divider, 700);
  EXPECT_EQ(splitter->ColumnSize(0).current, 422);
  EXPECT_EQ(splitter->ColumnSize(1).current, 1118);
}

}  // namespace
}  // namespace razirov::testing
