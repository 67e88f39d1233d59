/*
 * Checks the file system layer on a temporary folder: a directory listing and a query report the
 * same facts; read-only files are replaced, renamed over and removed; rename without replace
 * refuses a taken name; whole-file reads are capped; temporaries of dead processes are cleaned up.
 * Through FolderHandle, work stays in an opened folder after it is renamed, child folders are
 * opened or created, and symbolic links are read but never followed. On Windows it also checks
 * which file names can be stored.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/error_codes.h"
#include "platform/file_stream.h"
#include "platform/folder_handle.h"
#include "support/temp_folder.h"
#include "support/wine.h"

namespace razirov {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Linear search by name; returns nullptr when no item has that name.
const DirectoryItem* Find(const std::vector<DirectoryItem>& items, const std::string& name) {
  for (const DirectoryItem& item : items) {
    if (item.name == name) return &item;
  }
  return nullptr;
}

// A scan trusts what the listing says about an item as much as a query of it:
// the two must agree on every fact change detection compares.
TEST(FileSystem, ListingAndQueryTellTheSameFacts) {
  TempFolder temp;
  WriteFile(temp / "file", "twelve bytes");
  WriteFile(temp / "read-only", "x");
  WriteFile(temp / "folder/inner", "y");
  int errorCode = 0;
  ASSERT_TRUE(SetReadOnly(temp / "read-only", true, errorCode)) << ErrorCodeNote(errorCode);
  std::vector<DirectoryItem> items;
  ASSERT_TRUE(ListDirectory(temp.path(), items, errorCode)) << ErrorCodeNote(errorCode);
  // Exactly three items: the listing holds no entries for the folder itself or its parent.
  ASSERT_EQ(items.size(), 3u);
  for (const char* name : {"file", "read-only", "folder"}) {
    SCOPED_TRACE(name);
    const DirectoryItem* listed = Find(items, name);
    ASSERT_NE(listed, nullptr);
    FileInfo queried;
    ASSERT_TRUE(QueryFileInfo(temp / name, queried, errorCode)) << ErrorCodeNote(errorCode);
    // Every field must be equal between listing and query, including the nanosecond times and the
    // file and device ids.
    EXPECT_EQ(listed->info.isDirectory, queried.isDirectory);
    EXPECT_EQ(listed->info.isRegularFile, queried.isRegularFile);
    EXPECT_EQ(listed->info.readOnly, queried.readOnly);
    EXPECT_EQ(listed->info.size, queried.size);
    EXPECT_EQ(listed->info.lastWrite, queried.lastWrite);
    EXPECT_EQ(listed->info.fileId, queried.fileId);
    EXPECT_EQ(listed->info.deviceId, queried.deviceId);
    EXPECT_EQ(listed->info.permissions, queried.permissions);
    EXPECT_EQ(listed->info.modifiedNs, queried.modifiedNs);
    EXPECT_EQ(listed->info.changedNs, queried.changedNs);
  }
  EXPECT_EQ(Find(items, "file")->info.size, 12u);
  EXPECT_TRUE(Find(items, "read-only")->info.readOnly);
  EXPECT_TRUE(Find(items, "folder")->info.isDirectory);
  ASSERT_TRUE(SetReadOnly(temp / "read-only", false, errorCode));
}

// What POSIX lets whoever may change a folder do, whatever the file's own
// write permission says: replace it, rename over it and remove it.
TEST(FileSystem, ReadOnlyFilesAreReplacedRenamedOverAndRemoved) {
  TempFolder temp;
  int errorCode = 0;
  WriteFile(temp / "settings", "old");
  ASSERT_TRUE(SetReadOnly(temp / "settings", true, errorCode));
  // The atomic write must succeed over a read-only file and leave it read-only afterwards.
  ASSERT_TRUE(WriteFileAtomic(temp / "settings", "new", errorCode)) << ErrorCodeNote(errorCode);
  EXPECT_EQ(ReadFile(temp / "settings"), "new");
  FileInfo info;
  ASSERT_TRUE(QueryFileInfo(temp / "settings", info, errorCode));
  EXPECT_TRUE(info.readOnly) << "a file the user closed stays closed";

  WriteFile(temp / "replacement", "newer");
  // settings is still read-only here, so this checks that a rename replaces a read-only target.
  ASSERT_TRUE(RenamePath(temp / "replacement", temp / "settings", errorCode))
      << ErrorCodeNote(errorCode);
  EXPECT_EQ(ReadFile(temp / "settings"), "newer");

  WriteFile(temp / "locked", "z");
  ASSERT_TRUE(SetReadOnly(temp / "locked", true, errorCode));
  ASSERT_TRUE(RemoveFile(temp / "locked", errorCode)) << ErrorCodeNote(errorCode);
  EXPECT_FALSE(PathExists(temp / "locked"));

  std::vector<DirectoryItem> items;
  ASSERT_TRUE(ListDirectory(temp.path(), items, errorCode));
  // Only settings remains: the atomic write left no temporary, and the rename consumed
  // replacement.
  ASSERT_EQ(items.size(), 1u) << "no temporary copy is left behind";
  EXPECT_EQ(items[0].name, "settings");
}

TEST(FileSystem, RenameWithoutReplaceLeavesBothItemsAsTheyWere) {
  TempFolder temp;
  WriteFile(temp / "from", "a");
  WriteFile(temp / "to", "b");
  int errorCode = 0;
  // The target exists, so the rename fails with kErrorExists and neither file changes; the same
  // call succeeds once the target name is free.
  EXPECT_FALSE(RenamePathNoReplace(temp / "from", temp / "to", errorCode));
  EXPECT_EQ(errorCode, kErrorExists);
  EXPECT_EQ(ReadFile(temp / "from"), "a");
  EXPECT_EQ(ReadFile(temp / "to"), "b");
  ASSERT_TRUE(RenamePathNoReplace(temp / "from", temp / "new", errorCode));
  EXPECT_EQ(ReadFile(temp / "new"), "a");
}

TEST(FileSystem, ReadWholeFileTellsAFolderAndATooLargeFileApart) {
  TempFolder temp;
  WriteFile(temp / "file", "0123456789");
  WriteFile(temp / "folder/inner", "");
  std::string bytes;
  bool tooLarge = false;
  int errorCode = 0;
  // A folder is refused with kErrorIsFolder and tooLarge left false, so the two refusals can be
  // told apart.
  EXPECT_FALSE(ReadWholeFile(temp / "folder", 100, bytes, tooLarge, errorCode));
  EXPECT_EQ(errorCode, kErrorIsFolder);
  EXPECT_FALSE(tooLarge);
  // The limit must exceed the size: a 10-byte file read with a limit of 10 is too large, with 11
  // it is read.
  EXPECT_FALSE(ReadWholeFile(temp / "file", 10, bytes, tooLarge, errorCode));
  EXPECT_TRUE(tooLarge);
  ASSERT_TRUE(ReadWholeFile(temp / "file", 11, bytes, tooLarge, errorCode));
  EXPECT_EQ(bytes, "0123456789");
  EXPECT_FALSE(ReadWholeFile(temp / "missing", 11, bytes, tooLarge, errorCode));
  EXPECT_TRUE(IsMissingPathError(errorCode));
}

TEST(FileSystem, TemporariesOfThisProcessAreKeptAndOfDeadOnesRemoved) {
  TempFolder temp;
  const std::string mine = "data." + UniqueWriterSuffix() + ".tmp";
  // Process ids are multiples of four on Windows and at most 2^22 on Linux:
  // this one is neither, so no process has it.
  const std::string dead = "data.4194305-1.tmp";
  WriteFile(temp / mine, "");
  WriteFile(temp / dead, "");
  EXPECT_TRUE(IsProcessAlive(CurrentProcessId()));
  // Only the temporary whose writer is gone is removed; the running process, shown alive just
  // above, keeps its own.
  RemoveTemporariesOfDeadWriters(temp.path());
  EXPECT_TRUE(PathExists(temp / mine));
  EXPECT_FALSE(PathExists(temp / dead));
}

// Work through an open folder lands in that folder even after its path has
// been given to something else.
TEST(FolderHandle, ItemsLandInTheOpenedFolderAfterItIsRenamed) {
  TempFolder temp;
  WriteFile(temp / "before/existing", "e");
  FolderHandle folder;
  int errorCode = 0;
  // The handle is opened before the rename; then a new folder is made at the old path with a decoy
  // in it.
  ASSERT_TRUE(folder.Open(temp / "before", errorCode));
  ASSERT_TRUE(RenamePath(temp / "before", temp / "after", errorCode)) << ErrorCodeNote(errorCode);
  WriteFile(temp / "before/decoy", "");

  WritableFile file;
  ASSERT_TRUE(file.CreateIn(folder, "created", errorCode)) << ErrorCodeNote(errorCode);
  ASSERT_TRUE(file.Write("c", errorCode) && file.Close(errorCode));
  // The file created through the handle lands in after, where the opened folder now is, not in the
  // new before.
  EXPECT_EQ(ReadFile(temp / "after/created"), "c");
  EXPECT_FALSE(PathExists(temp / "before/created"));
  std::vector<std::string> names;
  ASSERT_TRUE(folder.ListNames(names, errorCode));
  std::sort(names.begin(), names.end());
  // Listing through the handle shows the renamed folder's items and not the decoy; sorting keeps
  // the comparison independent of listing order.
  EXPECT_EQ(names, (std::vector<std::string>{"created", "existing"}));
  if (test::RunningUnderWine()) {
    GTEST_SKIP() << "Wine answers queries of an item opened in a renamed folder with the "
                    "folder's old path";
  }
  FileInfo info;
  // Query, Rename and Remove by name also work inside the renamed folder.
  EXPECT_TRUE(folder.Query("existing", info, errorCode)) << ErrorCodeNote(errorCode);
  ASSERT_TRUE(folder.Rename("created", "renamed", errorCode)) << ErrorCodeNote(errorCode);
  EXPECT_EQ(ReadFile(temp / "after/renamed"), "c");
  ASSERT_TRUE(folder.Remove("renamed", errorCode)) << ErrorCodeNote(errorCode);
  EXPECT_FALSE(PathExists(temp / "after/renamed"));
}

TEST(FolderHandle, ChildFoldersAreCreatedOnceAndOpenedAfter) {
  TempFolder temp;
  FolderHandle folder;
  FolderHandle child;
  bool created = false;
  int errorCode = 0;
  ASSERT_TRUE(folder.Open(temp.path(), errorCode));
  // created tells whether this call made the folder: true the first time, false once it exists.
  ASSERT_TRUE(folder.OpenOrCreateChild("child", child, created, errorCode));
  EXPECT_TRUE(created);
  FolderHandle again;
  ASSERT_TRUE(folder.OpenOrCreateChild("child", again, created, errorCode));
  EXPECT_FALSE(created);
  WriteFile(temp / "file", "");
  // A file of that name is not a folder: opening it as a child fails and created stays false.
  EXPECT_FALSE(folder.OpenOrCreateChild("file", again, created, errorCode));
  EXPECT_FALSE(created);
}

TEST(FolderHandle, LinksKeepTheirTextAndAreNeverFollowed) {
  TempFolder temp;
  WriteFile(temp / "target/inside", "t");
  FolderHandle folder;
  int errorCode = 0;
  ASSERT_TRUE(folder.Open(temp.path(), errorCode));
  if (!folder.CreateSymlink("relative", "target/inside", errorCode)) {
    GTEST_SKIP() << "this system lets this user make no links: " << ErrorCodeNote(errorCode);
  }
  FileInfo info;
  if (!folder.Query("relative", info, errorCode) || !info.isSymlink) {
    GTEST_SKIP() << "links made here read back as what they point to (Wine keeps none)";
  }
  ASSERT_TRUE(folder.CreateSymlink("to-folder", "target", errorCode));
  // A name already taken, even by a link, fails with kErrorExists rather than being replaced.
  EXPECT_FALSE(folder.CreateSymlink("relative", "elsewhere", errorCode));
  EXPECT_EQ(errorCode, kErrorExists);
  // For each link, the handle's ReadLinkText, the path-based ReadLinkText and QueryFileInfo must
  // all see the link itself, its stored text and isSymlink, not its target.
  for (const auto& [name, text] :
       {std::pair{"relative", "target/inside"}, {"to-folder", "target"}}) {
    SCOPED_TRACE(name);
    std::string read;
    ASSERT_TRUE(folder.ReadLinkText(name, read, errorCode)) << ErrorCodeNote(errorCode);
    EXPECT_EQ(read, text);
    ASSERT_TRUE(ReadLinkText(temp / name, read, errorCode));
    EXPECT_EQ(read, text);
    ASSERT_TRUE(QueryFileInfo(temp / name, info, errorCode));
    EXPECT_TRUE(info.isSymlink);
  }
  // ReadFile and IsDirectory follow the links, so the target's content and folder are seen, while
  // ListDirectory still reports to-folder as a link.
  EXPECT_EQ(ReadFile(temp / "relative"), "t");
  EXPECT_TRUE(IsDirectory(temp / "to-folder"));
  std::vector<DirectoryItem> items;
  ASSERT_TRUE(ListDirectory(temp.path(), items, errorCode));
  EXPECT_TRUE(Find(items, "to-folder")->info.isSymlink);
  ReadableFile file;
  // OpenIn refuses to open a link, even one that points to a readable file.
  EXPECT_FALSE(file.OpenIn(folder, "relative", errorCode));
  // Removing a link to a folder leaves the folder and what is in it.
  ASSERT_TRUE(RemoveFile(temp / "to-folder", errorCode)) << ErrorCodeNote(errorCode);
  EXPECT_EQ(ReadFile(temp / "target/inside"), "t");
}

#ifdef _WIN32
// The cases expect device names refused in any case, with or without an extension and even with a
// space before it ("com1 .txt"), while "com0", "com10" and longer words such as "console" pass;
// trailing dots and spaces are refused but a leading space is not; 255 characters pass and 256 do
// not.
TEST(FileSystem, NamesWindowsCannotHoldAreRefused) {
  const struct {
    std::string name;
    bool storable;
  } cases[] = {
      {"report.txt", true},
      {".hidden", true},
      {"con", false},
      {"CON", false},
      {"con.h", false},
      {"Nul.tar.gz", false},
      {"aux", false},
      {"prn.txt", false},
      {"com1", false},
      {"COM9.log", false},
      {"lpt1", false},
      {"com1 .txt", false},
      {"com\xC2\xB9", false},  // COM with a superscript one
      {"com0", true},
      {"com10", true},
      {"console", true},
      {"auxiliary.txt", true},
      {"a:b", false},
      {"a<b", false},
      {"a>b", false},
      {"a\"b", false},
      {"a|b", false},
      {"a?b", false},
      {"a*b", false},
      {"a\\b", false},
      {"a/b", false},
      {"tab\there", false},
      {"trailing.", false},
      {"trailing ", false},
      {" leading", true},
      {"..", false},
      {".", false},
      {"", false},
      {"\xC3\xA9t\xC3\xA9", true},  // été
      {std::string(255, 'a'), true},
      {std::string(256, 'a'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsFileNameThisPlatformCanStore(c.name), c.storable) << '"' << c.name << '"';
  }
}
#endif

}  // namespace
}  // namespace razirov
