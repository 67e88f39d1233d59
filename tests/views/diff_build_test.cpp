/*
 * Tests building a line diff of a snapshot file against the previous snapshot and against the file
 * on disk. The test saves a definition into a temporary repository and takes two snapshots of a
 * file whose text changes between them. It then changes the file again on disk. The second
 * snapshot's manifest entry drives BuildDiff in both modes, and a path that climbs out of the root
 * is checked as well.
 */
#include "views/diff_build.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/snapshot_creation.h"
#include "support/temp_folder.h"

namespace razirov {
namespace {

using test::TempFolder;
using test::WriteFile;

TEST(BuildDiff, ReadsTheRepositoryAndTheDisk) {
  TempFolder folder;
  BackupDefinition definition;
  definition.name = "P";
  definition.watchedRoots = {{"root-01", "Root 1", folder / "src", true}};
  std::string error;
  ASSERT_TRUE(SaveDefinition(definition, folder / "repo/p.vav.json", error));
  // The definition and repository paths are filled in after saving, for the snapshot, listing and
  // diff calls that follow.
  definition.definitionPath = folder / "repo/p.vav.json";
  definition.repositoryPath = folder / "repo";

  WriteFile(folder / "src/notes.txt", "one\ntwo\n");
  SnapshotResult first;
  ASSERT_TRUE(CreateSnapshot(definition, "", first, error)) << error;
  WriteFile(folder / "src/notes.txt", "one\nthree\n");
  SnapshotResult second;
  ASSERT_TRUE(CreateSnapshot(definition, "", second, error)) << error;
  WriteFile(folder / "src/notes.txt", "zero\none\nthree\n");

  std::vector<SnapshotSummary> snapshots;
  ListSnapshots(definition, snapshots);
  std::vector<ManifestEntry> entries;
  ASSERT_TRUE(ReadManifestEntries(definition, second.id, entries, error));
  ASSERT_EQ(entries.size(), 1u);

  DiffResult previous;
  BuildDiff(definition, snapshots, second.id, entries[0], DiffMode::AgainstPrevious, previous);
  EXPECT_TRUE(previous.hasData) << previous.message;
  std::vector<std::string> texts;
  for (const DiffLine& line : previous.lines) texts.push_back(line.text);
  // Against the previous snapshot, the removed "two" and the added "three" both appear among the
  // diff lines.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "two"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "three"), texts.end());

  DiffResult disk;
  BuildDiff(definition, snapshots, second.id, entries[0], DiffMode::AgainstDisk, disk);
  EXPECT_TRUE(disk.hasData) << disk.message;
  ASSERT_FALSE(disk.lines.empty());
  // Against the disk, the line "zero" inserted at the top becomes the first diff line.
  EXPECT_EQ(disk.lines[0].text, "zero");

  // A manifest path that climbs out of the root never reaches the disk.
  ManifestEntry escaping = entries[0];
  // The backslashes follow the manifest's path form, so the two ".." steps climb above the watched
  // root.
  escaping.relativePath = "..\\..\\etc\\passwd";
  DiffResult refused;
  BuildDiff(definition, snapshots, second.id, escaping, DiffMode::AgainstDisk, refused);
  EXPECT_TRUE(refused.lines.empty());
  EXPECT_EQ(refused.message, "The selected file is not mapped to a watched root on disk.");
}

}  // namespace
}  // namespace razirov
