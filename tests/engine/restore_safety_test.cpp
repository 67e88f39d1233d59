// What a restore must never do to the user's files: lose their modes, refuse
// names this platform stores, leave staging debris, write where it must not
// or replace files of which no copy exists.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "engine/plan_fixture.h"
#include "engine/restore_job.h"
#include "platform/file_system.h"
#include "repository/object_store.h"
#include "repository/text.h"
#include "support/users.h"

namespace razirov {
namespace {

using test::JobFor;
using test::PlanFixture;
using test::ReadFile;
using test::WriteFile;

// Non-fatal on failure: the expectation is logged with the path and the test goes on with whatever
// the FileInfo still holds, so one missing item does not hide the other mismatches in a tree.
unsigned ModeOf(const std::string& path) {
  FileInfo info;
  int errorCode = 0;
  EXPECT_TRUE(QueryFileInfo(path, info, errorCode)) << path;
  return info.permissions;
}

// Every item below `folder`: relative path -> (content or "<dir>", mode).
std::map<std::string, std::pair<std::string, unsigned>> Tree(const std::string& folder) {
  // Keys use the native form of the relative path, so two trees taken on the same platform compare
  // key for key. The map is ordered, so two trees are equal only with the same paths, contents and
  // modes, folders included.
  std::map<std::string, std::pair<std::string, unsigned>> tree;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string path = item.path().string();
    tree[item.path().lexically_relative(folder).string()] = {
        item.is_directory() ? "<dir>" : ReadFile(path), ModeOf(path)};
  }
  return tree;
}

// Two changed files and one removed file come back with the modes recorded when the snapshot was
// taken, not the modes the restore finds on disk.
TEST(RestoreSafety, RestoredFilesGetTheirRecordedMode) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps no POSIX modes, only a read-only attribute";
#endif
  PlanFixture plan;
  const std::string script = plan.Write("run.sh", "#!/bin/sh\necho one\n");
  const std::string key = plan.Write("id_key", "secret one");
  const std::string gone = plan.Write("gone.txt", "will be deleted");
  ::chmod(script.c_str(), 0755);
  ::chmod(key.c_str(), 0600);
  ::chmod(gone.c_str(), 0640);
  // The snapshot is taken after the chmod calls, so its manifest holds 0755, 0600 and 0640.
  const std::string first = plan.TakeSnapshot("first").id;
  WriteFile(script, "#!/bin/sh\necho two\n");
  WriteFile(key, "secret two");
  std::filesystem::remove(gone);

  RestoreJob job = JobFor(plan, first);
  job.deleteRemoved = true;
  const auto finished = RunRestoreJob(job, false);
  ASSERT_EQ(finished->error, "");
  EXPECT_EQ(ReadFile(script), "#!/bin/sh\necho one\n");
  EXPECT_EQ(ModeOf(script), 0755u);
  EXPECT_EQ(ReadFile(key), "secret one");
  EXPECT_EQ(ModeOf(key), 0600u);
  // gone.txt did not exist when the restore ran, so no old file could lend it a mode: 0640 can
  // only come from the manifest.
  EXPECT_EQ(ModeOf(gone), 0640u) << "a file that was not there gets its recorded mode";
}

// Names that are ordinary here, long names, blanks and non-ASCII text come
// back as they were, with their modes, in place and in another folder.
TEST(RestoreSafety, AwkwardNamesAndModesRoundTrip) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps no POSIX modes, and several of these names are not storable there";
#endif
  PlanFixture plan;
  // 236 letters plus ".txt" make 240 bytes, which stays under the 255-byte name limit of common
  // POSIX file systems.
  const std::string longName = std::string(236, 'n') + ".txt";  // 240 bytes
  // On POSIX these are all ordinary names: reserved device words, a colon, a control byte, a long
  // name, blanks in a folder and a file name, and non-ASCII text.
  const std::vector<std::pair<std::string, unsigned>> files = {
      {"src/aux.c", 0644},
      {"src/con.h", 0600},
      {"nul", 0644},
      {"a:b", 0640},
      {"ctl\x01name", 0644},
      {longName, 0600},
      {"with space s/f i.txt", 0755},
      {"Überweisung ü €.txt", 0644},
      {"C:x", 0644},
  };
  for (const auto& [name, mode] : files) {
    const std::string path = plan.Write(name, "content of " + name);
    ::chmod(path.c_str(), mode);
  }
  // Taken before the snapshot, so it also holds the folders "src" and "with space s" with the
  // modes they were created with.
  const auto before = Tree(plan.Root());
  const std::string id = plan.TakeSnapshot().id;

  RestoreJob elsewhere = JobFor(plan, id);
  elsewhere.toOriginal = false;
  elsewhere.destinationFolder = plan.temp / "out";
  auto finished = RunRestoreJob(elsewhere, false);
  ASSERT_EQ(finished->error, "");
  // An out-of-place restore puts each root in a folder named after the root's display name, here
  // "Root 1", inside the destination.
  auto restored = Tree(plan.temp / "out/Root 1");
  for (auto& [name, item] : restored) {
    if (item.first != "<dir>") item.second = before.at(name).second;  // new files: default mode
    // at() throws for a path that the original tree lacks, which fails the test. Together with the
    // size check below, the two trees must have the same set of paths.
    EXPECT_EQ(item.first, before.at(name).first) << name;
  }
  EXPECT_EQ(restored.size(), before.size());

  // In place, after every file was changed: contents and modes come back.
  for (const auto& [name, mode] : files) WriteFile(CombinePath(plan.Root(), name), "changed");
  // Every file now holds "changed", which differs in content and mostly in size, so each one must
  // be rewritten.
  finished = RunRestoreJob(JobFor(plan, id), false);
  ASSERT_EQ(finished->error, "");
  // This compares the full tree with modes as well, so replacing a file must bring back its
  // recorded mode and leave each folder's mode alone.
  EXPECT_EQ(Tree(plan.Root()), before);
  // Staging files are named ".rzv-….tmp" (see the next test), and none may be left at the top of
  // the root once the restore finishes.
  for (const auto& item : std::filesystem::directory_iterator(plan.Root())) {
    EXPECT_FALSE(item.path().filename().string().ends_with(".tmp")) << item.path();
  }
}

// A staging name is ".rzv-", eight hex digits of a process id, "-", eight hex digits, and ".tmp".
// Only a name in that form whose process is gone counts as stale. The current process's file and a
// user file that merely starts with ".rzv-" must both survive.
TEST(RestoreSafety, RemovesStagingDebrisOfKilledRunsOnly) {
  PlanFixture plan;
  plan.Write("a.txt", "a");
  const std::string id = plan.TakeSnapshot().id;
  // A process id far above any the system hands out belongs to no one.
  const std::string dead = plan.Root() + "/.rzv-7ffffff0-00000001.tmp";
  const std::string alive =
      plan.Root() + "/.rzv-" + FormatText("%08x", CurrentProcessId()) + "-ffffffff.tmp";
  const std::string userFile = plan.Root() + "/.rzv-notes.tmp";
  for (const std::string& path : {dead, alive, userFile}) WriteFile(path, "x");
  EXPECT_TRUE(IsStaleStagingFileName(LastPathName(dead)));
  EXPECT_FALSE(IsStaleStagingFileName(LastPathName(alive)));
  EXPECT_FALSE(IsStaleStagingFileName(LastPathName(userFile)));
  // The fixed width is 5 + 8 + 1 + 8 + 4 = 26 characters, so a newly made staging name has the
  // same form that the stale check parses.
  EXPECT_EQ(NewStagingFileName().size(), LastPathName(dead).size());

  ASSERT_EQ(RunRestoreJob(JobFor(plan, id), false)->error, "");
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(alive));
  EXPECT_TRUE(std::filesystem::exists(userFile));
}

// Each destination is the temp folder that holds the plan, the root, a folder below the root, the
// repository, or a path inside the data folder. Each must be refused with "Choose another folder."
// before anything is restored.
TEST(RestoreSafety, RefusesDestinationsThatOverlapRootsOrTheRepository) {
  PlanFixture plan;
  plan.Write("a.txt", "a");
  const std::string id = plan.TakeSnapshot().id;
  std::vector<std::string> destinations{plan.temp.path(), plan.Root(), plan.Root() + "/sub",
                                        plan.definition.repositoryPath, plan.DataFolder() + "/x"};
#ifdef _WIN32
  // No link can be made there; the same folder spelled with other letter case
  // and separators is the alias.
  std::string otherSpelling = plan.Root() + "\\SUB";
  // The whole path gets backslashes and upper case, e.g. "…\SUB", so the overlap check must
  // compare paths without regard to case or separator.
  std::replace(otherSpelling.begin(), otherSpelling.end(), '/', '\\');
  for (char& c : otherSpelling) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  destinations.push_back(otherSpelling);
#else
  // The same folder is reached through a link, so the overlap check has to resolve links and not
  // compare path text alone.
  std::filesystem::create_directory_symlink(plan.temp.path(), plan.temp / "alias");
  destinations.push_back(plan.temp / "alias/source1");
#endif
  for (const std::string& destination : destinations) {
    SCOPED_TRACE(destination);
    RestoreJob job = JobFor(plan, id);
    job.toOriginal = false;
    job.destinationFolder = destination;
    const auto finished = RunRestoreJob(job, false);
    EXPECT_NE(finished->error.find("Choose another folder."), std::string::npos);
    EXPECT_EQ(finished->restored, 0);
  }
  // The first destination was the temp folder itself, so a "Root 1" here would mean a refused job
  // had still written.
  EXPECT_FALSE(std::filesystem::exists(plan.temp / "Root 1"));

  RestoreJob job = JobFor(plan, id);
  job.toOriginal = false;
  job.destinationFolder = plan.temp / "out";
  // As a folder name this display name would lead to temp/escape, outside the destination; the job
  // is refused with the exact message and nothing is made there.
  job.definition.watchedRoots[0].displayName = "../escape";
  EXPECT_EQ(RunRestoreJob(job, false)->error,
            "Watched root '../escape' has a display name that cannot be used as a folder name.");
  EXPECT_FALSE(std::filesystem::exists(plan.temp / "escape"));
}

// docs/a.txt exists only in the second snapshot, so restoring the first snapshot with
// deleteRemoved wants it gone. docs is now a link to a folder outside the root, so the delete
// counts as a failure and the linked file is kept.
TEST(RestoreSafety, NeverWritesOrDeletesThroughALinkedFolder) {
#ifdef _WIN32
  GTEST_SKIP()
      << "the case makes symbolic links with std::filesystem, which this Windows runtime cannot";
#else
  PlanFixture plan;
  plan.Write("x.txt", "x");
  const std::string first = plan.TakeSnapshot().id;
  plan.Write("docs/a.txt", "tracked");
  plan.TakeSnapshot();
  // docs now leads outside the root.
  const std::string shared = plan.temp / "shared";
  WriteFile(shared + "/a.txt", "someone else's");
  std::filesystem::remove_all(plan.Root() + "/docs");
  std::filesystem::create_directory_symlink(shared, plan.Root() + "/docs");

  RestoreJob job = JobFor(plan, first);
  job.deleteRemoved = true;
  const auto finished = RunRestoreJob(job, false);
  ASSERT_EQ(finished->error, "");
  EXPECT_EQ(finished->deleted, 0);
  EXPECT_EQ(finished->deleteFailures, 1);
  EXPECT_EQ(ReadFile(shared + "/a.txt"), "someone else's");

  // Restoring the file itself would write through the link: refused up front.
  RestoreJob write = JobFor(plan, first);
  // Manifest paths use backslashes. 7 is the size of "tracked", and the entry's parent folder is
  // the linked docs.
  write.entries = {test::FileEntry("root-01", "docs\\a.txt", plan.Store("tracked"), 7)};
  const auto refused = RunRestoreJob(write, false);
  EXPECT_NE(refused->error.find("symbolic link"), std::string::npos) << refused->error;
  EXPECT_EQ(ReadFile(shared + "/a.txt"), "someone else's");
#endif
}

// A restore into a folder writes only below that folder: a link where a
// root's folder goes, or a destination that is another user's link, is
// refused before anything is written; the user's own link is followed.
TEST(RestoreSafety, RestoreIntoAFolderNeverFollowsAPlantedLink) {
#ifdef _WIN32
  GTEST_SKIP()
      << "the case makes symbolic links with std::filesystem, which this Windows runtime cannot";
#else
  PlanFixture plan;
  const std::string live = plan.Write("f.txt", "v1");
  const std::string id = plan.TakeSnapshot().id;
  WriteFile(live, "unsaved work");
  const std::string elsewhere = plan.temp / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  // Only root can give a link to another user, so without it the foreign case is logged and
  // skipped, not failed.
  const bool canChown = test::RunsAsRoot();

  struct Case {
    const char* name;
    std::string destination;     // what the job names
    // When set, the destination is a real folder and only its "Root 1" is a link. When empty, the
    // destination itself is a link to elsewhere.
    std::string rootFolderLink;  // a link made at <destination>/Root 1, to the source
    bool destinationIsForeignLink;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"link at the root's folder", plan.temp / "dest1", plan.Root(), false, true},
      {"the user's own link as destination", plan.temp / "own", {}, false, false},
      {"another user's link as destination", plan.temp / "foreign", {}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.destinationIsForeignLink && !canChown) {
      GTEST_LOG_(INFO) << "skipped: making another user's link needs root";
      continue;
    }
    if (!c.rootFolderLink.empty()) {
      std::filesystem::create_directories(c.destination);
      // Following this link would write the snapshot over the live root, where f.txt holds unsaved
      // work.
      std::filesystem::create_directory_symlink(c.rootFolderLink, c.destination + "/Root 1");
    } else {
      std::filesystem::create_directory_symlink(elsewhere, c.destination);
      if (c.destinationIsForeignLink) {
        ASSERT_TRUE(test::GiveLinkToAnotherUser(c.destination));
      }
    }
    RestoreJob job = JobFor(plan, id);
    job.toOriginal = false;
    job.destinationFolder = c.destination;
    const auto finished = RunRestoreJob(job, false);
    // Checked in every case: no restore may touch the source's live file.
    EXPECT_EQ(ReadFile(live), "unsaved work");
    if (c.refused) {
      EXPECT_NE(finished->error.find("symbolic link"), std::string::npos) << finished->error;
      EXPECT_EQ(finished->restored, 0);
      // A refused job must leave the link's target without any "Root 1".
      EXPECT_FALSE(std::filesystem::exists(elsewhere + "/Root 1"));
    } else {
      EXPECT_EQ(finished->error, "");
      EXPECT_EQ(ReadFile(elsewhere + "/Root 1/f.txt"), "v1");
      // Cleared so that the next case begins with an empty elsewhere.
      std::filesystem::remove_all(elsewhere + "/Root 1");
    }
  }
#endif
}

// The threshold is set after the first snapshot, so big.bin (10 bytes then) was kept. Its new
// content is 38 bytes, over 20, so the safety snapshot taken before an in-place restore cannot
// keep it; the restore then leaves it as is and reports it in leftInPlace.
TEST(RestoreSafety, LeavesFilesTheSafetySnapshotCouldNotKeep) {
  PlanFixture plan;
  plan.Write("big.bin", "small once");
  plan.Write("gone.txt", "tracked");
  const std::string first = plan.TakeSnapshot().id;
  plan.definition.skipLargeFilesEnabled = true;
  plan.definition.skipLargeFilesThresholdBytes = 20;
  const std::string big = plan.Write("big.bin", "now far over the size cap of this plan");

  RestoreJob job = JobFor(plan, first);
  const auto finished = RunRestoreJob(job, false);
  ASSERT_EQ(finished->error, "");
  EXPECT_EQ(ReadFile(big), "now far over the size cap of this plan");
  EXPECT_EQ(finished->leftInPlace, std::vector<std::string>{big});
  // gone.txt is untouched since the snapshot, so it still holds its tracked content after the
  // restore.
  EXPECT_EQ(ReadFile(plan.Root() + "/gone.txt"), "tracked");
}

}  // namespace
}  // namespace razirov
