/*
 * Tests for the diff builder and its file reading. `FakeSources` stands in for the repository and
 * disk as in-memory maps and records every `ReadFile` call, so each case can check which reads
 * `BuildDiffFrom` made. The `BuildDiffTest` fixture fixes one subject, a file entry in root-01
 * with snapshot S2 selected. Its `Build` helper runs one mode and checks the fields every outcome
 * shares. The later `DiffFilesTest` cases use a real temporary folder, for `ReadFileForDiff` and
 * for a `DiffSources` whose disk side is not overridden.
 */
#include "views/diff_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace razirov {
namespace {

using namespace std::string_literals;

// Gives a well-formed entry hash: the "sha256:" prefix and 64 copies of one hex digit. HashOf('a')
// names the object the fake stores under ObjectPathOf('a').
std::string HashOf(char digit) {
  return "sha256:" + std::string(64, digit);
}

// Takes a bare digest, without the "sha256:" prefix, and files it under a folder named by its
// first two characters. For 64 'a's the path ends in "/aa/" followed by the digest.
std::string ObjectPathOf(const std::string& digest) {
  return "/repo/.razirov/objects/" + digest.substr(0, 2) + "/" + digest;
}

// The digest these cases expect `BuildDiffFrom` to pass to `ObjectFile` for a hash built by
// `HashOf` with the same digit.
std::string ObjectPathOf(char digit) {
  return ObjectPathOf(std::string(64, digit));
}

// A repository and disk held in memory. Every read is recorded so tests can tell what the
// build touched.
class FakeSources : public DiffSources {
 public:
  // Paths with readable bytes. A path that is also in `unreadable` still fails to open.
  std::map<std::string, std::string> files;  // path -> bytes
  // Counted by `FileExists` even with no bytes in `files`.
  std::set<std::string> unreadable;          // exist but cannot be opened
  // `ReadFile` checks this set first, so `TooLarge` wins over any bytes stored for the path.
  std::set<std::string> oversized;           // exist but exceed the limit
  // Snapshot id to entry list. An id that is absent makes `ReadEntries` fail with a parse message.
  std::map<std::string, std::vector<DiffEntry>> manifests;
  // Disk-side digests that the "binary" and "too large" cases compare with the entry's
  // 64-character digest.
  std::map<std::string, std::string> digests;  // path -> content digest, where known
  // Mutable because the const `ReadFile` override appends to it. Failed reads are recorded too, so
  // counting reads shows where a build stopped.
  mutable std::vector<std::string> reads;

  void PutObject(char digit, const std::string& bytes) { files[ObjectPathOf(digit)] = bytes; }

  std::string SnapshotName(const std::string& snapshotId) const override {
    return "Name of " + snapshotId;
  }
  std::string ObjectFile(const std::string& digest) const override { return ObjectPathOf(digest); }
  bool ReadEntries(const std::string& snapshotId, std::vector<DiffEntry>& entries,
                   std::string& error) const override {
    const auto found = manifests.find(snapshotId);
    if (found == manifests.end()) {
      error = "Failed to parse snapshot manifest '" + snapshotId + "'.";
      return false;
    }
    entries = found->second;
    return true;
  }
  // A file that exists but cannot be read counts as present. This is how "unreadable" is kept
  // apart from "not found" on the disk side.
  bool FileExists(const std::string& path) const override {
    return files.count(path) || unreadable.count(path) || oversized.count(path);
  }
  bool ContentDigest(const std::string& path, std::string& digest) const override {
    const auto found = digests.find(path);
    if (found == digests.end()) return false;
    digest = found->second;
    return true;
  }
  // The order of checks decides the outcome: too large, then missing or unreadable, then read.
  // `bytes` is only written on success.
  DiffFileReadOutcome ReadFile(const std::string& path, std::string& bytes) const override {
    reads.push_back(path);
    if (oversized.count(path)) return DiffFileReadOutcome::TooLarge;
    const auto found = files.find(path);
    if (found == files.end() || unreadable.count(path)) return DiffFileReadOutcome::OpenFailed;
    bytes = found->second;
    return DiffFileReadOutcome::Read;
  }
};

// Renders lines as " ", "+" or "-" followed by the text. Indexing `kPrefix` by the cast kind
// relies on `DiffLineKind` being 0, 1 and 2 in the order unchanged, added, removed.
std::string Show(const std::vector<DiffLine>& lines) {
  static const char kPrefix[] = {' ', '+', '-'};
  std::string text;
  for (const DiffLine& line : lines) {
    text += kPrefix[static_cast<int>(line.kind)];
    text += line.text;
    text += '\n';
  }
  return text;
}

class BuildDiffTest : public testing::Test {
 protected:
  // Two watched roots, so the disk path must come from the root whose id matches, giving /data.
  // `snapshotIds` is newest first, so the previous snapshot of S2 is S1.
  BuildDiffTest() {
    subject.entry = {"root-01", "sub\\notes.txt", "file", HashOf('a')};
    subject.watchedRoots = {{"root-00", "Other", "/elsewhere", true},
                            {"root-01", "Root 1", "/data", true}};
    subject.snapshotIds = {"S3", "S2", "S1"};
    subject.selectedSnapshotId = "S2";
  }

  // Seeds `result` with stale values so each case also proves the build replaces them. The title
  // check expects the stored backslash path shown with '/'.
  DiffResult Build(DiffMode mode) {
    subject.mode = mode;
    DiffResult result;
    result.message = "stale";
    result.lines = {{DiffLineKind::Added, "stale"}};
    EXPECT_TRUE(BuildDiffFrom(subject, sources, result));
    EXPECT_TRUE(result.hasData);
    EXPECT_EQ(result.mode, mode);
    // The stored backslash becomes this platform's separator.
    std::string shown = subject.entry.relativePath;
    std::replace(shown.begin(), shown.end(), '\\', '/');
    EXPECT_EQ(result.title, "Diff - " + shown);
    return result;
  }

  // Root /data joined with sub\notes.txt after the separator is converted.
  static constexpr char kDiskPath[] = "/data/sub/notes.txt";
  DiffSubject subject;
  FakeSources sources;
};

// --- checks common to both modes -------------------------------------------------------

TEST_F(BuildDiffTest, FolderEntryIsRefusedWithTheSnapshotName) {
  // A folder entry is refused in both modes before anything is read, and the title still names the
  // selected snapshot.
  subject.entry.type = "directory";
  subject.entry.hash = "";
  for (const DiffMode mode : {DiffMode::AgainstDisk, DiffMode::AgainstPrevious}) {
    const DiffResult result = Build(mode);
    EXPECT_EQ(result.header, "Name of S2");
    EXPECT_EQ(result.message, "Diff is only available for snapshot files.");
    EXPECT_EQ(result.path, "sub/notes.txt");
    EXPECT_TRUE(result.lines.empty());
  }
  EXPECT_TRUE(sources.reads.empty());
}

TEST_F(BuildDiffTest, HashThatIsNotAnObjectNameIsNeverUsedAsAPath) {
  // Each hash fails the object-name rule: lower-case "sha256:" plus exactly 64 hex digits. The
  // empty `reads` afterwards shows none of them reached `ObjectFile` or a read.
  const std::vector<std::string> badHashes = {
      "",
      "sha256:",
      "sha256:ab",
      "SHA256:" + std::string(64, 'a'),
      "sha256:" + std::string(63, 'a'),
      "sha256:" + std::string(65, 'a'),
      "sha256:" + std::string(63, 'a') + "g",
      "sha256:../../../../etc/passwd" + std::string(35, 'a'),
      "md5:" + std::string(64, 'a'),
  };
  for (const std::string& hash : badHashes) {
    subject.entry.hash = hash;
    const DiffResult result = Build(DiffMode::AgainstDisk);
    EXPECT_EQ(result.message, "The selected snapshot file does not have a readable object payload.")
        << hash;
    EXPECT_EQ(result.header, "");
    EXPECT_TRUE(result.lines.empty());
  }
  EXPECT_TRUE(sources.reads.empty());
}

// Upper-case hex digits are accepted, but the object is looked up under the lower-case digest.
TEST_F(BuildDiffTest, UpperCaseDigestNamesTheLowerCaseObject) {
  subject.entry.hash = "sha256:" + std::string(64, 'B');
  sources.PutObject('b', "same");
  sources.files[kDiskPath] = "same";
  const DiffResult result = Build(DiffMode::AgainstDisk);
  EXPECT_EQ(result.message, "");
  EXPECT_EQ(sources.reads.front(), ObjectPathOf('b'));
}

// Whatever fails on the snapshot side stops both modes after that single read. An object holding
// only a byte order mark counts as undecodable, not as empty text.
TEST_F(BuildDiffTest, UnreadableSnapshotObjectEndsTheBuild) {
  struct Case {
    const char* name;
    std::function<void(FakeSources&)> arrange;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing", [](FakeSources&) {}, "Failed to open '" + ObjectPathOf('a') + "'."},
      {"unreadable", [](FakeSources& s) { s.unreadable.insert(ObjectPathOf('a')); },
       "Failed to open '" + ObjectPathOf('a') + "'."},
      {"mark only", [](FakeSources& s) { s.PutObject('a', "\xEF\xBB\xBF"); },
       "Failed to decode the selected text file."},
  };
  for (const Case& c : cases) {
    for (const DiffMode mode : {DiffMode::AgainstDisk, DiffMode::AgainstPrevious}) {
      sources = FakeSources{};
      sources.files[kDiskPath] = "text";
      c.arrange(sources);
      const DiffResult result = Build(mode);
      EXPECT_EQ(result.message, c.message) << c.name;
      EXPECT_EQ(result.header, "") << c.name;
      EXPECT_TRUE(result.lines.empty()) << c.name;
      EXPECT_EQ(sources.reads.size(), 1u) << c.name << ": nothing read after the object";
    }
  }
}

// When either version is binary or too large, the message adds a verdict. The verdict compares the
// entry's digest with the other side's, from `ContentDigest` on disk or from the previous
// manifest's hash. No verdict is added when the disk file exists but cannot be read.
TEST_F(BuildDiffTest, VersionsNotShownAsTextSayWhetherTheyDiffer) {
  const std::string binary = "This is a binary file; it is not shown as text.";
  const std::string large = "This file is larger than 2 MB; it is not shown as text.";
  struct Case {
    const char* name;
    DiffMode mode;
    std::function<void(FakeSources&)> arrange;
    std::string message;
  };
  const std::string same(64, 'a');
  const std::string other(64, 'd');
  const std::vector<Case> cases = {
      {"binary, same on disk", DiffMode::AgainstDisk,
       [&](FakeSources& s) { s.files[kDiskPath] = "x\0y"s, s.digests[kDiskPath] = same; },
       binary + " The two versions are identical."},
      {"binary, changed on disk", DiffMode::AgainstDisk,
       [&](FakeSources& s) { s.files[kDiskPath] = "z\0y"s, s.digests[kDiskPath] = other; },
       binary + " The two versions differ."},
      {"binary, gone from disk", DiffMode::AgainstDisk, [](FakeSources&) {},
       binary + " There is no current disk version."},
      {"binary, disk unreadable", DiffMode::AgainstDisk,
       [](FakeSources& s) { s.unreadable.insert(kDiskPath); }, binary},
      {"binary, same as previous", DiffMode::AgainstPrevious,
       [](FakeSources& s) {
         s.manifests["S1"] = {{"root-01", "sub\\notes.txt", "file", HashOf('a')}};
       },
       binary + " The two versions are identical."},
      {"binary, changed since previous", DiffMode::AgainstPrevious,
       [](FakeSources& s) {
         s.manifests["S1"] = {{"root-01", "sub\\notes.txt", "file", HashOf('c')}};
       },
       binary + " The two versions differ."},
      {"binary, new in this snapshot", DiffMode::AgainstPrevious,
       [](FakeSources& s) { s.manifests["S1"] = {}; },
       binary + " It did not exist in the previous snapshot."},
  };
  for (const Case& c : cases) {
    sources = FakeSources{};
    sources.PutObject('a', "x\0y"s);
    c.arrange(sources);
    const DiffResult result = Build(c.mode);
    EXPECT_EQ(result.message, c.message) << c.name;
    EXPECT_TRUE(result.lines.empty()) << c.name;
  }
  // Too large to read is compared the same way.
  sources = FakeSources{};
  // The object is too large, so the verdict comes from digest 'd' against the entry's 'a'.
  sources.oversized.insert(ObjectPathOf('a'));
  sources.files[kDiskPath] = "small";
  sources.digests[kDiskPath] = other;
  EXPECT_EQ(Build(DiffMode::AgainstDisk).message, large + " The two versions differ.");
}

// --- against the disk file ---------------------------------------------------------------

TEST_F(BuildDiffTest, DiskDiffShowsRemovedBeforeAddedWithCounts) {
  // A changed middle line shows its removed form before its added form. The path holds the
  // relative path, then CRLF, then the disk path.
  sources.PutObject('a', "x\na\ny");
  sources.files[kDiskPath] = "x\nb\ny";
  const DiffResult result = Build(DiffMode::AgainstDisk);
  EXPECT_EQ(result.header, "Name of S2  <->  current disk version - 1 added, 1 removed");
  EXPECT_EQ(result.path, "sub/notes.txt\r\n/data/sub/notes.txt");
  EXPECT_EQ(result.message, "");
  EXPECT_EQ(Show(result.lines), " x\n-a\n+b\n y\n");
}

// The comparison works on decoded text. A byte order mark, CRLF or lone CR breaks, and UTF-16 with
// its mark all give the same lines as plain UTF-8. Text that ends with a line break splits into
// its lines plus two empty ones, and empty text splits into one empty line.
TEST_F(BuildDiffTest, DiskVersionsThatShowTheSameTextAreIdentical) {
  struct Case {
    const char* name;
    std::string snapshot;
    std::string disk;
    std::string lines;
  };
  const std::vector<Case> cases = {
      {"same bytes", "a\nb", "a\nb", " a\n b\n"},
      {"byte order mark",
       "\xEF\xBB\xBF"
       "a\nb",
       "a\nb", " a\n b\n"},
      {"line breaks only", "a\r\nb\r\n", "a\nb\n", " a\n b\n \n \n"},
      {"old Mac line breaks", "a\rb", "a\r\nb", " a\n b\n"},
      {"UTF-16 against UTF-8",
       "\xFF\xFE"
       "a\0\n\0b\0"s,
       "a\nb", " a\n b\n"},
      {"both empty", "", "", " \n"},
  };
  for (const Case& c : cases) {
    sources.PutObject('a', c.snapshot);
    sources.files[kDiskPath] = c.disk;
    const DiffResult result = Build(DiffMode::AgainstDisk);
    EXPECT_EQ(result.header,
              "Name of S2  <->  current disk version - The file is identical to current disk "
              "version")
        << c.name;
    EXPECT_EQ(Show(result.lines), c.lines) << c.name;
    EXPECT_EQ(result.message, "") << c.name;
    EXPECT_EQ(result.path, "sub/notes.txt\r\n/data/sub/notes.txt") << c.name;
  }
}

TEST_F(BuildDiffTest, MissingFinalLineBreakShowsTwoRemovedEmptyLines) {
  // Per the splitting rule, "a\nb\n" gives a, b and two empty lines, while "a\nb" gives only a and
  // b. The two empty lines are the difference.
  sources.PutObject('a', "a\nb\n");
  sources.files[kDiskPath] = "a\nb";
  const DiffResult result = Build(DiffMode::AgainstDisk);
  EXPECT_EQ(result.header, "Name of S2  <->  current disk version - 0 added, 2 removed");
  EXPECT_EQ(Show(result.lines), " a\n b\n-\n-\n");
}

TEST_F(BuildDiffTest, MissingDiskFileShowsEverythingRemoved) {
  // With no disk file, every snapshot line is removed. The path shows only the relative part, and
  // the disk path moves into the message.
  sources.PutObject('a', "a\nb");
  const DiffResult result = Build(DiffMode::AgainstDisk);
  EXPECT_EQ(result.message, "Current disk file not found:\r\n/data/sub/notes.txt");
  EXPECT_EQ(result.header, "Name of S2  <->  current disk version - 0 added, 2 removed");
  EXPECT_EQ(result.path, "sub/notes.txt");
  EXPECT_EQ(Show(result.lines), "-a\n-b\n");
}

// These disk-side failures still read the object, but they end the build with no lines and no
// counts in the header.
TEST_F(BuildDiffTest, UnreadableDiskFileKeepsTheRelativePath) {
  struct Case {
    const char* name;
    std::function<void(FakeSources&)> arrange;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"unreadable", [](FakeSources& s) { s.unreadable.insert(kDiskPath); },
       "Failed to open '/data/sub/notes.txt'."},
      // Not compared further: the disk file's digest cannot be had.
      {"too large", [](FakeSources& s) { s.oversized.insert(kDiskPath); },
       "This file is larger than 2 MB; it is not shown as text."},
      {"binary", [](FakeSources& s) { s.files[kDiskPath] = "\0"s; },
       "This is a binary file; it is not shown as text."},
  };
  for (const Case& c : cases) {
    sources = FakeSources{};
    sources.PutObject('a', "text");
    c.arrange(sources);
    const DiffResult result = Build(DiffMode::AgainstDisk);
    EXPECT_EQ(result.message, c.message) << c.name;
    EXPECT_EQ(result.header, "Name of S2  <->  current disk version") << c.name;
    EXPECT_EQ(result.path, "sub/notes.txt") << c.name;
    EXPECT_TRUE(result.lines.empty()) << c.name;
  }
}

TEST_F(BuildDiffTest, DiskPathJoinsTheRootAndTheRelativePath) {
  struct Case {
    std::string rootPath;
    std::string relativePath;
    std::string diskPath;
  };
  // The cases cover backslashes becoming '/', a root with a trailing '/', an empty relative path
  // giving the root itself, and an empty root giving the relative path alone. No disk file exists,
  // so the joined path is read from the not-found message.
  const std::vector<Case> cases = {
      {"/data", "sub\\deeper\\f.txt", "/data/sub/deeper/f.txt"},
      {"/data/", "f.txt", "/data/f.txt"},
      {"/data/file.txt", "", "/data/file.txt"},
      {"", "f.txt", "f.txt"},
  };
  for (const Case& c : cases) {
    subject.watchedRoots[1].path = c.rootPath;
    subject.entry.relativePath = c.relativePath;
    sources.PutObject('a', "text");
    const DiffResult result = Build(DiffMode::AgainstDisk);
    EXPECT_EQ(result.message, "Current disk file not found:\r\n" + c.diskPath);
  }
}

// No watched root has this id, because ids are matched case for case. The build stops with the
// mapping message.
TEST_F(BuildDiffTest, EntryOfAnUnknownRootIsNotMapped) {
  subject.entry.rootId = "ROOT-01";  // root ids match exactly
  sources.PutObject('a', "text");
  const DiffResult result = Build(DiffMode::AgainstDisk);
  EXPECT_EQ(result.message, "The selected file is not mapped to a watched root on disk.");
  EXPECT_EQ(result.header, "Name of S2  <->  current disk version");
  EXPECT_TRUE(result.lines.empty());
}

TEST_F(BuildDiffTest, LargeTextsDegradeToRemovedThenAdded) {
  std::string snapshot;
  for (int i = 0; i < 9999; ++i) snapshot += "line " + std::to_string(i) + "\n";
  sources.PutObject('a', snapshot);                  // 9,999 lines and two empty ones
  sources.files[kDiskPath] = snapshot + "one more";  // 10,000 lines
  const DiffResult result = Build(DiffMode::AgainstDisk);
  EXPECT_EQ(result.header, "Name of S2  <->  current disk version - 10000 added, 10001 removed");
  ASSERT_EQ(result.lines.size(), 20001u);
  EXPECT_EQ(result.lines[10000].kind, DiffLineKind::Removed);
  EXPECT_EQ(result.lines[10001], (DiffLine{DiffLineKind::Added, "line 0"}));
}

// --- against the previous snapshot -------------------------------------------------------

TEST_F(BuildDiffTest, OldestOrUnlistedSnapshotHasNothingToCompareAgainst) {
  sources.PutObject('a', "text");
  // S1 is last in the newest-first list and S9 is not in it. Both have no previous snapshot, and
  // neither reaches the manifests.
  for (const char* selected : {"S1", "S9"}) {
    subject.selectedSnapshotId = selected;
    const DiffResult result = Build(DiffMode::AgainstPrevious);
    EXPECT_EQ(result.message,
              "This is the oldest snapshot - there is no previous snapshot to compare against.");
    EXPECT_EQ(result.header, "");
    EXPECT_TRUE(result.lines.empty());
  }
}

// S1 has no manifest, so the fake's `ReadEntries` error is wrapped after the "previous snapshot"
// prefix. The header already names both sides, older first.
TEST_F(BuildDiffTest, UnreadablePreviousManifestIsReported) {
  sources.PutObject('a', "text");
  const DiffResult result = Build(DiffMode::AgainstPrevious);
  EXPECT_EQ(result.header, "Name of S1  <->  Name of S2");
  EXPECT_EQ(result.message,
            "Failed to load the previous snapshot: Failed to parse snapshot "
            "manifest 'S1'.");
  EXPECT_TRUE(result.lines.empty());
}

TEST_F(BuildDiffTest, FileAbsentFromThePreviousSnapshotShowsAsAdded) {
  sources.PutObject('a', "a\nb");
  // The previous snapshot only counts as having the file if the entry has the same root, the exact
  // relative path (case matters) and type "file". A folder of that name, the same path under
  // another root and a name differing only in case are all skipped.
  sources.manifests["S1"] = {
      {"root-01", "sub\\notes.txt", "directory", ""},
      {"root-00", "sub\\notes.txt", "file", HashOf('a')},
      {"root-01", "sub\\Notes.txt", "file", HashOf('a')},
  };
  const DiffResult result = Build(DiffMode::AgainstPrevious);
  EXPECT_EQ(result.message, "File did not exist in the previous snapshot - shown as added.");
  EXPECT_EQ(result.header, "Name of S1  <->  Name of S2 - 2 added, 0 removed");
  EXPECT_EQ(Show(result.lines), "+a\n+b\n");
}

// Equal hashes settle the diff. Only the selected object is read, and its lines are shown
// unchanged.
TEST_F(BuildDiffTest, SameHashIsIdenticalWithoutReadingThePreviousObject) {
  sources.PutObject('a', "a\nb");
  sources.manifests["S1"] = {{"root-01", "sub\\notes.txt", "file", HashOf('a')}};
  const DiffResult result = Build(DiffMode::AgainstPrevious);
  EXPECT_EQ(result.header,
            "Name of S1  <->  Name of S2 - The file is identical to previous "
            "snapshot");
  EXPECT_EQ(Show(result.lines), " a\n b\n");
  EXPECT_EQ(sources.reads, std::vector<std::string>{ObjectPathOf('a')});
}

TEST_F(BuildDiffTest, PreviousVersionIsTheOlderSide) {
  // The S1 object supplies the removed lines and the selected S2 object the added ones.
  sources.PutObject('a', "x\nnew\ny");
  sources.PutObject('c', "x\nold\ny");
  sources.manifests["S1"] = {{"root-01", "sub\\notes.txt", "file", HashOf('c')}};
  const DiffResult result = Build(DiffMode::AgainstPrevious);
  EXPECT_EQ(result.message, "");
  EXPECT_EQ(result.header, "Name of S1  <->  Name of S2 - 1 added, 1 removed");
  EXPECT_EQ(result.path, "sub/notes.txt");
  EXPECT_EQ(Show(result.lines), " x\n-old\n+new\n y\n");
}

TEST_F(BuildDiffTest, PreviousVersionWithTheSameTextIsIdentical) {
  // The same decoding rules as the disk mode apply between two snapshot objects that have
  // different hashes.
  for (const std::string& previous : {"\xEF\xBB\xBF"
                                      "a\nb"s,
                                      "a\r\nb"s}) {
    sources.PutObject('a', "a\nb");
    sources.PutObject('c', previous);
    sources.manifests["S1"] = {{"root-01", "sub\\notes.txt", "file", HashOf('c')}};
    const DiffResult result = Build(DiffMode::AgainstPrevious);
    EXPECT_EQ(result.header,
              "Name of S1  <->  Name of S2 - The file is identical to previous "
              "snapshot");
    EXPECT_EQ(Show(result.lines), " a\n b\n");
  }
}

TEST_F(BuildDiffTest, UnreadablePreviousObjectIsReported) {
  struct Case {
    std::string previousHash;
    std::function<void(FakeSources&)> arrange;
    std::string message;
  };
  // An empty or malformed previous hash stops before any read. The previous object failing to open
  // is reported as is. A previous version that is too large or binary gets "differ", because its
  // hash 'c' is not the selected 'a'.
  const std::vector<Case> cases = {
      {"", [](FakeSources&) {},
       "The previous snapshot's entry does not have a readable object payload."},
      {"sha256:..", [](FakeSources&) {},
       "The previous snapshot's entry does not have a readable object payload."},
      {HashOf('c'), [](FakeSources&) {}, "Failed to open '" + ObjectPathOf('c') + "'."},
      {HashOf('c'), [](FakeSources& s) { s.oversized.insert(ObjectPathOf('c')); },
       "This file is larger than 2 MB; it is not shown as text. The two versions differ."},
      {HashOf('c'), [](FakeSources& s) { s.PutObject('c', "\0"s); },
       "This is a binary file; it is not shown as text. The two versions differ."},
  };
  for (const Case& c : cases) {
    sources = FakeSources{};
    sources.PutObject('a', "text");
    sources.manifests["S1"] = {{"root-01", "sub\\notes.txt", "file", c.previousHash}};
    c.arrange(sources);
    const DiffResult result = Build(DiffMode::AgainstPrevious);
    EXPECT_EQ(result.message, c.message) << c.previousHash;
    EXPECT_EQ(result.header, "Name of S1  <->  Name of S2") << c.previousHash;
    EXPECT_TRUE(result.lines.empty()) << c.previousHash;
  }
}

// `AppendCounts` counts only added and removed lines. It adds " - " before the counts when the
// header already has text, so calling it twice repeats the counts.
TEST(AppendCountsTest, SeparatesFromAnExistingHeader) {
  DiffResult result;
  result.lines = {{DiffLineKind::Added, "a"},
                  {DiffLineKind::Unchanged, "b"},
                  {DiffLineKind::Removed, "c"},
                  {DiffLineKind::Added, "d"}};
  AppendCounts(result);
  EXPECT_EQ(result.header, "2 added, 1 removed");
  AppendCounts(result);
  EXPECT_EQ(result.header, "2 added, 1 removed - 2 added, 1 removed");
}

// --- the real file system ------------------------------------------------------------------

class DiffFilesTest : public testing::Test {
 protected:
  // Two random draws give each fixture its own folder under the temporary directory.
  DiffFilesTest() {
    std::random_device seed;
    folder_ = std::filesystem::temp_directory_path() /
              ("razirov-diff-test-" + std::to_string(seed()) + std::to_string(seed()));
    std::filesystem::create_directories(folder_);
  }
  ~DiffFilesTest() override {
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Creates parent folders and writes in binary mode, so the bytes, including any CR, reach the
  // disk unchanged.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = folder_ / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  std::filesystem::path folder_;
};

// The size limit is inclusive: exactly `kMaxDiffFileBytes` is read. One byte more gives `TooLarge`
// and clears `bytes`, which still held the at-limit text from the previous call.
TEST_F(DiffFilesTest, ReadsUpToTheSizeLimit) {
  std::string bytes;
  EXPECT_EQ(ReadFileForDiff(Write("empty", ""), bytes), DiffFileReadOutcome::Read);
  EXPECT_EQ(bytes, "");

  const std::string atLimit(kMaxDiffFileBytes, 'x');
  EXPECT_EQ(ReadFileForDiff(Write("at-limit", atLimit), bytes), DiffFileReadOutcome::Read);
  EXPECT_EQ(bytes, atLimit);

  EXPECT_EQ(ReadFileForDiff(Write("over-limit", atLimit + "y"), bytes),
            DiffFileReadOutcome::TooLarge);
  EXPECT_EQ(bytes, "");
}

TEST_F(DiffFilesTest, OnlyRegularFilesOpen) {
#ifdef _WIN32
  GTEST_SKIP()
      << "the case makes symbolic links with std::filesystem, which this Windows runtime cannot";
#else
  // A missing path and a directory both give `OpenFailed`, while a symbolic link to a regular file
  // is followed and read.
  std::string bytes;
  EXPECT_EQ(ReadFileForDiff((folder_ / "missing").string(), bytes),
            DiffFileReadOutcome::OpenFailed);
  std::filesystem::create_directories(folder_ / "folder");
  EXPECT_EQ(ReadFileForDiff((folder_ / "folder").string(), bytes), DiffFileReadOutcome::OpenFailed);
  const std::string target = Write("target.txt", "through a link");
  std::filesystem::create_symlink(target, folder_ / "link.txt");
  EXPECT_EQ(ReadFileForDiff((folder_ / "link.txt").string(), bytes), DiffFileReadOutcome::Read);
  EXPECT_EQ(bytes, "through a link");
#endif
}

// The stock disk side of DiffSources with the repository side pointing into a folder.
class FolderSources : public DiffSources {
 public:
  // `FileExists`, `ContentDigest` and `ReadFile` are not overridden here, so those calls go to the
  // real files.
  explicit FolderSources(std::filesystem::path objects) : objects_(std::move(objects)) {}
  std::string SnapshotName(const std::string& snapshotId) const override { return snapshotId; }
  // Follows the layout that `ObjectPathOf` uses: a two-character folder, then the full digest.
  std::string ObjectFile(const std::string& digest) const override {
    return (objects_ / digest.substr(0, 2) / digest).string();
  }
  // Always fails, so only the against-disk mode can be built with this source.
  bool ReadEntries(const std::string&, std::vector<DiffEntry>&, std::string& error) const override {
    error = "no manifests here";
    return false;
  }

 private:
  std::filesystem::path objects_;
};

TEST_F(DiffFilesTest, ComparesAStoredObjectWithTheFileOnDisk) {
  // The object goes under objects/dd/, where `ObjectFile` looks for digest 'd'. The disk file
  // lives under source/, the root's path.
  const std::string digest(64, 'd');
  Write("objects/dd/" + digest, "one\ntwo\n");
  const std::string diskPath = Write("source/sub/f.txt", "one\n2\n");
  DiffSubject subject;
  subject.entry = {"root-01", "sub\\f.txt", "file", "sha256:" + digest};
  subject.watchedRoots = {{"root-01", "Root 1", (folder_ / "source").string(), true}};
  subject.snapshotIds = {"S1"};
  subject.selectedSnapshotId = "S1";
  subject.mode = DiffMode::AgainstDisk;

  DiffResult result;
  ASSERT_TRUE(BuildDiffFrom(subject, FolderSources(folder_ / "objects"), result));
  EXPECT_EQ(result.message, "");
  EXPECT_EQ(result.path, "sub/f.txt\r\n" + diskPath);
  EXPECT_EQ(result.header, "S1  <->  current disk version - 1 added, 1 removed");
  // Both texts end with a line break, so each splits into its lines plus two empty ones. Those two
  // show as unchanged lines at the end.
  EXPECT_EQ(Show(result.lines), " one\n-two\n+2\n \n \n");

  // `result` is reused without a reset, so the second build must overwrite the earlier message.
  std::filesystem::remove(diskPath);
  ASSERT_TRUE(BuildDiffFrom(subject, FolderSources(folder_ / "objects"), result));
  EXPECT_EQ(result.message, "Current disk file not found:\r\n" + diskPath);
}

}  // namespace
}  // namespace razirov
