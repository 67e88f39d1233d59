/*
 * Exercises the scan of watched roots, both as a plain listing and as a capture that stores file
 * content. The fixture points one recursive root at a src folder and the repository at a dest
 * folder, both inside a temporary folder. Each test reshapes the fixture's definition and fills
 * the tree, then calls Scan, which resets result and entries, runs ScanSource and hands back the
 * sorted relative paths. result keeps the counts and lists the assertions read. A capture read
 * hook is cleared by TearDown, while the forced worker count is set back by the one test that
 * changes it.
 */
#include "engine/source_scan.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/socket.h>
#endif
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/un.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "repository/object_store.h"
#include "repository/paths.h"
#include "support/temp_folder.h"

namespace razirov {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

class ScanFixture : public ::testing::Test {
 protected:
  // The root's folder is created here because a missing root fails the whole scan; tests that need
  // another layout overwrite these fields before they scan.
  void SetUp() override {
    definition.repositoryPath = folder / "dest";
    // Fields in order: id, display name, folder, and the recursive flag that
    // NonRecursiveRootsAndMissingRoots turns off.
    definition.watchedRoots = {{"root-01", "Root 1", folder / "src", true}};
    std::filesystem::create_directories(folder / "src");
  }
  // The read hook is set through a free function rather than through the fixture, so it is cleared
  // after every test to stop one test's hook from firing during the next.
  void TearDown() override { SetCaptureReadHookForTesting(nullptr); }

  // Derived from repositoryPath on each call, so it follows tests that move the repository into
  // the root before scanning.
  std::string DataFolder() const { return RepositoryDataFolder(definition.repositoryPath); }

  // Relative paths of a scan, sorted (listing order is the file system's).
  std::vector<std::string> Scan(bool capture = false) {
    // Both are reset so that a second Scan in the same test reports only its own run.
    result = SnapshotResult{};
    entries.clear();
    // EXPECT rather than ASSERT, so a failed scan prints its error and the test still compares
    // whatever paths came back.
    EXPECT_TRUE(ScanSource(definition, DataFolder(), capture, result, entries, error)) << error;
    std::vector<std::string> paths;
    for (const ManifestEntry& entry : entries) paths.push_back(entry.relativePath);
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  TempFolder folder;
  BackupDefinition definition;
  SnapshotResult result;
  std::vector<ManifestEntry> entries;
  std::string error;
};

using Paths = std::vector<std::string>;

// Patterns match relative paths written with backslashes and ignore letter case, as "*.txt"
// keeping a.TXT shows. Folders stay listed even when the include pattern rejects every file in
// them, so the second row still has Debug and src. "Debug\*" drops only the top-level Debug's
// contents and leaves src\Debug\y.obj, so a pattern is matched from the root's start. "*.*" also
// matches Makefile, which has no dot, and as an exclude it empties the whole list, folders
// included.
TEST_F(ScanFixture, PatternsDecideWhatBelongs) {
  WriteFile(folder / "src/Makefile", "");
  WriteFile(folder / "src/a.TXT", "");
  WriteFile(folder / "src/Debug/x.obj", "");
  WriteFile(folder / "src/src/Debug/y.obj", "");
  struct Row {
    const char* include;
    const char* exclude;
    Paths expected;
  };
  const Row rows[] = {
      {"",
       "",
       {"Debug", "Debug\\x.obj", "Makefile", "a.TXT", "src", "src\\Debug", "src\\Debug\\y.obj"}},
      {"*.txt", "", {"Debug", "a.TXT", "src", "src\\Debug"}},
      {"*.*", "Debug\\*", {"Debug", "Makefile", "a.TXT", "src", "src\\Debug", "src\\Debug\\y.obj"}},
      {"*.*", "*.*", {}},
  };
  // The definition is changed in place for each row; the pattern pair in the failure message tells
  // which row went wrong.
  for (const Row& row : rows) {
    definition.includePatterns = row.include;
    definition.excludePatterns = row.exclude;
    EXPECT_EQ(Scan(), row.expected) << row.include << " / " << row.exclude;
  }
}

TEST_F(ScanFixture, FixedExclusionsAndSizeCap) {
#ifdef _WIN32
  GTEST_SKIP() << "the case holds a FIFO and links to folders and files; Windows has no FIFOs";
#else
  definition.repositoryPath = folder / "src/backup";  // the repository inside the root
  // This object file lies in the repository's data folder, so it must stay out of the list even
  // though the root covers it.
  WriteFile(folder / "src/backup/.razirov/objects/aa/x", "");
  WriteFile(folder / "src/backup/notes.txt", "kept");  // only the data folder is left out
  // With a threshold of 10 bytes, exact at 10 is kept and over at 11 is skipped, so only sizes
  // above the threshold are capped.
  WriteFile(folder / "src/cap/exact", std::string(10, 'x'));
  WriteFile(folder / "src/cap/over", std::string(11, 'x'));
  // outside lies beyond the root and is reachable only through the two links below, so secret must
  // not show up in the list.
  WriteFile(folder / "outside/secret", "");
  std::filesystem::create_directory_symlink(folder / "outside", folder / "src/link-dir");
  std::filesystem::create_symlink(folder / "outside/secret", folder / "src/link-file");
  // A reader opening a FIFO would wait for a writer; here it is expected among the skipped files,
  // not in the list.
  ASSERT_EQ(::mkfifo((folder / "src/fifo").c_str(), 0600), 0);
  // A name byte that is not valid text and a literal backslash, which stored paths use as a
  // separator, both come out in the expected list under escaped forms rather than as written.
  const std::string badName = folder / "src/bad\xFFname";
  WriteFile(badName, "");
  WriteFile(folder / "src/back\\slash", "");
  definition.skipLargeFilesEnabled = true;
  definition.skipLargeFilesThresholdBytes = 10;

  // Links are recorded as links, never followed; names of any bytes are
  // recorded in the stored names' encoding.
  Paths expected{"backup",
                 "backup\\notes.txt",
                 "cap",
                 "cap\\exact",
                 "back\xEF\x9D\x9Cslash",
                 "bad\xEF\x9F\xBFname",
                 "link-dir",
                 "link-file"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Scan(true), expected);
  // Two skipped: the 11-byte file over the cap and the FIFO; the links and the odd names count as
  // ordinary entries.
  EXPECT_EQ(result.skippedFileCount, 2);
  std::vector<std::string> skipped = result.skippedFiles;
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped, (std::vector<std::string>{"size cap: " + folder / "src/cap/over",
                                               "special file: " + folder / "src/fifo"}));

  // A size cap of 0 caps nothing.
  definition.skipLargeFilesThresholdBytes = 0;
  // Only the threshold changes while skipLargeFilesEnabled stays true, so the 11-byte file now
  // joins the list.
  expected.push_back("cap\\over");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Scan(), expected);
#endif
}

// A non-recursive root lists its direct children, including the sub folder itself, but not
// deep.txt inside it.
TEST_F(ScanFixture, NonRecursiveRootsAndMissingRoots) {
  WriteFile(folder / "src/top.txt", "");
  WriteFile(folder / "src/sub/deep.txt", "");
  definition.watchedRoots[0].recursive = false;
  EXPECT_EQ(Scan(), (Paths{"sub", "top.txt"}));

  // A missing root fails the scan in both modes, also once capture workers
  // are busy with the first root's files.
  definition.watchedRoots.push_back({"root-02", "Root 2", folder / "missing", true});
  // error is cleared on each pass so the check sees only that pass's message; both modes must name
  // the missing root the same way.
  for (bool capture : {false, true}) {
    error.clear();
    EXPECT_FALSE(ScanSource(definition, DataFolder(), capture, result, entries, error));
    EXPECT_EQ(error, "Watched root '" + folder / "missing" + "' does not exist.");
  }
}

// Each kind of root that is not a folder must fail the capture scan with its own message: missing,
// a plain file, a FIFO, a character device and, when permissions apply, an unreadable folder.
TEST_F(ScanFixture, RootThatIsNoFolderIsCalledWhatItIs) {
#ifdef _WIN32
  GTEST_SKIP() << "the cases are a FIFO, /dev/null and a mode of 0, none of which Windows has";
#else
  const std::string fifo = folder / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  WriteFile(folder / "plain", "x");
  std::filesystem::create_directory(folder / "locked");
  struct Case {
    std::string root;
    std::string message;
  };
  std::vector<Case> cases = {
      {folder / "missing", "' does not exist."},
      {folder / "plain", "' is a file, not a folder."},
      {fifo, "' is a device or special file, not a folder."},
      {"/dev/null", "' is a device or special file, not a folder."},
  };
  // Permissions bind only a user without the right to pass them by.
  if (geteuid() != 0) {
    // With mode 0 the folder cannot be opened, and the message carries the system's error number
    // and text.
    chmod((folder / "locked").c_str(), 0);
    cases.push_back({folder / "locked", "' cannot be read (error 13: Permission denied)."});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    definition.watchedRoots[0].path = c.root;
    error.clear();
    // The scan must neither hang on the FIFO nor call it missing.
    EXPECT_FALSE(ScanSource(definition, DataFolder(), true, result, entries, error));
    EXPECT_EQ(error, "Watched root '" + c.root + c.message);
  }
  // Gives the locked folder back its access before the test ends.
  chmod((folder / "locked").c_str(), 0700);
#endif
}

TEST_F(ScanFixture, FileChangedWhileCapturedIsRetriedAndComesLast) {
  for (const char* name : {"a", "b", "c"}) WriteFile(folder / "src/" + name, name);
  int attempts = 0;
  // The hook runs as a's content is captured. On its first call only, it rewrites a to 9 bytes and
  // moves its modification time back an hour, so the change must be noticed even though the time
  // went backwards. The retried a is then captured after b and c, ending up last in entries with
  // its new size of 9 and not counted as skipped.
  SetCaptureReadHookForTesting([&](const std::string& path) {
    if (path == folder / "src/a" && attempts++ == 0) {
      WriteFile(path, "rewritten");
      std::filesystem::last_write_time(
          path, std::filesystem::last_write_time(path) - std::chrono::hours(1));
    }
  });
  Scan(true);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries.back().relativePath, "a");
  EXPECT_EQ(entries.back().size, 9);
  EXPECT_EQ(result.files, 3);
  EXPECT_EQ(result.skippedFileCount, 0);
}

TEST_F(ScanFixture, FileThatNeverSettlesIsStoredAsLastReadAndReported) {
  WriteFile(folder / "src/busy", "x");
  WriteFile(folder / "src/calm", "y");
  int writes = 0;
  // Every read of busy rewrites it one byte longer, so no pass ever sees it settled. writes
  // reaches 7 while the stored content has 6 bytes, the length left by the hook call before the
  // last one.
  SetCaptureReadHookForTesting([&](const std::string& path) {
    if (path == folder / "src/busy")
      WriteFile(path, std::string(static_cast<size_t>(++writes), 'x'));
  });
  Scan(true);
  EXPECT_EQ(writes, 7);  // the first attempt and six retry passes
  // Never left out: the last pass keeps what it read, the content it hashed.
  ASSERT_EQ(entries.size(), 2u);
  const ManifestEntry& busy = entries.back();
  EXPECT_EQ(busy.relativePath, "busy");
  EXPECT_EQ(busy.size, 6);
  // The object path is the data folder's objects folder, then a subfolder named by the two hash
  // characters after the first seven, then a file named by the hash from its eighth character on.
  EXPECT_EQ(
      ReadFile(DataFolder() + "/objects/" + busy.hash.substr(7, 2) + "/" + busy.hash.substr(7)),
      std::string(6, 'x'));
  EXPECT_EQ(result.changedWhileRead, (std::vector<std::string>{folder / "src/busy"}));
  EXPECT_TRUE(result.skippedFiles.empty());
  EXPECT_EQ(result.files, 2);
  // A file that changed while it was read counts as missed even though nothing was skipped.
  EXPECT_TRUE(MissedItems(result));
}

TEST_F(ScanFixture, RestoreStagingFilesAreNeverRecordedAndDeadOnesAreCleared) {
  char alive[40];
  // The name carries this process's id as eight hex digits, so it belongs to a live process and
  // must be left in place.
  std::snprintf(alive, sizeof alive, ".rzv-%08x-00000001.tmp", static_cast<unsigned>(getpid()));
  const std::string dead = ".rzv-7ffffff0-0000003d.tmp";  // no such process
  // .rzv-notes.tmp lacks the id and counter parts, so it is an ordinary file and is listed; the
  // other two are never listed.
  for (const std::string& name : {std::string(alive), dead, std::string(".rzv-notes.tmp")}) {
    WriteFile(folder / "src/docs/" + name, "staged");
  }
  // A count never deletes anything.
  EXPECT_EQ(Scan(false), (Paths{"docs", "docs\\.rzv-notes.tmp"}));
  EXPECT_TRUE(std::filesystem::exists(folder / "src/docs/" + dead));
  // Only a capture scan deletes the staging file whose process is gone, and the live one stays.
  EXPECT_EQ(Scan(true), (Paths{"docs", "docs\\.rzv-notes.tmp"}));
  EXPECT_FALSE(std::filesystem::exists(folder / "src/docs/" + dead));
  EXPECT_TRUE(std::filesystem::exists(folder / "src/docs/" + alive));
}

TEST_F(ScanFixture, PipesSocketsAndDevicesAreCountedAsSkippedNeverOpened) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFOs or socket files";
#else
  WriteFile(folder / "src/a.txt", "a");
  ASSERT_EQ(mkfifo((folder / "src/pipe").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((folder / "src/sub/pipe.log").c_str(), 0600), -1);  // no folder yet
  std::filesystem::create_directories(folder / "src/sub");
  ASSERT_EQ(mkfifo((folder / "src/sub/pipe.log").c_str(), 0600), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = folder / "src/sock";
  // sun_path has a fixed size; a longer temporary path could not be bound and would be cut short
  // by snprintf.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  // Binding creates the socket file at socketPath, which the scan must meet as a special file.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  definition.excludePatterns = "*.log";  // an excluded one is not the run's business
  // In both modes the pipe and the socket are reported once each, and pipe.log is neither listed
  // nor reported. Skipping special files does not count as a missed item.
  for (bool capture : {false, true}) {
    EXPECT_EQ(Scan(capture), (Paths{"a.txt", "sub"}));
    std::vector<std::string> skipped = result.skippedFiles;
    std::sort(skipped.begin(), skipped.end());
    EXPECT_EQ(skipped, (std::vector<std::string>{"special file: " + folder / "src/pipe",
                                                 "special file: " + socketPath}));
    EXPECT_EQ(result.skippedFileCount, 2);
    EXPECT_FALSE(MissedItems(result));
  }
  close(sock);
#endif
}

TEST_F(ScanFixture, ParallelCaptureKeepsScanOrder) {
  // 200 files of 0 to 4999 bytes spread over seven folders, so capture tasks differ in cost and
  // parallel workers finish out of order.
  for (int i = 0; i < 200; ++i) {
    WriteFile(folder / "src/d" + std::to_string(i % 7) + "/f" + std::to_string(i),
              std::string(static_cast<size_t>(i * 37 % 5000), static_cast<char>('a' + i % 26)));
  }
  SetCaptureWorkerCountForTesting(1);
  Scan(true);
  const std::vector<ManifestEntry> serial = entries;
  SetCaptureWorkerCountForTesting(4);
  Scan(true);
  SetCaptureWorkerCountForTesting(0);
  // The four-worker entries must match the one-worker run field by field and in the same order.
  EXPECT_EQ(entries, serial);
}

TEST_F(ScanFixture, CountSourceFiles) {
  WriteFile(folder / "src/a", "1");
  WriteFile(folder / "src/d/b", "12345");
  definition.skipLargeFilesEnabled = true;
  definition.skipLargeFilesThresholdBytes = 2;
  SourceCounts counts;
  // With a threshold of 2 bytes, a (1 byte) counts as a file and d/b (5 bytes) as skipped. d is
  // the one folder counted, so the root itself is not counted.
  ASSERT_TRUE(CountSourceFiles(definition, counts, error));
  EXPECT_EQ(counts.files, 1);
  EXPECT_EQ(counts.directories, 1);
  EXPECT_EQ(counts.skipped, 1);
  // Counting creates no repository data folder.
  EXPECT_FALSE(std::filesystem::exists(DataFolder()));
  definition.watchedRoots.clear();
  // An empty root list is refused with its own message.
  EXPECT_FALSE(CountSourceFiles(definition, counts, error));
  EXPECT_EQ(error, "No watched roots are configured for this backup.");
}

}  // namespace
}  // namespace razirov
