/*
 * Tests the change-detection engine. CompareSnapshotWithSource walks a watched root, or one folder
 * below it, and gives each path a status against a snapshot's manifest. HasSourceChanged reports,
 * from sizes and times, whether the source differs from the newest snapshot. PlanFixture supplies
 * a plan with a source root, writes files and captures manifests. Each test alters the source
 * after the capture and checks the statuses reported per path. Further cases cover the cap on the
 * number of changes, skipping the repository and symbolic links, non-recursive roots, and the
 * errors for a missing root or folder.
 */
#include "engine/change_detection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "engine/plan_fixture.h"

namespace razirov {
namespace {

using test::PlanFixture;

// Collapses the changes into a map from path to status; if a path appears twice, the later status
// wins.
std::map<std::string, std::string> StatusByPath(const SourceChangeList& changes) {
  std::map<std::string, std::string> statuses;
  for (const ManifestEntry& entry : changes.entries) statuses[entry.relativePath] = entry.status;
  return statuses;
}

TEST(CompareSnapshotWithSource, ReportsEachKindOfChange) {
  PlanFixture plan;
  plan.Write("same.txt", "same");
  plan.Write("touched.txt", "touched");
  plan.Write("resized.txt", "resized");
  plan.Write("gone.txt", "gone");
  plan.Write("Case.txt", "case");
  plan.Write("later-excluded.log", "log");
  plan.Write("deep/inner.txt", "inner");
  const std::vector<ManifestEntry> snapshot = plan.Capture();

  // Only the time of touched.txt changes, with its size kept, and that alone is reported as a
  // modification.
  PlanFixture::SetTime(plan.Root() + "/touched.txt", 5);
  plan.Write("resized.txt", "resized!");
  std::filesystem::remove(plan.Root() + "/gone.txt");
  plan.Write("new.txt", "new");
  // same.txt, deep/inner.txt and this case-only rename appear in no entry. Unchanged paths are
  // left out, and a name that differs only in case matches its snapshot entry.
  std::filesystem::rename(plan.Root() + "/Case.txt", plan.Root() + "/case.txt");
  // Excluding *.log after the capture makes the log file, still on disk, "no longer tracked"
  // rather than deleted.
  plan.definition.excludePatterns = "*.log";
  test::WriteFile(plan.Root() + "/odd\\name.txt", "a backslash is stored encoded");

  SourceChangeList changes;
  std::string error;
  ASSERT_TRUE(CompareSnapshotWithSource(plan.definition, "root-01", "", snapshot, changes, error))
      << error;
  EXPECT_FALSE(changes.truncated);
  const std::map<std::string, std::string> expected = {
      {"touched.txt", "modified since snapshot"},
      {"resized.txt", "modified since snapshot"},
      {"gone.txt", "deleted since snapshot"},
      {"new.txt", "added since snapshot"},
      {"later-excluded.log", "no longer tracked"},
#ifdef _WIN32
      // "\" separates folders there, so the name is a file in folder "odd".
      {"odd\\name.txt", "added since snapshot"},
#else
      {"odd\xEF\x9D\x9Cname.txt", "added since snapshot"},
#endif
  };
  EXPECT_EQ(StatusByPath(changes), expected);

  for (const ManifestEntry& entry : changes.entries) {
    if (entry.relativePath == "resized.txt") {
      // 8 is the length of "resized!", the size now on disk, while the hash stays the one from the
      // snapshot.
      EXPECT_EQ(entry.size, 8);
      EXPECT_FALSE(entry.hash.empty()) << "a modified entry keeps the snapshot's hash";
    }
    if (entry.relativePath == "new.txt") {
      EXPECT_EQ(entry.rootId, "root-01");
      EXPECT_EQ(entry.type, "file");
      // An added entry carries no hash, because nothing has been stored for it.
      EXPECT_TRUE(entry.hash.empty());
      EXPECT_EQ(entry.lastWriteUtc, "2024-01-01T00:00:00Z");
    }
  }
}

TEST(CompareSnapshotWithSource, LimitsTheListAndSkipsTheLeftoverPassOnceTruncated) {
  PlanFixture plan;
  plan.Write("old.txt", "old");
  const std::vector<ManifestEntry> snapshot = plan.Capture();
  std::filesystem::remove(plan.Root() + "/old.txt");
  // Together, the 1005 new files and the one deletion exceed the cap. The list stops at 1001
  // entries, all additions found by the walk. The deletion of old.txt would come only from the
  // pass over leftover snapshot entries, so it is never reported.
  for (int i = 0; i < 1005; ++i) plan.Write("many/f" + std::to_string(i), "x");

  SourceChangeList changes;
  std::string error;
  ASSERT_TRUE(CompareSnapshotWithSource(plan.definition, "root-01", "", snapshot, changes, error));
  EXPECT_TRUE(changes.truncated);
  ASSERT_EQ(changes.entries.size(), 1001u);
  for (const ManifestEntry& entry : changes.entries) {
    EXPECT_EQ(entry.status, "added since snapshot");
  }

  // A second run starts from a cleared list.
  std::filesystem::remove_all(plan.Root() + "/many");
  // changes still holds 1001 entries from the run above; the result containing only old.txt shows
  // the list is cleared first.
  ASSERT_TRUE(CompareSnapshotWithSource(plan.definition, "root-01", "", snapshot, changes, error));
  EXPECT_FALSE(changes.truncated);
  EXPECT_EQ(StatusByPath(changes),
            (std::map<std::string, std::string>{{"old.txt", "deleted since snapshot"}}));
}

TEST(CompareSnapshotWithSource, ComparesOnlyBelowTheChosenFolder) {
  PlanFixture plan;
  plan.Write("docs/a.txt", "a");
  plan.Write("top.txt", "top");
  const std::vector<ManifestEntry> snapshot = plan.Capture();
  plan.Write("docs/b.txt", "b");
  plan.Write("other.txt", "other");

  SourceChangeList changes;
  std::string error;
  // Only docs is walked, so any snapshot entry outside it is reported as "no longer tracked"
  // rather than as deleted.
  ASSERT_TRUE(
      CompareSnapshotWithSource(plan.definition, "root-01", "docs", snapshot, changes, error));
  // top.txt still exists but the walk of docs never meets it.
  EXPECT_EQ(StatusByPath(changes), (std::map<std::string, std::string>{
                                       {"docs\\b.txt", "added since snapshot"},
                                       {"top.txt", "no longer tracked"},
                                   }));
}

TEST(CompareSnapshotWithSource, ReportsOnlyFilesASnapshotWouldTake) {
#ifdef _WIN32
  GTEST_SKIP()
      << "the case makes symbolic links with std::filesystem, which this Windows runtime cannot";
#else
  PlanFixture plan;
  // The repository sits inside the source root. Its .razirov data is skipped, but the definition
  // file next to it is an ordinary file and is reported.
  plan.definition.repositoryPath = plan.Root() + "/backup";
  plan.definition.definitionPath = plan.definition.repositoryPath + "/Plan.vav.json";
  std::string error;
  ASSERT_TRUE(SaveDefinition(plan.definition, plan.definition.definitionPath, error));
  plan.Write("backup/.razirov/objects/ab/abcd", "object");
  plan.Write("target.txt", "t");
  plan.Write("sub/nested.txt", "n");
  std::filesystem::create_symlink(plan.Root() + "/target.txt", plan.Root() + "/link.txt");

  // The repository inside the root and the link are never part of a snapshot.
  SourceChangeList changes;
  // With an empty manifest, every file the walk accepts is reported as added.
  ASSERT_TRUE(CompareSnapshotWithSource(plan.definition, "root-01", "", {}, changes, error));
  EXPECT_EQ(StatusByPath(changes), (std::map<std::string, std::string>{
                                       {"backup\\Plan.vav.json", "added since snapshot"},
                                       {"sub\\nested.txt", "added since snapshot"},
                                       {"target.txt", "added since snapshot"},
                                   }));

  // A non-recursive root holds only its first-level files.
  plan.definition.watchedRoots[0].recursive = false;
  ASSERT_TRUE(CompareSnapshotWithSource(plan.definition, "root-01", "", {}, changes, error));
  EXPECT_EQ(StatusByPath(changes), (std::map<std::string, std::string>{
                                       {"target.txt", "added since snapshot"},
                                   }));
#endif
}

TEST(CompareSnapshotWithSource, FailsForAMissingRootOrFolder) {
  PlanFixture plan;
  SourceChangeList changes;
  // A leftover entry shows that the list is emptied even when the call fails.
  changes.entries.push_back({});
  std::string error;
  // The root id is matched with case taken into account, so "ROOT-01" finds no root.
  EXPECT_FALSE(CompareSnapshotWithSource(plan.definition, "ROOT-01", "", {}, changes, error));
  EXPECT_EQ(error, "The selected root is no longer available.");
  EXPECT_TRUE(changes.entries.empty());

  EXPECT_FALSE(
      CompareSnapshotWithSource(plan.definition, "root-01", "missing\\deeper", {}, changes, error));
  // The folder argument uses backslashes; the message shows it joined to the root with forward
  // slashes.
  EXPECT_EQ(error, "The source folder '" + plan.Root() + "/missing/deeper' is not available.");
}

TEST(HasSourceChanged, AnswersFromSizesAndTimes) {
  PlanFixture plan;
  bool changed = false;
  std::string error;
  ASSERT_TRUE(HasSourceChanged(plan.definition, changed, error)) << error;
  // With no snapshot to compare against, the source counts as changed.
  EXPECT_TRUE(changed) << "a plan without snapshots has changed";

  plan.Write("a.txt", "a");
  plan.Write("sub/b.txt", "b");
  plan.Snapshot("2024-01-01T00-00-00.000Z");
  ASSERT_TRUE(HasSourceChanged(plan.definition, changed, error)) << error;
  EXPECT_FALSE(changed);

  // A different modification time alone counts as a change. The next line sets the time back to 0,
  // so that only the deletion below differs.
  PlanFixture::SetTime(plan.Root() + "/a.txt", 1);  // touched, same content
  ASSERT_TRUE(HasSourceChanged(plan.definition, changed, error));
  EXPECT_TRUE(changed);
  PlanFixture::SetTime(plan.Root() + "/a.txt", 0);

  std::filesystem::remove(plan.Root() + "/sub/b.txt");
  ASSERT_TRUE(HasSourceChanged(plan.definition, changed, error));
  EXPECT_TRUE(changed);

  plan.definition.watchedRoots.clear();
  // A plan without roots is an error rather than a "changed" answer.
  EXPECT_FALSE(HasSourceChanged(plan.definition, changed, error));
  EXPECT_EQ(error, "No watched roots are configured for this backup.");
}

TEST(HasSourceChanged, CountsEveryFileWhenTheSnapshotHasNone) {
  PlanFixture plan;
  // This snapshot's manifest holds only a folder entry. While the source has no files they match,
  // and the first file written makes it changed. Starting changed at true shows that the call
  // writes false.
  plan.WriteManifest("2024-01-01T00-00-00.000Z", {test::FolderEntry("root-01", "empty")});
  bool changed = true;
  std::string error;
  ASSERT_TRUE(HasSourceChanged(plan.definition, changed, error)) << error;
  EXPECT_FALSE(changed);
  plan.Write("first.txt", "1");
  ASSERT_TRUE(HasSourceChanged(plan.definition, changed, error));
  EXPECT_TRUE(changed);
}

}  // namespace
}  // namespace razirov
