/*
 * Exercises the two snapshot runners. RunSnapshotJob posts its results to a sink, and
 * RunScheduledSnapshotJob returns its outcome payload directly. Each test builds a one-root plan
 * over a temporary source folder with JobFor, runs it, then checks each result's kind before
 * casting its payload. The cases cover the normal start/finish pair, a cancel flag set before the
 * call, an exception thrown from the progress callback, conversion into a scheduled-run record,
 * and thinning of older snapshots after runs under a fixed snapshot clock.
 */
#include "app/snapshot_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "automation/collecting_sink.h"
#include "automation/temp_tree.h"
#include "support/environment.h"

namespace razirov {
namespace {

// Puts the repository and the single watched root inside the temp tree and saves the definition
// file, failing the calling test if saving fails. The padded label lets the outcome check that
// labels come back trimmed.
SnapshotJob JobFor(const testing::TempTree& tree) {
  SnapshotJob job;
  job.definition.name = "Plan";
  job.definition.planId = "PLAN-1";
  job.definition.repositoryPath = tree.Path("repo");
  job.definition.definitionPath = tree.Path("repo/plan.vav.json");
  job.definition.watchedRoots = {{"root-01", "Root 1", tree.Path("source"), true}};
  job.label = "  first  ";
  // The job-level plan id and definition path are copied from the definition so both levels agree.
  job.planId = job.definition.planId;
  job.definitionPath = job.definition.definitionPath;
  std::string error;
  EXPECT_TRUE(SaveDefinition(job.definition, job.definitionPath, error)) << error;
  return job;
}

TEST(SnapshotTask, AnnouncesTheStartThenReportsTheOutcome) {
  testing::TempTree tree;
  tree.Write("source/a.txt", "alpha");
  CollectingSink sink;
  int reports = 0;
  // An unset CancelFlag lets the job run; the progress callback only counts calls, and at least
  // one must arrive.
  RunSnapshotJob(JobFor(tree), CancelFlag(), &sink,
                 [&](int32_t, int32_t, const std::string&) { ++reports; });
  auto results = sink.Take();
  // Exactly two results arrive: SnapshotStarted, whose payload carries the plan key, then
  // SnapshotFinished with the outcome.
  ASSERT_EQ(results.size(), 2u);
  ASSERT_EQ(results[0].kind, TaskResultKind::SnapshotStarted);
  EXPECT_EQ(static_cast<const SnapshotStartedPayload&>(*results[0].payload).planKey, "PLAN-1");
  ASSERT_EQ(results[1].kind, TaskResultKind::SnapshotFinished);
  const auto& outcome = static_cast<const SnapshotOutcome&>(*results[1].payload);
  EXPECT_TRUE(outcome.succeeded);
  EXPECT_FALSE(outcome.cancelled);
  EXPECT_FALSE(outcome.scheduled);
  EXPECT_EQ(outcome.planId, "PLAN-1");
  EXPECT_TRUE(outcome.result.written);
  EXPECT_EQ(outcome.result.label, "first");
  EXPECT_GT(reports, 0);
}

TEST(SnapshotTask, AJobDroppedBeforeItBeganReportsItselfCancelled) {
  testing::TempTree tree;
  tree.Write("source/a.txt", "alpha");
  CollectingSink sink;
  CancelFlag cancel;
  // With the flag set before the call, only the finished result is posted, marked cancelled, and
  // no snapshots folder is created in the repository.
  cancel.Set();
  RunSnapshotJob(JobFor(tree), cancel, &sink, {});
  auto results = sink.Take();
  ASSERT_EQ(results.size(), 1u);
  ASSERT_EQ(results[0].kind, TaskResultKind::SnapshotFinished);
  const auto& outcome = static_cast<const SnapshotOutcome&>(*results[0].payload);
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_FALSE(std::filesystem::exists(tree.Path("repo/.razirov/snapshots")));
}

TEST(SnapshotTask, AJobThatThrowsStillEndsWithAFailedOutcome) {
  testing::TempTree tree;
  tree.Write("source/a.txt", "alpha");
  CollectingSink sink;
  // Thrown on the job's own thread, as the engine's own failures would be.
  RunSnapshotJob(JobFor(tree), CancelFlag(), &sink, [](int32_t, int32_t, const std::string& label) {
    // Throwing at this step still yields two results: the start announcement and an outcome that
    // is failed but not cancelled.
    if (label == "Comparing with previous snapshot") {
      throw std::runtime_error("progress went wrong");
    }
  });
  auto results = sink.Take();
  ASSERT_EQ(results.size(), 2u);
  ASSERT_EQ(results[1].kind, TaskResultKind::SnapshotFinished);
  const auto& outcome = static_cast<const SnapshotOutcome&>(*results[1].payload);
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_FALSE(outcome.cancelled);
  EXPECT_EQ(outcome.planId, "PLAN-1");
  // The engine's own text when it catches the failure itself.
  EXPECT_NE(outcome.error.find("progress went wrong"), std::string::npos) << outcome.error;

  // A scheduled job with its failure text already set and no definition comes back as a failed
  // scheduled outcome whose error is exactly that text.
  ScheduledSnapshotJob scheduled;
  scheduled.planKey = "PLAN-1";
  scheduled.failure = "The snapshot stopped because of an unexpected error.";
  auto described = RunScheduledSnapshotJob(scheduled, CancelFlag());
  const auto& failed = static_cast<const SnapshotOutcome&>(*described);
  EXPECT_TRUE(failed.scheduled);
  EXPECT_FALSE(failed.succeeded);
  EXPECT_FALSE(failed.cancelled);
  EXPECT_EQ(failed.error, scheduled.failure);
}

TEST(SnapshotTask, ScheduledRunsDescribeThemselvesForTheBookkeeping) {
  testing::TempTree tree;
  tree.Write("source/a.txt", "alpha");
  ScheduledSnapshotJob job;
  job.definition = JobFor(tree).definition;
  job.planKey = "PLAN-1";
  job.definitionPath = job.definition.definitionPath;
  job.fireTime = "2026-01-02T03:04:05Z";
  job.displayName = "Plan";
  // The fire time is carried through unchanged into the returned outcome.
  auto payload = RunScheduledSnapshotJob(job, CancelFlag());
  const auto& outcome = static_cast<const SnapshotOutcome&>(*payload);
  EXPECT_TRUE(outcome.scheduled);
  EXPECT_TRUE(outcome.succeeded);
  EXPECT_EQ(outcome.fireTime, "2026-01-02T03:04:05Z");
  // The one source file gives fileCount 1 in the converted bookkeeping record.
  const ScheduledRunOutcome run = ToScheduledRunOutcome(outcome);
  EXPECT_EQ(run.planKey, "PLAN-1");
  EXPECT_TRUE(run.written);
  EXPECT_EQ(run.fileCount, 1);
  EXPECT_EQ(run.displayName, "Plan");

  CancelFlag cancel;
  cancel.Set();
  // Reusing the same job with a set flag shows that cancellation appears both in the outcome and
  // in its converted record.
  auto cancelled = RunScheduledSnapshotJob(job, cancel);
  EXPECT_TRUE(static_cast<const SnapshotOutcome&>(*cancelled).cancelled);
  EXPECT_TRUE(ToScheduledRunOutcome(static_cast<const SnapshotOutcome&>(*cancelled)).cancelled);
}

// Fixes the snapshot clock while it lives.
class ScopedSnapshotTime {
 public:
  // setenv with overwrite 1 replaces any earlier value; the destructor unsets the variable rather
  // than restoring an earlier one.
  explicit ScopedSnapshotTime(const char* time) { setenv("RAZIROV_SNAPSHOT_TIME_UTC", time, 1); }
  ~ScopedSnapshotTime() { unsetenv("RAZIROV_SNAPSHOT_TIME_UTC"); }
};

TEST(SnapshotTask, ManualAndScheduledSnapshotsThinTheirPlanAfterwards) {
  testing::TempTree tree;
  SnapshotJob job = JobFor(tree);
  job.label.clear();
  // Only keepAllHours is set, at one hour; no label is given for these runs.
  job.definition.thinning = ThinningRule{.keepAllHours = 1};
  ScheduledSnapshotJob scheduled;
  scheduled.definition = job.definition;
  scheduled.planKey = job.planId;
  // Two hours apart: each snapshot lets the one before it go, but the first.
  const char* times[] = {"2024-05-10T08:00:00.000Z", "2024-05-10T10:00:00.000Z",
                         "2024-05-10T12:00:00.000Z", "2024-05-10T14:00:00.000Z"};
  std::vector<int> removed;
  std::vector<std::string> firstLines;
  for (int i = 0; i < 4; ++i) {
    // Writing the time into the file gives the source new content before each run.
    tree.Write("source/a.txt", times[i]);
    ScopedSnapshotTime at(times[i]);
    std::unique_ptr<TaskPayload> payload;
    // The third run goes through the scheduled runner so both paths are shown to thin. The others
    // post through a sink, and the last posted result is the finished outcome.
    if (i == 2) {
      payload = RunScheduledSnapshotJob(scheduled, CancelFlag());
    } else {
      CollectingSink sink;
      RunSnapshotJob(job, CancelFlag(), &sink, {});
      payload = std::move(sink.Take().back().payload);
    }
    const auto& outcome = static_cast<const SnapshotOutcome&>(*payload);
    ASSERT_TRUE(outcome.succeeded) << outcome.error;
    removed.push_back(outcome.thinning.removed);
    firstLines.push_back(outcome.thinning.lines.empty() ? "" : outcome.thinning.lines[0].second);
  }
  // Trace: the runs at 08:00 and 10:00 remove nothing. The 12:00 run removes 10:00 and keeps 08:00
  // and 12:00. The 14:00 run removes 12:00, which leaves 08:00 and 14:00.
  EXPECT_EQ(removed, (std::vector<int>{0, 0, 1, 1}));
  EXPECT_EQ(firstLines[2], "Thinning of plan 'Plan' removed 1 snapshot(s); 2 kept.");
  std::vector<SnapshotSummary> left;
  ListSnapshots(job.definition, left);
  ASSERT_EQ(left.size(), 2u);
  // Ids are the UTC time with colons turned into dashes, and the list comes newest first.
  EXPECT_EQ(left[0].id, "2024-05-10T14-00-00.000Z");
  EXPECT_EQ(left[1].id, "2024-05-10T08-00-00.000Z");
}

}  // namespace
}  // namespace razirov
