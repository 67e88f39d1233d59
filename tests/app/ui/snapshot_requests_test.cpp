/*
 * Exercises how the application takes snapshot requests for one plan, Site, whose source holds
 * a.txt and docs/b.txt, and how it reports finished, unchanged, refused, cancelled and failed
 * ones. SetUp starts the harness, creates and opens the plan and waits for it to load. Tests then
 * poll Idle, meaning not busy and nothing in the running set, before checking the status, log,
 * document and catalog entry. A QueueGate holds queued jobs so that waiting states can be
 * inspected. HandleSnapshotFinished is also fed hand-built outcomes to check the reporting alone.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "app/snapshot_task.h"
#include "app/ui/gui_test_support.h"
#include "app/ui/main_frame.h"
#include "desktop/command_ids.h"
#include "desktop/zudazaro_doc.h"
#include "repository/text.h"

namespace razirov::testing {
namespace {

// Entry() and Running() find this plan by this fixed id.
constexpr const char* kPlanId = "0A1B2C3D-0000-4000-8000-000000000001";

class SnapshotRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(harness.Start());
    path = harness.MakePlan("Site", {"a.txt", "docs/b.txt"}, kPlanId);
    ASSERT_TRUE(harness.app->OpenPlanByPath(path));
    ASSERT_TRUE(WaitUntil([&] { return Loaded(); }));
  }

  bool Loaded() const {
    return harness.app->Document()->CurrentLoadState() == CZudazaroDoc::kLoaded;
  }
  bool Idle() const { return !harness.app->Status().busy && harness.app->Running().Empty(); }
  // Searches the catalog anew on each call and returns null if no entry carries kPlanId.
  const CatalogEntry* Entry() const {
    for (const CatalogEntry& entry : harness.app->PlanCatalog().Entries()) {
      if (entry.planId == kPlanId) return &entry;
    }
    return nullptr;
  }

  AppHarness harness;
  std::string path;
};

TEST_F(SnapshotRequestTest, AnAskedSnapshotIsTakenReportedAndShown) {
  // The padding checks trimming: the stored label below has no spaces.
  harness.prompts.labelAnswer = QStringLiteral("  before refactoring  ");
  harness.app->MainFrame()->Command(command::kCreateSnapshot)->trigger();
  // With no label given, the dialog is preset with the local time in the form the pattern
  // requires, from a four-digit year through minutes.
  ASSERT_EQ(harness.prompts.presetLabels.size(), 1u);
  EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$")
                  .match(QString::fromStdString(harness.prompts.presetLabels[0]))
                  .hasMatch())
      << "the label is preset with the local time";
  // Busy, the status text and the running mark are set as soon as the command fires, before the
  // job ends.
  EXPECT_TRUE(harness.app->Status().busy);
  EXPECT_EQ(harness.app->Status().statusText, "Creating snapshot...");
  EXPECT_TRUE(harness.app->Running().Contains(kPlanId));

  ASSERT_TRUE(WaitUntil([&] { return Idle() && Loaded(); }));
  // Two files and one folder match a.txt, docs/b.txt and the docs folder.
  const std::string finished =
      "Snapshot finished: before refactoring, 2 file(s), 1 folder(s), 2 stored object(s).";
  EXPECT_EQ(harness.app->Status().statusText, finished);
  EXPECT_EQ(harness.app->Status().percent, -1);
  EXPECT_TRUE(harness.Logged("Snapshot requested."));
  EXPECT_TRUE(harness.Logged(finished));
  CZudazaroDoc* document = harness.app->Document();
  ASSERT_EQ(document->Snapshots().size(), 1u);
  EXPECT_EQ(document->ShownSnapshotId(), document->Snapshots()[0].id);
  EXPECT_EQ(document->Snapshots()[0].label, "before refactoring");
  ASSERT_NE(Entry(), nullptr);
  // recentActivity takes the changed count of a written snapshot; this first one changed two.
  EXPECT_EQ(Entry()->recentActivity, std::vector<int32_t>{2});

  // Nothing changed since: no reload, no new activity.
  harness.prompts.labelAnswer = QString();
  // An empty label answer on an unchanged source: the request is accepted, but no snapshot is
  // written and activity stays {2}.
  ASSERT_TRUE(harness.app->RequestSnapshot(document, {}, true));
  // Taken after the request returns, so the +1 below counts just the line the finished job logs.
  const size_t lines = harness.LogTexts().size();
  ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
  PumpEvents();
  EXPECT_EQ(harness.app->Status().statusText, "No changes detected since the previous snapshot.");
  EXPECT_EQ(harness.LogTexts().size(), lines + 1);
  EXPECT_EQ(Entry()->recentActivity, std::vector<int32_t>{2});
}

TEST_F(SnapshotRequestTest, ALabelTypedWhenNothingChangedIsOfferedToTheNewestSnapshot) {
  CZudazaroDoc* document = harness.app->Document();
  harness.prompts.labelAnswer = QStringLiteral("first");
  ASSERT_TRUE(harness.app->RequestSnapshot(document, {}, true));
  ASSERT_TRUE(WaitUntil([&] { return Idle() && Loaded() && document->Snapshots().size() == 1; }));

  // No: the label goes nowhere, and the question said why.
  harness.prompts.labelAnswer = QStringLiteral("  after lunch ");
  // Declining the question leaves the newest snapshot's label as it was.
  harness.prompts.answerYes = false;
  ASSERT_TRUE(harness.app->RequestSnapshot(document, {}, true));
  ASSERT_TRUE(WaitUntil([&] { return Idle() && !harness.prompts.questions.empty(); }));
  // rfind at 0 checks the opening of the question: why nothing was taken, the trimmed label, and
  // the newest snapshot's current label in parentheses.
  EXPECT_EQ(harness.prompts.questions.back().rfind(
                "Nothing changed since the newest snapshot, so no new snapshot was taken.\n\n"
                "Give the label 'after lunch' to the newest snapshot (first)?",
                0),
            0u)
      << harness.prompts.questions.back();
  PumpEvents();
  EXPECT_EQ(document->Snapshots()[0].label, "first");

  // Yes: the newest snapshot takes it.
  harness.prompts.answerYes = true;
  ASSERT_TRUE(harness.app->RequestSnapshot(document, {}, true));
  ASSERT_TRUE(WaitUntil([&] {
    return Idle() && Loaded() && !document->Snapshots().empty() &&
           document->Snapshots()[0].label == "after lunch";
  }));
  // Yes relabels the existing snapshot without adding one; each unchanged request asked once, so
  // there are two questions.
  EXPECT_EQ(document->Snapshots().size(), 1u);
  EXPECT_EQ(harness.prompts.questions.size(), 2u);
}

TEST_F(SnapshotRequestTest, ASecondRequestWhileTheFirstIsQueuedIsRefused) {
  // While the gate holds the queue, the first request stays queued and the plan stays in the
  // running set.
  QueueGate gate(harness.jobQueue);
  ASSERT_TRUE(harness.app->RequestSnapshot("first"));
  // Both refusals log the same line, counted below; only the document overload with asking enabled
  // also shows an information prompt.
  EXPECT_FALSE(harness.app->RequestSnapshot("second"));
  EXPECT_TRUE(harness.prompts.informations.empty()) << "commands are not asked anything";
  EXPECT_FALSE(harness.app->RequestSnapshot(harness.app->Document(), {}, true));
  ASSERT_EQ(harness.prompts.informations.size(), 1u);
  EXPECT_EQ(harness.prompts.informations[0],
            "A snapshot for this plan is already running. Wait for it to finish before starting "
            "another.");
  int refusals = 0;
  for (const std::string& line : harness.LogTexts()) {
    if (line == "Snapshot already in progress for this plan - request ignored.") ++refusals;
  }
  EXPECT_EQ(refusals, 2);
  gate.Open();
  // Opening the gate runs only the first request, so exactly one snapshot appears.
  ASSERT_TRUE(WaitUntil([&] { return harness.app->Document()->Snapshots().size() == 1; }));
}

TEST_F(SnapshotRequestTest, CancellingTheLabelDialogQueuesNothing) {
  harness.prompts.labelAnswer.reset();
  EXPECT_FALSE(harness.app->RequestSnapshot(harness.app->Document(), "given", true));
  // The given label, not the local time, presets the dialog.
  EXPECT_EQ(harness.prompts.presetLabels, std::vector<std::string>{"given"});
  EXPECT_EQ(harness.LogTexts().back(), "Snapshot cancelled.");
  EXPECT_TRUE(Idle());
  PumpEvents(100);
  // No job ran, so the plan's snapshots folder never appears, even after more events are pumped.
  EXPECT_FALSE(std::filesystem::exists(harness.folder.Path("Site/.razirov/snapshots")));
}

TEST_F(SnapshotRequestTest, WithoutAnOpenPlanNothingHappens) {
  // Leaves no plan open, so the command returns before asking for a label, logging or setting
  // busy.
  harness.app->Document()->OnNewDocument();
  const size_t lines = harness.LogTexts().size();
  harness.app->MainFrame()->Command(command::kCreateSnapshot)->trigger();
  EXPECT_TRUE(harness.prompts.presetLabels.empty());
  EXPECT_EQ(harness.LogTexts().size(), lines);
  EXPECT_FALSE(harness.app->Status().busy);
}

TEST_F(SnapshotRequestTest, AFailedSnapshotShowsItsErrorAndFreesThePlan) {
  // Moving the source away makes the watched root missing, so the job fails with the message built
  // below.
  std::filesystem::rename(harness.folder.Path("Site-source"), harness.folder.Path("moved"));
  ASSERT_TRUE(harness.app->RequestSnapshot("x"));
  ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
  const std::string error =
      "Watched root '" + harness.folder.Path("Site-source") + "' does not exist.";
  EXPECT_EQ(harness.app->Status().statusText, error);
  // The failure goes to both the status text and an Error-level log entry, and Idle shows that the
  // plan left the running set.
  EXPECT_EQ(harness.app->EventLogRef().Entries().back().level, LogLevel::Error);
  EXPECT_EQ(harness.app->EventLogRef().Entries().back().text, error);
}

TEST_F(SnapshotRequestTest, ExitWaitsForTheRunningSnapshotAndThenClosesByItself) {
  CMainFrame* frame = harness.app->MainFrame();
  QueueGate gate(harness.jobQueue);
  ASSERT_TRUE(harness.app->RequestSnapshot("last one"));

  // Exit from the tray while the job is held is deferred: the frame survives, ExitPending is set
  // and a Warning is logged.
  emit harness.tray->ExitRequested();
  PumpEvents();
  EXPECT_FALSE(frame->IsDestroyed());
  EXPECT_TRUE(harness.app->ExitPending());
  EXPECT_EQ(harness.LogTexts().back(),
            "Cannot close while a snapshot is in progress - will exit when it finishes.");
  EXPECT_EQ(harness.app->EventLogRef().Entries().back().level, LogLevel::Warning);
  // Further exit attempts are refused with a shorter line, and the end-session query answers false
  // with a block reason.
  frame->Command(command::kExit)->trigger();
  EXPECT_EQ(harness.LogTexts().back(), "Cannot close yet - snapshot is still in progress.");
  EXPECT_FALSE(harness.app->QueryEndSession());
  EXPECT_EQ(harness.app->ShutdownBlockReason(),
            "A snapshot is in progress. Wait for it to finish before shutting down.");
  EXPECT_FALSE(frame->IsDestroyed());

  gate.Open();
  // Once the job finishes, the deferred exit runs by itself: the frame is destroyed, the snapshot
  // is still logged, and the catalog folder exists afterwards.
  ASSERT_TRUE(WaitUntil([&] { return frame->IsDestroyed(); }));
  EXPECT_TRUE(
      harness.Logged("Snapshot finished: last one, 2 file(s), 1 folder(s), 2 stored object(s)."));
  EXPECT_FALSE(harness.app->ExitPending());
  EXPECT_TRUE(harness.app->QueryEndSession());
  EXPECT_EQ(harness.app->ExitInstance(), 0);
  EXPECT_TRUE(std::filesystem::exists(harness.folder.Path("catalog")));
}

TEST_F(SnapshotRequestTest, ExitWithNothingRunningClosesAtOnce) {
  const size_t lines = harness.LogTexts().size();
  // With nothing running, the frame is destroyed at once and nothing is logged.
  harness.app->RequestExit();
  EXPECT_TRUE(harness.app->MainFrame()->IsDestroyed());
  EXPECT_EQ(harness.LogTexts().size(), lines) << "nothing logged";
  harness.app->RequestExit();  // no frame any more: nothing happens
}

TEST_F(SnapshotRequestTest, ScheduledOutcomesAreRecordedAndReloadTheOpenPlan) {
  // A hand-built scheduled outcome: written, with 4 changed entries, 2 files and 1 folder.
  SnapshotOutcome outcome;
  outcome.planId = kPlanId;
  outcome.definitionPath = path;
  outcome.scheduled = true;
  outcome.fireTime = "2026-03-01T10:00:00Z";
  outcome.planName = "Site";
  outcome.succeeded = true;
  outcome.result.written = true;
  outcome.result.id = "2026-03-01T10-00-01.000Z";
  outcome.result.changed = 4;
  outcome.result.files = 2;
  outcome.result.directories = 1;
  // Added first so the handler's removal from the running set can be checked.
  harness.app->Running().Add(kPlanId);
  const int32_t requests = harness.app->Document()->RequestNumber();
  harness.app->HandleSnapshotFinished(outcome);
  EXPECT_FALSE(harness.app->Running().Contains(kPlanId));
  // A scheduled finish logs its own wording, stores the fire time and 'ok' in the catalog
  // schedule, appends the changed count (4, not the file count) and reloads the open plan, seen as
  // RequestNumber rising by one.
  EXPECT_EQ(harness.LogTexts().back(),
            "Scheduled snapshot for 'Site' created (2 files, 1 folders).");
  EXPECT_EQ(Entry()->schedule.lastFireUtc, "2026-03-01T10:00:00Z");
  EXPECT_EQ(Entry()->schedule.lastResult, "ok");
  EXPECT_EQ(Entry()->recentActivity, std::vector<int32_t>{4});
  EXPECT_EQ(harness.app->Document()->RequestNumber(), requests + 1) << "the open plan reloads";
  EXPECT_FALSE(harness.app->Status().busy) << "a scheduled run leaves the busy state alone";

  // A failure records 'failed' and appends no activity.
  outcome.succeeded = false;
  outcome.error = "Disk full.";
  harness.app->HandleSnapshotFinished(outcome);
  EXPECT_EQ(harness.LogTexts().back(), "Scheduled snapshot for 'Site' failed: Disk full.");
  EXPECT_EQ(Entry()->schedule.lastResult, "failed");
  EXPECT_EQ(Entry()->recentActivity, std::vector<int32_t>{4});
  ASSERT_TRUE(WaitUntil([&] { return Loaded(); }));
}

TEST_F(SnapshotRequestTest, SkippedFilesAreListedAndCountedInTheFinishText) {
  SnapshotOutcome outcome;
  outcome.planId = kPlanId;
  outcome.definitionPath = path;
  outcome.succeeded = true;
  outcome.result.written = true;
  outcome.result.id = "2026-03-01T10-00-01.000Z";
  outcome.result.label = "big";
  outcome.result.files = 5;
  outcome.result.directories = 2;
  outcome.result.storedObjects = 1;
  // 25 skipped entries: the first three carry the 'size cap: ' prefix, and the other 22 do not.
  for (int i = 0; i < 25; ++i) {
    outcome.result.skippedFiles.push_back(i < 3 ? "size cap: /src/huge" + std::to_string(i)
                                                : "/src/busy" + std::to_string(i));
  }
  outcome.result.skippedFileCount = 25;
  const size_t before = harness.LogTexts().size();
  harness.app->HandleSnapshotFinished(outcome);
  std::vector<std::string> lines = harness.LogTexts();
  // Keeps only the lines logged by this call, minus any starting with 'Requesting'.
  lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
  lines.erase(
      std::remove_if(lines.begin(), lines.end(),
                     [](const std::string& line) { return line.rfind("Requesting", 0) == 0; }),
      lines.end());
  // 22 lines: the first 20 skipped entries, one line for the remaining 25 - 20 = 5, and the finish
  // text. Over-cap entries show as '(over size cap)' and the rest as '(in flight)'; the finish
  // text counts 22 in flight and 3 over the cap.
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[0], "Skipped (over size cap): /src/huge0");
  EXPECT_EQ(lines[3], "Skipped (in flight): /src/busy3");
  EXPECT_EQ(lines[20], "...and 5 more skipped file(s).");
  EXPECT_EQ(lines[21],
            "Snapshot finished: big, 5 file(s), 2 folder(s), 1 stored object(s). Skipped 22 "
            "file(s) that were being modified - re-run the snapshot when they settle. Skipped 3 "
            "file(s) over the size cap (not backed up).");
  EXPECT_EQ(harness.app->Status().statusText, lines[21]);
  ASSERT_TRUE(WaitUntil([&] { return Loaded(); }));
}

}  // namespace
}  // namespace razirov::testing
