// What a crash, an unplugged disk, a symbolic link or another local user can
// do to a repository and to the snapshots taken of the user's folders.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "engine/change_detection.h"
#include "engine/plan_fixture.h"
#include "engine/snapshot_creation.h"
#include "engine/verify_compact.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/warning_hook.h"
#include "repository/repository_lock.h"
#include "support/users.h"

namespace razirov {
namespace {

using test::PlanFixture;
using test::ReadFile;
using test::WriteFile;

// Reports the permission bits QueryFileInfo gives, adding a failure that names the path when the
// query fails.
unsigned ModeOf(const std::string& path) {
  FileInfo info;
  int errorCode = 0;
  EXPECT_TRUE(QueryFileInfo(path, info, errorCode)) << path;
  return info.permissions;
}

std::vector<std::string> Ids(const std::vector<SnapshotSummary>& snapshots) {
  std::vector<std::string> ids;
  for (const SnapshotSummary& s : snapshots) ids.push_back(s.id);
  return ids;
}

TEST(RepositorySafety, EverythingInTheRepositoryIsOwnerOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "owner-only is an access list on Windows, not a mode";
#endif
  PlanFixture plan;
  const std::string data = plan.DataFolder();
  ::chmod(data.c_str(), 0755);  // made by an earlier version
  const std::string secret = plan.Write("secret.txt", "for my eyes only");
  ::chmod(secret.c_str(), 0600);
  const SnapshotResult result = plan.TakeSnapshot();
  ASSERT_TRUE(result.written);

  // The run must tighten the data folder from 0755 back to 0700, and every folder below it must be
  // 0700 and every file 0600.
  EXPECT_EQ(ModeOf(data), 0700u);
  for (const auto& item : std::filesystem::recursive_directory_iterator(data)) {
    const std::string path = item.path().string();
    EXPECT_EQ(ModeOf(path), item.is_directory() ? 0700u : 0600u) << path;
  }
}

TEST(RepositorySafety, RootThatCannotBeListedFailsTheSnapshot) {
  PlanFixture plan;
  plan.Write("a.txt", "a");
  ASSERT_TRUE(plan.TakeSnapshot().written);
  const std::string root = plan.Root();
  std::filesystem::remove_all(root);

#ifdef _WIN32
  // std::filesystem cannot make the symbolic links of the other cases there.
  const std::vector<std::string> kinds{"file"};
#else
  // The link points at a folder that does not exist, as the mount point of an unplugged disk would
  // appear.
  const std::vector<std::string> kinds{"link to an unmounted disk", "file"};
#endif
  for (const std::string& kind : kinds) {
    SCOPED_TRACE(kind);
    // Each kind starts from a clean slate, with nothing left at the root path.
    std::filesystem::remove_all(root);
    if (kind == "file") {
      WriteFile(root, "not a folder");
    } else {
      std::filesystem::create_directory_symlink(plan.temp / "not-mounted", root);
    }
    SnapshotResult result;
    std::string error;
    EXPECT_FALSE(CreateSnapshot(plan.definition, {}, result, error));
    // A link to a missing folder is reported as a root that does not exist; a plain file is
    // reported as not being a folder.
    EXPECT_EQ(error, kind == "file" ? "Watched root '" + root + "' is a file, not a folder."
                                    : "Watched root '" + root + "' does not exist.");
  }
  // Neither failed run is listed; only the first snapshot remains.
  EXPECT_EQ(plan.List().size(), 1u);

#ifndef _WIN32
  // A root reached through a link to a mounted disk is scanned as a folder.
  std::filesystem::remove_all(root);
  WriteFile(plan.temp / "disk/a.txt", "a");
  // The file gets the fixture's fixed time, like files made through Write.
  test::PlanFixture::SetTime(plan.temp / "disk/a.txt", 0);
  std::filesystem::create_directory_symlink(plan.temp / "disk", root);
  EXPECT_TRUE(plan.TakeSnapshot().files == 1);
#endif
}

TEST(RepositorySafety, UnreadableFilesAndFoldersKeepTheirPreviousVersions) {
  if (test::RunsAsRoot()) GTEST_SKIP() << "permissions do not stop the superuser";
#ifdef _WIN32
  GTEST_SKIP() << "a mode of 0 does not make a file unreadable on Windows";
#endif
  PlanFixture plan;
  plan.Write("open.txt", "o");
  plan.Write("locked.txt", "l");
  plan.Write("private/inner.txt", "i");
  ASSERT_TRUE(plan.TakeSnapshot().written);
  plan.Write("open.txt", "changed");
  ::chmod((plan.Root() + "/locked.txt").c_str(), 0);
  ::chmod((plan.Root() + "/private").c_str(), 0);

  // The run must end within two seconds, so an access-denied file has to be skipped at once rather
  // than retried.
  const auto started = std::chrono::steady_clock::now();
  const SnapshotResult result = plan.TakeSnapshot();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000))
      << "no retries for a file that may not be read";
  ASSERT_TRUE(result.written);
  // Only open.txt counts as modified; locked.txt and the files in private keep their previous
  // versions.
  EXPECT_EQ(result.modified, 1);
  EXPECT_EQ(result.deleted, 0) << "neither the file nor the folder's content counts as deleted";
  EXPECT_EQ(result.skippedFiles,
            (std::vector<std::string>{"unreadable: " + plan.Root() + "/private",
                                      "unreadable: " + plan.Root() + "/locked.txt"}));
  bool changed = true;
  std::string error;
  // The start-up change check must see the same picture as the run, or it would keep asking for a
  // snapshot that records nothing new.
  ASSERT_TRUE(HasSourceChanged(plan.definition, changed, error)) << error;
  EXPECT_FALSE(changed) << "the start-up check agrees with the snapshot";
  ::chmod((plan.Root() + "/private").c_str(), 0755);
}

TEST(RepositorySafety, KilledRunsLeaveNothingThatBlocksMaintenance) {
  PlanFixture plan;
  plan.Write("a.txt", "a");
  const std::string id = plan.TakeSnapshot().id;
  const std::string snapshots = SnapshotsFolder(plan.definition);
  const std::string objects = plan.DataFolder() + "/objects";
  // What kill -9 left at various moments (and an older version's empty folder).
  WriteFile(
      snapshots + "/" + StagingSnapshotFolderName("2030-01-01T00-00-00.000Z") + "/manifest.json",
      "{\"entr");
  WriteFile(snapshots + "/" + RemovingSnapshotFolderName("2020-01-01T00-00-00.000Z") + "/x", "");
  std::filesystem::create_directories(snapshots + "/2029-01-01T00-00-00.000Z");
  WriteFile(objects + "/incoming-123-4.tmp", "half a large file");
  WriteFile(objects + "/ab/" + std::string(64, 'a') + ".99-1.tmp", "half");

  std::vector<std::string> warnings;
  SetWarningHook([&](const std::string& text) { warnings.push_back(text); });
  // Listing must show only the real snapshot and skip every leftover.
  EXPECT_EQ(Ids(plan.List()), std::vector<std::string>{id});
  SetWarningHook(nullptr);
  EXPECT_EQ(warnings.size(), 1u) << "only the empty snapshot folder is worth a warning";

  CompactStats stats;
  std::string error;
  ASSERT_TRUE(CompactRepository(plan.definition, stats, error)) << error;
  // Only the real snapshot counts as live for compaction.
  EXPECT_EQ(stats.live, 1);
  std::vector<std::string> left;
  for (const auto& item : std::filesystem::recursive_directory_iterator(plan.DataFolder())) {
    left.push_back(item.path().lexically_relative(plan.DataFolder()).string());
  }
  // After compaction no temporary object remains, no name under snapshots starts with a dot, and
  // the empty 2029 folder is gone.
  for (const std::string& path : left) {
    EXPECT_EQ(path.find(".tmp"), std::string::npos) << path;
    EXPECT_EQ(path.find("snapshots/."), std::string::npos) << path;
    EXPECT_EQ(path.find("2029"), std::string::npos) << path;
  }
  // The real snapshot's manifest must survive compaction with its content.
  ASSERT_EQ(ReadFile(plan.temp / "repo/.razirov/snapshots/" + id + "/manifest.json").empty(),
            false);
}

TEST(RepositorySafety, CompactDeletesNothingWhenTheSnapshotsCannotBeAccountedFor) {
  PlanFixture plan;
  plan.Write("a.txt", "a");
  plan.TakeSnapshot();
  const std::string snapshots = SnapshotsFolder(plan.definition);
  const std::string kept = plan.DataFolder() + "/s.keep";
  const std::string object = plan.ObjectFile(plan.Entries(plan.List().front().id)[0].hash);

  // With the snapshots folder gone, compaction cannot tell which objects are still used, so it
  // must refuse and keep the object.
  std::filesystem::rename(snapshots, kept);
  CompactStats stats;
  std::string error;
  EXPECT_FALSE(CompactRepository(plan.definition, stats, error));
  EXPECT_NE(error.find("Nothing was deleted."), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::exists(object));

  // A file in place of the snapshots folder must also make compaction refuse.
  WriteFile(snapshots, "a file where the folder was");
  EXPECT_FALSE(CompactRepository(plan.definition, stats, error));
  EXPECT_NE(error.find("could not be read"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::exists(object));
  std::filesystem::remove(snapshots);
  // The folder is put back before verify is checked.
  std::filesystem::rename(kept, snapshots);

  // Verify names a snapshot whose manifest it could not read.
  const std::string damaged = snapshots + "/2024-05-05T00-00-00.000Z";
  // An empty manifest cannot be read, so verify must name that snapshot and report at error level.
  WriteFile(damaged + "/manifest.json", "");
  VerifyOutcome outcome{"id", "Plan", {}};
  VerifyRepository(plan.definition, outcome.report);
  EXPECT_EQ(outcome.report.unreadableSnapshots,
            std::vector<std::string>{"2024-05-05T00-00-00.000Z"});
  EXPECT_EQ(DescribeVerifyOutcome(outcome).statusLevel, LogLevel::Error);
}

TEST(RepositorySafety, RepositoryAndDefinitionBehindSymbolicLinks) {
#ifdef _WIN32
  GTEST_SKIP()
      << "the case makes symbolic links with std::filesystem, which this Windows runtime cannot";
#endif
  PlanFixture plan;
  plan.Write("a.txt", "a");
  // ~/Backups/Photos -> /mnt/disk/Photos, and a linked definition inside it.
  const std::string disk = plan.temp / "disk/Photos";
  std::filesystem::create_directories(disk);
  // The definition is copied onto the disk and then reached through a file link, while the
  // repository is reached through a folder link.
  std::filesystem::copy_file(plan.definition.definitionPath, disk + "/real.vav.json");
  std::filesystem::create_directory_symlink(disk, plan.temp / "Photos");
  std::filesystem::create_symlink(disk + "/real.vav.json", disk + "/Plan.vav.json");
  BackupDefinition linked = plan.definition;
  linked.repositoryPath = plan.temp / "Photos";
  linked.definitionPath = plan.temp / "Photos/Plan.vav.json";

  SnapshotResult result;
  std::string error;
  ASSERT_TRUE(CreateSnapshot(linked, {}, result, error)) << error;
  EXPECT_TRUE(result.written);
  // The snapshot data must land on the disk behind the link.
  EXPECT_TRUE(
      std::filesystem::exists(disk + "/.razirov/snapshots/" + result.id + "/manifest.json"));
}

TEST(RepositorySafety, RepositoryInsideARootIsRecognisedUnderAnySpelling) {
  PlanFixture plan;
  plan.Write("a.txt", "a");
  BackupDefinition definition = plan.definition;
#ifdef _WIN32
  // The repository lives inside the root, spelled with other letter case and
  // separators (no link can be made there).
  std::string spelling = plan.Root() + "\\REPO";
  std::replace(spelling.begin(), spelling.end(), '/', '\\');
  for (char& c : spelling) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  definition.repositoryPath = spelling;
#else
  // The repository lives inside the root, reached through a link.
  std::filesystem::create_directory_symlink(plan.Root(), plan.temp / "alias");
  definition.repositoryPath = plan.temp / "alias/repo";
#endif
  definition.definitionPath = definition.repositoryPath + "/Plan.vav.json";
  std::string error;
  ASSERT_TRUE(SaveDefinition(definition, definition.definitionPath, error)) << error;
  SnapshotResult result;
  // The first run writes the repository's files inside the root. The second run finds no changes
  // only if the scan leaves those files out, whichever spelling led to them.
  ASSERT_TRUE(CreateSnapshot(definition, {}, result, error)) << error;
  ASSERT_TRUE(CreateSnapshot(definition, {}, result, error)) << error;
  EXPECT_TRUE(result.noChanges) << "the repository's own files are not part of the backup";
}

TEST(RepositorySafety, RelabelledIdThatLeadsElsewhereIsNotUsed) {
  PlanFixture plan;
  plan.Write("a.txt", "a");
  const std::string id = plan.TakeSnapshot().id;
  Json json;
  std::string error;
  ASSERT_TRUE(ReadManifest(plan.definition, id, json, error));
  // Relative to the snapshots folder repo/.razirov/snapshots, ../../x would lead to repo/x.
  json["snapshotId"] = "../../x";
  ASSERT_TRUE(WriteJsonFileAtomic(json, ManifestPath(plan.definition, id)));
  const std::vector<SnapshotSummary> listed = plan.List();
  // The listing goes by the folder name, not by the id written in the manifest.
  ASSERT_EQ(Ids(listed), std::vector<std::string>{id});
  ASSERT_TRUE(RelabelSnapshot(plan.definition, listed[0].id, "new label", error)) << error;
  // Relabelling must not follow the changed id out to repo/x.
  EXPECT_FALSE(std::filesystem::exists(plan.temp / "repo/x"));
}

TEST(RepositorySafety, AutomaticSnapshotWaitsForABusyRepository) {
  PlanFixture plan;
  plan.Write("a.txt", "a");
  // Shortens the lock wait so the run without waiting fails quickly.
  SetRepositoryLockTimeoutForTesting(100);
  std::atomic<bool> held{false};
  // Set once the automatic snapshot has found the repository busy and waits.
  std::atomic<bool> waiting{false};
  // Holds the lock until the waiting run reports that it is waiting.
  std::thread holder([&] {
    RepositoryLock lock;
    std::string error;
    ASSERT_TRUE(lock.Acquire(plan.definition.repositoryPath, 1000, error)) << error;
    held = true;
    while (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  SnapshotResult result;
  std::string error;
  // Without the option to wait, a busy repository fails the run straight away.
  EXPECT_FALSE(CreateSnapshot(plan.definition, {}, result, error));
  EXPECT_NE(error.find("is in use by another Razirov process"), std::string::npos) << error;
  // The wait asks whether to go on only while the repository is still busy.
  const auto noteWaiting = [&] {
    waiting = true;
    return false;
  };
  EXPECT_TRUE(CreateSnapshot(
      plan.definition, {}, result, error, {},
      SnapshotRunOptions{.waitWhileRepositoryBusy = true, .stopWaiting = noteWaiting}))
      << error;
  EXPECT_TRUE(result.written);
  EXPECT_TRUE(waiting) << "the run took the lock only after waiting for it";
  waiting = true;  // ends the holder should the run not have waited at all
  holder.join();
  // Puts the default lock wait back for the tests that follow.
  SetRepositoryLockTimeoutForTesting(0);
}

TEST(RepositorySafety, AWaitForABusyRepositoryEndsWhenTheProgramCloses) {
  // Held by another thread of this process, or by another process (a lock on
  // the file itself, as a second program would take it).
  for (const bool otherProcess : {false, true}) {
    SCOPED_TRACE(otherProcess ? "another process" : "another thread");
    PlanFixture plan;
    plan.Write("a.txt", "a");
    std::atomic<bool> held{false};
    std::atomic<bool> closing{false};
    std::atomic<bool> done{false};
    std::thread holder([&] {
      RepositoryLock lock;
      FileLock fileLock;
      std::string error;
      int errorCode = 0;
      if (otherProcess) {
        ASSERT_TRUE(lock.Acquire(plan.definition.repositoryPath, 1000, error)) << error;
        // Taking and releasing the repository lock creates the data folder, so the lock file's
        // folder exists for the file lock below.
        lock.Release();  // the data folder now exists
        ASSERT_EQ(fileLock.Acquire(plan.temp / "repo/.razirov/lock", 1000, errorCode),
                  FileLock::Result::Acquired);
      } else {
        ASSERT_TRUE(lock.Acquire(plan.definition.repositoryPath, 1000, error)) << error;
      }
      held = true;
      while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    // Sets closing after 200 ms; stopWaiting then returns true and the waiting run gives up.
    std::thread closer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      closing = true;
    });
    SnapshotResult result;
    std::string error;
    EXPECT_FALSE(CreateSnapshot(plan.definition, {}, result, error, {},
                                SnapshotRunOptions{.waitWhileRepositoryBusy = true,
                                                   .stopWaiting = [&] { return closing.load(); }}));
    EXPECT_TRUE(closing);
    EXPECT_NE(error.find("is in use by another Razirov process"), std::string::npos) << error;
    // Releases the holder only after the run has given up, so the lock is held for the whole wait.
    done = true;
    closer.join();
    holder.join();
  }
}

}  // namespace
}  // namespace razirov
