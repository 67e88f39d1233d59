/*
 * Tests the helpers that decide which source items a backup takes. SplitPatterns turns typed
 * pattern text into normalized patterns, and NormalizeForMatch folds only ASCII letters and turns
 * either separator into a backslash. WildcardMatch matches a whole text against '*' and '?'.
 * MatchesAnyPattern and PassesSourceFilter apply include and exclude patterns to relative paths,
 * where exclusion wins and includes only apply to files. BuildSourceFilter, ExceedsSizeCap and
 * IsInsideFolder cover the default include, the size cap and component-wise folder containment.
 */
#include "engine/source_filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace razirov {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SplitPatternsTest, SplitsTrimsAndNormalizes) {
  // Patterns are lower-cased, so "*.TXT" becomes "*.txt".
  EXPECT_THAT(SplitPatterns("*.doc; *.TXT"), ElementsAre("*.doc", "*.txt"));
  // Semicolon, comma, tab, CR, LF and CR LF all split patterns.
  EXPECT_THAT(SplitPatterns("a\r\nb,c\td\re\nf;g"), ElementsAre("a", "b", "c", "d", "e", "f", "g"));
  // Empty and blank pieces are dropped, pieces are trimmed, and '/' becomes '\'.
  EXPECT_THAT(SplitPatterns("  Debug/*  ;\r\n ;, \t;"), ElementsAre("debug\\*"));
  // The typed order is kept; patterns are not sorted.
  EXPECT_THAT(SplitPatterns("z*;A*;m*"), ElementsAre("z*", "a*", "m*"));
  // Spaces inside a pattern are kept.
  EXPECT_THAT(SplitPatterns("  my file.txt "), ElementsAre("my file.txt"));
  // Only A to Z are folded: an upper-case non-ASCII letter stays as it is.
  EXPECT_THAT(SplitPatterns("\xC3\x84.TXT"), ElementsAre("\xC3\x84.txt"));
  EXPECT_THAT(SplitPatterns(""), IsEmpty());
  EXPECT_THAT(SplitPatterns(" ;,\r\n\t "), IsEmpty());
}

TEST(NormalizeForMatchTest, FoldsAsciiLettersAndSeparators) {
  // Both separators become a backslash.
  EXPECT_EQ(NormalizeForMatch("Docs/Sub\\Letter.TXT"), "docs\\sub\\letter.txt");
  EXPECT_EQ(NormalizeForMatch("\xC3\x89t\xC3\xA9 [@Z]"), "\xC3\x89t\xC3\xA9 [@z]");
}

struct WildcardCase {
  std::string text;
  std::string pattern;
  bool matches;
};

// '*' and '?' also match a backslash, and a match has to cover both the whole text and the whole
// pattern.
TEST(WildcardMatchTest, MatchesWholeTexts) {
  const std::vector<WildcardCase> cases = {
      {"letter.doc", "*.doc", true},
      {"letter.docx", "*.doc", false},
      {"xletter.doc", "letter.doc", false},
      {"", "", true},
      {"a", "", false},
      {"", "*", true},
      {"", "**", true},
      {"", "?", false},
      {"abc", "a?c", true},
      {"a\\c", "a?c", true},
      {"ac", "a?c", false},
      {"abcd", "a?c", false},
      {"a\\b\\c", "a*c", true},
      {"abc", "a**c", true},
      {"abc", "abc*", true},
      {"ab", "*a", false},
      {"abcbc", "*bc", true},
      {"abcbcd", "*bc", false},
      {"mississippi", "m*iss*ppi", true},
      {"mississippi", "m*iss*x*", false},
      {"thumbs.db.bak", "thumbs.db", false},
      // "*.*" matches everything, also names without a dot.
      {"makefile", "*.*", true},
      {"", "*.*", true},
      {"makefile", "*.**", false},
      // "?" takes one whole character, however many bytes it has.
      {"\xC3\xA9.txt", "?.txt", true},
      {"\xC3\xA9.txt", "??.txt", false},
      {"\xF0\x9F\x98\x80", "?", true},
      {"x\xC3\xA9y", "x*y", true},
      {"\xC3\xA9\xC3\xA9", "*\xC3\xA9", true},
      // Bytes that are no UTF-8 still match one by one.
      {"\xFF\xFE.bin", "??.bin", true},
      {"\xC3(", "??", true},
      // Normalized texts: only A to Z are folded, so other letters compare exactly.
      {"\xC3\x84", "\xC3\xA4", false},
  };
  for (const WildcardCase& c : cases) {
    EXPECT_EQ(WildcardMatch(c.text, c.pattern), c.matches)
        << "text '" << c.text << "' pattern '" << c.pattern << "'";
  }
}

// Each pattern lets the stars split 10000 characters in very many ways. These cases check that the
// match still returns, true or false as expected.
TEST(WildcardMatchTest, ManyStarsOnALongTextFinish) {
  const std::string longName(10000, 'a');
  EXPECT_FALSE(WildcardMatch(longName, "*a*a*a*a*a*a*b"));
  EXPECT_TRUE(WildcardMatch(longName, "*a*a*a*a*a*a*a"));
  EXPECT_FALSE(WildcardMatch(longName + "b", "*a*a*a*a*a*a*a?c"));
  EXPECT_TRUE(WildcardMatch(longName + "b", "a*?*a*?*a*b"));
}

// Builds a definition with only the two pattern texts set.
BackupDefinition Definition(std::string includePatterns, std::string excludePatterns) {
  BackupDefinition definition;
  definition.includePatterns = std::move(includePatterns);
  definition.excludePatterns = std::move(excludePatterns);
  return definition;
}

struct PatternCase {
  std::string pattern;
  std::string relativePath;
  bool matches;
};

// Path patterns are compared with the whole relative path, name patterns with
// the last component; the item is tested as a folder so only exclusion counts.
TEST(MatchesAnyPatternTest, PathAndNamePatterns) {
  const std::vector<PatternCase> cases = {
      {"*.doc", "Letter.DOC", true},
      {"*.doc", "a\\b\\Letter.DOC", true},
      {"*.doc", "letter.docx", false},
      {"~$*", "~$Report.docx", true},
      {"~$*", "x\\~$Report.docx", true},
      {"~$*", "a~$b", false},
      {"Debug\\*", "Debug\\x.obj", true},
      {"Debug\\*", "debug\\sub", true},
      {"Debug\\*", "Debug\\sub\\y.obj", true},
      {"Debug\\*", "Debug/sub/y.obj", true},
      {"Debug/*", "Debug\\x.obj", true},
      {"Debug\\*", "Debug", false},
      {"Debug\\*", "src\\Debug\\x.obj", false},
      {"*\\bin\\*", "src\\bin\\x.dll", true},
      {"*\\bin\\*", "a\\b\\bin\\c\\d", true},
      {"*\\bin\\*", "bin\\x.dll", false},
      {"$RECYCLE.BIN\\*", "$Recycle.Bin\\S-1-5\\x", true},
      {"$RECYCLE.BIN\\*", "$Recycle.Bin", false},
      {"Thumbs.db", "Thumbs.db", true},
      {"Thumbs.db", "pics\\2024\\thumbs.DB", true},
      {"Thumbs.db", "Thumbs.db.bak", false},
      {"*.JPG", "x.jpg", true},
      {"*.jpg", "X.JPG", true},
      {"\xC3\x89t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt", false},
      {"\xC3\xA9t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.TXT", true},
      {"*.tmp;*.bak", "old.bak", true},
      {"", "anything", false},
  };
  for (const PatternCase& c : cases) {
    // With include "*.*" and the item tested as a folder, only the exclusion under test decides.
    const BackupDefinition definition = Definition("*.*", c.pattern);
    // Negated: a matching exclusion makes the filter refuse the item.
    EXPECT_EQ(!PassesSourceFilter(definition, c.relativePath, true), c.matches)
        << "pattern '" << c.pattern << "' path '" << c.relativePath << "'";
  }
}

TEST(MatchesAnyPatternTest, EmptyListMatchesNothing) {
  // Matching folds case, so "docs\\*" matches the path "Docs\\A.txt" even though "b*" fails on the
  // name.
  EXPECT_FALSE(MatchesAnyPattern("a", "a", {}));
  EXPECT_TRUE(MatchesAnyPattern("Docs\\A.txt", "A.txt", {"b*", "docs\\*"}));
}

struct FilterCase {
  std::string includes;
  std::string excludes;
  std::string relativePath;
  bool isFolder;
  bool passes;
};

TEST(PassesSourceFilterTest, IncludesApplyToFilesAndExclusionWins) {
  // Blank includes mean everything. An include pattern never drops a folder, but an exclusion
  // does. A trailing separator or forward slashes still match a path pattern, and "*\\bin\\*"
  // needs "bin" as a whole component.
  const std::vector<FilterCase> cases = {
      {"", "", "Makefile", false, true},
      {" ; ", "*.obj", "src\\Makefile", false, true},
      {"*.*", "", "noextension", false, true},
      {"*.txt", "", "a.doc", false, false},
      {"*.txt", "", "docs", true, true},
      {"*.txt", "", "docs\\a.TXT", false, true},
      {"*.txt", "secret*", "secret.txt", false, false},
      {"*.txt", "secret*", "secrets", true, false},
      {"*.*", "*.*", "a.txt", false, false},
      {"*.*", "*.*", "folder", true, false},
      {"*.*", "Debug", "docs\\Debug\\", true, false},
      {"*.*", "Debug", "docs/Debug", true, false},
      {"*.*", "*\\bin\\*", "src/bin/x.dll", false, false},
      {"*.*", "*\\bin\\*", "src/binary/x.dll", false, true},
  };
  for (const FilterCase& c : cases) {
    EXPECT_EQ(PassesSourceFilter(Definition(c.includes, c.excludes), c.relativePath, c.isFolder),
              c.passes)
        << "include '" << c.includes << "' exclude '" << c.excludes << "' path '" << c.relativePath
        << "'";
  }
}

TEST(BuildSourceFilterTest, DefaultsAndSizeCap) {
  // Include text that is only separators falls back to "*.*". Exclusions are lower-cased and kept
  // in typed order.
  BackupDefinition definition = Definition(" ; ", "*.OBJ, ~$*");
  definition.skipLargeFilesEnabled = true;
  definition.skipLargeFilesThresholdBytes = 1000;
  SourceFilter filter = BuildSourceFilter(definition);
  EXPECT_THAT(filter.includes, ElementsAre("*.*"));
  EXPECT_THAT(filter.excludes, ElementsAre("*.obj", "~$*"));
  EXPECT_TRUE(filter.sizeCapEnabled);
  EXPECT_EQ(filter.sizeCapBytes, 1000u);
  // A file exactly at the cap of 1000 bytes is kept; only a larger one, such as 1001 bytes,
  // exceeds it.
  EXPECT_FALSE(ExceedsSizeCap(filter, 1000));
  EXPECT_TRUE(ExceedsSizeCap(filter, 1001));

  // A cap that is switched off, zero or negative leaves every size in.
  for (const auto& [enabled, threshold] :
       std::vector<std::pair<bool, int64_t>>{{false, 1000}, {true, 0}, {true, -1}}) {
    definition.skipLargeFilesEnabled = enabled;
    definition.skipLargeFilesThresholdBytes = threshold;
    filter = BuildSourceFilter(definition);
    EXPECT_FALSE(filter.sizeCapEnabled) << enabled << " " << threshold;
    EXPECT_FALSE(ExceedsSizeCap(filter, UINT64_MAX)) << enabled << " " << threshold;
  }
}

struct InsideCase {
  std::string path;
  std::string folder;
  bool inside;
};

TEST(IsInsideFolderTest, ComparesWholeComponents) {
  // Doubled or trailing separators are ignored, and the folder must end at a component boundary,
  // so ".razirov-old" is not inside ".razirov". ASCII case and separator style are folded, a root
  // folder contains everything below it, and an empty path or an empty folder is never inside.
  const std::vector<InsideCase> cases = {
      {"/data/plan/.razirov", "/data/plan/.razirov", true},
      {"/data/plan/.razirov/objects/ab", "/data/plan/.razirov", true},
      {"/data/plan/.razirov/", "/data/plan/.razirov//", true},
      {"/data/plan/.razirov-old", "/data/plan/.razirov", false},
      {"/data/plan", "/data/plan/.razirov", false},
      {"/data/plan/x", "/data/plan/.razirov", false},
      {"C:\\Plans\\Repo\\.RAZIROV\\x", "c:/plans/repo/.razirov", true},
      {"C:\\a", "C:\\", true},
      {"/home", "/", true},
      {"/data/x", "", false},
      {"", "/data", false},
      // Only A to Z are folded.
      {"/data/\xC3\x89/x", "/data/\xC3\xA9", false},
  };
  for (const InsideCase& c : cases) {
    EXPECT_EQ(IsInsideFolder(c.path, c.folder), c.inside)
        << "path '" << c.path << "' folder '" << c.folder << "'";
  }
}

}  // namespace
}  // namespace razirov
