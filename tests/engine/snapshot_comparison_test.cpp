/*
 * Table-driven checks of CompareWithPrevious, which marks each scanned entry against the snapshot
 * already in the plan and fills change counts into a SnapshotResult. Each case writes a previous
 * manifest, seeds the file and folder totals as a snapshot run would, runs the comparison, and
 * then checks the statuses in entry order, the new, modified and deleted counts, their sum in
 * changed, and the noChanges flag. When nothing changed, the result must name the previous
 * snapshot's id and label. Only each entry's status may be altered; every other field must stay as
 * the scan made it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/snapshot_creation.h"
#include "plan_fixture.h"

namespace razirov {
namespace {

using test::FileEntry;
using test::FolderEntry;

// Only equality of these hashes matters: kUpperA differs from kA in letter case alone, which shows
// that hashes are compared as exact text.
const std::string kA = "sha256:" + std::string(64, 'a');
const std::string kB = "sha256:" + std::string(64, 'b');
const std::string kUpperA = "sha256:" + std::string(64, 'A');

struct ComparisonCase {
  const char* name;
  std::vector<ManifestEntry> previous;
  std::vector<ManifestEntry> current;
  std::vector<std::string> statuses;  // of the current entries, in order
  int32_t newFiles, modified, deleted;
};

// Compares `current` with a snapshot holding `previous`, as a snapshot run does.
void ExpectComparison(const ComparisonCase& c) {
  SCOPED_TRACE(c.name);
  test::PlanFixture plan(2);
  const std::string previousId = "2024-01-01T00-00-00.000Z";
  plan.WriteManifest(previousId, c.previous, "before");
  std::vector<ManifestEntry> entries = c.current;
  SnapshotResult result;
  // Folder entries add to directories and file entries to files, as the scan of a snapshot run
  // does before the comparison.
  for (const ManifestEntry& entry : entries)
    ++(entry.type == kTypeFile ? result.files : result.directories);
  std::string error;
  // The statuses are written into entries in place, which is why a copy of c.current is passed.
  ASSERT_TRUE(CompareWithPrevious(plan.definition, entries, result, error)) << error;
  std::vector<std::string> statuses;
  for (const ManifestEntry& entry : entries) statuses.push_back(entry.status);
  EXPECT_EQ(statuses, c.statuses);
  EXPECT_EQ(result.newFiles, c.newFiles);
  EXPECT_EQ(result.modified, c.modified);
  EXPECT_EQ(result.deleted, c.deleted);
  EXPECT_EQ(result.changed, c.newFiles + c.modified + c.deleted);
  const bool unchanged = c.newFiles + c.modified + c.deleted == 0;
  EXPECT_EQ(result.noChanges, unchanged);
  // With no change, the result takes the previous snapshot's id and label "before" instead of a
  // new identity.
  if (unchanged) {
    EXPECT_EQ(result.id, previousId);
    EXPECT_EQ(result.label, "before");
  }
  // Everything but the statuses stays as the scan made it.
  for (size_t i = 0; i < entries.size(); ++i) {
    // The copy takes the status the comparison produced, so the equality below checks every other
    // field against the scanned entry.
    ManifestEntry expected = c.current[i];
    expected.status = entries[i].status;
    EXPECT_EQ(entries[i], expected) << i;
  }
}

TEST(SnapshotComparison, StatusesAndCountsAgainstThePreviousSnapshot) {
  // The second case in the table works like this. "same" matches in hash and size and is
  // unchanged. "content" has a new hash and "size" has a new size, so both are modified. "added"
  // is new, and "gone" is missing, so it is deleted. That gives 1, 2, 1 and changed 4. A file
  // moved to another root counts as both new and deleted.
  const ComparisonCase cases[] = {
      {"nothing changed",
       {FolderEntry("root-01", "src"), FileEntry("root-01", "src\\a.c", kA, 1)},
       {FolderEntry("root-01", "src"), FileEntry("root-01", "src\\a.c", kA, 1)},
       {"unchanged", "unchanged"},
       0,
       0,
       0},
      {"new, modified, unchanged and deleted files",
       {FileEntry("root-01", "same", kA, 1), FileEntry("root-01", "content", kA, 1),
        FileEntry("root-01", "size", kA, 1), FileEntry("root-01", "gone", kA, 1)},
       {FileEntry("root-01", "same", kA, 1), FileEntry("root-01", "content", kB, 1),
        FileEntry("root-01", "size", kA, 2), FileEntry("root-01", "added", kA, 1)},
       {"unchanged", "modified", "modified", "new"},
       1,
       2,
       1},
      {"the same path in two roots is two files",
       {FileEntry("root-01", "a.txt", kA, 1), FileEntry("root-02", "a.txt", kA, 1)},
       {FileEntry("root-01", "a.txt", kA, 1), FileEntry("root-02", "a.txt", kB, 1),
        FileEntry("root-02", "b.txt", kA, 1)},
       {"unchanged", "modified", "new"},
       1,
       1,
       0},
      {"a file moved to another root",
       {FileEntry("root-01", "a.txt", kA, 1)},
       {FileEntry("root-02", "a.txt", kA, 1)},
       {"new"},
       1,
       0,
       1},
      {"folders are never counted and always unchanged",
       {FolderEntry("root-01", "old"), FileEntry("root-01", "f", kA, 1)},
       {FolderEntry("root-01", "new"), FileEntry("root-01", "f", kA, 1)},
       {"unchanged", "unchanged"},
       0,
       0,
       0},
      {"a folder where a file was",
       {FileEntry("root-01", "x", kA, 1)},
       {FolderEntry("root-01", "x")},
       {"unchanged"},
       0,
       0,
       1},
      {"a hash in upper case is another text",
       {FileEntry("root-01", "a", kUpperA, 1)},
       {FileEntry("root-01", "a", kA, 1)},
       {"modified"},
       0,
       1,
       0},
      {"a previous snapshot with folders only",
       {FolderEntry("root-01", "d")},
       {FileEntry("root-01", "a", kA, 1), FileEntry("root-01", "a", kB, 1)},
       {"new", "new"},
       1,
       0,
       0},
      {"a path listed twice counts once, by its later entry",
       {FileEntry("root-01", "a", kA, 1), FileEntry("root-01", "b", kA, 1)},
       {FileEntry("root-01", "a", kB, 1), FileEntry("root-01", "a", kA, 1),
        FileEntry("root-01", "b", kA, 1)},
       {"modified", "unchanged", "unchanged"},
       0,
       0,
       0},
      {"everything deleted",
       {FileEntry("root-01", "a", kA, 1), FileEntry("root-02", "b", kA, 1)},
       {},
       {},
       0,
       0,
       2},
  };
  for (const ComparisonCase& c : cases) ExpectComparison(c);
}

}  // namespace
}  // namespace razirov
