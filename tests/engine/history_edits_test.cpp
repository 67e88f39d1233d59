/*
 * Tests the history-editing engine: removing snapshot folders, choosing which snapshot to select
 * after a removal, and the remove, squash, combine and rename tasks run against a plan's
 * repository. Each test builds a PlanFixture, writes hand-made manifests under timestamp ids, runs
 * one call, then checks the returned outcome fields and what plan.List() still reports. Removal
 * deletes snapshot folders but never stored objects. Combine writes its new union manifest before
 * removing any source, so a source it cannot read leaves every snapshot in place. The last test
 * holds the repository lock itself and sets a test lock timeout so tasks on another thread give
 * up, then resets it.
 */
#include "engine/history_edits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "engine/plan_fixture.h"
#include "platform/error_codes.h"
#include "platform/file_system.h"
#include "repository/json_file.h"
#include "repository/repository_lock.h"

namespace razirov {
namespace {

using test::FileEntry;
using test::FolderEntry;
using test::PlanFixture;
using test::WriteFile;

// List() reports these ids newest first, so kThird is the newest, as the squash test's expected
// order shows.
constexpr const char* kFirst = "2024-01-01T00-00-00.000Z";
constexpr const char* kSecond = "2024-01-02T00-00-00.000Z";
constexpr const char* kThird = "2024-01-03T00-00-00.000Z";

// Keeps List() order, so comparing against an expected vector checks both which snapshots remain
// and their order.
std::vector<std::string> Ids(const std::vector<SnapshotSummary>& snapshots) {
  std::vector<std::string> ids;
  for (const SnapshotSummary& snapshot : snapshots) ids.push_back(snapshot.id);
  return ids;
}

// Both manifests point at the same hash. Removing the second folder, an extra non-manifest file
// included, must leave the object file in place; reclaiming space is left to Compact Repository.
TEST(RemoveSnapshotFolder, RemovesTheFolderButNoObject) {
  PlanFixture plan;
  const std::string hash = plan.Store("content");
  plan.WriteManifest(kFirst, {FileEntry("root-01", "a.txt", hash)});
  plan.WriteManifest(kSecond, {FileEntry("root-01", "a.txt", hash)});
  WriteFile(plan.SnapshotFolder(kSecond) + "/notes.txt", "extra file");
  std::string error;
  ASSERT_TRUE(RemoveSnapshotFolder(plan.definition, kSecond, error)) << error;
  EXPECT_FALSE(std::filesystem::exists(plan.SnapshotFolder(kSecond)));
  EXPECT_TRUE(std::filesystem::exists(plan.ObjectFile(hash)));
  EXPECT_EQ(Ids(plan.List()), std::vector<std::string>{kFirst});
}

TEST(RemoveSnapshotFolder, Failures) {
  PlanFixture plan;
  plan.WriteManifest(kFirst, {});
  // The empty nested folder makes removing kFirst fail with kErrorNotEmpty in the last case below.
  std::filesystem::create_directories(plan.SnapshotFolder(kFirst) + "/nested");
  const std::string snapshots = plan.DataFolder() + "/snapshots";
  // A folder outside the snapshots folder holding a file that must survive.
  WriteFile(plan.DataFolder() + "/precious/keep.txt", "keep");
  struct Case {
    std::string id;
    std::string error;
  };
  // "../precious" and ".." are reported as not found, with the joined path shown as given, so no
  // id reaches a folder outside the snapshots folder; keep.txt is checked afterwards.
  const std::vector<Case> cases = {
      {"", "No snapshot is selected."},
      {kSecond, "Snapshot folder '" + snapshots + "/" + kSecond + "' was not found."},
      {"../precious", "Snapshot folder '" + snapshots + "/../precious' was not found."},
      {"..", "Snapshot folder '" + snapshots + "/..' was not found."},
      {kFirst, "Failed to remove snapshot folder '" + snapshots + "/" + kFirst + "' (" +
                   ErrorCodeNote(kErrorNotEmpty) + ")."},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(RemoveSnapshotFolder(plan.definition, c.id, error)) << c.id;
    EXPECT_EQ(error, c.error);
  }
  EXPECT_TRUE(std::filesystem::exists(plan.DataFolder() + "/precious/keep.txt"));
  EXPECT_TRUE(std::filesystem::exists(plan.SnapshotFolder(kFirst) + "/manifest.json"))
      << "a snapshot that cannot be removed whole is left whole";
}

// List holds e, d, c, b, a, newest first.
TEST(SelectAfterRemoval, PrefersTheNextNewerThenTheNextOlder) {
  std::vector<SnapshotSummary> list(5);
  for (int i = 0; i < 5; ++i) list[i].id = std::string(1, static_cast<char>('e' - i));  // e..a
  struct Case {
    std::set<std::string> removing;
    std::string selected;
  };
  // The cases trace the rule: {c} gives d, the one newer than it. {e,c} gives b, not d: nothing is
  // newer than e, the newest removed, so the pick is the one older than c, the oldest removed. d,
  // lying between removed ids, wins only when nothing lies beyond either end, as {e,c,b,a} shows.
  // An empty result means nothing removed is listed or nothing stays.
  const std::vector<Case> cases = {
      {{"c"}, "d"},
      {{"e"}, "d"},
      {{"e", "d"}, "c"},
      {{"b", "d"}, "e"},
      {{"e", "c"}, "b"},
      {{"e", "d", "c", "b"}, "a"},
      {{"e", "d", "c", "b", "a"}, ""},
      {{"x"}, ""},
      {{}, ""},
      {{"e", "c", "b", "a"}, "d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SelectAfterRemoval(list, c.removing), c.selected)
        << ::testing::PrintToString(c.removing);
  }
  EXPECT_EQ(SelectAfterRemoval({}, {"a"}), "");
}

TEST(HistoryTasks, RemoveOneOrSeveralSnapshots) {
  PlanFixture plan;
  for (const char* id : {kFirst, kSecond, kThird}) plan.WriteManifest(id, {});

  // A single removal echoes the request's result text, label and snapshot to select; the status
  // text names the label.
  auto single = RunRemoveSnapshotsTask(
      plan.definition, {"plan", {kThird}, false, "2024-01-03 01:00 (UTC 00:00)", "Label", kSecond});
  EXPECT_TRUE(single->success) << single->error;
  EXPECT_EQ(single->id, kThird);
  EXPECT_EQ(single->resultText, "2024-01-03 01:00 (UTC 00:00)");
  EXPECT_EQ(single->label, "Label");
  EXPECT_EQ(single->selectAfter, kSecond);
  EXPECT_EQ(HistoryEditedStatusText(*single),
            "Snapshot 'Label' removed. Run Compact Repository to reclaim space.");

  // "missing" has no folder, so kSecond is removed and the task still fails. The outcome id is
  // "missing", the last id asked for, resultText counts the one success, and the error counts 1 of
  // 2 with the last failure's message.
  auto several =
      RunRemoveSnapshotsTask(plan.definition, {"plan", {kSecond, "missing"}, true, "", "", kFirst});
  EXPECT_FALSE(several->success);
  EXPECT_EQ(several->id, "missing");
  EXPECT_EQ(several->resultText, "1 snapshot");
  EXPECT_EQ(several->label, "");
  EXPECT_EQ(several->error, "Deleted 1 of 2 snapshots; last error: Snapshot folder '" +
                                plan.DataFolder() + "/snapshots/missing' was not found.");
  EXPECT_EQ(Ids(plan.List()), std::vector<std::string>{kFirst});
  // With no label, the status text falls back to resultText.
  EXPECT_EQ(HistoryEditedStatusText(*several),
            "Snapshot 1 snapshot removed. Run Compact Repository to reclaim space.");

  // A label equal to the id counts as none.
  HistoryEditOutcome sameLabel{"plan", kFirst, "time form", kFirst, true, "", ""};
  EXPECT_EQ(HistoryEditedStatusText(sameLabel),
            "Snapshot time form removed. Run Compact Repository to reclaim space.");
}

TEST(HistoryTasks, SquashRemovesTheOlderSelectedSnapshots) {
  PlanFixture plan;
  for (const char* id : {kFirst, kSecond, kThird}) plan.WriteManifest(id, {});
  // kThird is kept, kSecond is removed, and kFirst, not selected, stays. The outcome id is the
  // removed snapshot and selectAfter the kept one.
  auto outcome = RunSquashTask(plan.definition, "plan", kThird, {kSecond});
  EXPECT_TRUE(outcome->success) << outcome->error;
  EXPECT_EQ(outcome->id, kSecond);
  EXPECT_EQ(outcome->resultText, "1 snapshot squashed");
  EXPECT_EQ(outcome->selectAfter, kThird);
  EXPECT_EQ(Ids(plan.List()), (std::vector<std::string>{kThird, kFirst}));

  // kSecond's folder is already gone, so the repeat reports 0 of 1 squashed.
  outcome = RunSquashTask(plan.definition, "plan", kThird, {kSecond});
  EXPECT_FALSE(outcome->success);
  EXPECT_EQ(outcome->error, "Squashed 0 of 1; last error: Snapshot folder '" + plan.DataFolder() +
                                "/snapshots/" + kSecond + "' was not found.");
}

// Each root, path and type keeps the entry from the newest source that holds it. f.txt under
// root-01 comes from kThird (v3), root-02's f.txt from kSecond, and old.txt, only in kFirst, keeps
// its own lastWriteUtc. x is a folder in kFirst and a file in kThird, and both survive, so type is
// part of the key.
TEST(HistoryTasks, CombineKeepsTheNewestVersionOfEveryPath) {
  PlanFixture plan;
  const std::string v1 = plan.Store("v1"), v2 = plan.Store("v2"), v3 = plan.Store("v3");
  const std::string old = plan.Store("only in the oldest");
  // 18 is the byte length of "only in the oldest".
  ManifestEntry oldest = FileEntry("root-01", "old.txt", old, 18);
  oldest.lastWriteUtc = "2023-12-31T23:59:59Z";
  plan.WriteManifest(kFirst,
                     {FileEntry("root-01", "f.txt", v1), oldest, FolderEntry("root-01", "x")});
  plan.WriteManifest(kSecond,
                     {FileEntry("root-01", "f.txt", v2), FileEntry("root-02", "f.txt", v2)});
  plan.WriteManifest(kThird, {FileEntry("root-01", "f.txt", v3), FileEntry("root-01", "x", v3),
                              FolderEntry("root-01", "dir")});
  // The snapshot-time variable is set to 2020, yet the combined id must exceed "2024", so combine
  // ignores it.
  test::ScopedEnv frozen("RAZIROV_SNAPSHOT_TIME_UTC", "2020-01-02T03:04:05.678Z");

  auto outcome = RunCombineTask(plan.definition, "plan", {kThird, kSecond, kFirst});
  ASSERT_TRUE(outcome->success) << outcome->error;
  const std::string id = outcome->id;
  EXPECT_GT(id, std::string("2024")) << "the combined id comes from the real clock";
  EXPECT_EQ(outcome->resultText, "3 snapshots combined into " + id);
  EXPECT_EQ(outcome->selectAfter, id);
  EXPECT_EQ(outcome->label, "");

  const std::vector<SnapshotSummary> snapshots = plan.List();
  ASSERT_EQ(Ids(snapshots), std::vector<std::string>{id});
  EXPECT_EQ(snapshots[0].label, "combined (3)");
  // 4 files (two f.txt, old.txt, x) and 2 folders (dir, x) across the combined entries.
  EXPECT_EQ(snapshots[0].files, 4);
  EXPECT_EQ(snapshots[0].directories, 2);

  std::vector<std::string> described;
  // Every combined entry is marked unchanged; the expected list is ordered by root, then path,
  // then type.
  for (const ManifestEntry& entry : plan.Entries(id)) {
    EXPECT_EQ(entry.status, "unchanged");
    described.push_back(entry.rootId + "|" + entry.relativePath + "|" + entry.type + "|" +
                        entry.hash + "|" + entry.lastWriteUtc);
  }
  const std::string t = "|2024-01-01T00:00:00Z";
  EXPECT_EQ(described, (std::vector<std::string>{
                           "root-01|dir|directory|" + t,
                           "root-01|f.txt|file|" + v3 + t,
                           "root-01|old.txt|file|" + old + "|2023-12-31T23:59:59Z",
                           "root-01|x|directory|" + t,
                           "root-01|x|file|" + v3 + t,
                           "root-02|f.txt|file|" + v2 + t,
                       }));

  Json manifest;
  std::string error;
  ASSERT_TRUE(ReadManifest(plan.definition, id, manifest, error));
  EXPECT_EQ(manifest["kind"], "union");
  EXPECT_EQ(manifest["origin"], "user");
  EXPECT_EQ(manifest["snapshotId"], id);
  EXPECT_EQ(manifest["roots"].size(), 1u);
  EXPECT_EQ(manifest["roots"][0]["rootId"], "root-01");
  // Combine reuses existing hashes, so the summary counts no changed entries and no newly stored
  // objects.
  EXPECT_EQ(manifest["summary"]["changed"], 0);
  EXPECT_EQ(manifest["summary"]["storedObjects"], 0);
}

TEST(HistoryTasks, CombineWithAnUnreadableSourceRemovesNothing) {
  PlanFixture plan;
  plan.WriteManifest(kFirst, {});
  plan.WriteManifest(kSecond, {});
  // kFirst's manifest is cut short, so combine fails while reading sources, before anything is
  // removed.
  WriteFile(plan.SnapshotFolder(kFirst) + "/manifest.json", "{ truncated");
  auto outcome = RunCombineTask(plan.definition, "plan", {kSecond, kFirst});
  EXPECT_FALSE(outcome->success);
  EXPECT_EQ(outcome->error, std::string("Combine failed: Failed to read source snapshot '") +
                                kFirst + "': Failed to parse snapshot manifest '" +
                                plan.SnapshotFolder(kFirst) + "/manifest.json'.");
  // kFirst's folder survives, yet List() shows only kSecond because kFirst's manifest cannot be
  // parsed.
  EXPECT_TRUE(std::filesystem::exists(plan.SnapshotFolder(kFirst)));
  EXPECT_EQ(Ids(plan.List()), std::vector<std::string>{kSecond});

  std::string newId, error;
  EXPECT_FALSE(BuildUnionManifest(plan.definition, {}, "x", newId, error));
  EXPECT_EQ(error, "No source snapshots specified for union.");

  // A manifest that cannot be written leaves no empty snapshot folder behind.
  EXPECT_FALSE(BuildUnionManifest(plan.definition, {kSecond}, "not UTF-8 \xff", newId, error));
  EXPECT_EQ(error.rfind("Failed to save union manifest '" + plan.DataFolder() + "/snapshots/", 0),
            0u)
      << error;
  // Only kFirst and kSecond remain in the snapshots folder: the failed save left no new folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(plan.DataFolder() + "/snapshots"),
                          std::filesystem::directory_iterator()),
            2);
}

TEST(HistoryTasks, CombineReportsSourcesThatStayed) {
  PlanFixture plan;
  plan.WriteManifest(kFirst, {});
  plan.WriteManifest(kSecond, {});
  // The empty subfolder makes removing kFirst fail after the union has been written.
  std::filesystem::create_directories(plan.SnapshotFolder(kFirst) + "/stuck");
  auto outcome = RunCombineTask(plan.definition, "plan", {kSecond, kFirst});
  EXPECT_FALSE(outcome->success);
  EXPECT_EQ(outcome->error,
            "Combined snapshot created, but only 1 of 2 source snapshots could be removed. Last "
            "error: Failed to remove snapshot folder '" +
                plan.SnapshotFolder(kFirst) + "' (error " + std::to_string(kErrorNotEmpty) + ": " +
                ErrorText(kErrorNotEmpty) + ").");
  // The union exists even though the outcome fails, so it is still selected.
  EXPECT_EQ(outcome->selectAfter, outcome->id);
}

TEST(HistoryTasks, RenameAndTheRepositoryLock) {
  PlanFixture plan;
  plan.WriteManifest(kFirst, {}, "old");
  auto renamed = RunRenameTask(plan.definition, "plan", kFirst, "new label");
  EXPECT_TRUE(renamed->success) << renamed->error;
  EXPECT_EQ(renamed->label, "new label");
  EXPECT_EQ(plan.List()[0].label, "new label");

  // Makes tasks waiting for the lock give up after the test timeout; set back to 0 once the thread
  // has joined.
  SetRepositoryLockTimeoutForTesting(100);
  RepositoryLock held;
  std::string error;
  ASSERT_TRUE(held.Acquire(plan.definition.repositoryPath, 1000, error));
  std::unique_ptr<HistoryEditOutcome> removal;
  std::unique_ptr<RenameOutcome> rename;
  // Both tasks run while held owns the lock; each must fail, and the label set above must stay.
  std::thread other([&] {
    removal = RunRemoveSnapshotsTask(plan.definition, {"plan", {kFirst}, false, "", "", ""});
    rename = RunRenameTask(plan.definition, "plan", kFirst, "blocked");
  });
  other.join();
  SetRepositoryLockTimeoutForTesting(0);
  EXPECT_FALSE(removal->success);
  EXPECT_NE(removal->error.find("in use by another Razirov process"), std::string::npos);
  EXPECT_FALSE(rename->success);
  EXPECT_EQ(plan.List()[0].label, "new label");
}

}  // namespace
}  // namespace razirov
