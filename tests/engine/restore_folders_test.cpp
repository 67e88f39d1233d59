// How a restore writes into folders: copies that fail part-way, folders and
// files that are already there, and a folder swapped for a link while the
// restore runs.

#include <gtest/gtest.h>
#include <signal.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "engine/plan_fixture.h"
#include "engine/restore_job.h"
#include "repository/text.h"

namespace razirov {
namespace {

using test::FileEntry;
using test::FolderEntry;
using test::PlanFixture;
using test::ReadFile;
using test::WriteFile;

RestoreJob JobInto(const PlanFixture& plan, const std::string& destination,
                   std::vector<ManifestEntry> entries) {
  RestoreJob job;
  job.definition = plan.definition;
  job.toOriginal = false;
  job.destinationFolder = destination;
  job.entries = std::move(entries);
  for (const ManifestEntry& entry : job.entries) job.restoreCount += entry.type == kTypeFile;
  return job;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    names.push_back(item.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

#ifndef _WIN32
// Lets no file of this process grow past `bytes` while it lives: a write past
// it fails (EFBIG) the way a full disk fails one.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    m_savedHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_saved;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    ::signal(SIGXFSZ, m_savedHandler);
  }

 private:
  rlimit m_saved{};
  sighandler_t m_savedHandler = nullptr;
};
#endif

TEST(RestoreFolders, ACopyThatFailsPartWayLeavesTheOldFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no limit on file size to stand in for a full disk";
#else
  PlanFixture plan;
  const std::string small = plan.Store("small");
  const std::string large = plan.Store(std::string(3 << 20, 'L'));
  const std::string out = plan.temp / "out";
  WriteFile(out + "/Root 1/docs/big.bin", "old big");
  WriteFile(out + "/Root 1/docs/z.txt", "old z");

  RestoreJob job = JobInto(
      plan, out,
      {FolderEntry("root-01", "docs"), FileEntry("root-01", "docs\\a.txt", small),
       FileEntry("root-01", "docs\\big.bin", large), FileEntry("root-01", "docs\\z.txt", small)});
  std::unique_ptr<RestoreFinishedUpdate> finished;
  {
    FileSizeLimit limit(1 << 20);
    finished = RunRestoreJob(job, false);
  }
  EXPECT_EQ(finished->error,
            FormatText("Failed to restore file to '%s' (error %d: File too large).",
                       (out + "/Root 1/docs/big.bin").c_str(), EFBIG));
  EXPECT_EQ(finished->restored, 1);
  EXPECT_EQ(ReadFile(out + "/Root 1/docs/a.txt"), "small");
  EXPECT_EQ(ReadFile(out + "/Root 1/docs/big.bin"), "old big");
  EXPECT_EQ(ReadFile(out + "/Root 1/docs/z.txt"), "old z");
  // Neither the failed copy nor the ones staged ahead of it are left behind.
  EXPECT_EQ(Names(out + "/Root 1/docs"), (std::vector<std::string>{"a.txt", "big.bin", "z.txt"}));
#endif
}

// Large files go straight to the disk, where the restore's own hash check
// (over the bytes it read) would not see a piece written at the wrong place.
TEST(RestoreFolders, LargeFilesComeBackByteForByteAtAnySize) {
  PlanFixture plan;
  const std::string out = plan.temp / "out";
  WriteFile(out + "/Root 1/replaced.bin", "old");
  const std::vector<std::pair<std::string, size_t>> files = {
      {"just-under.bin", (1 << 20) - 1},
      {"exactly.bin", 1 << 20},
      {"odd-tail.bin", (3 << 20) + 1234},
      {"replaced.bin", (2 << 20) + 4097},
  };
  std::vector<ManifestEntry> entries;
  std::vector<std::string> contents;
  for (const auto& [name, size] : files) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4096) % 251);
    bytes[0] = name[0];  // no two files share an object
    entries.push_back(FileEntry("root-01", name, plan.Store(bytes)));
    contents.push_back(std::move(bytes));
  }
  const auto finished = RunRestoreJob(JobInto(plan, out, entries), false);
  ASSERT_EQ(finished->error, "");
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].first);
    EXPECT_TRUE(ReadFile(out + "/Root 1/" + files[i].first) == contents[i]);
  }
}

TEST(RestoreFolders, FoldersAndFilesAlreadyThere) {
  PlanFixture plan;
  const std::string hash = plan.Store("restored");
  const std::string out = plan.temp / "out";
  struct Case {
    const char* name;
    std::vector<std::string> present;  // files written before the restore
    int overwritten;
  };
  const std::vector<Case> cases = {
      {"empty folders", {}, 0},
      {"an older version", {"a/b/file.txt"}, 1},
      {"an unrelated file beside it", {"a/b/other.txt"}, 0},
      {"debris of a killed restore", {"a/b/.rzv-7ffffff0-00000001.tmp"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out + "/Root 1/a/b");
    for (const std::string& file : c.present) WriteFile(out + "/Root 1/" + file, "before");
    RestoreJob job = JobInto(plan, out,
                             {FolderEntry("root-01", "a"), FolderEntry("root-01", "a\\b"),
                              FileEntry("root-01", "a\\b\\file.txt", hash),
                              FileEntry("root-01", "a/b/c/deeper.txt", hash)});
    const auto finished = RunRestoreJob(job, false);
    ASSERT_EQ(finished->error, "");
    EXPECT_EQ(finished->restored, 2);
    EXPECT_EQ(finished->overwritten, c.overwritten);
    EXPECT_EQ(ReadFile(out + "/Root 1/a/b/file.txt"), "restored");
    EXPECT_EQ(ReadFile(out + "/Root 1/a/b/c/deeper.txt"), "restored");
    if (c.present == std::vector<std::string>{"a/b/other.txt"}) {
      EXPECT_EQ(ReadFile(out + "/Root 1/a/b/other.txt"), "before");
    }
    for (const std::string& name : Names(out + "/Root 1/a/b")) {
      EXPECT_FALSE(name.starts_with(".rzv-")) << name;
    }
  }
}

TEST(RestoreFolders, AFolderSwappedForALinkMidWayIsNeverWrittenThrough) {
#ifdef _WIN32
  GTEST_SKIP()
      << "the case makes symbolic links with std::filesystem, which this Windows runtime cannot";
#else
  PlanFixture plan;
  const std::string hash = plan.Store("restored");
  const std::string out = plan.temp / "out";
  const std::string elsewhere = plan.temp / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  // Enough files before the swapped folder that its files are copied after
  // the swap, not ahead of it.
  std::vector<ManifestEntry> entries = {FolderEntry("root-01", "a"), FolderEntry("root-01", "b")};
  for (int i = 0; i < 300; ++i) {
    entries.push_back(FileEntry("root-01", FormatText("a\\f%03d.txt", i), hash));
  }
  for (int i = 0; i < 10; ++i) {
    entries.push_back(FileEntry("root-01", FormatText("b\\g%03d.txt", i), hash));
  }
  RestoreJob job = JobInto(plan, out, entries);
  const std::string swapped = out + "/Root 1/b";
  bool swappedOnce = false;
  const auto finished = RunRestoreJob(job, false, [&](std::unique_ptr<RestoreProgressUpdate>) {
    if (swappedOnce || !std::filesystem::is_directory(swapped)) return;
    swappedOnce = true;
    std::filesystem::rename(swapped, out + "/Root 1/b.moved");
    std::filesystem::create_directory_symlink(elsewhere, swapped);
  });
  ASSERT_TRUE(swappedOnce);
  EXPECT_TRUE(Names(elsewhere).empty()) << finished->error;
  // Either the files reached the folder that was opened for them, or the run
  // stopped at the link.
  if (finished->error.empty()) {
    EXPECT_EQ(Names(out + "/Root 1/b.moved").size(), 10u);
  } else {
    EXPECT_NE(finished->error.find("symbolic link"), std::string::npos) << finished->error;
  }
#endif
}

}  // namespace
}  // namespace razirov
