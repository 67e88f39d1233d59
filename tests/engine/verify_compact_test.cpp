/*
 * Tests for repository verification and compaction, run against small object stores and snapshot
 * folders built on disk. StoreFixture stores four objects and writes two manifests: one object is
 * named by both snapshots, one by each, and one by neither. The verify tests check the report's
 * counts and lists, the progress callback and the status text and level that DescribeVerifyOutcome
 * derives from the report. The compact tests check which files are deleted or kept, how
 * cancellation and unreadable snapshot items stop the deletion, and that the repository lock is
 * waited for. Testing hooks and timeouts set by a test are reset to 0 or empty before it ends.
 */
#include "engine/verify_compact.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "engine/plan_fixture.h"
#include "engine/restore_job.h"
#include "repository/repository_lock.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace razirov {
namespace {

using test::FileEntry;
using test::PlanFixture;
using test::WriteFile;

// Converts byte by byte; the cast to unsigned char keeps std::toupper defined for bytes above 127
// on platforms where char is signed.
std::string ToUpperForTest(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Two snapshots sharing one object, each with one of its own, and one orphan.
struct StoreFixture : PlanFixture {
  // Store returns each object's hash; orphan is never named in a manifest, so it is the only
  // object compaction may delete here.
  StoreFixture() {
    shared = Store("shared");
    older = Store("only in the older snapshot");
    newer = Store("only in the newer one");
    orphan = Store("nobody refers to this");
    WriteManifest(kOld,
                  {FileEntry("root-01", "s.txt", shared), FileEntry("root-01", "o.txt", older)});
    WriteManifest(kNew,
                  {FileEntry("root-01", "s.txt", shared), FileEntry("root-01", "n.txt", newer),
                   test::FolderEntry("root-01", "dir")});
  }
  // Snapshot ids are the folder names under the snapshots folder, and both are later used to build
  // expected report lines.
  static constexpr const char* kOld = "2024-01-01T00-00-00.000Z";
  static constexpr const char* kNew = "2024-02-01T00-00-00.000Z";
  std::string shared, older, newer, orphan;
};

// With no snapshots and no objects the verdict is still a success, and the wording drops the plan
// part once planName is empty.
TEST(VerifyRepository, EmptyRepositoryVerifiesNothing) {
  PlanFixture plan;
  VerifyOutcome outcome{"id", "Plan", {}};
  VerifyRepository(plan.definition, outcome.report);
  EXPECT_EQ(outcome.report.hashed, 0);
  const VerifyOutcomeText text = DescribeVerifyOutcome(outcome);
  EXPECT_TRUE(text.problemLines.empty());
  EXPECT_EQ(text.status, "Verified plan 'Plan': 0 of 0 objects.");
  EXPECT_EQ(text.statusLevel, LogLevel::Success);
  outcome.planName.clear();
  EXPECT_EQ(DescribeVerifyOutcome(outcome).status, "Verified 0 of 0 objects.");
}

// Sets up one damaged object of each kind: shared is rewritten so its content no longer matches
// its hash, newer is deleted, and the c-named file cannot be read; the upper-case .TMP file and
// the d-named file at the top of the objects folder are expected not to be hashed at all.
TEST(VerifyRepository, ListsCorruptedUnreadableAndMissingObjects) {
  StoreFixture plan;
  WriteFile(plan.ObjectFile(plan.shared), "tampered");
  std::filesystem::remove(plan.ObjectFile(plan.newer));
  const std::string fan = plan.DataFolder() + "/objects/ab";
  WriteFile(fan + "/" + std::string(64, 'a') + ".TMP", "leftover");
#ifdef _WIN32
  // A file another program holds open without sharing cannot be read; a link
  // to a device cannot be made there.
  WriteFile(fan + "/" + std::string(64, 'c'), "held");
  // Share mode 0 makes every other open of the file fail while this handle lives; the unique_ptr
  // closes it only when the test ends, after VerifyRepository has run.
  const HANDLE held =
      ::CreateFileW(std::filesystem::path(fan + "/" + std::string(64, 'c')).wstring().c_str(),
                    GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::unique_ptr<void, decltype(&::CloseHandle)> closeHeld(held, &::CloseHandle);
#else
  std::filesystem::create_symlink("/dev/null", fan + "/" + std::string(64, 'c'));
#endif
  WriteFile(plan.DataFolder() + "/objects/" + std::string(64, 'd'), "outside any fan folder");

  // Snapshot progress is recorded whole; hashing progress must only rise, so a repeated or falling
  // count fails at once.
  std::vector<std::pair<int32_t, int32_t>> snapshotProgress;
  int32_t lastHashed = 0;
  VerifyOutcome outcome{"id", "Plan", {}};
  VerifyRepository(plan.definition, outcome.report,
                   [&](int32_t done, int32_t total, const std::string& label) {
                     if (label == "Verifying snapshots") snapshotProgress.push_back({done, total});
                     if (label == "Hashing repository objects") {
                       EXPECT_GT(done, lastHashed);
                       lastHashed = done;
                     }
                   });
  const VerifyReport& report = outcome.report;
  // Four objects are hashed: shared, older, orphan and the unreadable one; only older and orphan
  // match their hashes, so valid is 2.
  EXPECT_EQ(report.hashed, 4);
  EXPECT_EQ(report.valid, 2);
  // A corrupted object also counts as a missing blob for every file naming it, which is why s.txt
  // appears once per snapshot in the missing list below.
  EXPECT_EQ(report.corrupted, std::vector<std::string>{plan.ObjectFile(plan.shared)});
  EXPECT_EQ(report.unreadable, std::vector<std::string>{fan + "/" + std::string(64, 'c')});
  EXPECT_EQ(report.missing,
            (std::vector<std::string>{std::string(StoreFixture::kNew) + ": s.txt",
                                      std::string(StoreFixture::kNew) + ": n.txt",
                                      std::string(StoreFixture::kOld) + ": s.txt"}));
  // One tampered object named in both snapshots and one deleted object: two
  // objects and two files, not three of anything.
  EXPECT_EQ(report.absentObjects, 1);
  EXPECT_EQ(report.affectedFiles, 2);
  EXPECT_EQ(report.affectedSnapshots, 2);
  // One call per snapshot, with done counting up to the snapshot total of 2.
  EXPECT_EQ(snapshotProgress, (std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {2, 2}}));

  // Problem lines come grouped: corrupted objects, then missing blobs, both as errors, then
  // unreadable objects as warnings.
  const VerifyOutcomeText text = DescribeVerifyOutcome(outcome);
  using Line = std::pair<LogLevel, std::string>;
  EXPECT_EQ(
      text.problemLines,
      (std::vector<Line>{{LogLevel::Error, "Corrupted object: " + plan.ObjectFile(plan.shared)},
                         {LogLevel::Error, "Missing blob for " + report.missing[0]},
                         {LogLevel::Error, "Missing blob for " + report.missing[1]},
                         {LogLevel::Error, "Missing blob for " + report.missing[2]},
                         {LogLevel::Warning, "Unreadable object: " + report.unreadable[0]}}));
  EXPECT_EQ(text.statusLevel, LogLevel::Error);
  // The "1 missing" counts absent objects, not the three missing-blob lines; any corrupted or
  // missing object makes the level Error.
  EXPECT_EQ(text.status,
            "Verified plan 'Plan': 2 of 4 objects. 1 corrupted, 1 missing, 1 unreadable. 2 "
            "files in 2 snapshots cannot be restored.");
}

// The newer manifest is emptied and older is deleted. The entries of the unreadable manifest are
// not checked, so only o.txt of the older snapshot is missing, and the three remaining objects
// (shared, newer, orphan) all hash correctly.
TEST(VerifyRepository, UnreadableManifestOnlyHidesItsOwnSnapshot) {
  StoreFixture plan;
  WriteFile(plan.SnapshotFolder(StoreFixture::kNew) + "/manifest.json", "");
  std::filesystem::remove(plan.ObjectFile(plan.older));
  VerifyOutcome outcome{"id", "", {}};
  VerifyRepository(plan.definition, outcome.report);
  EXPECT_EQ(outcome.report.missing,
            std::vector<std::string>{std::string(StoreFixture::kOld) + ": o.txt"});
  const VerifyOutcomeText text = DescribeVerifyOutcome(outcome);
  EXPECT_EQ(text.status,
            "Verified 3 of 3 objects. 0 corrupted, 1 missing, 0 unreadable. 1 file in 1 snapshot "
            "cannot be restored.");

  // Only unreadable objects: a warning, not an error.
  outcome.report.missing.clear();
  outcome.report.affectedFiles = 0;
  outcome.report.unreadableSnapshots.clear();
  outcome.report.unreadable = {"x"};
  EXPECT_EQ(DescribeVerifyOutcome(outcome).statusLevel, LogLevel::Warning);
}

// Builds several kinds of files in the objects folder: a referenced object whose file name differs
// only in case, files whose names are not object names (notes.txt, 63 hex characters, an object
// name outside any fan folder), leftover .tmp files and a second orphan.
TEST(CompactRepository, DeletesOnlyUnreferencedObjects) {
  StoreFixture plan;
  // A stray copy named in upper case is still the referenced object.
  const std::string upper = plan.DataFolder() + "/objects/" + plan.older.substr(7, 2) + "/" +
                            ToUpperForTest(plan.older.substr(7));
  std::filesystem::rename(plan.ObjectFile(plan.older), upper);
  const std::string fan = plan.DataFolder() + "/objects/ab";
  const std::vector<std::string> leftovers = {
      fan + "/notes.txt", fan + "/" + std::string(63, 'a'),
      plan.DataFolder() + "/objects/" + std::string(64, 'e')};
  for (const std::string& path : leftovers) WriteFile(path, "keep");
  // Temporary copies of killed runs: nothing can be writing them under the lock.
  const std::vector<std::string> debris = {fan + "/" + std::string(64, 'a') + ".tmp",
                                           fan + "/incoming-1-2.tmp",
                                           plan.DataFolder() + "/objects/incoming-3-4.tmp"};
  for (const std::string& path : debris) WriteFile(path, "debris");
  const std::string second = fan + "/" + std::string(64, 'b');
  WriteFile(second, "orphan two");

  CompactOutcome outcome;
  outcome.planName = "Plan";
  outcome.success = CompactRepository(plan.definition, outcome.stats, outcome.error);
  ASSERT_TRUE(outcome.success) << outcome.error;
  // Live counts shared, the upper-case older and newer; reclaimed counts orphan and second, while
  // the removed .tmp files add to neither count.
  EXPECT_EQ(outcome.stats.live, 3);
  EXPECT_EQ(outcome.stats.reclaimed, 2);
  // 21 is the length of "nobody refers to this" and 10 of "orphan two", the contents of the two
  // deleted orphans.
  EXPECT_EQ(outcome.stats.reclaimedBytes, 21u + 10u);
  EXPECT_FALSE(std::filesystem::exists(plan.ObjectFile(plan.orphan)));
  EXPECT_FALSE(std::filesystem::exists(second));
  EXPECT_TRUE(std::filesystem::exists(upper));
  EXPECT_TRUE(std::filesystem::exists(plan.ObjectFile(plan.shared)));
  EXPECT_TRUE(std::filesystem::exists(plan.ObjectFile(plan.newer)));
  for (const std::string& path : leftovers) EXPECT_TRUE(std::filesystem::exists(path)) << path;
  for (const std::string& path : debris) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  EXPECT_EQ(
      DescribeCompactOutcome(outcome),
      "Compact for plan 'Plan' finished: 3 live blob(s); reclaimed 2 orphan blob(s) (31 bytes).");
}

// Twenty more orphans are stored, so there are 21 to delete and cancellation can land in the
// middle of the deletions.
TEST(CompactRepository, ACancelledCompactDeletesNothingMore) {
  StoreFixture plan;
  std::vector<std::string> orphans = {plan.ObjectFile(plan.orphan)};
  for (int i = 0; i < 20; ++i)
    orphans.push_back(plan.ObjectFile(plan.Store("orphan " + std::to_string(i))));
  auto remaining = [&] {
    return std::count_if(orphans.begin(), orphans.end(),
                         [](const std::string& path) { return std::filesystem::exists(path); });
  };

  CompactOutcome before;
  // A cancel callback that answers true at once stops compaction before any deletion, and the
  // error says so.
  before.success =
      CompactRepository(plan.definition, before.stats, before.error, {}, [] { return true; });
  EXPECT_FALSE(before.success);
  EXPECT_TRUE(before.stats.cancelled);
  EXPECT_EQ(before.error, "Compact cancelled. Nothing was deleted.");
  EXPECT_EQ(remaining(), 21);

  // The first answer is asked before any deletion, then one per orphan.
  std::atomic<int> asked{0};
  CompactOutcome during;
  // Trace: asks 1 to 3 answer false and ask 4 true; ask 1 comes before any deletion, asks 2 and 3
  // each let one orphan go, ask 4 stops the run, so 2 are reclaimed and 19 remain.
  during.success = CompactRepository(plan.definition, during.stats, during.error, {},
                                     [&] { return ++asked > 3; });
  EXPECT_FALSE(during.success);
  EXPECT_TRUE(during.stats.cancelled);
  EXPECT_EQ(during.stats.reclaimed, 2);
  EXPECT_EQ(remaining(), 19);
  // rfind at position 0 checks only the start of the message; the rest of the text is not fixed by
  // this test.
  EXPECT_EQ(during.error.rfind("Compact cancelled: 2 of 21 orphan blob(s) were reclaimed", 0), 0u)
      << during.error;
  EXPECT_TRUE(std::filesystem::exists(plan.ObjectFile(plan.shared)));
}

// The tampered object would be an error, but a cancelled report yields no problem lines and only a
// warning.
TEST(VerifyRepository, ACancelledVerifySaysSoInsteadOfAVerdict) {
  StoreFixture plan;
  WriteFile(plan.ObjectFile(plan.shared), "tampered");
  VerifyOutcome outcome{"id", "Plan", {}};
  VerifyRepository(plan.definition, outcome.report, {}, [] { return true; });
  EXPECT_TRUE(outcome.report.cancelled);
  const VerifyOutcomeText text = DescribeVerifyOutcome(outcome);
  EXPECT_TRUE(text.problemLines.empty());
  EXPECT_EQ(text.status,
            "Verify cancelled before it checked everything; run it again for a full check.");
  EXPECT_EQ(text.statusLevel, LogLevel::Warning);
}

// Verify passes only snapshots that a restore would take: each entry below
// makes a restore refuse its snapshot, and verify report it.
TEST(VerifyRepository, ReportsSnapshotsThatRestoreWouldRefuse) {
  // An empty hash in a case means the entry uses the stored shared object, so only the path or
  // type is at fault.
  struct Case {
    std::string relativePath;
    std::string type;
    std::string hash;  // empty: a sound one
  };
  // Covers paths that climb out of the root, absolute and UNC paths, "." and empty paths, an
  // embedded NUL, a directory named "..", a hash with a different algorithm and a sha256 hash that
  // is too short.
  const std::vector<Case> cases = {
      {"..\\..\\x", "file", {}},
      {"/etc/x", "file", {}},
      {"\\\\server\\share\\x", "file", {}},
      {"sub\\..\\..\\x", "file", {}},
      {".", "file", {}},
      {"", "file", {}},
      {std::string("a\0b", 3), "file", {}},
      {"..", "directory", {}},
      {"ok.txt", "file", "md5:abc"},
      {"ok.txt", "file", "sha256:12"},
  };
  // Each case gets a fresh fixture plus a third snapshot holding one sound file and the odd entry,
  // so exactly one unrestorable snapshot is expected.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relativePath + " " + c.hash);
    StoreFixture plan;
    ManifestEntry odd = c.type == "file" ? FileEntry("root-01", c.relativePath,
                                                     c.hash.empty() ? plan.shared : c.hash)
                                         : test::FolderEntry("root-01", c.relativePath);
    const std::string id = "2024-03-01T00-00-00.000Z";
    plan.WriteManifest(id, {FileEntry("root-01", "fine.txt", plan.shared), odd});

    VerifyOutcome verified{"id", "Plan", {}};
    VerifyRepository(plan.definition, verified.report);
    ASSERT_EQ(verified.report.unrestorable.size(), 1u);
    EXPECT_TRUE(verified.report.unrestorable[0].starts_with(id + ": "));
    EXPECT_EQ(DescribeVerifyOutcome(verified).statusLevel, LogLevel::Error);

    // Restoring into a separate folder runs the same entry checks without touching the root; its
    // error text must match verify's line after the id prefix.
    RestoreJob job;
    job.definition = plan.definition;
    job.toOriginal = false;
    job.destinationFolder = plan.temp / "out";
    job.entries = plan.Entries(id);
    const auto restored = RunRestoreJob(job, false);
    EXPECT_EQ(verified.report.unrestorable[0], id + ": " + restored->error);
  }
}

// Without a plan name the message drops the plan part, and an empty store still counts as a
// success.
TEST(CompactRepository, EmptyRepositoryReclaimsNothing) {
  PlanFixture plan;
  CompactOutcome outcome;
  outcome.success = CompactRepository(plan.definition, outcome.stats, outcome.error);
  EXPECT_TRUE(outcome.success);
  EXPECT_EQ(DescribeCompactOutcome(outcome),
            "Compact finished: 0 live blob(s); reclaimed 0 orphan blob(s) (0 bytes).");
}

// One manifest is emptied and an empty snapshot folder is added; only the unreadable manifest is
// named in the error, while the empty folder is removed without being counted.
TEST(CompactRepository, AbortsWhenAnyManifestCannotBeRead) {
  StoreFixture plan;
  WriteFile(plan.SnapshotFolder(StoreFixture::kOld) + "/manifest.json", "");
  // An empty folder records nothing: what a killed run left, removed, not counted.
  std::filesystem::create_directories(plan.SnapshotFolder("2024-03-01T00-00-00.000Z"));
  const auto outcome = RunCompactTask(plan.definition, "id", "Plan", {});
  EXPECT_FALSE(outcome->success);
  EXPECT_FALSE(std::filesystem::exists(plan.SnapshotFolder("2024-03-01T00-00-00.000Z")));
  EXPECT_EQ(
      outcome->error,
      "Compact aborted: 1 snapshot manifest(s) could not be read. Compacting now would delete "
      "blobs those snapshots reference. Investigate the offending snapshot folder(s), then "
      "re-run. Not readable as snapshots: '2024-01-01T00-00-00.000Z'.");
  // On failure the described outcome is the error text itself.
  EXPECT_EQ(DescribeCompactOutcome(*outcome), outcome->error);
  for (const std::string& hash : {plan.shared, plan.older, plan.newer, plan.orphan}) {
    EXPECT_TRUE(std::filesystem::exists(plan.ObjectFile(hash)));
  }
}

// Whatever in the snapshots folder cannot be read as a snapshot may hold
// the only reference to objects: verify reports it, compact refuses and
// deletes nothing. The program's own work in progress is neither.
TEST(CompactRepository, ItemsThatAreNoReadableSnapshotStopCompactAndFailVerify) {
  // Each case makes the 2024-01-15 item in a different way, from a fresh fixture; the staging
  // folder made afterwards must not appear in either report.
  struct Case {
    const char* name;
    std::function<void(StoreFixture&, const std::string& item)> make;
  };
  const std::vector<Case> cases = {
  // std::filesystem cannot make symbolic links on Windows, so that case runs elsewhere only.
#ifndef _WIN32
      {"snapshot folder moved away behind a link",
       [](StoreFixture& plan, const std::string& item) {
         const std::string moved = plan.temp / "other-disk";
         std::filesystem::rename(plan.SnapshotFolder(StoreFixture::kOld), moved);
         std::filesystem::create_directory_symlink(moved, item);
       }},
#endif
      {"snapshot folder without its manifest",
       [](StoreFixture& plan, const std::string& item) {
         std::filesystem::rename(plan.SnapshotFolder(StoreFixture::kOld), item);
         std::filesystem::remove(item + "/manifest.json");
         WriteFile(item + "/notes.txt", "kept");
       }},
      {"stray file", [](StoreFixture&, const std::string& item) { WriteFile(item, "?"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreFixture plan;
    const std::string item = plan.SnapshotFolder("2024-01-15T00-00-00.000Z");
    c.make(plan, item);
    // Work in progress of a live or killed run is not in the way.
    std::filesystem::create_directories(
        plan.SnapshotFolder(StagingSnapshotFolderName("2024-05-01T00-00-00.000Z")));

    VerifyOutcome verified{"id", "Plan", {}};
    VerifyRepository(plan.definition, verified.report);
    EXPECT_EQ(verified.report.unreadableSnapshots,
              std::vector<std::string>{"2024-01-15T00-00-00.000Z"});
    EXPECT_EQ(DescribeVerifyOutcome(verified).statusLevel, LogLevel::Error);

    const auto compacted = RunCompactTask(plan.definition, "id", "Plan", {});
    EXPECT_FALSE(compacted->success);
    EXPECT_NE(compacted->error.find("'2024-01-15T00-00-00.000Z'"), std::string::npos)
        << compacted->error;
    for (const std::string& hash : {plan.shared, plan.older, plan.newer, plan.orphan}) {
      EXPECT_TRUE(std::filesystem::exists(plan.ObjectFile(hash)));
    }
  }
}

// A first snapshot that stored objects and then died leaves an empty
// snapshots folder, which compacting may clean; a repository without one was
// moved or damaged, and compacting refuses.
TEST(CompactRepository, SnapshotsFolderExistsBeforeTheFirstObjectIsStored) {
  // The read hook runs when capture reads a.txt, which the test takes as a point before the object
  // is stored, and records whether the snapshots folder already exists then.
  PlanFixture plan;
  plan.Write("a.txt", "a");
  bool folderBeforeObject = false;
  SetCaptureReadHookForTesting([&](const std::string&) {
    folderBeforeObject = std::filesystem::is_directory(SnapshotsFolder(plan.definition));
  });
  plan.TakeSnapshot();
  SetCaptureReadHookForTesting({});
  EXPECT_TRUE(folderBeforeObject);

  // A store holding an object but no snapshots folder: compaction must refuse and keep the object,
  // then reclaim it once the empty folder exists.
  PlanFixture killed;
  const std::string leftover = killed.ObjectFile(killed.Store("stored by a killed first run"));
  CompactStats stats;
  std::string error;
  EXPECT_FALSE(CompactRepository(killed.definition, stats, error));
  EXPECT_TRUE(std::filesystem::exists(leftover));
  std::filesystem::create_directories(SnapshotsFolder(killed.definition));
  ASSERT_TRUE(CompactRepository(killed.definition, stats, error)) << error;
  EXPECT_EQ(stats.reclaimed, 1);
  EXPECT_FALSE(std::filesystem::exists(leftover));
}

// The copy's manifest and the rewritten original both carry kOld, so keeping `only` shows objects
// are collected per folder rather than per id; only the orphan is reclaimed.
TEST(CompactRepository, KeepsObjectsOfEverySnapshotFolderEvenWithADuplicatedId) {
  StoreFixture plan;
  // A copy of a snapshot folder whose manifest still carries the old id.
  const std::string only = plan.Store("only in the copy");
  plan.WriteManifest(StoreFixture::kOld, {FileEntry("root-01", "c.txt", only)});
  std::filesystem::rename(plan.SnapshotFolder(StoreFixture::kOld),
                          plan.SnapshotFolder("copy-of-old"));
  plan.WriteManifest(StoreFixture::kOld, {FileEntry("root-01", "s.txt", plan.shared),
                                          FileEntry("root-01", "o.txt", plan.older)});
  CompactStats stats;
  std::string error;
  ASSERT_TRUE(CompactRepository(plan.definition, stats, error)) << error;
  EXPECT_TRUE(std::filesystem::exists(plan.ObjectFile(only)));
  EXPECT_EQ(stats.reclaimed, 1);
}

// The lock is held by this thread while compaction runs on another, with a shortened lock timeout
// so the failure comes quickly; the orphan surviving shows nothing was deleted.
TEST(CompactRepository, WaitsForTheRepositoryLock) {
  StoreFixture plan;
  SetRepositoryLockTimeoutForTesting(100);
  RepositoryLock held;
  std::string error;
  ASSERT_TRUE(held.Acquire(plan.definition.repositoryPath, 1000, error));
  CompactStats stats;
  bool compacted = true;
  std::thread other([&] { compacted = CompactRepository(plan.definition, stats, error); });
  other.join();
  SetRepositoryLockTimeoutForTesting(0);
  EXPECT_FALSE(compacted);
  EXPECT_NE(error.find("is in use by another Razirov process"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(plan.ObjectFile(plan.orphan)));
}

}  // namespace
}  // namespace razirov
