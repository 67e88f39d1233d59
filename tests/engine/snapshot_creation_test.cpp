/*
 * Tests snapshot creation against a temporary plan whose definition the fixture saves with one
 * watched root. Each test writes source files, calls CreateSnapshot through the Snapshot helper,
 * then checks the returned counts or the entries read back from the stored manifest. A later
 * snapshot is compared against the newest readable manifest, so tests that take several snapshots
 * depend on the order of their calls and of the file changes between them. The lock test changes a
 * process-wide lock timeout with SetRepositoryLockTimeoutForTesting, and the forked branch sets it
 * back to 0 before the test ends.
 */
#include "engine/snapshot_creation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <thread>
#include "engine/source_scan.h"
#include "repository/manifest.h"
#include "repository/paths.h"
#include "repository/repository_lock.h"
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
  // SaveDefinition must succeed before definitionPath and repositoryPath are filled in, so every
  // test starts with the saved file in "repo" and those two fields pointing at it and its folder.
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

  // A failing CreateSnapshot is reported as a non-fatal failure together with its error, and the
  // result is still returned, so the test goes on and fails on its own checks.
  SnapshotResult Snapshot(const std::string& label = "") {
    SnapshotResult result;
    std::string error;
    EXPECT_TRUE(CreateSnapshot(definition, label, result, error)) << error;
    return result;
  }

  // Reads back the manifest entries of snapshot `id`; a read error is reported with its message
  // and an empty or partial list is returned.
  std::vector<ManifestEntry> Entries(const std::string& id) {
    std::vector<ManifestEntry> entries;
    std::string error;
    EXPECT_TRUE(ReadManifestEntries(definition, id, entries, error)) << error;
    return entries;
  }

  // Compares relative paths exactly, so callers must use the manifest's separators. The returned
  // pointer points into `entries` and is only valid while that vector lives; nullptr means no
  // entry has the path.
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
  // The label is stored trimmed. There is no earlier snapshot, so both files count as new and as
  // changed. The two contents differ, so two objects are stored. The only folder counted is
  // "docs".
  const SnapshotResult result = Snapshot("  first  ");
  EXPECT_TRUE(result.written);
  EXPECT_EQ(result.label, "first");
  EXPECT_EQ(result.files, 2);
  EXPECT_EQ(result.directories, 1);
  EXPECT_EQ(result.newFiles, 2);
  EXPECT_EQ(result.changed, 2);
  EXPECT_EQ(result.storedObjects, 2);
  const auto entries = Entries(result.id);
  // Three entries: the two files and the "docs" folder.
  ASSERT_EQ(entries.size(), 3u);
  for (const ManifestEntry& entry : entries) EXPECT_EQ(entry.status, "new");
  // Manifest paths use backslash separators, as the lookup key shows. The size is 4 because "beta"
  // has four bytes.
  const ManifestEntry* b = Find(entries, "docs\\b.txt");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->size, 4);
  EXPECT_EQ(b->hash.substr(0, 7), "sha256:");
}

TEST_F(SnapshotFixture, LabelThatIsNotUtf8NeverFailsTheSnapshotOrTheRelabel) {
  WriteFile(folder / "src/a.txt", "alpha");
  // The label holds bytes that are not valid UTF-8. The snapshot must still be written, with those
  // bytes replaced as in `replaced`, and ListSnapshots must read back the same replaced label.
  const SnapshotResult result = Snapshot("caf\xE9 \xC0\xAF run");
  ASSERT_TRUE(result.written);
  const std::string replaced = "caf\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD run";
  EXPECT_EQ(result.label, replaced);
  std::vector<SnapshotSummary> list;
  ListSnapshots(definition, list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].label, replaced);

  std::string error;
  // Relabelling does the same replacement instead of failing.
  ASSERT_TRUE(RelabelSnapshot(definition, result.id, "na\xEFve", error)) << error;
  ListSnapshots(definition, list);
  EXPECT_EQ(list[0].label, "na\xEF\xBF\xBDve");
}

TEST_F(SnapshotFixture, LaterSnapshotsCountChangesAgainstTheNewest) {
  WriteFile(folder / "src/same.txt", "same");
  WriteFile(folder / "src/touched.txt", "touched");
  WriteFile(folder / "src/edited.txt", "12345");
  WriteFile(folder / "src/gone.txt", "gone");
  // This baseline holds four files; each later step is measured against it.
  const SnapshotResult first = Snapshot("base");

  // Only an empty folder added and a file touched: no changes, nothing written.
  std::filesystem::create_directories(folder / "src/empty");
  // The timestamp moves three hours back while the content stays the same. The entry later stays
  // "unchanged", so a new time alone is not a change.
  std::filesystem::last_write_time(
      folder / "src/touched.txt",
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(3));
  // A run with no changes writes nothing and returns the newest snapshot's id and label. The label
  // "ignored" is dropped, and the list still holds one snapshot.
  const SnapshotResult idle = Snapshot("ignored");
  EXPECT_TRUE(idle.noChanges);
  EXPECT_FALSE(idle.written);
  EXPECT_EQ(idle.id, first.id);
  EXPECT_EQ(idle.label, "base");
  std::vector<SnapshotSummary> list;
  ListSnapshots(definition, list);
  EXPECT_EQ(list.size(), 1u);

  // The content has the same five bytes in a new order, so only a content comparison can find this
  // change.
  WriteFile(folder / "src/edited.txt", "54321");  // same size, new content
  std::filesystem::remove(folder / "src/gone.txt");
  WriteFile(folder / "src/added.txt", "added");
  // changed = 1 new + 1 modified + 1 deleted = 3. Only the edited and added contents need new
  // objects, which gives storedObjects 2.
  const SnapshotResult second = Snapshot();
  EXPECT_TRUE(second.written);
  EXPECT_EQ(second.newFiles, 1);
  EXPECT_EQ(second.modified, 1);
  EXPECT_EQ(second.deleted, 1);
  EXPECT_EQ(second.changed, 3);
  EXPECT_EQ(second.storedObjects, 2);
  const auto entries = Entries(second.id);
  EXPECT_EQ(Find(entries, "same.txt")->status, "unchanged");
  EXPECT_EQ(Find(entries, "touched.txt")->status, "unchanged");
  EXPECT_EQ(Find(entries, "edited.txt")->status, "modified");
  EXPECT_EQ(Find(entries, "added.txt")->status, "new");
  // The folder added before the idle run is in this manifest but has status "unchanged", which
  // matches the idle run finding no change when it was the only addition.
  EXPECT_EQ(Find(entries, "empty")->status, "unchanged");
  // A deleted file leaves no entry in the new manifest.
  EXPECT_EQ(Find(entries, "gone.txt"), nullptr);
}

TEST_F(SnapshotFixture, FirstSnapshotOfAnEmptySourceIsWritten) {
  // A first snapshot is written even when it has zero files and zero changes, unlike a later run
  // with no changes.
  const SnapshotResult result = Snapshot();
  EXPECT_TRUE(result.written);
  EXPECT_EQ(result.files, 0);
  EXPECT_EQ(result.changed, 0);
}

TEST_F(SnapshotFixture, ASnapshotNeverReplacesAnother) {
  // The environment variable fixes the snapshot time. The id is that time with ':' replaced by
  // '-'. A second snapshot at the same fixed time gets an id one millisecond later (.678Z then
  // .679Z), so it never replaces the first.
  ScopedEnv clock("RAZIROV_SNAPSHOT_TIME_UTC", "2020-01-02T03:04:05.678Z");
  WriteFile(folder / "src/a", "1");
  EXPECT_EQ(Snapshot().id, "2020-01-02T03-04-05.678Z");
  WriteFile(folder / "src/a", "2");
  EXPECT_EQ(Snapshot().id, "2020-01-02T03-04-05.679Z");
  std::vector<SnapshotSummary> list;
  ListSnapshots(definition, list);
  EXPECT_EQ(list.size(), 2u);
}

TEST_F(SnapshotFixture, UnreadableNewestManifestBlocksNewSnapshots) {
  WriteFile(folder / "src/a", "1");
  const SnapshotResult first = Snapshot();
  // The newest manifest becomes valid JSON without an entries array. That is treated as unreadable
  // content and blocks new snapshots with this error.
  WriteFile(ManifestPath(definition, first.id), "{\"snapshotId\":\"" + first.id + "\"}");
  SnapshotResult result;
  std::string error;
  EXPECT_FALSE(CreateSnapshot(definition, "", result, error));
  EXPECT_EQ(error, "Snapshot manifest is missing an entries array.");

  // A manifest that cannot be read at all is left out: the next older one counts.
  WriteFile(ManifestPath(definition, first.id), "garbage");
  // Text that cannot be parsed at all makes the manifest skipped. No older manifest exists, so the
  // snapshot is written as if it were the first.
  EXPECT_TRUE(CreateSnapshot(definition, "", result, error)) << error;
  EXPECT_TRUE(result.written);

  // With no watched roots, creation fails with this error.
  definition.watchedRoots.clear();
  EXPECT_FALSE(CreateSnapshot(definition, "", result, error));
  EXPECT_EQ(error, "No watched roots are configured for this backup.");
}

TEST_F(SnapshotFixture, RepositoryLockSerializesWriters) {
  WriteFile(folder / "src/a", "1");
  // The lock wait is cut to 300 ms, so the second thread below gives up quickly.
  SetRepositoryLockTimeoutForTesting(300);
  std::string error;
  {
    // The same thread may take it again: a restore holding it takes snapshots.
    RepositoryLock held;
    // A RepositoryLock taken by this thread does not stop this thread's own Snapshot call.
    ASSERT_TRUE(held.Acquire(definition.repositoryPath, 1000, error)) << error;
    EXPECT_TRUE(Snapshot().written);

    // Another thread waits, then gives up with a clear message.
    std::thread other([&] {
      SnapshotResult result;
      std::string otherError;
      EXPECT_FALSE(CreateSnapshot(definition, "", result, otherError));
      EXPECT_EQ(otherError, "The repository '" + definition.repositoryPath +
                                "' is in use by another Razirov process; try again when it has "
                                "finished.");
    });
    // The join happens before `held` leaves its block, so the other thread always sees the lock
    // taken.
    other.join();
  }

#ifndef _WIN32  // no fork on Windows: the threads above hold it there
  // Another process holding the lock: the writer waits for its release.
  int ready[2];
  // The pipe lets the child report that it holds the lock before the parent tries, so the parent
  // is the one that has to wait.
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    RepositoryLock childLock;
    std::string childError;
    const bool ok = childLock.Acquire(definition.repositoryPath, 1000, childError);
    // The child writes 1 when it got the lock and 0 when it did not. It then holds the lock for
    // 150 ms and leaves with _exit, skipping the test framework's teardown in the child.
    char byte = ok ? 1 : 0;
    (void)!::write(ready[1], &byte, 1);
    ::usleep(150 * 1000);
    ::_exit(0);
  }
  char byte = 0;
  // The read blocks until the child has tried the lock. The parent only goes on if the child
  // really holds it.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1);
  WriteFile(folder / "src/a", "2");
  // 5000 ms is far longer than the child's 150 ms hold, so the writer waits for the release and
  // succeeds.
  SetRepositoryLockTimeoutForTesting(5000);
  EXPECT_TRUE(Snapshot().written);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // Sets the process-wide testing timeout back to 0 so later tests do not use the values set here.
  SetRepositoryLockTimeoutForTesting(0);
#endif
}

}  // namespace
}  // namespace razirov
