// A power cut keeps only what was flushed: file data after its fsync, folder
// entries after the folder's fsync, everything after a whole-file-system flush.
// The repository is rebuilt as it would come back after a cut at each flush of
// two snapshot runs, then listed, verified and restored.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "engine/plan_fixture.h"
#include "engine/restore_job.h"
#include "engine/verify_compact.h"
#include "platform/file_system.h"
#include "platform/warning_hook.h"
#include "platform/write_steps.h"

namespace razirov {
namespace {

namespace fs = std::filesystem;
using test::PlanFixture;

// One name in a flushed folder listing: whether it is a folder and the inode that its listing or
// its data is kept under.
struct DurableEntry {
  bool folder = false;
  uint64_t inode = 0;
};

// What a disk holds after a cut: folder listings and file data by inode, as
// they were when last flushed. Folders are keyed by inode too, so that a
// renamed folder keeps the entries flushed under its old name.
struct DurableState {
  // Listing of each folder by the folder's own inode, mapping names to entries.
  std::map<uint64_t, std::map<std::string, DurableEntry>> folders;
  // Flushed bytes of each file by inode. A file named in a listing but missing here comes back
  // empty when rebuilt.
  std::map<uint64_t, std::string> contents;
};

// Returns 0 when the query fails, so every path that cannot be queried shares inode 0.
uint64_t InodeOf(const std::string& path) {
  FileInfo info;
  int errorCode = 0;
  return QueryFileInfo(path, info, errorCode) ? info.fileId : 0;
}

// Reads the whole file in binary mode; a file that cannot be opened yields an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Keeps a DurableState for each reported flush under the repository root. The constructor treats
// the whole existing tree as flushed, so state 0 is the repository before any run. Each callback
// updates m_state and pushes a copy, so m_states[i] is the disk as it stands after the i-th flush.
class PowerCutRecorder : public DurabilityObserver {
 public:
  explicit PowerCutRecorder(std::string root) : m_root(std::move(root)) {
    m_rootInode = InodeOf(m_root);
    FlushTree(m_root);
    m_states.push_back(m_state);
  }

  void FileSynced(int fd) override {
    std::lock_guard lock(m_mutex);
    // Finds the file's path through the descriptor's /proc link, so that only files inside the
    // root are recorded. Only the data is stored under the inode; the file's name becomes durable
    // only when its folder is flushed.
    const std::string path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
    if (!Inside(path)) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    m_state.contents[st.st_ino] = ReadAll("/proc/self/fd/" + std::to_string(fd));
    m_states.push_back(m_state);
  }

  void FolderSynced(const std::string& path) override {
    std::lock_guard lock(m_mutex);
    if (!Inside(path)) return;
    // A folder fsync makes its list of names durable but not the data of its files, so
    // withContents is false.
    FlushFolder(path, false);
    m_states.push_back(m_state);
  }

  void FileSystemSynced(const std::string&) override {
    std::lock_guard lock(m_mutex);
    // A whole-file-system flush re-records every listing and every file's data; the path argument
    // is not used.
    FlushTree(m_root);
    m_states.push_back(m_state);
  }

  size_t StateCount() {
    // Takes the same lock as the flush callbacks before reading the count.
    std::lock_guard lock(m_mutex);
    return m_states.size();
  }

  // Rebuilds the tree as a cut after flush `index` leaves it, at `target`.
  void Rebuild(size_t index, const std::string& target) const {
    // Starts from the root's inode, so folders reached through renames are found by inode rather
    // than by name.
    Materialise(m_states.at(index), m_rootInode, target);
  }

 private:
  bool Inside(const std::string& path) const {
    // The added "/" keeps a sibling such as /tmp/repo2 from counting as inside /tmp/repo.
    return path == m_root || path.starts_with(m_root + "/");
  }

  void FlushFolder(const std::string& path, bool withContents) {
    // The listing is cleared and built again, so names removed since the last flush of this folder
    // disappear from it.
    auto& listing = m_state.folders[InodeOf(path)];
    listing.clear();
    for (const auto& item : fs::directory_iterator(path)) {
      const std::string child = item.path().string();
      // A child that cannot be queried is recorded under inode 0.
      const DurableEntry entry{item.is_directory(), InodeOf(child)};
      listing[item.path().filename().string()] = entry;
      if (!withContents) continue;
      if (entry.folder) {
        FlushFolder(child, true);
      } else {
        m_state.contents[entry.inode] = ReadAll(child);
      }
    }
  }

  void FlushTree(const std::string& path) { FlushFolder(path, true); }

  // Recreates folders and files under target from the listings reachable from folder. A folder
  // with no flushed listing comes back empty, and a file whose data was never flushed comes back
  // with no bytes, as a cut before its data flush would leave it.
  static void Materialise(const DurableState& state, uint64_t folder, const std::string& target) {
    fs::create_directories(target);
    const auto listing = state.folders.find(folder);
    if (listing == state.folders.end()) return;
    for (const auto& [name, entry] : listing->second) {
      const std::string path = target + "/" + name;
      if (entry.folder) {
        Materialise(state, entry.inode, path);
      } else {
        const auto data = state.contents.find(entry.inode);
        std::ofstream(path, std::ios::binary)
            << (data == state.contents.end() ? std::string() : data->second);
      }
    }
  }

  std::string m_root;
  uint64_t m_rootInode = 0;
  std::mutex m_mutex;
  DurableState m_state;
  // History of states, indexed by flush; Rebuild reads from it.
  std::vector<DurableState> m_states;
};

// Maps each regular file's path, relative to folder, to its bytes. A missing folder gives an empty
// map instead of throwing.
std::map<std::string, std::string> FilesBelow(const std::string& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (item.is_regular_file()) {
      files[item.path().lexically_relative(folder).string()] = ReadAll(item.path().string());
    }
  }
  return files;
}

// Both with content stored as it is and compressed.
class PowerLossCut : public testing::TestWithParam<bool> {};

TEST_P(PowerLossCut, CutAtEveryFlushLeavesTheLastReportedSnapshotWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "the recorder finds flushed files through /proc, and Windows flushes each "
                  "written file as it closes instead of the whole file system";
#endif
  PlanFixture plan;
  plan.definition.compressObjects = GetParam();
  plan.Write("a.txt", "first a");
  plan.Write("sub/b.txt", std::string(200000, 'b'));
  plan.Write("sub/c.txt", "c");

  // Created after the sources are written and watching only the repository, so state 0 holds the
  // repository before either run.
  PowerCutRecorder recorder(plan.definition.repositoryPath);
  // The observer is global, so it is cleared again before the cut states are rebuilt and read.
  SetDurabilityObserver(&recorder);
  struct Reported {
    size_t fromState;
    std::string id;
    std::map<std::string, std::string> files;
  };
  std::vector<Reported> reported;
  // A snapshot counts as written from the last flush before its run reported.
  const auto takeSnapshot = [&](const std::string& label) {
    const std::string id = plan.TakeSnapshot(label).id;
    // fromState is the index of the latest state when the run returned; files records the root as
    // that snapshot should restore it.
    reported.push_back({recorder.StateCount() - 1, id, FilesBelow(plan.Root())});
  };
  takeSnapshot("one");
  plan.Write("a.txt", "second a, longer");
  plan.Write("new.txt", std::string(70000, 'n'));
  fs::remove(plan.Root() + "/sub/c.txt");
  takeSnapshot("two");
  SetDurabilityObserver(nullptr);
  int compressedObjects = 0;
  // Counting .zst files shows the parameter took effect: some appear with compression and none
  // without.
  for (const auto& item : fs::recursive_directory_iterator(plan.DataFolder())) {
    compressedObjects += item.path().extension() == ".zst";
  }
  EXPECT_EQ(compressedObjects > 0, GetParam());

  const size_t states = recorder.StateCount();
  // Requires the initial state plus at least four flushes across both runs, so the loop below
  // covers several cuts.
  ASSERT_GT(states, 4u);
  for (size_t cut = 0; cut < states; ++cut) {
    SCOPED_TRACE("cut after flush " + std::to_string(cut) + " of " + std::to_string(states));
    // Each cut is rebuilt in its own folder, so cuts never see one another's files.
    const std::string repository = plan.temp / ("cut" + std::to_string(cut));
    recorder.Rebuild(cut, repository);
    BackupDefinition definition = plan.definition;
    definition.repositoryPath = repository;
    definition.definitionPath = CombinePath(repository, "Plan.vav.json");

    std::vector<std::string> warnings;
    // Warnings raised while listing and verifying are collected; a cut at any flush must produce
    // none, with no missing objects and no unreadable snapshots.
    SetWarningHook([&](const std::string& text) { warnings.push_back(text); });
    std::vector<SnapshotSummary> snapshots;
    ListSnapshots(definition, snapshots);
    VerifyReport report;
    VerifyRepository(definition, report);
    SetWarningHook(nullptr);
    // gtest builds the message after << only when the expectation fails, so front() is read only
    // from a list that is not empty.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_TRUE(report.missing.empty()) << report.missing.front();
    EXPECT_TRUE(report.unreadableSnapshots.empty()) << report.unreadableSnapshots.front();

    const Reported* last = nullptr;
    for (const Reported& r : reported) {
      // Picks the last snapshot reported at or before this cut. Before the first run reports, none
      // is picked and only the checks above apply.
      if (r.fromState <= cut) last = &r;
    }
    if (last == nullptr) continue;
    const bool listed = std::any_of(snapshots.begin(), snapshots.end(),
                                    [&](const SnapshotSummary& s) { return s.id == last->id; });
    ASSERT_TRUE(listed) << last->id;

    // The job is filled in by hand rather than through JobFor, because JobFor reads the fixture's
    // own repository, not the rebuilt one.
    RestoreJob job;
    job.definition = definition;
    job.snapshots = snapshots;
    std::string error;
    ASSERT_TRUE(ReadManifestEntries(definition, last->id, job.entries, error)) << error;
    job.newestEntries = job.entries;
    job.toOriginal = false;
    // Restoring into a separate folder leaves the live root untouched for the remaining cuts.
    job.destinationFolder = plan.temp / ("restored" + std::to_string(cut));
    const auto finished = RunRestoreJob(job, false);
    ASSERT_TRUE(finished->error.empty()) << finished->error;
    // The restore places the root's files under its display name, and they must match the root as
    // it was when that snapshot reported.
    EXPECT_EQ(FilesBelow(job.destinationFolder + "/Root 1"), last->files);
  }
}

INSTANTIATE_TEST_SUITE_P(VerbatimAndCompressed, PowerLossCut, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           // Names the two instances after the parameter.
                           return info.param ? "Compressed" : "Verbatim";
                         });

// A disk that reports a failed flush may have lost the objects the manifest
// would name: the run fails, publishes nothing and leaves no staging folder.
class FailingFlush : public DurabilityObserver {
 public:
  void FileSynced(int) override {}
  void FolderSynced(const std::string&) override {}
  void FileSystemSynced(const std::string&) override {}
  // Fails every whole-file-system flush and counts how often it was asked; the other callbacks
  // record nothing.
  bool FailsFileSystemSync(const std::string&) override {
    ++asked;
    return true;
  }
  int asked = 0;
};

TEST(PowerLoss, AFailedFlushFailsTheSnapshot) {
  PlanFixture plan;
  plan.Write("a.txt", "first a");
  const std::string first = plan.TakeSnapshot("one").id;
  plan.Write("a.txt", "second a");
  // The snapshots folder's files before the failing run, used to show the run leaves nothing
  // behind there.
  const auto before = FilesBelow(plan.DataFolder() + "/snapshots");

  FailingFlush failing;
  SetDurabilityObserver(&failing);
  SnapshotResult result;
  std::string error;
  const bool taken = CreateSnapshot(plan.definition, "two", result, error);
  SetDurabilityObserver(nullptr);

  // The run must have asked for a flush at least once, so the failure reported below comes from
  // that flush.
  EXPECT_GT(failing.asked, 0);
  EXPECT_FALSE(taken);
  EXPECT_FALSE(result.written);
  EXPECT_TRUE(error.starts_with("Failed to save snapshot manifest '")) << error;
  const std::vector<SnapshotSummary> listed = plan.List();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed.front().id, first);
  EXPECT_EQ(FilesBelow(plan.DataFolder() + "/snapshots"), before);

  // Once the disk flushes again, the change is recorded as usual.
  const SnapshotResult next = plan.TakeSnapshot("two");
  EXPECT_TRUE(next.written);
  // a.txt changed between the first snapshot and this one, which gives the single modified file.
  EXPECT_EQ(next.modified, 1);
  EXPECT_EQ(plan.List().size(), 2u);
}

}  // namespace
}  // namespace razirov
