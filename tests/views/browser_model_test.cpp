/*
 * Tests for the browser model: splitting paths, the folder tree built from a definition and
 * manifest entries, which entries a folder listing collects in each change mode, which folders are
 * marked as holding changes, list sorting and cell texts, and the change-list cap. Entry builds
 * manifest entries from root, path, type and status, and Paths reduces rows to their relative
 * paths. A hand-written comparator, SortsBefore, is checked against SortListEntries for every text
 * column in both directions.
 */
#include "views/browser_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "repository/utc_time.h"
#include "support/environment.h"
#include "support/zone_in_force.h"

namespace razirov {
namespace {

// Fills only the fields these tests compare. The status defaults to "unchanged", which the change
// listings leave out.
ManifestEntry Entry(std::string root, std::string path, std::string type,
                    std::string status = "unchanged") {
  ManifestEntry entry;
  entry.rootId = std::move(root);
  entry.relativePath = std::move(path);
  entry.type = std::move(type);
  entry.status = std::move(status);
  return entry;
}

// Paths keeps the row order, so comparing it with an expected vector checks both membership and
// order.
std::vector<std::string> Paths(const std::vector<const ManifestEntry*>& rows) {
  std::vector<std::string> paths;
  for (const ManifestEntry* row : rows) paths.push_back(row->relativePath);
  return paths;
}

TEST(BrowserPaths, ParentNameAndInsideFolder) {
  EXPECT_EQ(ParentOfRelativePath("a\\b/c.txt"), "a\\b");
  EXPECT_EQ(NameOfRelativePath("a\\b/c.txt"), "c.txt");
  EXPECT_EQ(ParentOfRelativePath("c.txt"), "");
  // Folder matching ignores case and separator style. A folder counts as inside itself, and the
  // empty folder contains everything. A shared prefix such as "bc" does not match the folder "b".
  EXPECT_TRUE(IsInsideFolder("A\\B\\c.txt", "a/b"));
  EXPECT_TRUE(IsInsideFolder("a\\b", "a\\b"));
  EXPECT_FALSE(IsInsideFolder("a\\bc\\d.txt", "a\\b"));
  EXPECT_TRUE(IsInsideFolder("x.txt", ""));
}

TEST(FolderNodes, RootsInDefinitionOrderAndFoldersInFirstMentionOrder) {
  BackupDefinition definition;
  definition.name = "Plan";
  // The roots are listed second-then-first, so the node order must follow this list and not the
  // root IDs.
  definition.watchedRoots = {{"root-02", "Second", "/b", true}, {"root-01", "First", "/a", true}};
  const std::vector<ManifestEntry> entries = {
      Entry("root-01", "z\\deep\\f.txt", "file"), Entry("root-01", "a", "directory"),
      Entry("root-01", "z", "directory"),         Entry("root-02", "top.txt", "file"),
      Entry("root-09", "gone\\x", "file"),        Entry("root-01", "z\\deep", "directory")};
  // root-09 is not in the definition, so it yields no node. With the last argument false, only the
  // plan and its two roots remain, giving three nodes.
  const std::vector<FolderNode> nodes = BuildFolderNodes(definition, entries, true);
  ASSERT_EQ(nodes.size(), 6u);  // plan, 2 roots, z, z\deep, a
  EXPECT_EQ(nodes[0].name, "Plan");
  EXPECT_EQ(nodes[0].children, (std::vector<int>{1, 2}));
  EXPECT_EQ(nodes[1].name, "Second");
  EXPECT_TRUE(nodes[1].children.empty());
  const FolderNode& first = nodes[2];
  ASSERT_EQ(first.children.size(), 2u);
  // z comes before a because z is first mentioned by the file z\deep\f.txt, which is listed ahead
  // of the directory entry for a.
  EXPECT_EQ(nodes[first.children[0]].folderPath, "z");
  EXPECT_EQ(nodes[first.children[1]].folderPath, "a");
  const FolderNode& z = nodes[first.children[0]];
  ASSERT_EQ(z.children.size(), 1u);
  EXPECT_EQ(nodes[z.children[0]].name, "deep");
  EXPECT_EQ(nodes[z.children[0]].folderPath, "z\\deep");
  EXPECT_EQ(BuildFolderNodes(definition, entries, false).size(), 3u);
}

class ListCollection : public ::testing::Test {
 protected:
  std::vector<ManifestEntry> entries = {
      Entry("r", "docs", "directory"),
      Entry("r", "docs", "directory"),  // listed twice, shown once
      Entry("r", "docs\\a.txt", "file", "modified"),
      Entry("r", "DOCS\\sub\\b.txt", "file", "new"),
      Entry("r", "docs\\c.txt", "file"),
      Entry("r", "top.txt", "file", "new"),
      Entry("other", "docs\\x.txt", "file", "new")};
  std::vector<ManifestEntry> deleted = {Entry("r", "docs\\old.txt", "file", "deleted"),
                                        Entry("r", "docs\\gone", "directory", "deleted"),
                                        Entry("r", "docs\\gone\\y.txt", "file", "deleted")};
};

TEST_F(ListCollection, PlainListingMatchesParentsExactly) {
  ListFilter filter{"r", "docs"};
  // The plain listing takes only direct children of r's docs, matching case exactly.
  // DOCS\sub\b.txt and the other root's docs\x.txt are left out.
  EXPECT_EQ(Paths(CollectListEntries(entries, deleted, filter)),
            (std::vector<std::string>{"docs\\a.txt", "docs\\c.txt"}));
  // showDeleted appends the deleted direct children after the live ones. docs\gone\y.txt stays out
  // because it is a grandchild.
  filter.showDeleted = true;
  EXPECT_EQ(
      Paths(CollectListEntries(entries, deleted, filter)),
      (std::vector<std::string>{"docs\\a.txt", "docs\\c.txt", "docs\\old.txt", "docs\\gone"}));
  filter.folderPath = "";
  filter.showDeleted = false;
  // At the root of r, the twice-listed docs appears once.
  EXPECT_EQ(Paths(CollectListEntries(entries, deleted, filter)),
            (std::vector<std::string>{"docs", "top.txt"}));
}

TEST_F(ListCollection, ChangeModesLookInsideAtAnyDepthIgnoringCase) {
  ListFilter filter{"r", "docs"};
  filter.changesSincePrevious = true;
  // Changes since the previous snapshot reach any depth and ignore case. They drop the unchanged
  // docs\c.txt and include deleted entries even though showDeleted is false.
  EXPECT_EQ(Paths(CollectListEntries(entries, deleted, filter)),
            (std::vector<std::string>{"docs\\a.txt", "DOCS\\sub\\b.txt", "docs\\old.txt",
                                      "docs\\gone", "docs\\gone\\y.txt"}));
  filter.changesSincePrevious = false;
  filter.changesAgainstSource = true;
  filter.showDeleted = true;  // no effect against the disk
  // Against the source, deleted entries are excluded and the unchanged docs\c.txt is included.
  EXPECT_EQ(Paths(CollectListEntries(entries, deleted, filter)),
            (std::vector<std::string>{"docs\\a.txt", "DOCS\\sub\\b.txt", "docs\\c.txt"}));
}

TEST(ListRows, FoldersHoldingChangesAtAnyDepthSaySo) {
  const std::vector<ManifestEntry> entries = {Entry("r", "docs", "directory"),
                                              Entry("r", "docs\\deep", "directory"),
                                              Entry("r", "docs\\deep\\x.txt", "file", "modified"),
                                              Entry("r", "calm", "directory"),
                                              Entry("r", "calm\\y.txt", "file"),
                                              Entry("r", "gone", "directory"),
                                              Entry("s", "docs", "directory"),
                                              Entry("r", "fresh", "directory", "new")};
  const std::vector<ManifestEntry> deleted = {Entry("r", "gone\\z.txt", "file", "deleted")};
  std::vector<const ManifestEntry*> rows;
  for (const ManifestEntry& entry : entries) rows.push_back(&entry);
  std::vector<std::string> holding;
  for (const ManifestEntry* folder : FoldersHoldingChanges(entries, deleted, rows)) {
    holding.push_back(folder->rootId + "|" + folder->relativePath);
  }
  // Another root's folder of the same name is not one of them.
  EXPECT_EQ(holding, (std::vector<std::string>{"r|docs", "r|docs\\deep", "r|gone"}));
  EXPECT_EQ(ListStatusText(entries[0], true), "contains changes");
  // The second argument says whether the folder holds changes. A folder's own status other than
  // "unchanged" wins over that flag.
  EXPECT_EQ(ListStatusText(entries[7], true), "new") << "its own status comes first";
  EXPECT_EQ(ListStatusText(entries[3], false), "unchanged");
}

TEST(ListSorting, FoldersFirstByNameInBothDirectionsAndTiesByPath) {
  std::vector<ManifestEntry> entries = {
      Entry("r", "b.txt", "file", "new"), Entry("r", "Zdir", "directory"),
      Entry("r", "A.txt", "file", "modified"), Entry("r", "adir", "directory"),
      Entry("r", "x\\a.txt", "file", "new")};
  std::vector<const ManifestEntry*> rows;
  for (const ManifestEntry& entry : entries) rows.push_back(&entry);
  // Ascending by name puts folders first and compares names ignoring case. A.txt and x\a.txt tie
  // on name, so they are ordered by full path.
  SortListEntries(rows, ListColumn::Name, true);
  EXPECT_EQ(Paths(rows), (std::vector<std::string>{"adir", "Zdir", "A.txt", "x\\a.txt", "b.txt"}));
  SortListEntries(rows, ListColumn::Name, false);
  // Descending reverses the name order, but folders still come first. The A.txt and x\a.txt tie is
  // still broken ascending by path.
  EXPECT_EQ(Paths(rows), (std::vector<std::string>{"Zdir", "adir", "b.txt", "A.txt", "x\\a.txt"}));
  SortListEntries(rows, ListColumn::Status, true);
  // By status, folders get no priority: "modified" comes before "new", which comes before
  // "unchanged". The tied entries are ordered by path ignoring case: b.txt before x\a.txt, and
  // adir before Zdir.
  EXPECT_EQ(Paths(rows), (std::vector<std::string>{"A.txt", "b.txt", "x\\a.txt", "adir", "Zdir"}));
}

TEST(ListSorting, SizesSortAsNumbersAndTimesInTimeOrder) {
  std::vector<ManifestEntry> entries = {
      Entry("r", "big.bin", "file"), Entry("r", "small.txt", "file"), Entry("r", "mid.txt", "file"),
      Entry("r", "dir", "directory")};
  entries[0].size = 10'000'000;
  entries[1].size = 9;
  entries[2].size = 1'000;
  entries[0].lastWriteUtc = "2024-05-01T10:00:00Z";
  entries[1].lastWriteUtc = "2023-12-31T23:59:59Z";
  entries[2].lastWrite = 0;  // no text: the time as the writer holds it
  // mid.txt has no text time, so its time comes from lastWrite, set here to one second before
  // big.bin's.
  ASSERT_TRUE(ParseUtcTimestamp("2024-05-01T09:59:59Z", entries[2].lastWrite));
  entries[3].lastWriteUtc = "2025-01-01T00:00:00Z";
  std::vector<const ManifestEntry*> rows;
  for (const ManifestEntry& entry : entries) rows.push_back(&entry);
  SortListEntries(rows, ListColumn::Size, true);
  // The folder has no size set and sorts first. Sizes compare as numbers: 9 < 1,000 < 10,000,000.
  EXPECT_EQ(Paths(rows), (std::vector<std::string>{"dir", "small.txt", "mid.txt", "big.bin"}));
  SortListEntries(rows, ListColumn::Modified, false);
  // In descending time order, the folder's 2025 time leads, then 10:00:00, 09:59:59 and 2023. This
  // shows that text times and lastWrite compare on one scale.
  EXPECT_EQ(Paths(rows), (std::vector<std::string>{"dir", "big.bin", "mid.txt", "small.txt"}));
}

TEST(ListColumns, SizeInAReadableUnitForFilesAndTheLocalModifiedTime) {
#ifdef _WIN32
  // On Windows, TZ does not choose local time, so the test skips unless the system zone is already
  // UTC.
  if (!testing::UtcInForce()) GTEST_SKIP() << testing::kNeedsUtc;
#endif
  setenv("TZ", "UTC", 1);
  ManifestEntry file = Entry("r", "a.txt", "file");
  file.size = 1536;
  file.lastWriteUtc = "2026-11-23T10:57:42Z";
  // 1536 bytes is 1.5 × 1024, shown with one decimal. A single byte uses the singular "byte".
  EXPECT_EQ(ListSizeText(file), "1.5 KiB");
  EXPECT_EQ(ListModifiedText(file), "2026-11-23 10:57");
  file.size = 1;
  EXPECT_EQ(ListSizeText(file), "1 byte");
  ManifestEntry folder = Entry("r", "docs", "directory");
  EXPECT_EQ(ListSizeText(folder), "") << "a folder's size is not recorded";
  folder.lastWriteUtc = "not a time";
  // An unparsable text time gives an empty modified text, and so does a zero lastWrite with no
  // text.
  EXPECT_EQ(ListModifiedText(folder), "");
  folder.lastWriteUtc.clear();
  folder.lastWrite = 0;
  EXPECT_EQ(ListModifiedText(folder), "");
}

// The rule the list sorts by, written out plainly.
bool SortsBefore(const ManifestEntry& a, const ManifestEntry& b, ListColumn column,
                 bool ascending) {
  auto text = [column](const ManifestEntry& entry) -> std::string_view {
    switch (column) {
      case ListColumn::Name:
        return NameOfRelativePath(entry.relativePath);
      case ListColumn::Path:
        return ParentOfRelativePath(entry.relativePath);
      case ListColumn::Type:
        return entry.type;
      case ListColumn::Status:
        return entry.status;
      // The other columns map to an empty text, so every pair ties and the order falls back to the
      // path.
      default:
        return {};
    }
  };
  const bool aFolder = column == ListColumn::Name && a.type == "directory";
  const bool bFolder = column == ListColumn::Name && b.type == "directory";
  // Putting folders first applies only to the Name column, and it does not flip when descending.
  if (aFolder != bFolder) return aFolder;
  const int order = CompareIgnoringCase(text(a), text(b));
  if (order != 0) return ascending ? order < 0 : order > 0;
  // Ties always break ascending by path ignoring case, whatever the direction.
  return CompareIgnoringCase(a.relativePath, b.relativePath) < 0;
}

TEST(ListSorting, NamesSharingLongBeginningsSortByTheRuleInEveryColumnAndDirection) {
  // Names alike for their first eight bytes and more, names that begin
  // others, letter case, bytes above 127, and texts that tie.
  std::vector<ManifestEntry> entries = {
      Entry("r", "sub\\Report-2024-final.txt", "file", "modified"),
      Entry("r", "sub\\report-2024-draft.txt", "file", "new"),
      Entry("r", "sub\\report-2024", "directory"),
      Entry("r", "sub\\report-2024-final.txt.bak", "file"),
      Entry("r", "sub\\REPORT-2023.txt", "file", "deleted"),
      Entry("r", "sub\\report", "file", "new"),
      Entry("r", "sub\\deeper\\report-2024-final.txt", "file", "modified"),
      Entry("r", "sub\\r\xc3\xa9sum\xc3\xa9.txt", "file"),
      Entry("r", "sub\\rapport.txt", "file"),
      Entry("r", "sub\\Reports", "directory", "new")};
  for (const ListColumn column :
       {ListColumn::Name, ListColumn::Path, ListColumn::Type, ListColumn::Status}) {
    for (const bool ascending : {true, false}) {
      std::vector<const ManifestEntry*> rows;
      for (const ManifestEntry& entry : entries) rows.push_back(&entry);
      std::vector<const ManifestEntry*> expected = rows;
      // The expected order comes from stable_sort with the reference rule on a fresh copy of the
      // input, so SortListEntries must match it exactly.
      std::stable_sort(expected.begin(), expected.end(),
                       [&](const ManifestEntry* a, const ManifestEntry* b) {
                         return SortsBefore(*a, *b, column, ascending);
                       });
      SortListEntries(rows, column, ascending);
      EXPECT_EQ(Paths(rows), Paths(expected))
          << "column " << static_cast<int>(column) << (ascending ? " ascending" : " descending");
    }
  }
}

TEST(FolderNodes, FilesAfterASubfolderAndAnotherRootStillFindTheirFolder) {
  BackupDefinition definition;
  definition.name = "Plan";
  definition.watchedRoots = {{"one", "One", "/one", true}, {"two", "Two", "/two", true}};
  const std::vector<ManifestEntry> entries = {
      Entry("one", "docs\\a.txt", "file"),      Entry("one", "docs\\sub", "directory"),
      Entry("one", "docs\\b.txt", "file"),      Entry("two", "docs\\c.txt", "file"),
      Entry("one", "docs\\d.txt", "file"),      Entry("two", "docs\\sub\\e.txt", "file"),
      Entry("one", "docs\\sub\\f.txt", "file"), Entry("one", "docs", "directory")};
  // Root two's folders come only from file paths, and one's docs\sub appears after files that
  // precede it. Each root still gets both docs and docs\sub nodes.
  const std::vector<FolderNode> nodes = BuildFolderNodes(definition, entries, true);
  // The plan, two roots, then docs and docs\sub of each root.
  ASSERT_EQ(nodes.size(), 7u);
  std::vector<std::string> folders;
  for (const FolderNode& node : nodes) {
    if (!node.folderPath.empty()) folders.push_back(node.rootId + "|" + node.folderPath);
  }
  EXPECT_EQ(folders,
            (std::vector<std::string>{"one|docs", "one|docs\\sub", "two|docs", "two|docs\\sub"}));
  // Node 3 is one's docs, and its parent is the root node for one.
  EXPECT_EQ(nodes[nodes[3].parent].rootId, "one");
  EXPECT_EQ(nodes[1].children.size(), 1u);
  EXPECT_EQ(nodes[2].children.size(), 1u);
}

TEST(ChangeListCap, ThousandListedThousandAndOneRefused) {
  // With the first flag on, 1000 changes get no message and 1001 are refused with the count. With
  // that flag off, there is no message at any count. With the third flag true, the message says
  // "More than 1000" whatever count is passed.
  EXPECT_EQ(ChangeListMessage(true, 1000, false), "");
  EXPECT_EQ(
      ChangeListMessage(true, 1001, false),
      "1001 changed files - too many to list. Pick a smaller folder, or refine your filters.");
  EXPECT_EQ(ChangeListMessage(false, 5000, false), "");
  EXPECT_EQ(ChangeListMessage(true, 3, true),
            "More than 1000 changed files - too many to list. Pick a smaller folder, or refine "
            "your filters.");
}

}  // namespace
}  // namespace razirov
