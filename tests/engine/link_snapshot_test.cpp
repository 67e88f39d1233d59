/*
 * Checks that snapshots record symbolic links by their target text without following them, and
 * that restores recreate them as links, both into a new folder and in place over whatever replaced
 * them. SetUp builds a root with one data file, four links (relative to a folder, relative to a
 * file, absolute and outside the root, dangling) and a FIFO, and the whole fixture is skipped on
 * Windows. The tests take snapshots through PlanFixture, then read link texts back with
 * read_symlink.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/plan_fixture.h"
#include "engine/restore_job.h"
#include "engine/snapshot_report.h"

namespace razirov {
namespace {

using test::JobFor;
using test::PlanFixture;
using test::ReadFile;
using test::WriteFile;

// Returns empty for a missing path or anything that is not a link, so a regular file where a link
// belongs fails the comparison instead of throwing; the error_code overloads never throw.
std::string LinkText(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) return {};
  return std::filesystem::read_symlink(path, error).string();
}

struct LinkCase {
  std::string name;  // below the root
  std::string text;  // what the link holds
};

class LinkSnapshot : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "the fixture holds a FIFO, which Windows does not have";
#else
    plan.Write("v2/data.txt", "data");
    WriteFile(plan.temp / "outside.txt", "outside");
    links = {
        {"current", "v2"},                   // to a folder, relative
        {"bin/tool", "../v2/data.txt"},      // to a file, relative
        {"abs", plan.temp / "outside.txt"},  // absolute, out of the root
        {"dangling", "nowhere/at/all"},      // to nothing
    };
    for (const LinkCase& link : links) {
      std::filesystem::create_directories(
          std::filesystem::path(plan.Root() + "/" + link.name).parent_path());
      std::filesystem::create_symlink(link.text, plan.Root() + "/" + link.name);
    }
    // The FIFO must be listed as a skipped special file, not read.
    ASSERT_EQ(mkfifo((plan.Root() + "/pipe").c_str(), 0600), 0);
#endif
  }

  void ExpectLinksIn(const std::string& folder) {
    for (const LinkCase& link : links) {
      EXPECT_EQ(LinkText(folder + "/" + link.name), link.text) << link.name;
    }
  }

  PlanFixture plan;
  std::vector<LinkCase> links;
};

TEST_F(LinkSnapshot, LinksAreRecordedByTheirTextNeverFollowed) {
  const SnapshotResult first = plan.TakeSnapshot("first");
  ASSERT_TRUE(first.written);
  EXPECT_EQ(first.links, 4);
  EXPECT_EQ(first.files, 1);  // v2/data.txt only: nothing is read through a link
  // 5 new entries: the one data file plus the four links.
  EXPECT_EQ(first.newFiles, 5);
  EXPECT_EQ(first.skippedFiles,
            (std::vector<std::string>{"special file: " + plan.Root() + "/pipe"}));
  EXPECT_FALSE(MissedItems(first));

  std::vector<std::string> recorded;
  for (const ManifestEntry& entry : plan.Entries(first.id)) {
    if (entry.type != kTypeSymlink) continue;
    EXPECT_TRUE(entry.hash.empty()) << entry.relativePath;
    // A link's size is the length of its target text; "current -> v2" gives 2.
    EXPECT_EQ(entry.size, static_cast<int64_t>(entry.linkTarget.size()));
    recorded.push_back(entry.relativePath + " -> " + entry.linkTarget);
  }
  std::sort(recorded.begin(), recorded.end());
  // The relative path is recorded with a backslash, while the target keeps its forward slashes as
  // written.
  EXPECT_EQ(recorded, (std::vector<std::string>{"abs -> " + plan.temp / "outside.txt",
                                                "bin\\tool -> ../v2/data.txt", "current -> v2",
                                                "dangling -> nowhere/at/all"}));
  const std::string manifest = ReadFile(ManifestPath(plan.definition, first.id));
  EXPECT_NE(manifest.find("\"links\": 4,"), std::string::npos);

  // Nothing changed: nothing written. A link that points elsewhere is a change.
  EXPECT_TRUE(plan.TakeSnapshot().noChanges);
  // Pointing current at v1 instead of v2 counts as one modified entry.
  std::filesystem::remove(plan.Root() + "/current");
  std::filesystem::create_symlink("v1", plan.Root() + "/current");
  const SnapshotResult second = plan.TakeSnapshot();
  ASSERT_TRUE(second.written);
  EXPECT_EQ(second.modified, 1);
  // A link removed is a deletion.
  std::filesystem::remove(plan.Root() + "/dangling");
  const SnapshotResult third = plan.TakeSnapshot();
  ASSERT_TRUE(third.written);
  EXPECT_EQ(third.deleted, 1);
}

TEST_F(LinkSnapshot, RestoresLinksAsLinksToAFolderAndInPlaceNeverWritingThrough) {
  const std::string first = plan.TakeSnapshot("first").id;

  RestoreJob toFolder = JobFor(plan, first);
  toFolder.toOriginal = false;
  toFolder.destinationFolder = plan.temp / "out";
  // The root is restored under "Root 1" inside the destination folder.
  ASSERT_EQ(RunRestoreJob(toFolder, false)->error, "");
  ExpectLinksIn(plan.temp / "out/Root 1");
  EXPECT_EQ(ReadFile(plan.temp / "out/Root 1/v2/data.txt"), "data");

  // In place: each link was replaced by something else meanwhile, one of them
  // by a link to a file that must not be written.
  WriteFile(plan.temp / "victim.txt", "victim");
  // abs now points at victim.txt; restoring must replace the link itself, so victim.txt keeps its
  // own text.
  std::filesystem::remove(plan.Root() + "/abs");
  std::filesystem::create_symlink(plan.temp / "victim.txt", plan.Root() + "/abs");
  std::filesystem::remove(plan.Root() + "/current");
  // current is now a regular file, and bin/tool and dangling are gone; restore must put all four
  // links back.
  WriteFile(plan.Root() + "/current", "a file now");
  std::filesystem::remove(plan.Root() + "/dangling");
  std::filesystem::remove(plan.Root() + "/bin/tool");
  plan.TakeSnapshot("changed");
  ASSERT_EQ(RunRestoreJob(JobFor(plan, first), false)->error, "");
  ExpectLinksIn(plan.Root());
  EXPECT_EQ(ReadFile(plan.temp / "victim.txt"), "victim");
  EXPECT_EQ(ReadFile(plan.temp / "outside.txt"), "outside");
  // No staging name is left beside the links.
  for (const auto& item : std::filesystem::directory_iterator(plan.Root())) {
    EXPECT_EQ(item.path().filename().string().rfind(".rzv-", 0), std::string::npos);
  }
}

}  // namespace
}  // namespace razirov
