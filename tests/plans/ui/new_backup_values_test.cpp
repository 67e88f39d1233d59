/*
 * Tests the pure helpers behind the New Backup dialog: size parsing and formatting, free-space
 * lookup, pattern-list cleanup and preset merging, watched-root naming and plan-folder naming.
 * Most tests are tables or direct calls with no GUI. The free-space and plan-folder tests use a
 * temporary tree on disk, because those helpers look at real folders.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "automation/temp_tree.h"
#include "plans/new_backup_values.h"

namespace razirov {
namespace {

// One row of the size table: the input text, whether parsing must succeed, and either the expected
// byte count or the exact error text.
struct SizeCase {
  const char* text;
  bool ok;
  int64_t bytes;
  const char* error;
};

TEST(ParseSizeTest, ReadsNumbersWithUnitsAndRefusesTheRest) {
  // A bare number means megabytes: "10" is 10 × 1048576 = 10485760. Units are binary multiples and
  // case-insensitive: "1.5 GB" is 1.5 × 1073741824 = 1610612736. "0.0000001 KB" still gives 1
  // byte, so a positive entry never rounds down to zero. "1.2.3" reads "1.2" as the number and
  // rejects the rest as a unit.
  const SizeCase cases[] = {
      {"10", true, 10485760, ""},
      {"100", true, 104857600, ""},
      {"10 MB", true, 10485760, ""},
      {"1.5 GB", true, 1610612736, ""},
      {"512kb", true, 524288, ""},
      {"0.0000001 KB", true, 1, ""},
      {".5", true, 524288, ""},
      {"  2 tib ", true, 2199023255552, ""},
      {"7 bytes", true, 7, ""},
      {"0", false, 0, "Size must be greater than zero."},
      {"abc", false, 0, "Size must start with a number (e.g. 100, 1.5 GB)."},
      {"-1", false, 0, "Size must start with a number (e.g. 100, 1.5 GB)."},
      {"", false, 0, "Enter a size (e.g. 100, 1.5 GB) or uncheck the option."},
      {"2 PB", false, 0, "Unknown size unit 'PB'. Use B, KB, MB, GB, or TB (or no unit for MB)."},
      {"99999999999999 TB", false, 0, "Size is too large."},
      {"1.2.3", false, 0, "Unknown size unit '.3'. Use B, KB, MB, GB, or TB (or no unit for MB)."},
  };
  for (const SizeCase& test : cases) {
    // Starts from -5 so that a success that never writes the out-parameter fails the byte
    // comparison.
    int64_t bytes = -5;
    std::string error;
    EXPECT_EQ(ParseSize(test.text, bytes, error), test.ok) << test.text;
    // Only the output that matters for each outcome is checked: bytes on success, the error text
    // on failure.
    if (test.ok) {
      EXPECT_EQ(bytes, test.bytes) << test.text;
    } else {
      EXPECT_EQ(error, test.error) << test.text;
    }
  }
}

TEST(SizeTextsTest, FormatSizeAndFreeSpace) {
  // Zero formats as empty text, not "0". 1572864 bytes is exactly 1.5 × 1048576, and a single byte
  // rounds down to "0". The free-space text picks a unit by magnitude: 500000 / 1024 is 488.28,
  // shown as 488 KB. Gigabytes are whole numbers, while terabytes keep one decimal.
  EXPECT_EQ(FormatSizeMB(0), "");
  EXPECT_EQ(FormatSizeMB(104857600), "100");
  EXPECT_EQ(FormatSizeMB(1572864), "1.5");
  EXPECT_EQ(FormatSizeMB(1), "0");
  EXPECT_EQ(FreeSpaceText(0), "Free: ---");
  EXPECT_EQ(FreeSpaceText(500000), "Free: 488 KB");
  EXPECT_EQ(FreeSpaceText(3ULL << 30), "Free: 3 GB");
  EXPECT_EQ(FreeSpaceText(200ULL << 20), "Free: 200 MB");
  EXPECT_EQ(FreeSpaceText(1ULL << 40), "Free: 1.0 TB");
}

TEST(FreeBytesForTest, AsksTheNearestExistingFolder) {
  testing::TempTree tree;
  // An empty path yields 0. A path that does not exist yet still reports space, taken from its
  // nearest existing parent.
  EXPECT_EQ(FreeBytesFor(""), 0u);
  EXPECT_GT(FreeBytesFor(tree.Path()), 0u);
  EXPECT_GT(FreeBytesFor(tree.Path("not/yet/made")), 0u);
}

TEST(PatternListTest, CleanAndMerge) {
  // Commas, semicolons, CR, LF and tabs all split patterns. Pieces are trimmed, empty ones are
  // dropped, and the rest are joined with ';'.
  EXPECT_EQ(CleanPatternList("*.doc, *.txt;;\r\n*.md ;"), "*.doc;*.txt;*.md");
  EXPECT_EQ(CleanPatternList(" ;\t; "), "");
  EXPECT_EQ(CleanPatternList("a\rb\tc"), "a;b;c");

  const std::string images = "*.jpg;*.jpeg;*.png;*.bmp;*.gif;*.tif;*.tiff;*.webp;*.svg";
  // A catch-all "*.*" is replaced by the preset rather than kept beside it. Merging the same
  // preset again adds nothing. Duplicates match case-insensitively and keep the existing spelling,
  // so "*.JPG" blocks "*.jpg".
  const std::string merged = MergePresetPatterns("*.*", images);
  EXPECT_EQ(merged, images);
  EXPECT_EQ(MergePresetPatterns(merged, images), images);
  EXPECT_EQ(MergePresetPatterns("*.JPG;notes.txt", "*.jpg;*.png"), "*.JPG;notes.txt;*.png");
  EXPECT_EQ(MergePresetPatterns("", "*.*"), "*.*");
  EXPECT_EQ(IncludePresets().size(), 10u);
  EXPECT_EQ(ExcludePresets().size(), 10u);
}

TEST(BuildWatchedRootsTest, NumbersByPositionAndNamesByFolder) {
  // Ids come from the 1-based position as two digits. Display names come from the last folder
  // name, ignoring a trailing slash. "/" has no folder name, so it falls back to "Root" plus its
  // position. The bool sets every root's recursive flag.
  const auto roots = BuildWatchedRoots({"/home/me/Photos/", "/", "/srv/work"}, false);
  ASSERT_EQ(roots.size(), 3u);
  EXPECT_EQ(roots[0].id, "root-01");
  EXPECT_EQ(roots[0].displayName, "Photos");
  EXPECT_EQ(roots[0].path, "/home/me/Photos/");
  EXPECT_EQ(roots[1].displayName, "Root 2");
  EXPECT_EQ(roots[2].id, "root-03");
  EXPECT_FALSE(roots[2].recursive);
}

TEST(BuildWatchedRootsTest, FoldersOfOneNameGetNumberedDisplayNames) {
  // Names clash case-insensitively, so "work" becomes the third "(3)". A literal "Work (2)"
  // collides with the generated one and gets its own suffix. The result then passes
  // CheckRootDisplayNames.
  const auto roots = BuildWatchedRoots({"/a/Work", "/b/Work", "/c/work", "/d/Work (2)"}, true);
  std::vector<std::string> names;
  for (const WatchedRoot& root : roots) names.push_back(root.displayName);
  EXPECT_EQ(names, (std::vector<std::string>{"Work", "Work (2)", "work (3)", "Work (2) (2)"}));
  std::string error;
  EXPECT_TRUE(CheckRootDisplayNames(roots, error)) << error;
}

TEST(DerivePlanFolderTest, NamesAreSanitizedAndUnique) {
  testing::TempTree tree;
  tree.MakeFolder("B/Photos");
  // A name with no usable characters, such as dots or blanks, becomes "UntitledBackup". With true,
  // the plan folder is placed inside the given folder and gets "-2" when that name is taken. With
  // false, the given folder is the preview unchanged, while the name is still sanitized: a space
  // becomes '_'.
  const PlanFolderNames untitled = DerivePlanFolder("...", tree.Path("B"), true);
  EXPECT_EQ(untitled.planName, "UntitledBackup");
  EXPECT_EQ(DerivePlanFolder("   ", tree.Path("B"), true).planName, "UntitledBackup");
  const PlanFolderNames photos = DerivePlanFolder("Photos", tree.Path("B"), true);
  EXPECT_EQ(photos.planName, "Photos-2");
  EXPECT_EQ(photos.preview, tree.Path("B/Photos-2"));
  const PlanFolderNames edited = DerivePlanFolder("My Work", tree.Path("B/Photos"), false);
  EXPECT_EQ(edited.planName, "My_Work");
  EXPECT_EQ(edited.preview, tree.Path("B/Photos"));
}

}  // namespace
}  // namespace razirov
