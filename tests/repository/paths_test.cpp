/*
 * Checks the helpers that turn a user-supplied name into a folder name, join and split paths, pick
 * where repositories and the catalog live, count up to a free repository name, and create chains
 * of directories. Tests that read locations first point HOME and XDG_CONFIG_HOME into a fresh
 * TempFolder through ScopedEnv, so every lookup resolves under that folder. On Windows the
 * documents folder comes from the system instead, so tests that would create folders there skip
 * unless they run under Wine.
 */
#include "repository/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/error_codes.h"
#include "platform/file_system.h"
#include "platform/user_folders.h"
#include "support/temp_folder.h"
#include "support/wine.h"

namespace razirov {
namespace {

using test::ScopedEnv;
using test::TempFolder;

#ifdef _WIN32
// Skip message shared by the two tests whose next step would create folders under the real
// documents folder.
constexpr const char* kWouldWriteToTheUsersDocuments =
    "would make the program's folders in the documents folder of the user running the tests";
#endif

TEST(SanitizeFolderName, Cases) {
  // Each pair is an input and its expected folder name. The rows show several rules: runs of
  // spaces and tabs become one underscore, and characters such as '!', '+', '/' and '.' are
  // dropped. Leading and trailing underscores, hyphens and dots are trimmed. A reserved device
  // name gets "_backup" whatever its case, but COM0 does not. An input left empty becomes
  // UntitledBackup. For example, in "x/../../etc" the slashes and dots vanish, leaving "xetc", so
  // no separator survives.
  const std::pair<const char*, const char*> cases[] = {
      {"My Documents!", "My_Documents"},
      {"  __x--", "x"},
      {"A+B Projects", "AB_Projects"},
      {"com3", "com3_backup"},
      {"LPT9", "LPT9_backup"},
      {"COM0", "COM0"},
      {"\xC3\x9C"
       "berweisungen",
       "berweisungen"},
      {"...", "UntitledBackup"},
      {"", "UntitledBackup"},
      {"a  \t b", "a_b"},
      {"-_.name._-", "name"},
      {"x/../../etc", "xetc"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(SanitizeFolderName(input), expected) << "input: " << input;
  }
}

TEST(RepositoryPaths, CombineAndDerive) {
  // An empty part yields the other part unchanged, and a trailing slash on the first part is not
  // doubled.
  EXPECT_EQ(CombinePath("", "b"), "b");
  EXPECT_EQ(CombinePath("a", ""), "a");
  EXPECT_EQ(CombinePath("/a/", "b"), "/a/b");
  EXPECT_EQ(CombinePath("/a", "b"), "/a/b");
  // A trailing slash on the repository path is tolerated, and the definition file is named after
  // the given name plus ".vav.json" inside the folder.
  EXPECT_EQ(RepositoryDataFolder("/p/repo/"), "/p/repo/.razirov");
  EXPECT_EQ(DefinitionPathFor("/b/Photos-2/", "Photos-2"), "/b/Photos-2/Photos-2.vav.json");
  // The name is sanitised before it is joined, so "Photos 2024" becomes "Photos_2024".
  EXPECT_EQ(DefaultRepositoryPath("/backups/", "Photos 2024"), "/backups/Photos_2024");
  // Surrounding spaces are trimmed first. A bare file name has no parent and gives an empty
  // string. Backslash separators are recognised on every platform the test runs on.
  EXPECT_EQ(ParentFolderOf("  /plans/a.vav.json "), "/plans");
  EXPECT_EQ(ParentFolderOf("a.vav.json"), "");
  EXPECT_EQ(ParentFolderOf("C:\\Plans\\a.vav.json"), "C:\\Plans");
}

TEST(RepositoryPaths, RepositoriesRootFromEnvironment) {
  TempFolder home;
  // Pointing HOME and XDG_CONFIG_HOME into the temporary folder keeps the defaults away from the
  // real user's files.
  ScopedEnv homeEnv("HOME", home.path());
  ScopedEnv configEnv("XDG_CONFIG_HOME", home / "config");
  {
    // The override is trimmed of spaces and tabs, and DefaultRepositoryPath with an empty parent
    // falls back to this root.
    ScopedEnv env("RAZIROV_REPOSITORIES_DIR", "  /srv/backups \t");
    EXPECT_EQ(GetRepositoriesRoot(), "/srv/backups");
    EXPECT_EQ(DefaultRepositoryPath("", "x"), "/srv/backups/x");
  }
  // A value of only blanks counts as unset for the rest of the test, so the default under the
  // documents folder is used.
  ScopedEnv blank("RAZIROV_REPOSITORIES_DIR", "   ");
#ifdef _WIN32
  // The default is made in the documents folder the system records, which
  // HOME does not move: only Wine's belongs to the test run.
  if (!test::RunningUnderWine()) GTEST_SKIP() << kWouldWriteToTheUsersDocuments;
  EXPECT_EQ(GetRepositoriesRoot(), SystemDocumentsFolder() + "/Razirov/Repositories");
#else
  EXPECT_EQ(GetRepositoriesRoot(), home.path() + "/Documents/Razirov/Repositories");
#endif
}

TEST(RepositoryPaths, DocumentsFolderFromUserDirs) {
  TempFolder home;
  ScopedEnv homeEnv("HOME", home.path());
  ScopedEnv configEnv("XDG_CONFIG_HOME", home / "config");
#ifdef _WIN32
  // Windows records the folder itself; neither HOME nor the freedesktop
  // file moves it.
  const std::string documents = SystemDocumentsFolder();
  ASSERT_FALSE(documents.empty());
  EXPECT_EQ(DocumentsFolder(), documents);
  // Writing a user-dirs file here shows that Windows ignores it.
  test::WriteFile(home / "config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  EXPECT_EQ(DocumentsFolder(), documents);
  if (!test::RunningUnderWine()) GTEST_SKIP() << kWouldWriteToTheUsersDocuments;
  // GetCatalogFolder creates the folder as well as returning it, which the next check confirms.
  EXPECT_EQ(GetCatalogFolder(), documents + "/Razirov/Backups");
  EXPECT_TRUE(IsDirectory(documents + "/Razirov/Backups"));
#else
  EXPECT_EQ(DocumentsFolder(), home.path() + "/Documents");
  // The file mixes a comment line and another key, to show that only XDG_DOCUMENTS_DIR is used and
  // that $HOME is expanded to the temporary home.
  test::WriteFile(home / "config/user-dirs.dirs",
                  "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                  "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  EXPECT_EQ(DocumentsFolder(), home.path() + "/Dokumente");
  EXPECT_EQ(GetCatalogFolder(), home.path() + "/Dokumente/Razirov/Backups");
  struct stat st {};
  // stat succeeding proves that GetCatalogFolder created the folder.
  EXPECT_EQ(::stat((home.path() + "/Dokumente/Razirov/Backups").c_str(), &st), 0);
#endif
}

TEST(RepositoryPaths, UniqueRepositoryPathCountsUp) {
  TempFolder root;
  // A free name is used as it stands; a taken one gets "-2", "-3" and so on.
  EXPECT_EQ(UniqueRepositoryPath(root.path(), "Photos"), root / "Photos");
  test::WriteFile(root / "Photos/x", "");
  // Photos now holds a file, so it counts as taken.
  EXPECT_EQ(UniqueRepositoryPath(root.path(), "Photos"), root / "Photos-2");
  // A plain file with the name also counts as taken, and a trailing slash on the root makes no
  // difference.
  test::WriteFile(root / "Photos-2", "a file also takes the name");
  EXPECT_EQ(UniqueRepositoryPath(root.path() + "/", "Photos"), root / "Photos-3");
}

TEST(EnsureDirectory, CreatesParentsAndReportsFailures) {
  TempFolder root;
  std::string error;
  EXPECT_TRUE(EnsureDirectory(root / "a/b/c", error)) << error;
  // A second call on an existing directory still succeeds.
  EXPECT_TRUE(EnsureDirectory(root / "a/b/c", error)) << error;

  // An empty path fails with a fixed message.
  EXPECT_FALSE(EnsureDirectory("", error));
  EXPECT_EQ(error, "Path was empty.");

  test::WriteFile(root / "file", "x");
  // A file at the target makes the call fail, and the message carries the not-a-folder note.
  EXPECT_FALSE(EnsureDirectory(root / "file", error));
  EXPECT_EQ(error, "Failed to create directory '" + root / "file" + "' (" +
                       ErrorCodeNote(kErrorNotFolder) + ").");
  // A file in the middle of the path also fails; only the prefix of the message is checked.
  EXPECT_FALSE(EnsureDirectory(root / "file/sub", error));
  EXPECT_NE(error.find("Failed to create directory '"), std::string::npos);
}

}  // namespace
}  // namespace razirov
