/*
 * Runs whole restores with RunRestoreJob against a repository built by PlanFixture, then checks
 * the files on disk, the finished update, the progress updates and the snapshot list. A restore to
 * original locations is bracketed by a "Before restore" safety snapshot and a "Restored from"
 * record. A restore elsewhere takes neither and deletes nothing. Other tests cover cancellation
 * between files, narrowing to a selection, and unsafe paths or hashes that stop a run before any
 * write. They also cover a damaged object, the repository lock, and a second restore that is
 * refused at once. The last test fixes the matching rules of IsSelectedForRestore.
 */
#include "engine/restore_job.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "engine/plan_fixture.h"
#include "repository/object_store.h"
#include "repository/repository_lock.h"

namespace razirov {
namespace {

using test::FileEntry;
using test::FolderEntry;
using test::JobFor;
using test::PlanFixture;
using test::ReadFile;
using test::WriteFile;

// Keeps each update's text and a full copy of it. The sink captures this, so the log must outlive
// the run that uses it.
struct ProgressLog {
  std::vector<std::string> texts;
  std::vector<RestoreProgressUpdate> updates;
  RestoreProgressSink Sink() {
    return [this](std::unique_ptr<RestoreProgressUpdate> update) {
      texts.push_back(update->text);
      updates.push_back(*update);
    };
  }
};

// Lists every non-folder under the folder, relative and with forward slashes, sorted so
// comparisons do not depend on iteration order. Empty folders do not appear in the list.
std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    if (!item.is_directory())
      files.push_back(item.path().lexically_relative(folder).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// "first" holds a.txt and sub/b.txt. "second" adds added.txt and gone-already.txt. Restoring
// "first" with deletion writes two files and deletes the two files tracked only by the newest
// snapshot, one of which is already gone.
TEST(RestoreJob, RestoresToOriginalLocationsBetweenSafetyAndRecordSnapshots) {
  PlanFixture plan;
  plan.Write("a.txt", "version one");
  plan.Write("sub/b.txt", "b");
  const std::string first = plan.TakeSnapshot("first").id;
  plan.Write("a.txt", "version two");
  std::filesystem::remove(plan.Root() + "/sub/b.txt");
  plan.Write("added.txt", "added later");
  plan.Write("gone-already.txt", "x");
  plan.TakeSnapshot("second");
  std::filesystem::remove(plan.Root() + "/gone-already.txt");
  plan.Write("a.txt", "unsaved edits");  // what the safety snapshot must keep

  RestoreJob job = JobFor(plan, first);
  job.deleteRemoved = true;
  // The expected delete total, shown as the "/ 2" in the deleting progress text.
  job.deleteCount = 2;
  ProgressLog progress;
  const auto finished = RunRestoreJob(job, false, progress.Sink());

  ASSERT_EQ(finished->error, "");
  EXPECT_EQ(finished->restored, 2);
  EXPECT_EQ(finished->overwritten, 1);
  // Of the two delete candidates, only added.txt was still on disk.
  EXPECT_EQ(finished->deleted, 1) << "a tracked file already gone is not counted";
  EXPECT_EQ(finished->deleteFailures, 0);
  EXPECT_EQ(ReadFile(plan.Root() + "/a.txt"), "version one");
  EXPECT_EQ(ReadFile(plan.Root() + "/sub/b.txt"), "b");
  EXPECT_EQ(Files(plan.Root()), (std::vector<std::string>{"a.txt", "sub/b.txt"}));

  const std::vector<SnapshotSummary> snapshots = plan.List();
  // Two earlier snapshots plus the safety snapshot and the restore record. The list runs newest
  // first.
  ASSERT_EQ(snapshots.size(), 4u);
  EXPECT_EQ(snapshots[0].label, "Restored from first");
  EXPECT_EQ(snapshots[1].label, "Before restore from first");
  for (const ManifestEntry& entry : plan.Entries(snapshots[1].id)) {
    if (entry.relativePath == "a.txt") {
      // "unsaved edits" is 13 bytes, so the safety snapshot holds the edit made after "second".
      EXPECT_EQ(entry.size, 13) << "holds the unsaved edits";
    }
  }

  // No "Deleting" line appears for gone-already.txt, because it is skipped as already gone.
  EXPECT_EQ(progress.texts,
            (std::vector<std::string>{"Creating safety snapshot before restore...",
                                      "Restoring (1 / 2): a.txt", "Restoring (2 / 2): sub/b.txt",
                                      "Deleting (1 / 2): added.txt",
                                      "Recording restore in timeline..."}));
  // Positions cover restores and deletes together: 2 files + 2 delete candidates = 4.
  EXPECT_EQ(progress.updates.back().position, 4);
  EXPECT_EQ(progress.updates.back().total, 4);
  EXPECT_EQ(progress.updates.back().deleted, 1);
}

// Six files are restored back to "old", and the cancel callback decides where the run stops.
TEST(RestoreJob, ACancelledRunStopsBetweenFilesAndLeavesEachOldOrNew) {
  PlanFixture plan;
  for (int i = 0; i < 6; ++i) plan.Write("f" + std::to_string(i) + ".txt", "old");
  const std::string first = plan.TakeSnapshot("first").id;
  for (int i = 0; i < 6; ++i) plan.Write("f" + std::to_string(i) + ".txt", "newer content");
  plan.Write("added.txt", "added later");
  plan.TakeSnapshot("second");

  RestoreJob job = JobFor(plan, first);
  job.deleteRemoved = true;
  job.deleteCount = 1;
  int asked = 0;
  const auto finished =
      RunRestoreJob(job, false, {}, [&] { return ++asked > 2; });  // after two files

  EXPECT_TRUE(finished->cancelled);
  EXPECT_EQ(finished->error, kRestoreCancelled);
  EXPECT_EQ(finished->restored, 2);
  // The four files left are listed as not restored.
  EXPECT_EQ(finished->notRestored.size(), 4u);
  int restored = 0;
  for (int i = 0; i < 6; ++i) {
    const std::string content = ReadFile(plan.Root() + "/f" + std::to_string(i) + ".txt");
    // Each file holds either its old or its new content in full, never a partly written mix.
    EXPECT_TRUE(content == "old" || content == "newer content") << content;
    restored += content == "old";
  }
  EXPECT_EQ(restored, 2);
  EXPECT_TRUE(std::filesystem::exists(plan.Root() + "/added.txt")) << "nothing more is deleted";
  for (const auto& item : std::filesystem::directory_iterator(plan.Root())) {
    EXPECT_FALSE(IsStagingFileName(item.path().filename().string()))
        << "no staged copy is left behind: " << item.path();
  }
  const std::vector<SnapshotSummary> snapshots = plan.List();
  // The disk matched the newest snapshot, so the safety snapshot added
  // nothing; no record of the cancelled restore is taken either.
  EXPECT_EQ(snapshots.size(), 2u);
}

// Restoring the snapshot the disk already matches changes nothing. The safety label therefore goes
// onto the existing snapshot instead of a new one.
TEST(RestoreJob, LabelsTheNewestSnapshotWhenTheSafetySnapshotFindsNoChange) {
  PlanFixture plan;
  plan.Write("a.txt", "a");
  const std::string id = plan.TakeSnapshot().id;
  const RestoreJob job = JobFor(plan, id);
  const auto finished = RunRestoreJob(job, false);
  ASSERT_EQ(finished->error, "");
  const std::vector<SnapshotSummary> snapshots = plan.List();
  ASSERT_EQ(snapshots.size(), 1u) << "nothing changed, so nothing was recorded either";
  EXPECT_EQ(snapshots[0].label, job.safetyLabel);
  // rfind at position 0 is a prefix test on the label JobFor built.
  EXPECT_EQ(job.safetyLabel.rfind("Before restore from ", 0), 0u);
}

// Two roots are restored into one folder. Each root gets its own subfolder: the first under its
// display name "Root 1", the second under its id because its display name was cleared.
TEST(RestoreJob, RestoresIntoAnotherFolderPerRootWithoutSnapshotsOrDeletions) {
  PlanFixture plan(2);
  plan.definition.watchedRoots[1].displayName = "";
  plan.Write("a.txt", "a");
  plan.Write("deep/empty-folder-sibling.txt", "d");
  std::filesystem::create_directories(plan.Root() + "/empty");
  plan.Write("b.txt", "b", 0, 1);
  const std::string id = plan.TakeSnapshot().id;
  plan.Write("extra.txt", "tracked by the newest snapshot");
  plan.TakeSnapshot();

  RestoreJob job = JobFor(plan, id);
  job.toOriginal = false;
  // Set only to show it has no effect when the destination is another folder.
  job.deleteRemoved = true;
  job.destinationFolder = plan.temp / "out";
  const auto finished = RunRestoreJob(job, false);
  ASSERT_EQ(finished->error, "");
  EXPECT_EQ(finished->restored, 3);
  EXPECT_EQ(finished->overwritten, 0);
  EXPECT_EQ(finished->deleted, 0);
  EXPECT_EQ(Files(plan.temp / "out"),
            (std::vector<std::string>{"Root 1/a.txt", "Root 1/deep/empty-folder-sibling.txt",
                                      "root-02/b.txt"}));
  // Folder entries are recreated even when they hold no file.
  EXPECT_TRUE(std::filesystem::is_directory(plan.temp / "out/Root 1/empty"));
  EXPECT_TRUE(std::filesystem::exists(plan.Root() + "/extra.txt"));
  // No safety or record snapshot is added by a restore elsewhere.
  EXPECT_EQ(plan.List().size(), 2u);
}

// The "docs" selection must not also match "docs2", the entry marked "deleted" is not written, and
// root-99 is not part of the definition.
TEST(RestoreJob, RestoresOnlyTheSelectionAndSkipsUnknownRoots) {
  PlanFixture plan;
  const std::string hash = plan.Store("content");
  RestoreJob job;
  job.definition = plan.definition;
  job.toOriginal = false;
  job.destinationFolder = plan.temp / "out";
  job.entries = {
      FileEntry("root-01", "docs\\a.txt", hash), FileEntry("root-01", "docs2\\b.txt", hash),
      FileEntry("root-99", "docs\\c.txt", hash), FileEntry("root-01", "docs\\d.txt", hash)};
  job.entries[3].status = "deleted";
  job.selection = {{"root-01", "docs", "directory"}, {"root-99", "", "directory"}};
  // With true as the second argument, only docs\a.txt comes back, matching the selection.
  const auto finished = RunRestoreJob(job, true);
  ASSERT_EQ(finished->error, "");
  EXPECT_EQ(finished->restored, 1);
  EXPECT_EQ(Files(plan.temp / "out"), (std::vector<std::string>{"Root 1/docs/a.txt"}));
}

// The bad entry comes last, after a folder and a valid file, yet "out" is never created. This
// shows that all entries are checked before the first write.
TEST(RestoreJob, UnsafePathsAndHashesStopTheRunBeforeAnyWrite) {
  struct Case {
    ManifestEntry bad;
    std::string error;
  };
  PlanFixture plan;
  const std::string hash = plan.Store("content");
  // The hash without its seven-character "sha256:" prefix. It is reused below under another
  // algorithm name.
  const std::string digest = hash.substr(7);
  const std::vector<Case> cases = {
      {FileEntry("root-01", "..\\escape.txt", hash),
       "Snapshot contains an unsafe restore path: '..\\escape.txt'."},
      {FileEntry("root-01", "a\\..\\..\\escape.txt", hash),
       "Snapshot contains an unsafe restore path: 'a\\..\\..\\escape.txt'."},
      {FileEntry("root-01", "/etc/escape", hash),
       "Snapshot contains an unsafe restore path: '/etc/escape'."},
      {FileEntry("root-01", "dir\\.\\x.txt", hash),
       "Snapshot contains an unsafe restore path: 'dir\\.\\x.txt'."},
      {FileEntry("root-01", "", hash), "Snapshot contains an unsafe restore path: ''."},
      {FolderEntry("root-01", "x\\..\\..\\up"),
       "Snapshot contains an unsafe restore path: 'x\\..\\..\\up'."},
      {FileEntry("root-01", "z.txt", "md5:" + digest),
       "Snapshot entry is missing a supported object hash."},
      {FileEntry("root-01", "z.txt", ""), "Snapshot entry is missing a supported object hash."},
      {FileEntry("root-01", "z.txt", "sha256:../../../../etc/passwd"),
       "Snapshot entry hash is invalid."},
      {FileEntry("root-01", "z.txt", hash + "0"), "Snapshot entry hash is invalid."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    RestoreJob job;
    job.definition = plan.definition;
    job.toOriginal = false;
    job.destinationFolder = plan.temp / "out";
    job.entries = {FolderEntry("root-01", "made-first"), FileEntry("root-01", "ok.txt", hash),
                   c.bad};
    const auto finished = RunRestoreJob(job, false);
    EXPECT_EQ(finished->error, c.error);
    EXPECT_EQ(finished->restored, 0);
    // The destination folder is not even created when validation fails.
    EXPECT_FALSE(std::filesystem::exists(plan.temp / "out"));
  }

  // "con1" is an ordinary name.
  RestoreJob job;
  job.definition = plan.definition;
  job.toOriginal = false;
  job.destinationFolder = plan.temp / "out";
  job.entries = {FileEntry("root-01", "con1\\file.txt", hash)};
  // A path that only looks like a reserved device name is restored normally.
  EXPECT_EQ(RunRestoreJob(job, false)->error, "");
}

// To original locations, the safety snapshot is taken before validation rejects "..\x". So the run
// leaves one snapshot and an untouched file.
TEST(RestoreJob, UnsafePathStopsARestoreToOriginalAfterOnlyTheSafetySnapshot) {
  PlanFixture plan;
  plan.Write("a.txt", "current");
  RestoreJob job;
  job.definition = plan.definition;
  job.entries = {FileEntry("root-01", "a.txt", plan.Store("old")),
                 FileEntry("root-01", "..\\x", plan.Store("old"))};
  job.safetyLabel = "Before restore from test";
  const auto finished = RunRestoreJob(job, false);
  EXPECT_EQ(finished->error, "Snapshot contains an unsafe restore path: '..\\x'.");
  EXPECT_EQ(ReadFile(plan.Root() + "/a.txt"), "current");
  const std::vector<SnapshotSummary> snapshots = plan.List();
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(snapshots[0].label, "Before restore from test");
}

TEST(RestoreJob, UnsafeDeletePathStopsTheRunBeforeAnyWrite) {
  PlanFixture plan;
  plan.Write("a.txt", "current");
  RestoreJob job;
  job.definition = plan.definition;
  job.entries = {FileEntry("root-01", "a.txt", plan.Store("old"))};
  // Delete paths come from the newest snapshot's entries and are validated just like restore
  // paths.
  job.newestEntries = {FileEntry("root-01", "..\\outside.txt", plan.Store("x"))};
  job.deleteRemoved = true;
  const auto finished = RunRestoreJob(job, false);
  EXPECT_EQ(finished->error, "Snapshot contains an unsafe delete path: '..\\outside.txt'.");
  EXPECT_EQ(ReadFile(plan.Root() + "/a.txt"), "current");
}

// The damaged object's file is overwritten with other bytes, so the hash check on read fails for
// b.txt.
TEST(RestoreJob, CorruptedObjectFailsTheRunAndKeepsTheOldFile) {
  PlanFixture plan;
  const std::string good = plan.Store("first file");
  const std::string damaged = plan.Store("stored text");
  test::WriteFile(plan.ObjectFile(damaged), "STORED TEXT");
  plan.Write("b.txt", "the user's file");
  RestoreJob job;
  job.definition = plan.definition;
  job.entries = {FileEntry("root-01", "a.txt", good), FileEntry("root-01", "b.txt", damaged),
                 FileEntry("root-01", "sub\\c.txt", good)};
  const auto finished = RunRestoreJob(job, false);
  const std::string target = plan.Root() + "/b.txt";
  EXPECT_EQ(finished->error,
            "Restored file '" + target + "' failed integrity check (hash mismatch).");
  // a.txt was restored before the failure, but sub\c.txt after it was not.
  EXPECT_EQ(finished->restored, 1);
  EXPECT_EQ(ReadFile(plan.Root() + "/b.txt"), "the user's file");
  // Files after the failure are not restored, even if they were copied ahead.
  for (const std::string& name : Files(plan.Root())) {
    EXPECT_TRUE(name == "a.txt" || name == "b.txt") << name << " is left behind";
  }
}

// A read-only file is still replaced, while a folder standing at a file's path stops the run.
TEST(RestoreJob, TargetsThatAreFoldersOrReadOnlyAndMissingObjects) {
  PlanFixture plan;
  const std::string hash = plan.Store("restored");
  plan.Write("locked.txt", "read-only");
  ::chmod((plan.Root() + "/locked.txt").c_str(), 0444);
  std::filesystem::create_directories(plan.Root() + "/folder.txt");

  RestoreJob job;
  job.definition = plan.definition;
  job.entries = {FileEntry("root-01", "locked.txt", hash),
                 FileEntry("root-01", "folder.txt", hash)};
  auto finished = RunRestoreJob(job, false);
  // locked.txt comes first and is overwritten; the run then stops at folder.txt.
  EXPECT_EQ(finished->error, "Cannot restore file to '" + plan.Root() +
                                 "/folder.txt' because the path is an existing directory.");
  EXPECT_EQ(finished->restored, 1);
  EXPECT_EQ(finished->overwritten, 1);
  EXPECT_EQ(finished->notRestored, std::vector<std::string>{plan.Root() + "/folder.txt"});
  EXPECT_EQ(RestoreStoppedNote(*finished),
            "The restore stopped: 1 file(s) were restored, 1 were not.");
  EXPECT_EQ(ReadFile(plan.Root() + "/locked.txt"), "restored");

  // A well-formed hash whose object was never stored.
  const std::string missing = "sha256:" + std::string(64, 'a');
  job.entries = {FileEntry("root-01", "new.txt", missing)};
  finished = RunRestoreJob(job, false);
  EXPECT_EQ(finished->error,
            "Object '" + plan.ObjectFile(missing) + "' not found in the repository.");
  EXPECT_FALSE(std::filesystem::exists(plan.Root() + "/new.txt"));
}

// The lock is held by this thread for the whole run. The runner waits through the shortened
// timeout, then fails without writing.
TEST(RestoreJob, WaitsForTheRepositoryLockAndGivesUpWithoutWriting) {
  PlanFixture plan;
  const std::string hash = plan.Store("content");
  SetRepositoryLockTimeoutForTesting(100);
  RepositoryLock held;
  std::string error;
  ASSERT_TRUE(held.Acquire(plan.definition.repositoryPath, 1000, error)) << error;

  RestoreJob job;
  job.definition = plan.definition;
  job.toOriginal = false;
  job.destinationFolder = plan.temp / "out";
  job.entries = {FileEntry("root-01", "a.txt", hash)};
  std::unique_ptr<RestoreFinishedUpdate> finished;
  std::thread runner([&] { finished = RunRestoreJob(job, false); });
  runner.join();
  // Set back after the run, so later tests do not keep the short timeout.
  SetRepositoryLockTimeoutForTesting(0);
  EXPECT_NE(finished->error, "");
  EXPECT_FALSE(std::filesystem::exists(plan.temp / "out"));
}

// A held restore.lock in the repository's data folder makes the run fail at once with
// kRestoreAlreadyRunning. After it is released, the same job succeeds.
TEST(RestoreJob, RefusesAtOnceWhileAnotherRestoreOfTheRepositoryRuns) {
  PlanFixture plan;
  const std::string hash = plan.Store("content");
  // Held as a restore in another process would hold it.
  FileLock other;
  int errorCode = 0;
  std::string error;
  // The data folder must exist before the lock file can be made inside it.
  ASSERT_TRUE(EnsureRepositoryFolder(plan.DataFolder(), error)) << error;
  ASSERT_EQ(other.Acquire(CombinePath(plan.DataFolder(), "restore.lock"), 0, errorCode),
            FileLock::Result::Acquired);

  RestoreJob job;
  job.definition = plan.definition;
  job.toOriginal = false;
  job.destinationFolder = plan.temp / "out";
  job.entries = {FileEntry("root-01", "a.txt", hash)};
  EXPECT_EQ(RunRestoreJob(job, false)->error, kRestoreAlreadyRunning);
  EXPECT_FALSE(std::filesystem::exists(plan.temp / "out"));

  other.Release();
  EXPECT_EQ(RunRestoreJob(job, false)->error, "");
  EXPECT_EQ(ReadFile(plan.temp / "out/Root 1/a.txt"), "content");
}

// Matching is case-sensitive and needs the same root. A "file" item matches only the identical
// path. A "directory" item matches itself and anything below it with either separator, and an
// empty path takes the whole root. A "link" item matches nothing.
TEST(IsSelectedForRestore, SelectionRules) {
  struct Case {
    RestoreSelectionItem item;
    ManifestEntry entry;
    bool selected;
  };
  const std::vector<Case> cases = {
      {{"r", "a\\b.txt", "file"}, FileEntry("r", "a\\b.txt", ""), true},
      {{"r", "a\\b.txt", "file"}, FileEntry("r", "a\\B.txt", ""), false},
      {{"r", "a\\b.txt", "file"}, FileEntry("s", "a\\b.txt", ""), false},
      {{"r", "a", "file"}, FolderEntry("r", "a"), false},
      {{"r", "a", "directory"}, FolderEntry("r", "a"), true},
      {{"r", "a", "directory"}, FileEntry("r", "a\\b.txt", ""), true},
      {{"r", "a", "directory"}, FileEntry("r", "a/b.txt", ""), true},
      {{"r", "a", "directory"}, FileEntry("r", "ab.txt", ""), false},
      {{"r", "a", "directory"}, FileEntry("r", "A\\b.txt", ""), false},
      {{"r", "", "directory"}, FileEntry("r", "any\\thing", ""), true},
      {{"r", "a\\b", "directory"}, FolderEntry("r", "a"), false},
      {{"r", "a", "link"}, FileEntry("r", "a", ""), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSelectedForRestore({c.item}, c.entry), c.selected)
        << c.item.type << " " << c.item.relativePath << " / " << c.entry.relativePath;
  }
  // An empty selection selects nothing.
  EXPECT_FALSE(IsSelectedForRestore({}, FileEntry("r", "a", "")));
}

}  // namespace
}  // namespace razirov
