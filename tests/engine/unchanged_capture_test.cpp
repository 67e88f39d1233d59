#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "engine/snapshot_creation.h"
#include "engine/source_scan.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "repository/paths.h"
#include "support/temp_folder.h"

namespace razirov {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using test::WriteFile;

// The object store's folders with their modification times: any object or
// temporary file created, renamed or removed inside changes one of them.
std::map<std::string, fs::file_time_type> FolderTimes(const std::string& objects) {
  std::map<std::string, fs::file_time_type> times{{objects, fs::last_write_time(objects)}};
  for (const auto& item : fs::recursive_directory_iterator(objects)) {
    if (item.is_directory()) times[item.path().string()] = fs::last_write_time(item.path());
  }
  return times;
}

// Unchanged files are recognised from the previous snapshot and only hashed,
// on every worker count: a snapshot without changes writes nothing at all
// into the object store. Two roots share relative paths with different
// content, so a guess that mixed up roots would show.
TEST(UnchangedCapture, NoChangeSnapshotLeavesTheObjectStoreUntouched) {
  TempFolder folder;
  BackupDefinition definition;
  definition.planId = "11111111-2222-4333-8444-555555555555";
  definition.name = "Plan";
  definition.watchedRoots = {{"root-01", "Root 1", folder / "a", true},
                             {"root-02", "Root 2", folder / "b", true}};
  for (int i = 0; i < 40; ++i) {
    const std::string relative = "d" + std::to_string(i % 3) + "/f" + std::to_string(i);
    WriteFile(folder / "a/" + relative, "first root " + std::to_string(i));
    WriteFile(folder / "b/" + relative, "second root, longer " + std::to_string(i * 7));
  }
  std::string error;
  ASSERT_TRUE(SaveDefinition(definition, folder / "repo/plan.vav.json", error)) << error;
  definition.definitionPath = folder / "repo/plan.vav.json";
  definition.repositoryPath = folder / "repo";

  SnapshotResult first;
  ASSERT_TRUE(CreateSnapshot(definition, "", first, error)) << error;
  ASSERT_TRUE(first.written);
  EXPECT_EQ(first.storedObjects, 80);

  const std::string objects = RepositoryDataFolder(definition.repositoryPath) + "/objects";
  // Through the platform layer: std::filesystem cannot set a folder's time on Windows.
  const FileTime past = CurrentFileTime() - 2 * 3600 * kTicksPerSecond;
  for (const auto& [path, time] : FolderTimes(objects)) {
    int errorCode = 0;
    ASSERT_TRUE(SetLastWriteTime(path, past, errorCode)) << path << ": " << ErrorText(errorCode);
  }
  const auto before = FolderTimes(objects);

  for (const int workers : {1, 3}) {
    SetCaptureWorkerCountForTesting(workers);
    SnapshotResult again;
    ASSERT_TRUE(CreateSnapshot(definition, "", again, error)) << error;
    EXPECT_TRUE(again.noChanges) << workers;
    EXPECT_EQ(again.storedObjects, 0) << workers;
    EXPECT_EQ(FolderTimes(objects), before) << workers;
  }
  SetCaptureWorkerCountForTesting(0);
}

}  // namespace
}  // namespace razirov
