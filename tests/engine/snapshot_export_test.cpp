/*
 * Tests exporting stored files out of a snapshot. PlanFixture gives a plan with a repository:
 * Store saves content as an object and returns its hash, ObjectFile gives that object's path, and
 * FileEntry and FolderEntry build manifest entries. ExportSnapshotFile copies one entry to a
 * target path. ExportSnapshotFolder copies the entries of one root below a chosen folder. The
 * tests check stored times, the overwrite flag, refusals that leave existing files as they were,
 * checks of every entry before a folder export writes anything, symbolic links in the destination,
 * and a damaged object stopping an export after earlier files were copied.
 */
#include "engine/snapshot_export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "engine/plan_fixture.h"
#include "support/users.h"

namespace razirov {
namespace {

using test::FileEntry;
using test::FolderEntry;
using test::PlanFixture;
using test::ReadFile;
using test::WriteFile;

// Lists every path below `folder`, folders as well as files, relative to it and with '/'
// separators. The list is sorted so comparisons do not depend on directory iteration order.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    names.push_back(item.path().lexically_relative(folder).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ExportSnapshotFile, CopiesWithTheStoredTimeAndHonoursOverwrite) {
  PlanFixture plan;
  // The entry's hash is the one Store returned for "stored", so the export has a real object to
  // copy.
  ManifestEntry entry = FileEntry("root-01", "a.txt", plan.Store("stored"));
  entry.lastWriteUtc = "2023-05-06T07:08:09Z";
  const std::string target = plan.temp / "out.txt";
  std::string error;
  // The target does not exist yet, so overwrite=false is enough.
  ASSERT_TRUE(ExportSnapshotFile(plan.definition, entry, target, false, error)) << error;
  EXPECT_EQ(ReadFile(target), "stored");
  FileInfo info;
  int errorCode = 0;
  ASSERT_TRUE(QueryFileInfo(target, info, errorCode));
  // The exported file's last write time must equal the time stored in the entry; both are compared
  // as formatted UTC text.
  EXPECT_EQ(FormatUtcTimestamp(info.lastWrite), "2023-05-06T07:08:09Z");

  WriteFile(target, "user's copy");
  // Without overwrite, an existing file is refused and its content is left as it was.
  EXPECT_FALSE(ExportSnapshotFile(plan.definition, entry, target, false, error));
  EXPECT_EQ(error, "A file already exists at '" + target + "'.");
  EXPECT_EQ(ReadFile(target), "user's copy");

  // With overwrite=true, the same call replaces the user's file with the stored content.
  ASSERT_TRUE(ExportSnapshotFile(plan.definition, entry, target, true, error)) << error;
  EXPECT_EQ(ReadFile(target), "stored");
  // After both exports the objects folder holds two paths; Names counts folders and files alike.
  EXPECT_EQ(Names(plan.temp.path() + "/repo/.razirov/objects").size(), 2u);
}

TEST(ExportSnapshotFile, RefusalsLeaveTheTargetAlone) {
  PlanFixture plan;
  const std::string good = plan.Store("good");
  const std::string damaged = plan.Store("fine once");
  // The object file's content is rewritten, so it no longer matches its hash.
  WriteFile(plan.ObjectFile(damaged), "rotten bits");
  // This hash is well formed, sixty-four 'b' characters after the prefix, but nothing was stored
  // under it.
  const std::string missing = "sha256:" + std::string(64, 'b');
  const std::string target = plan.temp / "existing.txt";
  // This folder is the target in the case where the destination is a directory.
  std::filesystem::create_directories(plan.temp / "folder");

  struct Case {
    ManifestEntry entry;
    std::string target;
    std::string error;
  };
  // Each case breaks one condition, in this order: the entry kind, the hash prefix, the hash text,
  // whether the object exists, the object's integrity, a target that is a directory, and a missing
  // parent folder. Each case expects its own message.
  const std::vector<Case> cases = {
      {FolderEntry("root-01", "dir"), target,
       "Only file entries can be restored with this operation."},
      {FileEntry("root-01", "a", "sha1:00"), target,
       "Snapshot entry is missing a supported object hash."},
      {FileEntry("root-01", "a", "sha256:../../../etc/passwd"), target,
       "Snapshot entry hash is invalid."},
      {FileEntry("root-01", "a", missing), target,
       "Object file '" + plan.ObjectFile(missing) + "' was not found in the repository."},
      {FileEntry("root-01", "a", damaged), target,
       "Object '" + plan.ObjectFile(damaged) +
           "' is corrupted: stored content does not match its hash."},
      {FileEntry("root-01", "a", good), plan.temp / "folder",
       "Cannot restore file to '" + (plan.temp / "folder") +
           "' because the target path is a directory."},
      {FileEntry("root-01", "a", good), plan.temp / "no-such-folder/x.txt",
       "Failed to restore file to '" + (plan.temp / "no-such-folder/x.txt") + "'."},
  };
  // Every call passes overwrite=true, so a refusal can never come from the overwrite check.
  // `target` is rewritten before each case, so each refusal is checked on its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    WriteFile(target, "keep me");
    std::string error;
    EXPECT_FALSE(ExportSnapshotFile(plan.definition, c.entry, c.target, true, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(ReadFile(target), "keep me");
  }
  // Once all refusals are done, no path ending in ".tmp" may remain anywhere under the temporary
  // folder.
  for (const std::string& name : Names(plan.temp.path())) {
    EXPECT_FALSE(name.ends_with(".tmp")) << name << ": no temporary file is left anywhere";
  }
}

TEST(ExportSnapshotFolder, CopiesTheChosenFolderOfOneRoot) {
  PlanFixture plan;
  const std::string a = plan.Store("a");
  const std::string b = plan.Store("b");
  // The entries mix the chosen folder, a nested empty folder, "docs2" (which starts with the same
  // letters), the same path under "root-02", and a top-level file. This checks that only root-01's
  // "docs" subtree is taken.
  const std::vector<ManifestEntry> entries = {
      FolderEntry("root-01", "docs"),          FileEntry("root-01", "docs\\a.txt", a),
      FolderEntry("root-01", "docs\\empty"),   FileEntry("root-01", "docs\\sub\\b.txt", b),
      FileEntry("root-01", "docs2\\x.txt", a), FileEntry("root-02", "docs\\y.txt", a),
      FileEntry("root-01", "top.txt", b)};
  // Neither "out" nor "deeper" exists yet; the export has to create them.
  const std::string out = plan.temp / "out/deeper";
  std::string error;
  ASSERT_TRUE(ExportSnapshotFolder(plan.definition, entries, "root-01", "docs", out, false, error))
      << error;
  // Paths are relative to "docs". "docs2" is left out because the folder must match a whole
  // component. The root-02 file is left out, and the empty folder is created.
  EXPECT_EQ(Names(out), (std::vector<std::string>{"a.txt", "empty", "sub", "sub/b.txt"}));
  EXPECT_EQ(ReadFile(out + "/sub/b.txt"), "b");

  // Again without overwrite: the first existing file stops the export.
  EXPECT_FALSE(
      ExportSnapshotFolder(plan.definition, entries, "root-01", "docs", out, false, error));
  // Entries are handled in list order, so "a.txt" is the first existing file and the one named.
  EXPECT_EQ(error, "A file already exists at '" + out + "/a.txt'.");
  // With overwrite=true, the same export goes through over the files it wrote before.
  ASSERT_TRUE(ExportSnapshotFolder(plan.definition, entries, "root-01", "docs", out, true, error));

  // A whole root.
  ASSERT_TRUE(ExportSnapshotFolder(plan.definition, entries, "root-01", "", plan.temp / "all",
                                   false, error));
  EXPECT_EQ(Names(plan.temp / "all"),
            (std::vector<std::string>{"docs", "docs/a.txt", "docs/empty", "docs/sub",
                                      "docs/sub/b.txt", "docs2", "docs2/x.txt", "top.txt"}));
}

TEST(ExportSnapshotFolder, ChecksEveryPathAndHashBeforeWriting) {
  PlanFixture plan;
  const std::string a = plan.Store("a");
  struct Case {
    ManifestEntry bad;
    std::string error;
  };
  const std::vector<Case> cases = {
      {FileEntry("root-01", "docs\\..\\..\\x", a),
       "Snapshot entry path 'docs\\..\\..\\x' is not safe to restore."},
      {FolderEntry("root-01", "docs\\.."),
       "Snapshot entry path 'docs\\..' is not safe to restore."},
      {FileEntry("root-01", "docs\\h.txt", "sha256:xyz"), "Snapshot entry hash is invalid."},
      {FileEntry("root-01", "docs\\h.txt", ""),
       "Snapshot entry is missing a supported object hash."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // The bad entry comes last, after valid ones. The "out" folder not existing afterwards shows
    // that every entry is checked before anything is created.
    const std::vector<ManifestEntry> entries = {FolderEntry("root-01", "docs\\first"),
                                                FileEntry("root-01", "docs\\a.txt", a), c.bad};
    std::string error;
    EXPECT_FALSE(ExportSnapshotFolder(plan.definition, entries, "root-01", "docs",
                                      plan.temp / "out", false, error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(std::filesystem::exists(plan.temp / "out"));
  }

  std::string error;
  // An empty destination is refused even when there are no entries.
  EXPECT_FALSE(ExportSnapshotFolder(plan.definition, {}, "root-01", "", "", false, error));
  EXPECT_EQ(error, "A destination path is required.");
  // An existing file given as the destination folder is refused with its own message.
  WriteFile(plan.temp / "file", "");
  EXPECT_FALSE(
      ExportSnapshotFolder(plan.definition, {}, "root-01", "", plan.temp / "file", false, error));
  EXPECT_EQ(error, "Cannot restore folder to '" + (plan.temp / "file") +
                       "' because the target path is an existing file.");
}

TEST(ExportSnapshotFolder, NeverWritesThroughALinkInTheDestination) {
#ifdef _WIN32
  GTEST_SKIP()
      << "the case makes symbolic links with std::filesystem, which this Windows runtime cannot";
#else
  PlanFixture plan;
  const std::string a = plan.Store("a");
  const std::vector<ManifestEntry> entries = {FolderEntry("root-01", "docs"),
                                              FolderEntry("root-01", "docs\\empty"),
                                              FileEntry("root-01", "docs\\sub\\b.txt", a)};
  const std::string elsewhere = plan.temp / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  struct Case {
    const char* link;  // below the destination
    const char* refused;
  };
  // "sub" is a link on the path of a file entry, and "empty" is the link a folder entry would be
  // created in. Each error names the first path that would go through the link.
  const Case cases[] = {{"sub", "/sub/b.txt"}, {"empty", "/empty"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const std::string out = plan.temp / ("out-" + std::string(c.link));
    std::filesystem::create_directories(out);
    // The link is created inside the destination before the export, pointing at `elsewhere`.
    std::filesystem::create_directory_symlink(elsewhere, out + "/" + c.link);
    std::string error;
    EXPECT_FALSE(
        ExportSnapshotFolder(plan.definition, entries, "root-01", "docs", out, false, error));
    EXPECT_EQ(error, "Cannot restore '" + out + c.refused +
                         "': a folder on its path is a symbolic link, and the file would be "
                         "written where it points.");
    // Nothing may have been written through the link.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  }

  // The destination itself: followed when this user made the link, refused
  // when another user did.
  const std::string link = plan.temp / "dest-link";
  // A destination that is itself a link made by the current user is followed, and the files land
  // in `elsewhere`.
  std::filesystem::create_directory_symlink(elsewhere, link);
  std::string error;
  ASSERT_TRUE(ExportSnapshotFolder(plan.definition, entries, "root-01", "docs", link, false, error))
      << error;
  EXPECT_EQ(ReadFile(elsewhere + "/sub/b.txt"), "a");
  // Only root can give the link to another user, so the refusal is only checked when running as
  // root.
  if (test::RunsAsRoot()) {
    ASSERT_TRUE(test::GiveLinkToAnotherUser(link));
    // "sub" is removed so that any write through the link would show up again.
    std::filesystem::remove_all(elsewhere + "/sub");
    EXPECT_FALSE(
        ExportSnapshotFolder(plan.definition, entries, "root-01", "docs", link, false, error));
    EXPECT_EQ(error, "Cannot restore into '" + link +
                         "': it is a symbolic link made by another user, and the files would be "
                         "written where that user chose.");
    EXPECT_FALSE(std::filesystem::exists(elsewhere + "/sub"));
  }
#endif
}

TEST(ExportSnapshotFolder, DamagedObjectStopsTheExportKeepingWhatWasCopied) {
  PlanFixture plan;
  const std::string a = plan.Store("a");
  const std::string damaged = plan.Store("b");
  WriteFile(plan.ObjectFile(damaged), "c");
  const std::string out = plan.temp / "out";
  // "b.txt" already exists with content of its own, and the export below runs with overwrite=true.
  WriteFile(out + "/b.txt", "previous");
  const std::vector<ManifestEntry> entries = {FileEntry("root-01", "a.txt", a),
                                              FileEntry("root-01", "b.txt", damaged)};
  std::string error;
  // "a.txt" is copied first. The object for "b.txt" fails its hash check and the export stops with
  // that error.
  EXPECT_FALSE(ExportSnapshotFolder(plan.definition, entries, "root-01", "", out, true, error));
  EXPECT_EQ(error, "Object '" + plan.ObjectFile(damaged) +
                       "' is corrupted: stored content does not match its hash.");
  EXPECT_EQ(ReadFile(out + "/a.txt"), "a");
  // The damage is found before the existing "b.txt" is replaced, so it keeps its previous content
  // while "a.txt" stays copied.
  EXPECT_EQ(ReadFile(out + "/b.txt"), "previous");
  // No other file or temporary file is left in "out".
  EXPECT_EQ(Names(out), (std::vector<std::string>{"a.txt", "b.txt"}));
}

}  // namespace
}  // namespace razirov
