/*
 * Tests for turning manifest entries into drag items, descriptor rows and exported files, and for
 * the staging area that drags use. BuildDragItems expands each selected entry into itself and the
 * loaded entries below it, named relative to a base path. BuildDescriptorRows lists those items
 * with every ancestor folder ahead of its files. ExportDragItems writes verified objects from a
 * plan's data folder into a staging folder and logs each refused item. DragStaging owns a
 * per-process parent folder in which each new drag folder replaces the last.
 */
#include "views/drag_items.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/plan_fixture.h"
#include "platform/private_temp.h"
#include "views/drag_staging.h"

namespace razirov {
namespace {

// Every entry sits under root "r". An empty hash marks a file with no stored content; the first
// test shows such files are left out of the items.
ManifestEntry Entry(std::string path, std::string type, std::string hash = {}, int64_t size = 0) {
  ManifestEntry entry;
  entry.rootId = "r";
  entry.relativePath = std::move(path);
  entry.type = std::move(type);
  entry.hash = std::move(hash);
  entry.size = size;
  return entry;
}

const std::string kHashA = "sha256:" + std::string(64, 'a');
const std::string kHashB = "sha256:" + std::string(64, 'b');

// Collects item names in order so that a whole result can be compared with one expected vector.
std::vector<std::string> Names(const std::vector<DragItem>& items) {
  std::vector<std::string> names;
  for (const DragItem& item : items) names.push_back(item.name);
  return names;
}

TEST(DragItems, AFolderBringsItsContentsNamedBelowTheBase) {
  // The loaded set mixes backslash and slash separators. It also holds a file without a hash and a
  // sibling "srcx" that shares only a name prefix with "src".
  const std::vector<ManifestEntry> loaded = {Entry("src", "directory"),
                                             Entry("src\\lib", "directory"),
                                             Entry("src\\lib\\a.c", "file", kHashA, 3),
                                             Entry("src/b.c", "file", kHashB, 4),
                                             Entry("src\\nohash.c", "file"),
                                             Entry("srcx\\c.c", "file", kHashA)};
  // Selecting "src" with an empty base gives the folder and everything under it, named with
  // backslashes, so "src/b.c" comes out as "src\\b.c". The hashless file is dropped, and
  // "srcx\\c.c" is not treated as a child, so the prefix match must end at a separator.
  const std::vector<DragItem> items = BuildDragItems(loaded, {loaded[0]}, "r", "", false);
  EXPECT_EQ(Names(items),
            (std::vector<std::string>{"src", "src\\lib", "src\\lib\\a.c", "src\\b.c"}));
  EXPECT_EQ(items[2].size, 3);

  // With base "src", names lose that prefix: selecting "src\\lib" gives "lib" and "lib\\a.c".
  const std::vector<DragItem> fromTree = BuildDragItems(loaded, {loaded[1]}, "r", "src", false);
  EXPECT_EQ(Names(fromTree), (std::vector<std::string>{"lib", "lib\\a.c"}));

  const std::vector<DescriptorRow> rows = BuildDescriptorRows(items);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_TRUE(rows[0].isDirectory);
  EXPECT_EQ(rows[2].name, "src\\lib\\a.c");
  // itemIndex points back into the item vector, here to a.c at index 2.
  EXPECT_EQ(rows[2].itemIndex, 2);
}

TEST(DragItems, FlattenedFilesWithTheSameNameAreOfferedOnce) {
  const std::vector<ManifestEntry> selected = {Entry("a\\x.txt", "file", kHashA),
                                               Entry("b\\x.txt", "file", kHashB)};
  // The final true flattens paths, so both files become "x.txt". Only the first one, with kHashA,
  // is kept.
  const std::vector<DragItem> items = BuildDragItems({}, selected, "r", "", true);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].hash, kHashA);
  // Descriptor rows name every ancestor folder before its files.
  const std::vector<DescriptorRow> rows =
      BuildDescriptorRows(BuildDragItems({}, selected, "r", "", false));
  // Unflattened, the two files give four rows, because the folders a and b are added ahead of
  // their files.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].name, "a");
  EXPECT_TRUE(rows[0].isDirectory);
  EXPECT_EQ(rows[1].name, "a\\x.txt");
}

TEST(DragExport, WritesVerifiedFilesAndRefusesDamagedOrMissingObjects) {
  test::PlanFixture plan;
  const std::string good = plan.Store("good content\n");
  const std::string damaged = plan.Store("will be damaged\n");
  const std::string missing = plan.Store("will vanish\n");
  // The damaged object's file now holds bytes that no longer match its hash. The missing object's
  // file is deleted from the store.
  test::WriteFile(plan.ObjectFile(damaged), "tampered!!!!!!!!");
  std::filesystem::remove(plan.ObjectFile(missing));

  // Each item gives a name, hash, size, directory flag, recorded UTC time and octal mode. The last
  // item's "..\\" tries to climb out of the staging folder.
  const std::vector<DragItem> items = {
      {"folder", "", 0, true, "2023-05-06T07:08:09Z", 0750},
      {"folder\\good.txt", good, 13, false, "2024-01-01T00:00:00Z", 0604},
      {"damaged.txt", damaged, 16, false, ""},
      {"missing.txt", missing, 12, false, ""},
      {"..\\escape.txt", good, 13, false, ""}};
  test::TempFolder staging;
  std::vector<std::string> log;
  const std::vector<std::string> tops =
      ExportDragItems(items, plan.DataFolder(), staging.path(),
                      [&](const std::string& line) { log.push_back(line); });
  // Only top-level paths are returned. good.txt lies inside "folder", and the refused items add
  // nothing.
  EXPECT_EQ(tops, (std::vector<std::string>{staging / "folder"}));
  EXPECT_EQ(test::ReadFile(staging / "folder/good.txt"), "good content\n");
  // Files and folders come with their recorded mode and time.
  struct stat file {};
  struct stat folder {};
  ASSERT_EQ(::stat((staging / "folder/good.txt").c_str(), &file), 0);
  ASSERT_EQ(::stat((staging / "folder").c_str(), &folder), 0);
#ifndef _WIN32  // a mode there is only the read-only attribute, which both modes leave off
  EXPECT_EQ(file.st_mode & 07777, 0604u);
  EXPECT_EQ(folder.st_mode & 07777, 0750u);
#else
  EXPECT_NE(file.st_mode & S_IWRITE, 0);
#endif
  EXPECT_EQ(file.st_mtime, 1704067200);    // 2024-01-01T00:00:00Z
  EXPECT_EQ(folder.st_mtime, 1683356889);  // 2023-05-06T07:08:09Z
  EXPECT_FALSE(std::filesystem::exists(staging / "damaged.txt"));
  EXPECT_FALSE(std::filesystem::exists(staging / "missing.txt"));
  EXPECT_FALSE(
      std::filesystem::exists(std::filesystem::path(staging.path()).parent_path() / "escape.txt"));
  // No temporary copy of the refused objects stays behind either.
  size_t files = 0;
  // Counting regular files shows that good.txt is the only file written anywhere under staging.
  for (const auto& item : std::filesystem::recursive_directory_iterator(staging.path())) {
    files += item.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(files, 1u);
  // There is one log line per refusal, in item order: damaged, missing, then the escaping name.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_NE(log[0].find("is corrupted"), std::string::npos);
  EXPECT_NE(log[1].find("CreateFile FAILED"), std::string::npos);
  EXPECT_NE(log[2].find("unsafe"), std::string::npos);
}

TEST(DragStagingArea, EachDragReplacesTheLastAndStaleFoldersGo) {
  // Putting the process id in the name keeps concurrent test runs from sharing one staging area.
  const std::string name = "razirov-drag-test-" + std::to_string(CurrentProcessId());
  std::string parent;
  {
    DragStaging staging(name);
    std::string first, second, error;
    ASSERT_TRUE(staging.PrepareDragFolder(first, error)) << error;
    test::WriteFile(first + "/x.txt", "x");
    // Preparing a second folder removes the first one together with the file written into it.
    ASSERT_TRUE(staging.PrepareDragFolder(second, error)) << error;
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_TRUE(std::filesystem::is_directory(second));
    // Both drag folders share one parent, and that parent is the folder checked for owner-only
    // permissions.
    parent = std::filesystem::path(second).parent_path().string();
#ifndef _WIN32  // owner-only is an access list on Windows, not a mode
    EXPECT_EQ(std::filesystem::status(parent).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
#endif
    // A folder left by a process that no longer runs (pid 0 is nobody's).
    std::filesystem::create_directories(parent + "/999999999-1/sub");
    // Only folders whose process is gone are removed; the current drag folder must survive.
    staging.RemoveStaleFolders();
    EXPECT_FALSE(std::filesystem::exists(parent + "/999999999-1"));
    EXPECT_TRUE(std::filesystem::exists(second));
    staging.Log("[SnapshotDrag] hello");
    // Log appends the line with a CRLF ending to a log file in the parent folder.
    EXPECT_EQ(test::ReadFile(parent + "/razirov_drag.log"), "[SnapshotDrag] hello\r\n");
  }
  // Gone at exit.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(parent),
                          std::filesystem::directory_iterator()),
            1);  // only the log
  std::filesystem::remove_all(parent);
}

TEST(DragStagingArea, RefusesAFolderNameTakenByALink) {
#ifdef _WIN32
  GTEST_SKIP()
      << "the case makes symbolic links with std::filesystem, which this Windows runtime cannot";
#else
  const std::string name = "razirov-drag-link-" + std::to_string(CurrentProcessId());
  const std::string path = TemporaryFolder() + "/" + name;
  test::TempFolder elsewhere;
  // The staging name is taken by a symlink to another folder. PrepareDragFolder must fail instead
  // of following it, which leaves the target empty.
  std::filesystem::create_directory_symlink(elsewhere.path(), path);
  DragStaging staging(name);
  std::string folder, error;
  EXPECT_FALSE(staging.PrepareDragFolder(folder, error));
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
  std::filesystem::remove(path);
#endif
}

}  // namespace
}  // namespace razirov
