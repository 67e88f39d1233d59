#include "engine/snapshot_creation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/source_scan.h"
#include "repository/manifest.h"
#include "repository/paths.h"
#include "support/temp_folder.h"

namespace razirov {
namespace {

using test::ReadFile;
using test::ScopedEnv;
using test::TempFolder;
using test::WriteFile;

// A plan with one watched root "src" and its repository in "repo".
class SnapshotFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    definition.planId = "11111111-2222-4333-8444-555555555555";
    definition.name = "Plan";
    definition.watchedRoots = {{"root-01", "Root 1", folder / "src", true}};
    std::filesystem::create_directories(folder / "src");
    std::string error;
    ASSERT_TRUE(SaveDefinition(definition, folder / "repo/plan.vav.json", error)) << error;
    definition.definitionPath = folder / "repo/plan.vav.json";
    definition.repositoryPath = folder / "repo";
  }

  SnapshotResult Snapshot(const std::string& label = "") {
    SnapshotResult result;
    std::string error;
    EXPECT_TRUE(CreateSnapshot(definition, label, result, error)) << error;
    return result;
  }

  std::vector<ManifestEntry> Entries(const std::string& id) {
    std::vector<ManifestEntry> entries;
    std::string error;
    EXPECT_TRUE(ReadManifestEntries(definition, id, entries, error)) << error;
    return entries;
  }

  const ManifestEntry* Find(const std::vector<ManifestEntry>& entries, const std::string& path) {
    for (const ManifestEntry& entry : entries) {
      if (entry.relativePath == path) return &entry;
    }
    return nullptr;
  }

  TempFolder folder;
  BackupDefinition definition;
};

TEST_F(SnapshotFixture, FirstSnapshotRecordsEverythingAsNew) {
  WriteFile(folder / "src/a.txt", "alpha");
  WriteFile(folder / "src/docs/b.txt", "beta");
  const SnapshotResult result = Snapshot("  first  ");
  EXPECT_TRUE(result.written);
  EXPECT_EQ(result.label, "first");
  EXPECT_EQ(result.files, 2);
  EXPECT_EQ(result.directories, 1);
  EXPECT_EQ(result.newFiles, 2);
  EXPECT_EQ(result.changed, 2);
  EXPECT_EQ(result.storedObjects, 2);
  const auto entries = Entries(result.id);
  ASSERT_EQ(entries.size(), 3u);
  for (const ManifestEntry& entry : entries) EXPECT_EQ(entry.status, "new");
  const ManifestEntry* b = Find(entries, "docs\\b.txt");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->size, 4);
  EXPECT_EQ(b->hash.substr(0, 7), "sha256:");
}

}  // namespace
}  // namespace razirov
