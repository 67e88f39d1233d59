// The next run of each kind that writes a repository removes what killed runs
// left there, and nothing that a live writer or the user owns.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/history_edits.h"
#include "engine/plan_fixture.h"
#include "platform/file_system.h"

namespace razirov {
namespace {

using test::PlanFixture;
using test::WriteFile;

// No process has this id: pids stay below 2^22 on Linux.
constexpr const char* kDeadPid = "99999999";

TEST(DeadRunDebris, TemporaryNamesOfDeadWriters) {
  const std::string alive = std::to_string(CurrentProcessId());
  const struct {
    std::string name;
    bool dead;
  } cases[] = {
      {std::string("listing-cache.json.") + kDeadPid + "-2.tmp", true},
      {std::string("incoming-") + kDeadPid + "-17.tmp", true},
      {"Plan.vav.json." + alive + "-1.tmp", false},  // its writer still runs
      {std::string("listing-cache.json.") + kDeadPid + "-2.tmpx", false},
      {std::string("notes.") + kDeadPid + ".tmp", false},
      {"notes-x-1.tmp", false},
      {".tmp", false},
      {"-1.tmp", false},
      {"a.0-1.tmp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsTemporaryOfDeadWriter(c.name), c.dead) << c.name;
}

TEST(DeadRunDebris, EveryRunThatWritesTheRepositoryRemovesIt) {
  const std::function<void(PlanFixture&, const std::string&)> nextRuns[] = {
      [](PlanFixture& plan, const std::string&) {
        plan.Write("b.txt", "b");
        plan.TakeSnapshot();
      },
      [](PlanFixture& plan, const std::string& id) {
        EXPECT_TRUE(RunRenameTask(plan.definition, "", id, "renamed")->success);
      },
      [](PlanFixture& plan, const std::string& id) {
        plan.Write("b.txt", "b");
        const std::string newer = plan.TakeSnapshot().id;
        EXPECT_TRUE(RunSquashTask(plan.definition, "", newer, {id})->success);
      },
  };
  for (const auto& nextRun : nextRuns) {
    PlanFixture plan;
    plan.Write("a.txt", "a");
    const std::string id = plan.TakeSnapshot().id;
    const std::string data = plan.DataFolder();
    const std::string snapshots = SnapshotsFolder(plan.definition);
    const std::string dead = std::string(".") + kDeadPid + "-3.tmp";
    const std::string live = "." + std::to_string(CurrentProcessId()) + "-3.tmp";
    // What kill -9 left in the middle of a snapshot, a removal and two rewrites.
    WriteFile(
        snapshots + "/" + StagingSnapshotFolderName("2030-01-01T00-00-00.000Z") + "/manifest.json",
        "{\"entr");
    WriteFile(snapshots + "/" + RemovingSnapshotFolderName("2020-01-01T00-00-00.000Z") + "/x", "");
    WriteFile(data + "/objects/incoming-" + kDeadPid + "-4.tmp", "half a large file");
    WriteFile(data + "/listing-cache.json" + dead, "{");
    WriteFile(plan.definition.definitionPath + dead, "{");
    // A reader writing the listing cache now, and a user's file beside the definition.
    WriteFile(data + "/listing-cache.json" + live, "{");
    WriteFile(plan.definition.repositoryPath + "/notes" + dead, "mine");

    nextRun(plan, id);

    EXPECT_FALSE(
        PathExists(snapshots + "/" + StagingSnapshotFolderName("2030-01-01T00-00-00.000Z")));
    EXPECT_FALSE(
        PathExists(snapshots + "/" + RemovingSnapshotFolderName("2020-01-01T00-00-00.000Z")));
    EXPECT_FALSE(PathExists(data + "/objects/incoming-" + kDeadPid + "-4.tmp"));
    EXPECT_FALSE(PathExists(data + "/listing-cache.json" + dead));
    EXPECT_FALSE(PathExists(plan.definition.definitionPath + dead));
    EXPECT_TRUE(PathExists(data + "/listing-cache.json" + live));
    EXPECT_TRUE(PathExists(plan.definition.repositoryPath + "/notes" + dead));
  }
}

}  // namespace
}  // namespace razirov
