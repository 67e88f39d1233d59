// Automatic and forwarded snapshots that must neither stop silently nor get
// lost: refused jobs, exits with busy plans, the label dialog's nested event
// loop, command lines handed over during start-up and exit, catalog saves.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "app/ui/gui_test_support.h"
#include "app/ui/main_frame.h"
#include "desktop/zudazaro_doc.h"
#include "platform/instance_channel.h"
#include "repository/utc_time.h"

namespace razirov::testing {
namespace {

// Fixed ids let Running(), the catalog and the scheduler refer to each plan.
constexpr const char* kFirstId = "5E5E5E5E-0000-4000-8000-000000000001";
constexpr const char* kSecondId = "5E5E5E5E-0000-4000-8000-000000000002";

class UnattendedSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // permissions() replaces the folder's bits, so only the owner keeps access before forwarding
    // tests hand the folder to SetInstanceFolder.
    harness.folder.MakeFolder("instance");
    std::filesystem::permissions(harness.folder.Path("instance"),
                                 std::filesystem::perms::owner_all);
    first = harness.MakePlan("First", {"a.txt"}, kFirstId);
    second = harness.MakePlan("Second", {"b.txt"}, kSecondId);
  }

  std::string InstanceFolder() const { return harness.folder.Path("instance"); }

  void OpenAndWait(const std::string& path) {
    ASSERT_TRUE(harness.app->OpenPlanByPath(path));
    ASSERT_TRUE(WaitUntil(
        [&] { return harness.app->Document()->CurrentLoadState() == CZudazaroDoc::kLoaded; }));
  }

  bool HasSnapshots(const std::string& planName) const {
    const std::string folder = harness.folder.Path(planName + "/.razirov/snapshots");
    // True only if the plan's snapshots folder exists and holds at least one entry.
    return std::filesystem::exists(folder) && !std::filesystem::is_empty(folder);
  }

  int Count(const std::string& text) const {
    int count = 0;
    // Counts exact matches over the whole log, not prefixes.
    for (const std::string& line : harness.LogTexts()) count += line == text ? 1 : 0;
    return count;
  }

  AppHarness harness;
  std::string first;
  std::string second;
};

TEST_F(UnattendedSnapshotTest, AJobTheQueueRefusesLeavesThePlanIdleAndSaysSo) {
  ASSERT_TRUE(harness.Start());
  OpenAndWait(first);
  // A queue without a worker refuses its tasks, as when no thread can be made.
  harness.jobQueue.Stop();
  // The request returns false and must leave the plan out of the running set and the window not
  // busy, with the refusal as an Error line.
  EXPECT_FALSE(harness.app->RequestSnapshot("refused"));
  EXPECT_TRUE(harness.app->Running().Empty());
  EXPECT_FALSE(harness.app->Status().busy);
  const std::string refused =
      "Could not queue the snapshot: the background worker could not be started.";
  EXPECT_EQ(harness.app->Status().statusText, refused);
  EXPECT_EQ(harness.app->EventLogRef().Entries().back().level, LogLevel::Error);
  EXPECT_EQ(harness.LogTexts().back(), refused);

  // The same for a scheduled firing: the plan is not left in the running set.
  for (CatalogEntry& entry : harness.app->PlanCatalog().MutableEntries()) {
    // Making the schedule exist and run lets RunScheduledSnapshot fire this plan, which must end
    // with 'failed' and the scheduled-run wording.
    if (entry.planId != kFirstId) continue;
    entry.schedule.exists = true;
    entry.schedule.runState = ScheduleRunState::Running;
  }
  harness.app->PlanScheduler()->RunScheduledSnapshot(kFirstId);
  EXPECT_TRUE(harness.app->Running().Empty());
  EXPECT_EQ(harness.app->PlanCatalog().FindSchedule(kFirstId)->lastResult, "failed");
  EXPECT_EQ(harness.LogTexts().back(),
            "Scheduled snapshot for 'First' failed: the background worker could not be started.");
  // And exit is not held back by it.
  harness.app->RequestExit();
  EXPECT_TRUE(harness.app->MainFrame()->IsDestroyed());
}

TEST_F(UnattendedSnapshotTest, ExitCompletesWhileTwoBusyPlansKeepBecomingDue) {
  ASSERT_TRUE(harness.Start());
  OpenAndWait(second);
  OpenAndWait(first);
  for (CatalogEntry& entry : harness.app->PlanCatalog().MutableEntries()) {
    // Both plans become due each minute from an old run start, so a tick would find either one
    // due.
    entry.schedule.exists = true;
    entry.schedule.runState = ScheduleRunState::Running;
    entry.schedule.intervalMinutes = 1;
    entry.schedule.runStartedUtc = "2020-01-01T00:00:00Z";
  }
  Scheduler& scheduler = *harness.app->PlanScheduler();
  // One gate per job, so the first can be released while the second stays held.
  auto gateOfFirst = std::make_unique<QueueGate>(harness.jobQueue);
  scheduler.RunScheduledSnapshot(kFirstId);
  QueueGate gateOfSecond(harness.jobQueue);
  scheduler.RunScheduledSnapshot(kSecondId);
  ASSERT_EQ(harness.app->Running().Size(), 2u);

  harness.app->RequestExit();
  // Two plans still run, so the exit is deferred.
  ASSERT_TRUE(harness.app->ExitPending());
  gateOfFirst->Open();
  ASSERT_TRUE(WaitUntil([&] { return !harness.app->Running().Contains(kFirstId); }));

  // A plan in a burst of edits is due again at once; while the exit waits,
  // nothing new is fired, or the running set might never empty.
  harness.app->PlanCatalog().FindSchedule(kFirstId)->lastFireUtc.clear();
  // Clearing lastFireUtc above made the first plan due; the check after the tick shows that
  // nothing was fired.
  harness.app->SchedulerTick();
  EXPECT_FALSE(harness.app->Running().Contains(kFirstId));

  gateOfSecond.Open();
  // When the second job ends, the deferred exit destroys the frame with no further call.
  ASSERT_TRUE(WaitUntil([&] { return harness.app->MainFrame()->IsDestroyed(); }));
  EXPECT_EQ(harness.app->ExitInstance(), 0);
}

TEST_F(UnattendedSnapshotTest, TheLabelDialogSnapshotsThePlanItWasOpenedFor) {
  ASSERT_TRUE(harness.Start());
  OpenAndWait(first);
  // While the dialog is open a forwarded command opens another plan.
  harness.prompts.whileAskingLabel = [&] {
    harness.app->HandleForwardedCommandLine({{"razirov", "/open", second}, false});
  };
  harness.prompts.labelAnswer = QStringLiteral("for First");
  // The job must go to First, the plan open when the dialog was shown, although Second is open by
  // the time the dialog returns.
  ASSERT_TRUE(harness.app->RequestSnapshot(harness.app->Document(), {}, true));
  EXPECT_TRUE(harness.app->Running().Contains(kFirstId));
  EXPECT_FALSE(harness.app->Running().Contains(kSecondId));
  ASSERT_TRUE(WaitUntil([&] { return harness.app->Running().Empty(); }));
  EXPECT_TRUE(
      harness.Logged("Snapshot finished: for First, 1 file(s), 0 folder(s), 1 stored object(s)."));
  EXPECT_TRUE(HasSnapshots("First"));
  EXPECT_FALSE(HasSnapshots("Second"));
}

TEST_F(UnattendedSnapshotTest, ASnapshotQueuedWhileTheLabelDialogWasOpenIsNotQueuedTwice) {
  ASSERT_TRUE(harness.Start());
  OpenAndWait(first);
  QueueGate gate(harness.jobQueue);
  // The forwarded /silent /snapshot command queues First inside the dialog's event loop, so the
  // asked request then finds the plan running. It is refused with one information prompt, and only
  // the forwarded job runs.
  harness.prompts.whileAskingLabel = [&] {
    harness.app->HandleForwardedCommandLine(
        {{"razirov", "/silent", "/snapshot", first, "forwarded"}, false});
  };
  harness.prompts.labelAnswer = QStringLiteral("asked");
  EXPECT_FALSE(harness.app->RequestSnapshot(harness.app->Document(), {}, true));
  EXPECT_EQ(harness.LogTexts().back(),
            "Snapshot already in progress for this plan - request ignored.");
  ASSERT_EQ(harness.prompts.informations.size(), 1u);
  gate.Open();
  ASSERT_TRUE(WaitUntil([&] { return harness.app->Running().Empty(); }));
  PumpEvents();
  EXPECT_TRUE(
      harness.Logged("Snapshot finished: forwarded, 1 file(s), 0 folder(s), 1 stored object(s)."));
  // The 'asked' label never produces a snapshot.
  EXPECT_EQ(Count("Snapshot finished: asked, 1 file(s), 0 folder(s), 1 stored object(s)."), 0);
  EXPECT_FALSE(harness.app->Status().busy);
}

TEST_F(UnattendedSnapshotTest, TheWindowStaysBusyUntilTheLastManualSnapshotEnds) {
  ASSERT_TRUE(harness.Start());
  OpenAndWait(first);
  // Two manual requests for two plans, each behind its own gate; busy must stay set until both
  // have ended.
  auto gateOfFirst = std::make_unique<QueueGate>(harness.jobQueue);
  ASSERT_TRUE(harness.app->RequestSnapshot("one"));
  QueueGate gateOfSecond(harness.jobQueue);
  OpenAndWait(second);
  ASSERT_TRUE(harness.app->RequestSnapshot("two"));
  gateOfFirst->Open();
  ASSERT_TRUE(WaitUntil([&] { return !harness.app->Running().Contains(kFirstId); }));
  EXPECT_TRUE(harness.app->Status().busy) << "the second is still queued";
  gateOfSecond.Open();
  ASSERT_TRUE(WaitUntil([&] { return harness.app->Running().Empty(); }));
  EXPECT_FALSE(harness.app->Status().busy);
}

TEST_F(UnattendedSnapshotTest, ACommandLineSentDuringStartUpIsTakenOnceTheStartIsDone) {
  // The folder is set before Start, so the sender can reach this instance while start-up has not
  // yet run.
  harness.app->SetInstanceFolder(InstanceFolder());
  ForwardResult result = ForwardResult::Failed;
  std::thread sender([&] {
    // result is written by the sender thread and read only after join.
    result = SendToRunningInstance(
        InstanceFolder(), {{"razirov", "/silent", "/snapshot", first, "early"}, false}, 10000);
  });
  // The lock is taken and the socket listens, but the start-up has not run yet.
  PumpEvents(200);
  // The early command must run once start-up ends, and the sender must be told Delivered.
  ASSERT_TRUE(harness.Start({"/startintray"}));
  ASSERT_TRUE(WaitUntil([&] {
    return harness.Logged("Snapshot finished: early, 1 file(s), 0 folder(s), 1 stored object(s).");
  }));
  sender.join();
  EXPECT_EQ(result, ForwardResult::Delivered);
}

TEST_F(UnattendedSnapshotTest, ACommandLineSentWhileTheInstanceEndsIsNotTakenSoItsSenderRunsIt) {
  harness.app->SetInstanceFolder(InstanceFolder());
  ASSERT_TRUE(harness.Start({"/startintray"}));
  // A job still running holds the exit in the queue's Stop.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> running;
  // The job signals that it runs, then waits for the sender's release, so ExitInstance below
  // cannot return before the send attempt.
  harness.jobQueue.Push([&running, released](const CancelFlag&) {
    running.set_value();
    released.wait();
  });
  running.get_future().wait();

  std::atomic<int> result{-1};
  std::thread sender([&] {
    const std::string socket = InstanceFolder() + "/instance.sock";
    // Polls up to 100 times for the socket file to go, that is, for the instance to stop
    // listening, then sends with a short timeout.
    for (int i = 0; i < 100 && std::filesystem::exists(socket); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    result = static_cast<int>(SendToRunningInstance(
        InstanceFolder(), {{"razirov", "/silent", "/snapshot", first, "late"}, false}, 500));
    // Released only after the attempt, so the instance is still exiting while the sender tries.
    release.set_value();
  });
  harness.app->ExitInstance();
  sender.join();
  // The result is not Delivered, so the sender itself would run the snapshot rather than lose it.
  EXPECT_NE(result, static_cast<int>(ForwardResult::Delivered));
}

TEST_F(UnattendedSnapshotTest, APlanThatCannotBeRemovedFromTheCatalogSaysSoAndStays) {
  ASSERT_TRUE(harness.Start());
  OpenAndWait(first);
  const std::string catalog = harness.folder.Path("catalog");
  // A plain file where the catalog folder was makes catalog saves fail; the real folder is moved
  // aside and restored at the end.
  std::filesystem::rename(catalog, catalog + ".away");
  harness.folder.Write("catalog", "not a folder");

  // Removal fails with one error prompt and an Error entry, and the plan stays in the loaded
  // catalog.
  EXPECT_FALSE(harness.app->RemovePlanWithConfirmation(first, "First"));
  ASSERT_EQ(harness.prompts.errors.size(), 1u);
  EXPECT_EQ(harness.prompts.errors[0].rfind("The plan could not be removed from the catalog: ", 0),
            0u)
      << harness.prompts.errors[0];
  EXPECT_TRUE(harness.app->PlanCatalog().ContainsDefinitionPath(first));
  EXPECT_EQ(harness.app->EventLogRef().Entries().back().level, LogLevel::Error);

  // A scheduled run's result that was not saved is reported too.
  const size_t lines = harness.LogTexts().size();
  // Exactly one line, at Error level, follows the failed save.
  harness.app->SetLastFire(kFirstId, "2026-01-01T00:00:00Z", "ok");
  ASSERT_EQ(harness.LogTexts().size(), lines + 1);
  EXPECT_EQ(harness.app->EventLogRef().Entries().back().level, LogLevel::Error);

  // Puts the real catalog folder back in place.
  std::filesystem::remove(catalog);
  std::filesystem::rename(catalog + ".away", catalog);
}

TEST(TrayIcon, ASingleClickOpensTheWindowAsADoubleClickDoes) {
  GuiApplication();
  SystemTrayIcon tray(ApplicationIcon());
  QSignalSpy opened(&tray, &TrayIcon::OpenRequested);
  auto* icon = tray.findChild<QSystemTrayIcon*>();
  ASSERT_NE(icon, nullptr);
  // Trigger and DoubleClick each emit OpenRequested; Context and MiddleClick do not, so there are
  // two signals.
  emit icon->activated(QSystemTrayIcon::Trigger);
  emit icon->activated(QSystemTrayIcon::DoubleClick);
  emit icon->activated(QSystemTrayIcon::Context);
  emit icon->activated(QSystemTrayIcon::MiddleClick);
  EXPECT_EQ(opened.count(), 2);
}

}  // namespace
}  // namespace razirov::testing
