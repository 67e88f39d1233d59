// What a restore brings back besides content: the mode and time each file
// had when the snapshot was taken, and the time of each folder; and that a
// restore in place leaves alone the files that already hold their content.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/plan_fixture.h"
#include "engine/restore_job.h"
#include "engine/snapshot_export.h"
#include "engine/unchanged_trust.h"
#include "repository/object_store.h"

namespace razirov {
namespace {

using test::JobFor;
using test::PlanFixture;
using test::ReadFile;
using test::WriteFile;

struct Facts {
  std::string content;  // "<dir>" for folders
  unsigned mode = 0;
  int64_t seconds = 0;  // last-write time, seconds since 1601

  bool operator==(const Facts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Facts& facts) {
  return out << "{" << facts.content << ", 0" << std::oct << facts.mode << std::dec << ", "
             << facts.seconds << "}";
}

Facts FactsOf(const std::string& path) {
  FileInfo info;
  int errorCode = 0;
  EXPECT_TRUE(QueryFileInfo(path, info, errorCode)) << path;
  return {info.isDirectory ? "<dir>" : ReadFile(path), info.permissions,
          static_cast<int64_t>(info.lastWrite / kTicksPerSecond)};
}

// Every item below `folder` with its facts.
std::map<std::string, Facts> Tree(const std::string& folder) {
  std::map<std::string, Facts> tree;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    tree[item.path().lexically_relative(folder).generic_string()] = FactsOf(item.path().string());
  }
  return tree;
}

// A tree whose files have modes a default would not give and whose files
// and folders all have times of their own.
struct ModedPlan : PlanFixture {
  ModedPlan() {
    Write("key", "secret", 10);
    Write("run.sh", "#!/bin/sh\n", 20);
    Write("sub/data.txt", "data", 30);
    Write("sub/deeper/note.txt", "note", 40);
    std::filesystem::create_directories(Root() + "/empty");
    ::chmod((Root() + "/key").c_str(), 0600);
    ::chmod((Root() + "/run.sh").c_str(), 0755);
    ::chmod((Root() + "/sub/data.txt").c_str(), 0640);
    ::chmod((Root() + "/sub/deeper/note.txt").c_str(), 0604);
    ::chmod((Root() + "/sub").c_str(), 0750);
    ::chmod((Root() + "/sub/deeper").c_str(), 0700);
    ::chmod((Root() + "/empty").c_str(), 0555);
    SetTime(Root() + "/sub/deeper", 50);
    SetTime(Root() + "/sub", 60);
    SetTime(Root() + "/empty", 70);
    recorded = Tree(Root());
    id = TakeSnapshot().id;
  }
  std::map<std::string, Facts> recorded;
  std::string id;
};

TEST(RestoreRoundTrip, FilesAndFoldersComeBackWithTheirModeAndTime) {
  struct Case {
    const char* name;
    // Restores the snapshot and returns the folder that should now hold it.
    std::function<std::string(ModedPlan&)> restore;
  };
  const std::vector<Case> cases = {
      {"into another folder",
       [](ModedPlan& plan) {
         RestoreJob job = JobFor(plan, plan.id);
         job.toOriginal = false;
         job.destinationFolder = plan.temp / "out";
         EXPECT_EQ(RunRestoreJob(job, false)->error, "");
         return std::string(plan.temp / "out/Root 1");
       }},
      {"in place, after everything was deleted",
       [](ModedPlan& plan) {
         for (const auto& item : std::filesystem::directory_iterator(plan.Root())) {
           std::filesystem::remove_all(item.path());
         }
         EXPECT_EQ(RunRestoreJob(JobFor(plan, plan.id), false)->error, "");
         return plan.Root();
       }},
      {"in place, over files changed in content and mode",
       [](ModedPlan& plan) {
         plan.Write("key", "a changed secret", 99);
         ::chmod((plan.Root() + "/key").c_str(), 0666);
         ::chmod((plan.Root() + "/run.sh").c_str(), 0644);
         plan.Write("sub/data.txt", "same", 99);  // same size, other content
         ::chmod((plan.Root() + "/sub").c_str(), 0777);
         EXPECT_EQ(RunRestoreJob(JobFor(plan, plan.id), false)->error, "");
         return plan.Root();
       }},
      {"exported as a folder",
       [](ModedPlan& plan) {
         const std::string out = plan.temp / "exported";
         std::string error;
         EXPECT_TRUE(ExportSnapshotFolder(plan.definition, plan.Entries(plan.id), "root-01", "",
                                          out, false, error))
             << error;
         return out;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModedPlan plan;
    for (const ManifestEntry& entry : plan.Entries(plan.id)) {
      {
        std::string path = entry.relativePath;
        std::replace(path.begin(), path.end(), '\\', '/');
        EXPECT_EQ(static_cast<unsigned>(entry.mode), plan.recorded[path].mode)
            << entry.relativePath;
      }
    }
    const std::string folder = c.restore(plan);
    EXPECT_EQ(Tree(folder), plan.recorded);
  }
}

TEST(RestoreRoundTrip, ManifestsWithoutModesKeepTheReplacedFilesMode) {
#ifdef _WIN32
  GTEST_SKIP() << "a mode such as 0750 is a POSIX fact: Windows keeps only a read-only flag";
#endif
  PlanFixture plan;
  const std::string live = plan.Write("script.sh", "v1");
  const std::string hash = plan.Store("v1");
  const std::string id = "2024-01-01T00-00-00.000Z";
  plan.WriteManifest(id, {test::FileEntry("root-01", "script.sh", hash, 2)});
  ASSERT_EQ(plan.Entries(id).at(0).mode, -1);
  WriteFile(live, "changed");
  ::chmod(live.c_str(), 0750);
  ASSERT_EQ(RunRestoreJob(JobFor(plan, id), false)->error, "");
  EXPECT_EQ(FactsOf(live).mode, 0750u);
  EXPECT_EQ(ReadFile(live), "v1");
}

// In place, a file that already holds its snapshot content is not written
// again: checked by size, then by content, never by time alone.
TEST(RestoreRoundTrip, InPlaceRestoreRewritesOnlyFilesThatDiffer) {
  PlanFixture plan;
  for (int i = 0; i < 32; ++i) plan.Write("f" + std::to_string(i) + ".txt", "content", i);
  const std::string id = plan.TakeSnapshot().id;
  plan.Write("f0.txt", "longer content");
  plan.Write("f1.txt", "CONTENT", 1);  // same size and time, other content
  std::map<std::string, uint64_t> inodes;
  for (int i = 0; i < 32; ++i) {
    FileInfo info;
    int errorCode = 0;
    const std::string path = plan.Root() + "/f" + std::to_string(i) + ".txt";
    ASSERT_TRUE(QueryFileInfo(path, info, errorCode));
    inodes[path] = info.fileId;
  }

  const auto finished = RunRestoreJob(JobFor(plan, id), false);
  ASSERT_EQ(finished->error, "");
  EXPECT_EQ(finished->restored, 2);
  EXPECT_EQ(finished->overwritten, 2);
  EXPECT_EQ(finished->alreadyCurrent, 30);
  for (const auto& [path, inode] : inodes) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ReadFile(path), "content");
    FileInfo info;
    int errorCode = 0;
    ASSERT_TRUE(QueryFileInfo(path, info, errorCode));
    const bool differed = path.ends_with("/f0.txt") || path.ends_with("/f1.txt");
    EXPECT_EQ(info.fileId != inode, differed);
  }
}

// The snapshot that records an in-place restore describes what is on disk,
// yet reads only what the restore wrote or touched: the files it left alone
// were hashed a moment ago by the safety snapshot, whether or not the plan
// keeps a stat cache.
class InPlaceRecord : public testing::TestWithParam<bool> {
 protected:
  InPlaceRecord() {
    plan.definition.trustUnchangedFiles = GetParam();
    // Files written a moment ago count as settled.
    SetTrustClockOffsetForTesting(60'000'000'000);
    SetCaptureReadHookForTesting([this](const std::string& path) {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_reads[RelativePath(plan.Root(), path)];
    });
  }
  ~InPlaceRecord() override {
    SetCaptureReadHookForTesting({});
    SetTrustClockOffsetForTesting(0);
  }

  std::map<std::string, int> TakeReads() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_reads, {});
  }

  PlanFixture plan;

 private:
  std::mutex m_mutex;
  std::map<std::string, int> m_reads;
};

TEST_P(InPlaceRecord, ReadsOnlyWhatTheRestoreWrote) {
  for (int i = 0; i < 8; ++i) plan.Write("f" + std::to_string(i) + ".txt", "content", i);
  // Manifests keep whole seconds: a current file keeps its finer time.
  const std::string fine = plan.Root() + "/f3.txt";
  FileInfo before;
  int errorCode = 0;
  ASSERT_TRUE(QueryFileInfo(fine, before, errorCode));
  ASSERT_TRUE(SetLastWriteTime(fine, before.lastWrite + kTicksPerSecond / 2, errorCode));
  ASSERT_TRUE(QueryFileInfo(fine, before, errorCode));
  const std::string id = plan.TakeSnapshot().id;
  plan.Write("f0.txt", "longer content");
  plan.Write("f1.txt", "CONTENT", 1);                // same size and time, other content
  ::chmod((plan.Root() + "/f2.txt").c_str(), 0600);  // current, but its mode comes back
  TakeReads();

  const auto finished = RunRestoreJob(JobFor(plan, id), false);
  ASSERT_EQ(finished->error, "");
  EXPECT_EQ(finished->restored, 2);
  EXPECT_EQ(finished->alreadyCurrent, 6);

  const std::vector<SnapshotSummary> snapshots = plan.List();
  ASSERT_EQ(snapshots.front().label, "Restored from " + SnapshotDisplayName(snapshots, id));
  std::map<std::string, std::string> restored;
  for (const ManifestEntry& entry : plan.Entries(id)) restored[entry.relativePath] = entry.hash;
  for (const ManifestEntry& entry : plan.Entries(snapshots.front().id)) {
    EXPECT_EQ(entry.hash, restored[entry.relativePath]) << entry.relativePath;
  }
  FileInfo after;
  ASSERT_TRUE(QueryFileInfo(fine, after, errorCode));
  EXPECT_EQ(after.lastWrite, before.lastWrite);
  const std::map<std::string, int> reads = TakeReads();
  for (int i = 3; i < 8; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    EXPECT_LE(reads.contains(name) ? reads.at(name) : 0, 1) << name << " was read again";
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutStatCache, InPlaceRecord, testing::Bool());

}  // namespace
}  // namespace razirov
