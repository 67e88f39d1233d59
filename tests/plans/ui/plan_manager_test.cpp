/*
 * Drives the whole application through AppHarness to test the plan manager pane. Cards fill in
 * from asynchronous status tasks, card clicks open plans, and the play, pause and stop buttons and
 * Backup-menu commands move a schedule between states. Removing a plan and creating one through
 * the New Backup dialog are also covered. Helpers reach the card list through the main frame's
 * plan manager. Asynchronous results are awaited with WaitUntil, and clicks use the same layout
 * functions as the list.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "app/ui/gui_test_support.h"
#include "app/ui/main_frame.h"
#include "desktop/command_ids.h"
#include "desktop/zudazaro_doc.h"
#include "plans/new_backup_dialog.h"
#include "plans/plan_card_list_ctrl.h"
#include "plans/plan_manager_dialog.h"
#include "plans/plan_manager_pane_view.h"
#include "repository/utc_time.h"

namespace razirov::testing {
namespace {

// The manager dialog lives inside the main frame's plan manager pane, so every helper goes through
// this path.
CPlanManagerDialog* Manager(AppHarness& harness) {
  return harness.app->MainFrame()->PlanManager()->Dialog();
}

const std::vector<PlanCardItem>& Cards(AppHarness& harness) {
  return Manager(harness)->CardList()->Items();
}

// Returns a pointer into the list's item vector, matched by title. It is used at once, and an
// index is found by subtracting the vector's start from it.
const PlanCardItem* Card(AppHarness& harness, const std::string& title) {
  for (const PlanCardItem& item : Cards(harness)) {
    if (item.title == title) return &item;
  }
  return nullptr;
}

// Yields "<no card>" instead of failing, so the value can appear in a WaitUntil failure message.
std::string BadgeOf(AppHarness& harness, const std::string& title) {
  const PlanCardItem* card = Card(harness, title);
  return card == nullptr ? std::string("<no card>") : card->badgeText;
}

// Clicks a card's body or one of its buttons (0 play, 1 pause, 2 stop).
void ClickCard(AppHarness& harness, int index, int button = -1) {
  // Geometry comes from the viewport's real width and the current scroll, so the frame must be
  // shown and sized first. A body click lands 40 pixels inside the card's corner, and a button
  // click lands at the button's center.
  CPlanCardListCtrl* list = Manager(harness)->CardList();
  const CardRect card =
      CardRectAt(list->Items(), index, list->viewport()->width(), list->ScrollPosition());
  const CardRect target =
      button < 0 ? CardRect{card.left + 40, card.top + 40, 1, 1} : ButtonRect(card, button);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    QPoint(target.left + target.width / 2, target.top + target.height / 2));
}

TEST(PlanManagerTest, AnEmptyCatalogShowsNoCardsAndOnlyNewAndHelp) {
  AppHarness harness;
  ASSERT_TRUE(harness.Start());
  CPlanManagerDialog* manager = Manager(harness);
  EXPECT_TRUE(Cards(harness).empty());
  EXPECT_EQ(manager->CountText(), QStringLiteral("0"));
  EXPECT_EQ(manager->CardList()->Selected(), -1);
  // With no plans, only the two commands checked as enabled stay enabled. The four others need a
  // selected or open plan.
  EXPECT_TRUE(manager->IsCommandEnabled(32771));
  EXPECT_TRUE(manager->IsCommandEnabled(32805));
  for (const int id : {32792, 32793, 32776, 32797}) EXPECT_FALSE(manager->IsCommandEnabled(id));
  EXPECT_FALSE(harness.app->MainFrame()->Command(command::kBackupProperties)->isEnabled());
  EXPECT_TRUE(harness.app->MainFrame()->Command(command::kNewBackup)->isEnabled());
}

TEST(PlanManagerTest, StatusTasksFillInEachCardAndStaleOnesAreDropped) {
  AppHarness harness;
  ASSERT_TRUE(harness.Start());
  const std::string taken = harness.MakePlan("Taken", {"a.txt", "b.txt"});
  const std::string fresh = harness.MakePlan("Fresh", {"c.txt"});
  const std::string gone = harness.MakePlan("Gone", {"d.txt"});
  // Opened last, "Taken" is the document the snapshot request runs on, so only it gets a run.
  // "Fresh" never runs, and "Gone" is deleted afterwards.
  ASSERT_TRUE(harness.app->OpenPlanByPath(gone));
  ASSERT_TRUE(harness.app->OpenPlanByPath(fresh));
  ASSERT_TRUE(harness.app->OpenPlanByPath(taken));
  ASSERT_TRUE(harness.app->RequestSnapshot(harness.app->Document(), {}, false));
  ASSERT_TRUE(WaitUntil([&] { return harness.app->Running().Empty(); }));
  std::filesystem::remove(gone);
  // Refreshing starts the status tasks again, so the badges are read only once all three have
  // arrived.
  Manager(harness)->RefreshCards();

  ASSERT_TRUE(WaitUntil([&] {
    return BadgeOf(harness, "Taken") == "Ready" && BadgeOf(harness, "Fresh") == "Never Run" &&
           BadgeOf(harness, "Gone") == "Missing";
  })) << BadgeOf(harness, "Taken")
      << " " << BadgeOf(harness, "Fresh") << " " << BadgeOf(harness, "Gone");
  EXPECT_EQ(Manager(harness)->CountText(), QStringLiteral("3"));
  const PlanCardItem& ready = *Card(harness, "Taken");
  EXPECT_EQ(ready.badgeColor, (CardColor{80, 166, 110}));
  // The one snapshot held the plan's two files, and activity has one entry for that run.
  EXPECT_EQ(ready.lastRunLine, "Last run: 2 files, 0 dirs");
  EXPECT_EQ(ready.pathLine, harness.folder.Path("Taken"));
  EXPECT_EQ(ready.activity, std::vector<int32_t>{2});
  EXPECT_EQ(Card(harness, "Fresh")->lastRunLine, "Last run: Never");
  EXPECT_EQ(Card(harness, "Gone")->pathLine, gone);
  // The open plan's card is the selected one.
  EXPECT_EQ(Manager(harness)->CardList()->Selected(),
            static_cast<int>(Card(harness, "Taken") - Cards(harness).data()));

  // A payload one generation behind the manager is ignored even though its key matches a card.
  PlanCardDataPayload stale;
  stale.key = Card(harness, "Fresh")->key;
  stale.generation = Manager(harness)->Generation() - 1;
  stale.badgeText = "Ready";
  Manager(harness)->ApplyStatus(stale);
  EXPECT_EQ(BadgeOf(harness, "Fresh"), "Never Run");

  // Marks win over the status and give it back when cleared.
  const std::string key = Card(harness, "Fresh")->key;
  // "Snapshotting" outranks "Queued", and clearing both marks restores the badge computed from the
  // status.
  Manager(harness)->SetQueued(key, true);
  EXPECT_EQ(BadgeOf(harness, "Fresh"), "Queued");
  Manager(harness)->SetSnapshotting(key, true);
  EXPECT_EQ(BadgeOf(harness, "Fresh"), "Snapshotting");
  Manager(harness)->SetSnapshotting(key, false);
  Manager(harness)->SetQueued(key, false);
  EXPECT_EQ(BadgeOf(harness, "Fresh"), "Never Run");
}

TEST(PlanManagerTest, ClickingACardOpensItsPlan) {
  AppHarness harness;
  ASSERT_TRUE(harness.Start());
  const std::string first = harness.MakePlan("First", {"a.txt"});
  const std::string second = harness.MakePlan("Second", {"b.txt"});
  // After both opens "Second" is the document, so the click must be what switches it to "First".
  ASSERT_TRUE(harness.app->OpenPlanByPath(first));
  ASSERT_TRUE(harness.app->OpenPlanByPath(second));
  harness.app->MainFrame()->resize(1000, 800);
  harness.app->MainFrame()->show();
  const int index = static_cast<int>(Card(harness, "First") - Cards(harness).data());
  ClickCard(harness, index);
  EXPECT_EQ(harness.app->Document()->Definition().definitionPath, first);
  EXPECT_EQ(Cards(harness)[Manager(harness)->CardList()->Selected()].title, "First");
  // Once a card is selected, the plan-dependent command that was disabled in the empty catalog
  // becomes enabled.
  EXPECT_TRUE(Manager(harness)->IsCommandEnabled(32797));
}

TEST(PlanManagerTest, PlayPauseAndStopRunTheSchedule) {
  AppHarness harness;
  ASSERT_TRUE(harness.Start());
  const std::string path =
      harness.MakePlan("Timed", {"a.txt"}, "0A1B2C3D-0000-4000-8000-00000000000A");
  ASSERT_TRUE(harness.app->OpenPlanByPath(path));
  const std::string key = harness.app->Document()->Definition().planId;
  // The schedule can only be applied once the document has finished loading.
  ASSERT_TRUE(WaitUntil(
      [&] { return harness.app->Document()->CurrentLoadState() == CZudazaroDoc::kLoaded; }));
  ScheduleDialogValues values;
  values.intervalMinutes = 30;
  // Applying values creates the schedule in the stopped state, and the card then gains its button
  // row.
  ASSERT_TRUE(harness.app->PlanScheduler()->ApplyEditedSchedule(key, values));
  harness.app->MainFrame()->resize(1000, 800);
  harness.app->MainFrame()->show();
  ASSERT_TRUE(Card(harness, "Timed")->hasSchedule);
  auto state = [&] { return harness.app->PlanCatalog().Entries().front().schedule.runState; };

  // A click on a disabled button must not change the state.
  ClickCard(harness, 0, 1);  // pause is disabled while stopped
  EXPECT_EQ(state(), ScheduleRunState::Stopped);
  ClickCard(harness, 0, 0);
  EXPECT_EQ(state(), ScheduleRunState::Running);
  EXPECT_EQ(BadgeOf(harness, "Timed"), "Running");
  // The schedule starts at real time with a 30-minute interval. A fraction of a second has passed
  // by the time the text is built, so whole units give 29.
  EXPECT_EQ(ScheduleStatusText(Card(harness, "Timed")->schedule, CurrentFileTime()),
            "Last: never  -  Next: in 29 min");
  ClickCard(harness, 0, 0);  // play is disabled while running
  EXPECT_TRUE(harness.Logged("Schedule started: Timed"));
  ClickCard(harness, 0, 1);
  EXPECT_EQ(state(), ScheduleRunState::Paused);
  ClickCard(harness, 0, 1);
  EXPECT_EQ(state(), ScheduleRunState::Running);
  ClickCard(harness, 0, 2);
  EXPECT_EQ(state(), ScheduleRunState::Stopped);
  // The Backup menu runs the open plan's schedule the same way.
  CMainFrame* frame = harness.app->MainFrame();
  // Commands are refreshed explicitly so that their enabled flags reflect the state the card
  // buttons left.
  frame->UpdatePlanCommands();
  EXPECT_TRUE(frame->Command(command::kEditSchedule)->isEnabled());
  EXPECT_FALSE(frame->Command(command::kPauseSchedule)->isEnabled());
  frame->Command(command::kStartSchedule)->trigger();
  EXPECT_EQ(state(), ScheduleRunState::Running);
  frame->Command(command::kPauseSchedule)->trigger();
  EXPECT_EQ(state(), ScheduleRunState::Paused);
  // While paused, the pause command's text switches to Resume.
  EXPECT_EQ(frame->Command(command::kPauseSchedule)->text(), QStringLiteral("&Resume Schedule"));
  frame->Command(command::kStopSchedule)->trigger();
  EXPECT_EQ(state(), ScheduleRunState::Stopped);
  EXPECT_FALSE(frame->Command(command::kStopSchedule)->isEnabled());
  EXPECT_TRUE(harness.Logged("Schedule paused: Timed"));
  EXPECT_TRUE(harness.Logged("Schedule resumed: Timed"));
  EXPECT_TRUE(harness.Logged("Schedule stopped: Timed"));
}

TEST(PlanManagerTest, RemovingTheSelectedPlanAsksAndDropsItsCard) {
  AppHarness harness;
  ASSERT_TRUE(harness.Start());
  const std::string path = harness.MakePlan("Old", {"a.txt"});
  ASSERT_TRUE(harness.app->OpenPlanByPath(path));
  harness.prompts.answerYes = false;
  // The first call is answered "no" and keeps the card. The second is answered "yes" and drops it.
  // Both ask, and neither deletes the definition file.
  Manager(harness)->OnRemovePlan();
  EXPECT_EQ(Cards(harness).size(), 1u);
  harness.prompts.answerYes = true;
  Manager(harness)->OnRemovePlan();
  EXPECT_TRUE(Cards(harness).empty());
  EXPECT_EQ(harness.prompts.questions.size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(path)) << "the plan's files stay";
}

// Fills the New Backup dialog once it is shown, then presses OK.
void AnswerNewBackup(const std::string& name, const std::string& root,
                     const std::string& destination) {
  // QTimer::singleShot with delay 0 runs once the modal dialog's event loop is spinning. It must
  // therefore be queued before the command that opens the dialog, which blocks until the dialog
  // closes. A failed ASSERT here only leaves the lambda.
  QTimer::singleShot(0, [=] {
    auto* dialog = qobject_cast<CNewBackupDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->NameEdit()->setText(QString::fromStdString(name));
    dialog->AddRoot(QString::fromStdString(root));
    dialog->DestinationEdit()->setText(QString::fromStdString(destination));
    dialog->accept();
  });
}

TEST(PlanManagerTest, FromAnEmptyCatalogToAScheduledPlanOnItsCard) {
  // The catalog stamps a schedule's start with the real time, so the injected
  // clock starts there, on a whole second.
  ManualClock clock(0, 1000);
  // Truncating to a whole second keeps later "min ago" and "in min" texts exact.
  clock.SetNowUtc(CurrentFileTime() / kTicksPerSecond * kTicksPerSecond);
  AppHarness harness(true, &clock);
  ASSERT_TRUE(harness.Start());
  harness.folder.Write("work/notes.txt", "hello");
  harness.folder.Write("work/src/main.cpp", "int main() {}");

  AnswerNewBackup("My Work", harness.folder.Path("work"), harness.folder.Path("backups"));
  harness.app->MainFrame()->Command(command::kNewBackup)->trigger();
  // The name "My Work" becomes the folder and file name "My_Work" inside the chosen destination.
  const std::string definition = harness.folder.Path("backups/My_Work/My_Work.vav.json");
  ASSERT_TRUE(std::filesystem::exists(definition));
  ASSERT_EQ(harness.app->PlanCatalog().Entries().size(), 1u);
  EXPECT_EQ(harness.app->PlanCatalog().Entries()[0].definitionPath, definition);
  // The destination is remembered in settings as the last backup root.
  EXPECT_EQ(harness.settings.ReadText("NewBackup", "LastBackupRoot", ""),
            harness.folder.Path("backups"));
  // Creating the plan also takes a first snapshot, which must finish before the schedule is set.
  ASSERT_TRUE(WaitUntil([&] {
    return harness.app->Running().Empty() && harness.app->Document()->Snapshots().size() == 1;
  }));
  ASSERT_TRUE(WaitUntil([&] { return BadgeOf(harness, "My Work") == "Ready"; }));

  const CatalogEntry entry = harness.app->PlanCatalog().Entries()[0];
  ScheduleDialogValues values = PrepareScheduleDialog(entry);
  values.intervalMinutes = 5;
  ASSERT_TRUE(harness.app->PlanScheduler()->ApplyEditedSchedule(entry.planId, values));
  ASSERT_TRUE(harness.app->PlanScheduler()->StartSchedule(entry.planId));
  EXPECT_EQ(BadgeOf(harness, "My Work"), "Running");
  EXPECT_EQ(ScheduleStatusText(Card(harness, "My Work")->schedule, clock.NowUtc()),
            "Last: never  -  Next: in 5 min");

  harness.folder.Write("work/notes.txt", " again");
  // Five minutes and two seconds puts the clock just past the first due time. SchedulerTick then
  // fires the snapshot without waiting for a timer.
  clock.Advance(5 * 60 * 1000 + 2000);
  harness.app->SchedulerTick();
  ASSERT_TRUE(WaitUntil([&] {
    return harness.app->Running().Empty() &&
           harness.app->PlanCatalog().Entries()[0].schedule.lastResult == "ok";
  }));
  // One more minute makes the last fire "1 min ago", and the next fire is 5 minutes after it, "in
  // 4 min". Activity then holds the creation snapshot and the scheduled one.
  clock.Advance(60 * 1000);
  ASSERT_TRUE(WaitUntil([&] { return BadgeOf(harness, "My Work") == "Running"; }));
  EXPECT_EQ(ScheduleStatusText(Card(harness, "My Work")->schedule, clock.NowUtc()),
            "Last: 1 min ago  -  Next: in 4 min");
  EXPECT_EQ(Card(harness, "My Work")->activity.size(), 2u);
}

}  // namespace
}  // namespace razirov::testing
