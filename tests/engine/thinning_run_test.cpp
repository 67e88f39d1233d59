#include "engine/thinning_run.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/plan_fixture.h"
#include "engine/thinning_after_snapshot.h"
#include "repository/json_file.h"
#include "repository/snapshot_id.h"
#include "support/time_helpers.h"

namespace razirov {
namespace {

using test::FileEntry;
using test::PlanFixture;
using testing::ScopedTimeZone;
using testing::Utc;

std::vector<std::string> Ids(const std::vector<SnapshotSummary>& snapshots) {
  std::vector<std::string> ids;
  for (const SnapshotSummary& snapshot : snapshots) ids.push_back(snapshot.id);
  return ids;
}

// A plan with one snapshot per hour over `hours` hours before `end`, each
// with a file of its own content (freed when its snapshot goes) and a file
// every snapshot shares.
struct HourlyPlan {
  PlanFixture plan;
  std::vector<std::string> hashes;  // per snapshot, oldest first

  HourlyPlan(FileTime end, int hours) {
    const std::string shared = plan.Store("shared");
    for (int i = hours - 1; i >= 0; --i) {
      const std::string id =
          FormatSnapshotId(end - static_cast<FileTime>(i) * testing::kTicksPerHour);
      hashes.push_back(plan.Store("content of " + id));
      plan.WriteManifest(id, {FileEntry("root-01", "own.txt", hashes.back()),
                              FileEntry("root-01", "shared.txt", shared)});
    }
  }
};

TEST(ThinPlan, DryRunDecidesAndTheRunRemovesOnlyWhatTheRuleLetsGo) {
  ScopedTimeZone zone("UTC0");
  const FileTime now = Utc(2024, 5, 10, 12);
  HourlyPlan hourly(now, 48);  // 2024-05-08 13:00 to 2024-05-10 12:00
  PlanFixture& plan = hourly.plan;
  plan.definition.thinning = ThinningRule{.keepAllHours = 3, .dailyDays = 10};
  const std::vector<std::string> before = Ids(plan.List());

  ThinningReport report;
  std::string error;
  ASSERT_TRUE(ThinPlan(plan.definition, now, true, report, error)) << error;
  // Three hours whole, the newest of the 9th and of the 8th, and the first.
  EXPECT_EQ(report.toRemove, 48 - 6);
  EXPECT_EQ(report.removed, 0);
  EXPECT_EQ(Ids(plan.List()), before);

  ASSERT_TRUE(ThinPlan(plan.definition, now, false, report, error)) << error;
  EXPECT_EQ(report.removed, 48 - 6);
  std::vector<std::string> kept;
  for (const ThinningDecision& decision : report.decisions) {
    if (decision.keep) kept.push_back(decision.id);
  }
  EXPECT_EQ(Ids(plan.List()), kept);
  EXPECT_EQ(kept,
            (std::vector<std::string>{"2024-05-10T12-00-00.000Z", "2024-05-10T11-00-00.000Z",
                                      "2024-05-10T10-00-00.000Z", "2024-05-09T23-00-00.000Z",
                                      "2024-05-08T23-00-00.000Z", "2024-05-08T13-00-00.000Z"}));
  // Removing touches no object; the remaining snapshots read whole.
  for (const std::string& hash : hourly.hashes) {
    EXPECT_TRUE(std::filesystem::exists(plan.ObjectFile(hash)));
  }
  for (const std::string& id : kept) EXPECT_EQ(plan.Entries(id).size(), 2u);
}

TEST(ThinPlan, RefusesWithoutAUsableRuleAndRemovesNothing) {
  ScopedTimeZone zone("UTC0");
  const FileTime now = Utc(2024, 5, 10, 12);
  HourlyPlan hourly(now, 5);
  PlanFixture& plan = hourly.plan;
  ThinningReport report;
  std::string error;
  EXPECT_FALSE(ThinPlan(plan.definition, now, false, report, error));
  EXPECT_EQ(error,
            "The plan 'Plan' has no thinning rule, so it keeps every snapshot. Add a \"thinning\" "
            "object to its definition '" +
                plan.definition.definitionPath + "' to thin it.");
  plan.definition.thinningProblem = "\"thinning\" keeps no tier.";
  EXPECT_FALSE(ThinPlan(plan.definition, now, false, report, error));
  EXPECT_EQ(error, ThinningProblemText(plan.definition));
  EXPECT_EQ(plan.List().size(), 5u);
}

TEST(ThinAfterSnapshot, ThinsEachTimeAndCompactsAtMostOnceADay) {
  ScopedTimeZone zone("UTC0");
  const FileTime start = Utc(2024, 5, 10, 12);
  HourlyPlan hourly(start, 6);
  PlanFixture& plan = hourly.plan;
  plan.definition.thinning = ThinningRule{.keepAllHours = 2};
  const std::string state = plan.DataFolder() + "/thinning.json";

  // Without a rule nothing happens; a rule that cannot be read says so.
  BackupDefinition noRule = plan.definition;
  noRule.thinning.reset();
  EXPECT_TRUE(ThinAfterSnapshot(noRule, start).lines.empty());
  BackupDefinition badRule = noRule;
  badRule.thinningProblem = "\"thinning\" keeps no tier.";
  const AutoThinningOutcome refused = ThinAfterSnapshot(badRule, start);
  ASSERT_EQ(refused.lines.size(), 1u);
  EXPECT_EQ(refused.lines[0].first, LogLevel::Warning);
  EXPECT_EQ(refused.lines[0].second, ThinningProblemText(badRule));
  EXPECT_EQ(plan.List().size(), 6u);
  EXPECT_FALSE(std::filesystem::exists(state));

  // The first thinning removes three and compacts: their own files go.
  AutoThinningOutcome outcome = ThinAfterSnapshot(plan.definition, start);
  EXPECT_EQ(outcome.removed, 3);
  ASSERT_EQ(outcome.lines.size(), 2u);
  EXPECT_EQ(outcome.lines[0].second, "Thinning of plan 'Plan' removed 3 snapshot(s); 3 kept.");
  EXPECT_NE(outcome.lines[1].second.find("reclaimed 3 orphan blob(s)"), std::string::npos)
      << outcome.lines[1].second;
  EXPECT_EQ(plan.List().size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(plan.ObjectFile(hourly.hashes[1])));
  EXPECT_TRUE(std::filesystem::exists(plan.ObjectFile(hourly.hashes[0])));  // the first

  // Three hours on: thinning again, but no second compact that day.
  const FileTime later = start + 3 * testing::kTicksPerHour;
  for (int i = 1; i <= 3; ++i) {
    const std::string id =
        FormatSnapshotId(start + static_cast<FileTime>(i) * testing::kTicksPerHour);
    plan.WriteManifest(id, {FileEntry("root-01", "own.txt", plan.Store("later " + id))});
  }
  outcome = ThinAfterSnapshot(plan.definition, later);
  EXPECT_EQ(outcome.removed, 3);
  ASSERT_EQ(outcome.lines.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(plan.ObjectFile(hourly.hashes[5])));
  const std::optional<Json> pending = ReadJsonFile(state);
  ASSERT_TRUE(pending);
  EXPECT_EQ((*pending)["compactPending"], true);
  EXPECT_EQ((*pending)["lastCompactUtc"], "2024-05-10T12:00:00Z");

  // A day after the compact, the objects freed since are reclaimed along
  // with what this thinning frees (14:00 has aged out).
  outcome = ThinAfterSnapshot(plan.definition, start + 24 * testing::kTicksPerHour);
  EXPECT_EQ(outcome.removed, 1);
  ASSERT_EQ(outcome.lines.size(), 2u);
  EXPECT_NE(outcome.lines[1].second.find("reclaimed 4 orphan blob(s)"), std::string::npos)
      << outcome.lines[1].second;
  EXPECT_FALSE(std::filesystem::exists(plan.ObjectFile(hourly.hashes[5])));
  // Nothing freed since: no compact however long ago the last one was.
  EXPECT_TRUE(
      ThinAfterSnapshot(plan.definition, start + 72 * testing::kTicksPerHour).lines.empty());
}

}  // namespace
}  // namespace razirov
