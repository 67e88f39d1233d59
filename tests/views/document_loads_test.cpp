/*
 * Tests the logic behind loading a snapshot for display. `MarkEntryStatuses` compares entries with
 * the previous snapshot's by root and relative path and fills a deleted list. `PreviousSnapshotId`
 * walks a newest-first list. `CheckBrowseSelection` pulls a stale selection back to a folder the
 * snapshot has. The fixture then makes real snapshots in a temporary tree and runs the list and
 * entry loads. The loads post results, carrying the request numbers they were given, to a
 * collecting sink in call order.
 */
#include "views/document_loads.h"

#include <gtest/gtest.h>

#include "automation/collecting_sink.h"
#include "automation/temp_tree.h"
#include "engine/snapshot_creation.h"

namespace razirov {
namespace {

// Every entry starts as "stored", so each status a test sees was set by `MarkEntryStatuses`.
ManifestEntry Entry(const std::string& path, const std::string& type = "file",
                    const std::string& hash = "", const std::string& root = "root-01") {
  ManifestEntry entry;
  entry.rootId = root;
  entry.relativePath = path;
  entry.type = type;
  entry.hash = hash;
  entry.status = "stored";
  return entry;
}

TEST(DocumentLoads, StatusesAgainstThePreviousSnapshotAndDeletedEntries) {
  // Same key and hash gives unchanged, and a different hash gives modified. A key missing before
  // gives new; the root is part of the key. A folder that was a file gives new, and the old file
  // entry, with its type "file", lands in the deleted list.
  std::vector<ManifestEntry> shown = {
      Entry("docs", "directory"),
      Entry("docs\\same.txt", "file", "sha256:a"),
      Entry("docs\\changed.txt", "file", "sha256:b2"),
      Entry("added.txt", "file", "sha256:c"),
      Entry("same.txt", "file", "sha256:a", "root-02"),  // another root: a new key
      Entry("folder-was-file", "directory"),
  };
  const std::vector<ManifestEntry> previous = {
      Entry("docs", "directory"),
      Entry("docs\\same.txt", "file", "sha256:a"),
      Entry("docs\\changed.txt", "file", "sha256:b1"),
      Entry("gone.txt", "file", "sha256:d"),
      Entry("folder-was-file", "file", "sha256:e"),
  };
  // The "stale" entry is gone afterwards, and "gone.txt" is at index 0. The list is replaced, not
  // appended to.
  std::vector<ManifestEntry> deleted = {Entry("stale")};
  MarkEntryStatuses(shown, previous, deleted);
  std::vector<std::string> statuses;
  for (const ManifestEntry& entry : shown) statuses.push_back(entry.status);
  EXPECT_EQ(statuses,
            (std::vector<std::string>{"unchanged", "unchanged", "modified", "new", "new", "new"}));
  ASSERT_EQ(deleted.size(), 2u);
  EXPECT_EQ(deleted[0].relativePath, "gone.txt");
  EXPECT_EQ(deleted[0].status, "deleted");
  EXPECT_EQ(deleted[0].hash, "sha256:d");
  EXPECT_EQ(deleted[1].relativePath, "folder-was-file");
  EXPECT_EQ(deleted[1].type, "file");
}

TEST(DocumentLoads, FoldersNeverShowAsModified) {
  // Folders are not compared by hash, so differing hash text still gives unchanged.
  std::vector<ManifestEntry> shown = {Entry("docs", "directory", "odd")};
  std::vector<ManifestEntry> deleted;
  MarkEntryStatuses(shown, {Entry("docs", "directory", "other")}, deleted);
  EXPECT_EQ(shown[0].status, "unchanged");
  EXPECT_TRUE(deleted.empty());
}

TEST(DocumentLoads, AnEntryListedTwiceBeforeIsDeletedOnlyWhenGone) {
  // A key found in the shown list is never deleted, however often it was listed before. A key that
  // is gone yields one deleted entry for each previous listing, so two here.
  const std::vector<ManifestEntry> previous = {
      Entry("twice.txt", "file", "sha256:a"), Entry("twice.txt", "file", "sha256:a"),
      Entry("gone.txt", "file", "sha256:b"), Entry("gone.txt", "file", "sha256:b")};
  std::vector<ManifestEntry> shown = {Entry("twice.txt", "file", "sha256:a")};
  std::vector<ManifestEntry> deleted;
  MarkEntryStatuses(shown, previous, deleted);
  EXPECT_EQ(shown[0].status, "unchanged");
  ASSERT_EQ(deleted.size(), 2u);
  EXPECT_EQ(deleted[0].relativePath, "gone.txt");
  EXPECT_EQ(deleted[1].relativePath, "gone.txt");
}

TEST(DocumentLoads, PreviousSnapshotIsTheNextOlderOne) {
  // The list is newest first, so the previous snapshot is the next element. The oldest id and an
  // id not in the list both give "".
  std::vector<SnapshotSummary> newestFirst(3);
  newestFirst[0].id = "c";
  newestFirst[1].id = "b";
  newestFirst[2].id = "a";
  EXPECT_EQ(PreviousSnapshotId(newestFirst, "c"), "b");
  EXPECT_EQ(PreviousSnapshotId(newestFirst, "b"), "a");
  EXPECT_EQ(PreviousSnapshotId(newestFirst, "a"), "");
  EXPECT_EQ(PreviousSnapshotId(newestFirst, "x"), "");
}

BackupDefinition TwoRoots() {
  BackupDefinition definition;
  definition.watchedRoots = {{"root-01", "Root 1", "/a", true}, {"root-02", "Root 2", "/b", true}};
  return definition;
}

TEST(DocumentLoads, BrowseSelectionMovesToTheNearestFolderTheSnapshotHas) {
  const BackupDefinition definition = TwoRoots();
  // "DIRECTORY" is accepted as a folder type, so the type check ignores case. The selection climbs
  // from src\lib\gone\deeper to the nearest folder the snapshot lists. The current item is cleared
  // once the folder changes.
  const std::vector<ManifestEntry> entries = {
      Entry("src", "DIRECTORY"), Entry("src\\lib", "directory"), Entry("src\\lib\\x", "file")};
  BrowseSelection selection;
  selection.rootId = "root-01";
  selection.folderPath = "src\\lib\\gone\\deeper";
  selection.currentItem = {"root-01", "src\\lib\\gone\\deeper\\f", "file"};
  CheckBrowseSelection(selection, definition, entries);
  EXPECT_EQ(selection.folderPath, "src\\lib");
  EXPECT_EQ(selection.currentItem, CurrentItem{});

  // A path that names a file is not a valid folder, so the selection climbs to its parent.
  selection.folderPath = "src\\lib\\x";  // a file, not a folder
  CheckBrowseSelection(selection, definition, entries);
  EXPECT_EQ(selection.folderPath, "src\\lib");

  selection.folderPath = "elsewhere\\deep";
  CheckBrowseSelection(selection, definition, entries);
  EXPECT_EQ(selection.folderPath, "");
  EXPECT_EQ(selection.rootId, "root-01");

  // Folders are looked up per root, and every entry here belongs to root-01.
  selection.rootId = "root-02";
  selection.folderPath = "src";
  CheckBrowseSelection(selection, definition, entries);
  EXPECT_EQ(selection.folderPath, "") << "root-02 has no folder src";

  // An unknown root moves to the first watched root and clears the folder and the selected
  // snapshots.
  selection.rootId = "root-09";
  selection.folderPath = "src";
  selection.selectedSnapshots = {"s1"};
  CheckBrowseSelection(selection, definition, entries);
  EXPECT_EQ(selection.rootId, "root-01") << "an unknown root resets the selection";
  EXPECT_EQ(selection.folderPath, "");
  EXPECT_TRUE(selection.selectedSnapshots.empty());

  selection.rootId = "root-01";
  selection.folderPath = "src";
  // With no watched roots at all, the root id itself becomes empty.
  CheckBrowseSelection(selection, BackupDefinition{}, entries);
  EXPECT_EQ(selection.rootId, "");
  EXPECT_EQ(selection.folderPath, "");
}

class DocumentLoadTasks : public ::testing::Test {
 protected:
  // Saves the definition before any test runs, with one watched root holding a.txt and keep.txt.
  void SetUp() override {
    tree.Write("source/a.txt", "one");
    tree.Write("source/keep.txt", "keep");
    definition.name = "Plan";
    definition.repositoryPath = tree.Path("repo");
    definition.definitionPath = tree.Path("repo/plan.vav.json");
    definition.watchedRoots = {{"root-01", "Root 1", tree.Path("source"), true}};
    std::string error;
    ASSERT_TRUE(SaveDefinition(definition, definition.definitionPath, error)) << error;
  }

  // Runs a real snapshot of the source folder and returns its id, or an empty id when creation
  // fails.
  std::string Snapshot() {
    SnapshotResult result;
    std::string error;
    EXPECT_TRUE(CreateSnapshot(definition, "", result, error)) << error;
    return result.id;
  }

  testing::TempTree tree;
  BackupDefinition definition;
  CollectingSink sink;
};

TEST_F(DocumentLoadTasks, ListAndSnapshotLoadsPostTheirResults) {
  // The first snapshot holds a.txt and keep.txt. The second drops a.txt and adds b.txt.
  const std::string first = Snapshot();
  std::filesystem::remove(tree.Path("source/a.txt"));
  tree.Write("source/b.txt", "two");
  const std::string second = Snapshot();

  // Three loads post three results in call order, each carrying the request number it was given.
  // The list is newest first.
  RunSnapshotListLoad(definition, 7, CancelFlag(), &sink);
  RunSnapshotEntriesLoad(definition, second, first, 8, CancelFlag(), &sink);
  RunSnapshotEntriesLoad(definition, first, "", 9, CancelFlag(), &sink);
  auto results = sink.Take();
  ASSERT_EQ(results.size(), 3u);
  ASSERT_EQ(results[0].kind, TaskResultKind::CatalogLoaded);
  const auto& list = static_cast<const CatalogLoadedPayload&>(*results[0].payload);
  EXPECT_EQ(list.requestNumber, 7);
  EXPECT_TRUE(list.succeeded);
  ASSERT_EQ(list.snapshots.size(), 2u);
  EXPECT_EQ(list.snapshots[0].id, second);

  const auto& newer = static_cast<const SnapshotLoadedPayload&>(*results[1].payload);
  EXPECT_EQ(newer.requestNumber, 8);
  EXPECT_TRUE(newer.succeeded);
  ASSERT_EQ(newer.deletedEntries.size(), 1u);
  EXPECT_EQ(newer.deletedEntries[0].relativePath, "a.txt");
  // Against the first snapshot, only b.txt is new and a.txt is the single deleted entry. Loading
  // the oldest with no previous id marks every entry new.
  for (const ManifestEntry& entry : newer.entries) {
    EXPECT_EQ(entry.status, entry.relativePath == "b.txt" ? "new" : "unchanged");
  }
  const auto& oldest = static_cast<const SnapshotLoadedPayload&>(*results[2].payload);
  for (const ManifestEntry& entry : oldest.entries) EXPECT_EQ(entry.status, "new");
  EXPECT_TRUE(oldest.deletedEntries.empty());
}

TEST_F(DocumentLoadTasks, SupersededLoadsPostNothingAndFailuresCarryTheirText) {
  const std::string id = Snapshot();
  // A flag that is already set makes both loads post nothing.
  CancelFlag cancelled;
  cancelled.Set();
  RunSnapshotListLoad(definition, 1, cancelled, &sink);
  RunSnapshotEntriesLoad(definition, id, "", 2, cancelled, &sink);
  EXPECT_EQ(sink.Count(), 0u);

  // An id with no snapshot posts a failed payload with error text. A previous id that cannot be
  // read still posts success, with every entry left "new" and no deleted entries.
  RunSnapshotEntriesLoad(definition, "2001-01-01T00-00-00.000Z", "", 3, CancelFlag(), &sink);
  // A previous snapshot that cannot be read leaves the stored statuses.
  RunSnapshotEntriesLoad(definition, id, "1999-01-01T00-00-00.000Z", 4, CancelFlag(), &sink);
  auto results = sink.Take();
  ASSERT_EQ(results.size(), 2u);
  const auto& missing = static_cast<const SnapshotLoadedPayload&>(*results[0].payload);
  EXPECT_FALSE(missing.succeeded);
  EXPECT_FALSE(missing.error.empty());
  const auto& stored = static_cast<const SnapshotLoadedPayload&>(*results[1].payload);
  EXPECT_TRUE(stored.succeeded);
  EXPECT_TRUE(stored.deletedEntries.empty());
  for (const ManifestEntry& entry : stored.entries) EXPECT_EQ(entry.status, "new");
}

}  // namespace
}  // namespace razirov
