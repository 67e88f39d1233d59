/*
 * Tests for tracking one file across a plan's snapshots. RunFileTrackLoad reads each snapshot's
 * manifest into a delta against the snapshot before it and returns those deltas in a cache keyed
 * by snapshot id. ComputeFileTrack replays the deltas oldest first to give one row per snapshot,
 * with present, added, modified and deleted flags. The fixture writes five manifests. Passing a
 * cache back in lets a later load reread only the snapshots whose deltas are missing or no longer
 * match their predecessor.
 */
#include "views/file_track.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/plan_fixture.h"

namespace razirov {
namespace {

using test::FileEntry;
using test::FolderEntry;
using test::PlanFixture;

// Builds an expected row from flag letters: P present, A added, M modified, D deleted. An empty
// string means the file is absent and nothing happened to it.
FileTrackRow Row(const std::string& id, const std::string& flags) {
  FileTrackRow row;
  row.snapshotId = id;
  row.present = flags.find('P') != std::string::npos;
  row.added = flags.find('A') != std::string::npos;
  row.modified = flags.find('M') != std::string::npos;
  row.deleted = flags.find('D') != std::string::npos;
  return row;
}

// Five snapshots, oldest s1: a.txt added, kept, modified, deleted, added back;
// b.txt only in s2 and s3; a folder named c.txt never counts as the file.
class FileTrackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The two hashes differ only so that a.txt switching from h1 to h2 in the third snapshot
    // counts as a modification.
    const std::string h1 = "sha256:" + std::string(64, '1');
    const std::string h2 = "sha256:" + std::string(64, '2');
    plan.WriteManifest("2024-01-01T00-00-01.000Z",
                       {FileEntry("root-01", "a.txt", h1), FolderEntry("root-01", "c.txt")});
    plan.WriteManifest("2024-01-01T00-00-02.000Z",
                       {FileEntry("root-01", "a.txt", h1), FileEntry("root-01", "dir\\b.txt", h1)});
    plan.WriteManifest("2024-01-01T00-00-03.000Z",
                       {FileEntry("root-01", "a.txt", h2), FileEntry("root-01", "dir\\b.txt", h1)});
    // In the fourth snapshot c.txt is a file, so it counts as added even though the first snapshot
    // held a folder of that path.
    plan.WriteManifest("2024-01-01T00-00-04.000Z", {FileEntry("root-01", "c.txt", h2)});
    plan.WriteManifest("2024-01-01T00-00-05.000Z",
                       {FileEntry("root-01", "a.txt", h2), FileEntry("root-01", "c.txt", h2)});
    // List returns newest first, so ids[0] is the fifth snapshot.
    for (const SnapshotSummary& summary : plan.List()) ids.push_back(summary.id);
    ASSERT_EQ(ids.size(), 5u);
  }

  // Request number 7 is passed through so that the tests can check it comes back unchanged in the
  // result.
  std::unique_ptr<FileTrackResult> Load(const std::string& path, FileTrackCache cache = {}) {
    return RunFileTrackLoad(plan.definition, ids, std::move(cache), "root-01", path, 7,
                            CancelFlag());
  }

  PlanFixture plan;
  std::vector<std::string> ids;  // newest first
};

TEST_F(FileTrackTest, RowsFollowAddsEditsAndDeletes) {
  const auto result = Load("a.txt");
  ASSERT_TRUE(result->succeeded) << result->error;
  EXPECT_EQ(result->requestNumber, 7);
  // Rows come out oldest first, even though ids are given newest first.
  EXPECT_EQ(result->rows, (std::vector<FileTrackRow>{
                              Row("2024-01-01T00-00-01.000Z", "PA"),
                              Row("2024-01-01T00-00-02.000Z", "P"),
                              Row("2024-01-01T00-00-03.000Z", "PM"),
                              Row("2024-01-01T00-00-04.000Z", "D"),
                              Row("2024-01-01T00-00-05.000Z", "PA"),
                          }));
  // Every snapshot was read once; the cache now answers without the disk.
  EXPECT_EQ(result->added.size(), 5u);
  // Covers holds once the cache has a delta for every id, so ComputeFileTrack can answer any path
  // without a new load.
  EXPECT_TRUE(FileTrackCacheCovers(result->added, ids));
  EXPECT_EQ(ComputeFileTrack(result->added, ids, FileTrackKey("root-01", "dir\\b.txt")),
            (std::vector<FileTrackRow>{
                Row("2024-01-01T00-00-01.000Z", ""), Row("2024-01-01T00-00-02.000Z", "PA"),
                Row("2024-01-01T00-00-03.000Z", "P"), Row("2024-01-01T00-00-04.000Z", "D"),
                Row("2024-01-01T00-00-05.000Z", "")}));
  // A folder and a file of one path are different things.
  EXPECT_EQ(ComputeFileTrack(result->added, ids, FileTrackKey("root-01", "c.txt")),
            (std::vector<FileTrackRow>{
                Row("2024-01-01T00-00-01.000Z", ""), Row("2024-01-01T00-00-02.000Z", ""),
                Row("2024-01-01T00-00-03.000Z", ""), Row("2024-01-01T00-00-04.000Z", "PA"),
                Row("2024-01-01T00-00-05.000Z", "P")}));
  // The path compares exactly.
  for (const FileTrackRow& row :
       ComputeFileTrack(result->added, ids, FileTrackKey("root-01", "A.txt"))) {
    EXPECT_FALSE(row.present);
  }
}

TEST_F(FileTrackTest, TheCacheKeepsOnlyTheChurn) {
  const auto result = Load("a.txt");
  // s2 against s1: only b.txt is new; a.txt is unchanged and not kept again.
  const SnapshotFileDelta& second = *result->added.at("2024-01-01T00-00-02.000Z");
  EXPECT_EQ(second.previousId, "2024-01-01T00-00-01.000Z");
  ASSERT_EQ(second.changed.size(), 1u);
  EXPECT_EQ(second.changed[0].first, "root-01|dir\\b.txt");
  EXPECT_TRUE(second.removed.empty());
  const SnapshotFileDelta& fourth = *result->added.at("2024-01-01T00-00-04.000Z");
  // Both files the third snapshot held are missing from the fourth. c.txt is new there, so it
  // appears under changed, not under removed.
  EXPECT_EQ(fourth.removed, (std::vector<std::string>{"root-01|a.txt", "root-01|dir\\b.txt"}));
}

TEST_F(FileTrackTest, ANewSnapshotOrARemovalRereadsOnlyWhatChanged) {
  FileTrackCache cache = Load("a.txt")->added;
  // Removing the middle snapshot: only the one after it needs a new delta.
  std::filesystem::remove_all(plan.SnapshotFolder("2024-01-01T00-00-03.000Z"));
  ids.erase(ids.begin() + 2);
  // The fourth snapshot's cached delta was made against the third, which is gone, so the cache no
  // longer covers the list.
  EXPECT_FALSE(FileTrackCacheCovers(cache, ids));
  const auto result = Load("a.txt", cache);
  ASSERT_TRUE(result->succeeded) << result->error;
  // Only the fourth snapshot is reread, now against the second. With four rows, oldest first, it
  // sits at index 2 and is still a deletion because the second snapshot held a.txt.
  EXPECT_EQ(result->added.size(), 1u);
  EXPECT_TRUE(result->added.contains("2024-01-01T00-00-04.000Z"));
  EXPECT_EQ(result->rows[2], Row("2024-01-01T00-00-04.000Z", "D"));
}

TEST_F(FileTrackTest, ManifestsInAnotherLayoutGiveTheSameRows) {
  const auto written = Load("a.txt");
  // The middle and the oldest manifests on one line: the reader of written
  // texts declines them and the general reader takes over, then hands back.
  for (const char* id : {"2024-01-01T00-00-01.000Z", "2024-01-01T00-00-03.000Z"}) {
    const std::optional<Json> json = ReadJsonFile(ManifestPath(plan.definition, id));
    ASSERT_TRUE(json.has_value());
    // dump writes the JSON on a single line, which is a layout the written-text reader declines.
    std::ofstream(ManifestPath(plan.definition, id), std::ios::trunc) << json->dump();
  }
  const auto mixed = Load("a.txt");
  ASSERT_TRUE(mixed->succeeded) << mixed->error;
  EXPECT_EQ(mixed->rows, written->rows);
  // Deltas are compared per snapshot as well as rows, so the two readers must agree on churn too,
  // not only on the outcome.
  for (const auto& [id, delta] : written->added) {
    EXPECT_EQ(mixed->added.at(id)->changed, delta->changed) << id;
    EXPECT_EQ(mixed->added.at(id)->removed, delta->removed) << id;
  }
}

TEST(FileTrackLongTest, ALongHistoryReadInRunsGivesTheRowsOfTheRule) {
  // Long enough to be read in several runs at once; a.txt comes and goes and
  // changes, and the runs' borders fall between its changes.
  PlanFixture plan;
  std::vector<std::string> ids;
  std::vector<FileTrackRow> expected;
  bool wasPresent = false;
  char lastVersion = 0;
  // Seventy snapshots are enough to span several read runs.
  for (int i = 0; i < 70; ++i) {
    char id[32];
    // Minutes come from i/60 and seconds from i%60, so the ids sort in the same order as i. For
    // example, i=65 gives "00-01-05".
    std::snprintf(id, sizeof id, "2024-01-01T00-%02d-%02d.000Z", i / 60, i % 60);
    // a.txt is absent whenever i%7 is 3, for example at i=3, 10 and 17.
    const bool present = i % 7 != 3;
    // The version letter steps every four snapshots through a, b and c: i=0..3 gives 'a', 4..7
    // gives 'b', 8..11 gives 'c', and 12 gives 'a' again.
    const char version = static_cast<char>('a' + (i / 4) % 3);
    std::vector<ManifestEntry> entries{
        FileEntry("root-01", "other.txt", "sha256:" + std::string(64, 'f'))};
    if (present)
      entries.push_back(FileEntry("root-01", "a.txt", "sha256:" + std::string(64, version)));
    plan.WriteManifest(id, entries);
    // Prepending keeps ids newest first, as the loader expects, while expected grows oldest first
    // like the result rows.
    ids.insert(ids.begin(), id);
    FileTrackRow row;
    row.snapshotId = id;
    row.present = present;
    row.added = present && !wasPresent;
    // Modified needs presence in both snapshots and a new letter. At i=4 the file returns after
    // i=3 as 'b', and that counts as added, not modified.
    row.modified = present && wasPresent && version != lastVersion;
    row.deleted = !present && wasPresent;
    expected.push_back(row);
    wasPresent = present;
    lastVersion = version;
  }
  const auto result =
      RunFileTrackLoad(plan.definition, ids, {}, "root-01", "a.txt", 1, CancelFlag());
  ASSERT_TRUE(result->succeeded) << result->error;
  EXPECT_EQ(result->rows, expected);
  EXPECT_EQ(result->added.size(), ids.size());
}

TEST_F(FileTrackTest, ACancelledOrFailedLoadReportsNoRows) {
  CancelFlag cancel;
  // Cancelling before the load starts yields no result object at all.
  cancel.Set();
  EXPECT_EQ(RunFileTrackLoad(plan.definition, ids, {}, "root-01", "a.txt", 1, cancel), nullptr);
  // Deleting one manifest turns the next load into a failure that carries a message instead of
  // rows.
  std::filesystem::remove(ManifestPath(plan.definition, "2024-01-01T00-00-02.000Z"));
  const auto result = Load("a.txt");
  EXPECT_FALSE(result->succeeded);
  EXPECT_FALSE(result->error.empty());
}

}  // namespace
}  // namespace razirov
