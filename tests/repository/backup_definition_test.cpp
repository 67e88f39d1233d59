/*
 * Tests reading, writing and validating backup definition files, and preparing the repository
 * folder that a definition belongs to. GoldenDefinition builds a fixed definition whose saved form
 * must match a file in the test data folder byte for byte. Other tests write JSON by hand, often
 * through WithRoots, and check LoadDefinition's result, error text and defaults. Saving is checked
 * to keep the previous file on failure, to leave an unchanged file alone, and to keep unknown keys
 * and their order. The PrepareRepository tests show a repository folder being claimed by one plan
 * and a second plan in that folder being refused.
 */
#include "repository/backup_definition.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <regex>

#include "repository/json_file.h"
#include "repository/paths.h"
#include "repository/repository_owner.h"
#include "support/temp_folder.h"
#include "support/users.h"

namespace razirov {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Folder of the expected files that saved output is compared against, given to the build as a
// macro.
const std::string kDataDir = RAZIROV_TEST_DATA_DIR;

// Uses non-ASCII bytes in the name, a quote in a root path and one root that is not recursive, so
// the golden file covers escaping and both values of recursive.
BackupDefinition GoldenDefinition(const std::string& path) {
  BackupDefinition definition;
  definition.planId = "0F8E2C1A-5B3D-4E6F-8A9B-1C2D3E4F5A6B";
  definition.name =
      "Fotos \xC3\x9C"
      "bersicht";
  definition.definitionPath = path;
  // repositoryPath is the folder that holds the definition. DefaultsForMissingAndWrongTypes
  // expects LoadDefinition to derive it the same way.
  definition.repositoryPath = ParentFolderOf(path);
  definition.includePatterns = "*.*";
  definition.excludePatterns = "*.tmp;~$*";
  definition.skipLargeFilesEnabled = true;
  definition.skipLargeFilesThresholdBytes = 1048576;
  definition.watchedRoots = {{"root-01", "Root 1", "/home/u/Fotos", true},
                             {"root-02", "Root 2", "/home/u/Notes \"x\"", false}};
  return definition;
}

TEST(BackupDefinitionFile, WritesTheExactLayoutAndRoundTrips) {
  TempFolder folder;
  const std::string path = folder / "plans/golden.vav.json";
  std::string error;
  ASSERT_TRUE(SaveDefinition(GoldenDefinition(path), path, error)) << error;
  // Byte comparison: any change to key order, indentation or escaping in SaveDefinition fails
  // here.
  EXPECT_EQ(ReadFile(path), ReadFile(kDataDir + "/definition_golden.vav.json"));

  BackupDefinition loaded;
  ASSERT_TRUE(LoadDefinition(path, loaded, error)) << error;
  // Full equality after loading shows that every saved field is read back, along with the paths
  // LoadDefinition derives from the file's location.
  EXPECT_EQ(loaded, GoldenDefinition(path));

  // A definition with no roots and only a few fields set. Its saved form is also fixed, in
  // definition_no_roots.vav.json.
  BackupDefinition empty;
  empty.planId = "11111111-2222-4333-8444-555555555555";
  empty.name = "Empty";
  empty.includePatterns = "*.*";
  ASSERT_TRUE(SaveDefinition(empty, folder / "empty.vav.json", error));
  EXPECT_EQ(ReadFile(folder / "empty.vav.json"),
            ReadFile(kDataDir + "/definition_no_roots.vav.json"));
}

// One hand-written file, whether loading it must succeed, and the exact error text when it must
// fail.
struct ReadCase {
  const char* name;
  std::string json;
  bool ok;
  std::string error;  // when !ok
};

// Puts name and planId first, then the extra members, which must begin with a comma when given,
// then watchedRoots. For example, WithRoots("", "[]") gives
// {"name":"P","planId":"ID","watchedRoots":[]}.
std::string WithRoots(const std::string& members, const std::string& roots) {
  return "{\"name\":\"P\",\"planId\":\"ID\"" + members + ",\"watchedRoots\":" + roots + "}";
}

const char* kRoot = R"({"id":"root-01","displayName":"Root 1","path":"/data"})";

// Each case is written to the same file and loaded into a definition whose name is preset, so a
// failed load can be checked to leave the definition untouched.
TEST(BackupDefinitionFile, TolerantReaderAndValidation) {
  const std::string parseError = "Failed to parse backup definition '%s'.";
  const std::string missing = "Backup definition file is missing required fields.";
  const std::string badRoot = "Backup definition contains an invalid watched root entry.";
  // The case named bom loads, while trailing text, a top-level array, invalid UTF-8, an empty or
  // non-string name, and a missing or non-array watchedRoots are all refused. A number inside
  // watchedRoots is skipped rather than refused. A root without a path, a repeated id, or display
  // names that match apart from letter case are refused.
  const std::vector<ReadCase> cases = {
      {"no bom", WithRoots("", "[]"), true, ""},
      {"bom", "\xEF\xBB\xBF" + WithRoots("", "[]"), true, ""},
      {"not json", "{\"name\":", false, parseError},
      {"trailing text", WithRoots("", "[]") + " x", false, parseError},
      {"array top", "[1,2]", false, parseError},
      {"invalid utf8", "{\"name\":\"\xC3\x28\",\"watchedRoots\":[]}", false, parseError},
      {"empty name", "{\"name\":\"\",\"watchedRoots\":[]}", false, missing},
      {"name not string", "{\"name\":5,\"watchedRoots\":[]}", false, missing},
      {"roots missing", "{\"name\":\"P\"}", false, missing},
      {"roots object", "{\"name\":\"P\",\"watchedRoots\":{}}", false, missing},
      {"root without path", WithRoots("", R"([{"id":"r","displayName":"d"}])"), false, badRoot},
      {"number then root", WithRoots("", std::string("[1,") + kRoot + "]"), true, ""},
      {"two roots with one id", WithRoots("", std::string("[") + kRoot + "," + kRoot + "]"), false,
       badRoot},
      {"two roots with one display name",
       WithRoots("", R"([{"id":"a","displayName":"Work","path":"/x/Work"},)"
                     R"({"id":"b","displayName":"Work","path":"/y/Work"}])"),
       false,
       "Watched folders '/x/Work' and '/y/Work' have the same display name 'Work'. Give each "
       "watched folder its own name, so that a restore into another folder keeps them apart."},
      {"display names differing in letter case",
       WithRoots("", R"([{"id":"a","displayName":"Work","path":"/x/Work"},)"
                     R"({"id":"b","displayName":"work","path":"/y/work"}])"),
       false,
       "Watched folders '/x/Work' and '/y/work' have the same display name 'work'. Give each "
       "watched folder its own name, so that a restore into another folder keeps them apart."},
      {"distinct display names",
       WithRoots("", R"([{"id":"a","displayName":"Work","path":"/x/Work"},)"
                     R"({"id":"b","displayName":"Work 2","path":"/y/Work"}])"),
       true, ""},
  };
  TempFolder folder;
  for (const ReadCase& c : cases) {
    const std::string path = folder / "case.vav.json";
    WriteFile(path, c.json);
    BackupDefinition definition;
    definition.name = "untouched";
    std::string error;
    EXPECT_EQ(LoadDefinition(path, definition, error), c.ok) << c.name;
    if (!c.ok) {
      std::string expected = c.error;
      // The parse error names the file, so the path is filled in before comparing.
      if (expected == parseError) expected = "Failed to parse backup definition '" + path + "'.";
      EXPECT_EQ(error, expected) << c.name;
      // A failed load must leave the definition it was given unchanged, not even partly filled.
      EXPECT_EQ(definition.name, "untouched") << c.name;
    }
  }
}

// Display names that differ only in letter case clash on save too. The error quotes both paths,
// and no file is written.
TEST(BackupDefinitionFile, SaveRefusesRootsWithOneDisplayName) {
  TempFolder folder;
  const std::string path = folder / "Plan.vav.json";
  BackupDefinition definition = GoldenDefinition(path);
  definition.watchedRoots[1].displayName = "ROOT 1";
  std::string error;
  EXPECT_FALSE(SaveDefinition(definition, path, error));
  EXPECT_NE(error.find("'/home/u/Fotos' and '/home/u/Notes \"x\"'"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Each row gives extra members, the includePatterns expected and the threshold expected. An empty
// or missing includePatterns becomes *.*, and a negative, fractional or string threshold becomes
// 0. The roots check that a missing recursive, or the string "false", reads as true.
TEST(BackupDefinitionFile, DefaultsForMissingAndWrongTypes) {
  TempFolder folder;
  const std::string path = folder / "d.vav.json";
  const std::string rootNoRecursive = R"({"id":"r","displayName":"d","path":"/x"})";
  const std::string rootStringFalse =
      R"({"id":"r2","displayName":"d2","path":"/y","recursive":"false"})";
  struct Row {
    std::string members;
    std::string include;
    int64_t threshold;
  };
  const Row rows[] = {
      {"", "*.*", 0},
      {R"(,"includePatterns":"")", "*.*", 0},
      {R"(,"includePatterns":"*.txt","skipLargeFilesThresholdBytes":-5)", "*.txt", 0},
      {R"(,"skipLargeFilesThresholdBytes":12.5)", "*.*", 0},
      {R"(,"skipLargeFilesThresholdBytes":"1000")", "*.*", 0},
      {R"(,"skipLargeFilesThresholdBytes":1000)", "*.*", 1000},
  };
  for (const Row& row : rows) {
    WriteFile(path, WithRoots(row.members, "[" + rootNoRecursive + "," + rootStringFalse + "]"));
    BackupDefinition definition;
    std::string error;
    ASSERT_TRUE(LoadDefinition(path, definition, error)) << error;
    EXPECT_EQ(definition.includePatterns, row.include) << row.members;
    EXPECT_EQ(definition.skipLargeFilesThresholdBytes, row.threshold) << row.members;
    ASSERT_EQ(definition.watchedRoots.size(), 2u);
    EXPECT_TRUE(definition.watchedRoots[0].recursive);
    EXPECT_TRUE(definition.watchedRoots[1].recursive);
    // repositoryPath comes from the file's folder, not from anything in its content.
    EXPECT_EQ(definition.repositoryPath, folder.path());
  }
}

// Without a planId in the file, each load makes a new random id in version-4 UUID form with
// upper-case hex digits. Loading writes nothing back, so two loads differ.
TEST(BackupDefinitionFile, MissingPlanIdGetsAFreshIdEachLoad) {
  TempFolder folder;
  const std::string path = folder / "d.vav.json";
  WriteFile(path, R"({"name":"P","watchedRoots":[]})");
  BackupDefinition first;
  BackupDefinition second;
  std::string error;
  ASSERT_TRUE(LoadDefinition(path, first, error));
  ASSERT_TRUE(LoadDefinition(path, second, error));
  EXPECT_NE(first.planId, second.planId);
  EXPECT_TRUE(std::regex_match(first.planId,
                               std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-"
                                          "[0-9A-F]{12}")))
      << first.planId;
}

// A folder and an oversized file both get the same error as unreadable JSON.
TEST(BackupDefinitionFile, RefusesFoldersAndHugeFilesWithoutReadingThem) {
  TempFolder folder;
  std::string error;
  BackupDefinition definition;
  EXPECT_FALSE(LoadDefinition(folder.path(), definition, error));
  EXPECT_EQ(error, "Failed to parse backup definition '" + folder.path() + "'.");

  // A sparse file of 2 GiB: refused by its size, never read.
  const std::string huge = folder / "huge.vav.json";
  WriteFile(huge, "{}");
  // resize_file extends the file without writing data, so it can stay sparse and the test stays
  // quick. The load must then fail on the size alone.
  std::filesystem::resize_file(huge, 2147483648LL);
  EXPECT_FALSE(LoadDefinition(huge, definition, error));
  EXPECT_EQ(error, "Failed to parse backup definition '" + huge + "'.");
}

// A save that fails, first for invalid UTF-8 in the name and then for an unwritable folder, keeps
// the old file's bytes and leaves no extra file in the folder.
TEST(BackupDefinitionFile, FailedSaveKeepsThePreviousFile) {
  TempFolder folder;
  const std::string path = folder / "p.vav.json";
  BackupDefinition definition = GoldenDefinition(path);
  std::string error;
  ASSERT_TRUE(SaveDefinition(definition, path, error));
  const std::string before = ReadFile(path);

  definition.name = "bad \xFF utf8";
  // Invalid UTF-8 makes SaveDefinition fail with the general save error naming the path.
  EXPECT_FALSE(SaveDefinition(definition, path, error));
  EXPECT_EQ(error, "Failed to save backup definition '" + path + "'.");
  EXPECT_EQ(ReadFile(path), before);

  // An unwritable folder: the old file stays, no temporary file is left behind.
  // (A folder's mode on Windows is only an attribute that stops no writer.)
  definition.name = "fine";
#ifndef _WIN32
  // With the folder at 0500, the failing save is only checked when the access probe fails and the
  // test is not running as root, since root can write regardless of the mode. The mode is set back
  // to 0700 afterwards so the folder can be removed.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0500), 0);
  if (::access((folder / "probe").c_str(), W_OK) != 0 && !test::RunsAsRoot()) {
    EXPECT_FALSE(SaveDefinition(definition, path, error));
    EXPECT_EQ(ReadFile(path), before);
  }
  ::chmod(folder.path().c_str(), 0700);
#endif
  // Exactly one entry must remain, the definition itself, so no failed save left a temporary file
  // behind.
  size_t files = 0;
  for (auto& item : std::filesystem::directory_iterator(folder.path())) {
    (void)item;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

// The definition path is a symbolic link to a hand-written file with mode 0644, its own key order,
// and keys this code does not know.
TEST(BackupDefinitionFile, SaveLeavesTheAuthorsFileAloneUnlessItsContentChanges) {
#ifdef _WIN32
  GTEST_SKIP()
      << "the case makes symbolic links with std::filesystem, which this Windows runtime cannot";
#else
  TempFolder folder;
  const std::string dotfile = folder / "dotfiles/plan.vav.json";
  const std::string path = folder / "plans/plan.vav.json";
  // Written by hand (or a newer version): its own order, a key this version
  // does not know, a root member it does not know either, shared read access.
  const std::string authored =
      "{\n\t\"name\": \"P\",\n\t\"futureKey\": {\"a\": 1},\n\t\"planId\": \"ID\",\n"
      "\t\"watchedRoots\": [{\"id\": \"root-01\", \"colour\": \"red\", "
      "\"displayName\": \"Root 1\", \"path\": \"/data\"}]\n}\n";
  WriteFile(dotfile, authored);
  ASSERT_EQ(::chmod(dotfile.c_str(), 0644), 0);
  std::filesystem::create_directories(folder / "plans");
  // path is only a link to dotfile, so a save must write through the link rather than replace it.
  std::filesystem::create_symlink(dotfile, path);

  BackupDefinition definition;
  std::string error;
  ASSERT_TRUE(LoadDefinition(path, definition, error)) << error;
  ASSERT_TRUE(SaveDefinition(definition, path, error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  // Saving exactly what was loaded leaves the target unchanged byte for byte.
  EXPECT_EQ(ReadFile(dotfile), authored);  // same content: not rewritten at all

  definition.name = "Renamed";
  definition.excludePatterns = "*.tmp";
  ASSERT_TRUE(SaveDefinition(definition, path, error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(path));  // written through the link
  const std::string written = ReadFile(dotfile);
  // The members in the order they must appear after the renamed save. The author's order is kept,
  // the unknown key and the unknown root member survive, and the new excludePatterns comes after
  // them.
  const std::vector<std::string> inOrder = {"\"name\": \"Renamed\"", "\"futureKey\"",
                                            "\"planId\": \"ID\"",    "\"watchedRoots\"",
                                            "\"colour\": \"red\"",   "\"excludePatterns\""};
  // Each search starts where the previous member was found, so finding all of them proves their
  // order.
  size_t at = 0;
  for (const std::string& member : inOrder) {
    const size_t found = written.find(member, at);
    EXPECT_NE(found, std::string::npos) << member << " in order in\n" << written;
    if (found != std::string::npos) at = found;
  }
  struct stat status {};
  ASSERT_EQ(::stat(dotfile.c_str(), &status), 0);
  // The save kept the target's permission bits at 0644.
  EXPECT_EQ(static_cast<unsigned>(status.st_mode & 07777), 0644u);
  BackupDefinition reloaded;
  ASSERT_TRUE(LoadDefinition(path, reloaded, error)) << error;
  EXPECT_EQ(reloaded.name, "Renamed");
  EXPECT_EQ(reloaded.excludePatterns, "*.tmp");
#endif
}

// ParseThinningRule accepts an object that uses only the five known keys, each holding a whole
// number within its range, and at least one tier must be above zero. On refusal it leaves the rule
// unchanged and gives a reason.
TEST(ThinningRuleMember, ReadsWholeNumbersOfTheFiveKeysAndRefusesTheRest) {
  const std::string range = "\" must be a whole number from 0 to ";
  struct Row {
    const char* json;
    std::optional<ThinningRule> rule;  // none: refused with a reason holding `reason`
    std::string reason;
  };
  // Keys match with exact letter case, so dailydays is unknown. Booleans, null, strings, fractions
  // and the largest unsigned 64-bit value are all refused with the range message.
  const Row rows[] = {
      {R"({"dailyDays":30})", ThinningRule{.dailyDays = 30}, ""},
      {R"({"keepAllHours":24,"hourlyDays":7,"dailyDays":30,"weeklyWeeks":52,"monthlyMonths":0})",
       CodingSessionsThinningRule(), ""},
      {R"({"keepAllHours":876600,"hourlyDays":36525,"dailyDays":36525,"weeklyWeeks":5218,)"
       R"("monthlyMonths":1200})",
       ThinningRule{876600, 36525, 36525, 5218, 1200}, ""},
      {R"({"monthlyMonths":1201})", std::nullopt, "\"monthlyMonths" + range + "1200."},
      {R"({"dailyDays":-1})", std::nullopt, "\"dailyDays" + range + "36525."},
      {R"({"dailyDays":1.5})", std::nullopt, "\"dailyDays" + range},
      {R"({"dailyDays":"30"})", std::nullopt, "\"dailyDays" + range},
      {R"({"dailyDays":true})", std::nullopt, "\"dailyDays" + range},
      {R"({"dailyDays":null})", std::nullopt, "\"dailyDays" + range},
      {R"({"keepAllHours":18446744073709551615})", std::nullopt, "\"keepAllHours" + range},
      {R"({"dailydays":30})", std::nullopt,
       "\"thinning\" has an unknown key \"dailydays\"; its keys are keepAllHours, hourlyDays, "
       "dailyDays, weeklyWeeks and monthlyMonths."},
      {R"({})", std::nullopt, "\"thinning\" keeps no tier"},
      {R"({"dailyDays":0,"weeklyWeeks":0})", std::nullopt, "\"thinning\" keeps no tier"},
      {R"([30])", std::nullopt, "\"thinning\" must be an object"},
      {R"("daily")", std::nullopt, "\"thinning\" must be an object"},
  };
  for (const Row& row : rows) {
    // The rule starts with weeklyWeeks = 99, so a refused read can be seen leaving it unchanged.
    // The first row expects ThinningRule{.dailyDays = 30}, so on success 99 does not survive: the
    // whole rule is replaced.
    ThinningRule rule{.weeklyWeeks = 99};
    std::string error;
    const bool read = ParseThinningRule(Json::parse(row.json), rule, error);
    EXPECT_EQ(read, row.rule.has_value()) << row.json << ": " << error;
    if (row.rule) {
      EXPECT_EQ(rule, *row.rule) << row.json;
    } else {
      EXPECT_EQ(rule, ThinningRule{.weeklyWeeks = 99}) << row.json;
      EXPECT_NE(error.find(row.reason), std::string::npos) << row.json << ": " << error;
    }
  }
}

// A valid rule round-trips, and removing it brings back the golden file. A bad rule loads as no
// rule, and ThinningProblemText explains why. Saving keeps the author's thinning text.
TEST(ThinningRuleMember, RoundTripsAndABadRuleStopsNothingButThinning) {
  TempFolder folder;
  const std::string path = folder / "p.vav.json";
  std::string error;
  BackupDefinition definition = GoldenDefinition(path);
  definition.thinning = CodingSessionsThinningRule();
  ASSERT_TRUE(SaveDefinition(definition, path, error)) << error;
  // In the saved rule, dailyDays is the first key of the thinning object.
  EXPECT_NE(ReadFile(path).find("\"thinning\": {\n    \"dailyDays\": 30,"), std::string::npos)
      << ReadFile(path);
  BackupDefinition loaded;
  ASSERT_TRUE(LoadDefinition(path, loaded, error)) << error;
  EXPECT_EQ(loaded, definition);

  // Taken away: the member goes, and the file is the one without a rule.
  definition.thinning.reset();
  ASSERT_TRUE(SaveDefinition(definition, path, error)) << error;
  // With thinning reset, the output equals the golden file, so an absent rule writes no member at
  // all.
  EXPECT_EQ(ReadFile(path), ReadFile(kDataDir + "/definition_golden.vav.json"));

  // A mistyped rule: the plan loads (its snapshots go on), thins nothing,
  // says why, and saving keeps the author's text for them to mend.
  const std::string authored =
      WithRoots(R"(,"thinning":{"daily":30})", std::string("[") + kRoot + "]");
  WriteFile(path, authored);
  ASSERT_TRUE(LoadDefinition(path, loaded, error)) << error;
  // The unknown key makes the rule unusable, yet the load itself succeeds.
  EXPECT_FALSE(loaded.thinning);
  EXPECT_EQ(ThinningProblemText(loaded),
            "The thinning rule of backup definition '" + path +
                "' is not used, so no snapshot is thinned: \"thinning\" has an unknown key "
                "\"daily\"; its keys are keepAllHours, hourlyDays, dailyDays, weeklyWeeks and "
                "monthlyMonths.");
  loaded.name = "Renamed";
  // Saving after the rename keeps the unusable thinning object as written, so the author's text is
  // not lost.
  ASSERT_TRUE(SaveDefinition(loaded, path, error)) << error;
  EXPECT_NE(ReadFile(path).find(R"("thinning": {
    "daily": 30
  })"),
            std::string::npos)
      << ReadFile(path);

  // The author's form of a rule stays while the rule is the same.
  WriteFile(path, WithRoots(R"(,"thinning":{"dailyDays":30})", "[]"));
  // This rule is valid and unchanged by the rename, so the save writes only the key the author
  // gave, not all five.
  ASSERT_TRUE(LoadDefinition(path, loaded, error)) << error;
  EXPECT_EQ(loaded.thinning, ThinningRule{.dailyDays = 30});
  EXPECT_TRUE(ThinningProblemText(loaded).empty());
  loaded.name = "Renamed";
  ASSERT_TRUE(SaveDefinition(loaded, path, error)) << error;
  EXPECT_NE(ReadFile(path).find(R"("thinning": {
    "dailyDays": 30
  })"),
            std::string::npos)
      << ReadFile(path);
}

// PrepareRepository requires the definition to be saved first. It then copies the file to
// .razirov/definition-backup.vav.json, and the repository.json already present is gone afterwards.
TEST(PrepareRepository, CreatesDataFolderAndCopiesDefinition) {
  TempFolder folder;
  const std::string path = folder / "repo/p.vav.json";
  BackupDefinition definition = GoldenDefinition(path);
  std::string error;
  // No file exists at path yet, so preparing fails with the save-first message.
  EXPECT_FALSE(PrepareRepository(definition, error));
  EXPECT_EQ(error,
            "The backup definition must be saved before the repository backup can be created.");

  ASSERT_TRUE(SaveDefinition(definition, path, error));
  WriteFile(folder / "repo/.razirov/repository.json", "{}");
  ASSERT_TRUE(PrepareRepository(definition, error)) << error;
  EXPECT_EQ(ReadFile(folder / "repo/.razirov/definition-backup.vav.json"), ReadFile(path));
  EXPECT_FALSE(std::filesystem::exists(folder / "repo/.razirov/repository.json"));
}

// After PrepareRepository runs for one plan, the folder belongs to it. A second plan in the same
// folder is refused, and neither the first plan's backup copy nor the second file changes.
TEST(PrepareRepository, ARepositoryServesOnePlan) {
  TempFolder folder;
  const std::string pathA = folder / "Backups/PlanA.vav.json";
  BackupDefinition planA = GoldenDefinition(pathA);
  planA.name = "PlanA";
  std::string error;
  ASSERT_TRUE(SaveDefinition(planA, pathA, error)) << error;
  ASSERT_TRUE(PrepareRepository(planA, error)) << error;
  // The first plan's id is now reported as the folder's owner and as the plan's recorded id.
  EXPECT_EQ(RepositoryOwnerPlanId(planA.repositoryPath), planA.planId);
  EXPECT_EQ(RecordedPlanId(planA), planA.planId);

  const std::string pathB = folder / "Backups/PlanB.vav.json";
  BackupDefinition planB = planA;
  planB.name = "PlanB";
  planB.planId = "22222222-2222-4222-8222-222222222222";
  planB.definitionPath = pathB;
  // pathB gets placeholder content so the refusal below can be checked not to rewrite it.
  WriteFile(pathB, "{}");
  const std::string backup = ReadFile(folder / "Backups/.razirov/definition-backup.vav.json");
  EXPECT_FALSE(PrepareRepository(planB, error));
  EXPECT_EQ(error, "The folder '" + planA.repositoryPath +
                       "' holds the snapshots of another plan, 'PlanA'. Each plan keeps its "
                       "snapshots in a folder of its own: move the definition of 'PlanB' into a "
                       "new folder, or open the plan 'PlanA' to use those snapshots.");
  EXPECT_FALSE(CheckRepositoryOwner(planB, error));
  EXPECT_EQ(RecordedPlanId(planB), "");
  EXPECT_EQ(ReadFile(folder / "Backups/.razirov/definition-backup.vav.json"), backup);
  EXPECT_EQ(ReadFile(pathB), "{}");
}

// A definition without a planId gets a new id on each load until PrepareRepository runs. After
// that, loading it gives the id it was prepared with.
TEST(PrepareRepository, ADefinitionWithoutAnIdKeepsTheOneItWasFirstUsedWith) {
  TempFolder folder;
  const std::string path = folder / "repo/p.vav.json";
  const std::string written =
      R"({"name":"Hand","zUnknown":[1,2],"watchedRoots":[{"id":"r","displayName":"R","path":"/x"}]})";
  WriteFile(path, written);
  BackupDefinition first;
  BackupDefinition again;
  std::string error;
  ASSERT_TRUE(LoadDefinition(path, first, error)) << error;
  ASSERT_TRUE(LoadDefinition(path, again, error)) << error;
  EXPECT_NE(first.planId, again.planId);  // nothing is written by loading

  ASSERT_TRUE(PrepareRepository(first, error)) << error;
  ASSERT_TRUE(LoadDefinition(path, again, error)) << error;
  EXPECT_EQ(again.planId, first.planId);
  EXPECT_EQ(RecordedPlanId(again), first.planId);
  const Json stored = *ReadJsonFile(path);
  // The file on disk still holds zUnknown, so whatever PrepareRepository wrote kept members it
  // does not know.
  EXPECT_EQ(stored["zUnknown"], Json::parse("[1,2]"));
  EXPECT_EQ(ReadFile(folder / "repo/.razirov/definition-backup.vav.json"), ReadFile(path));

  // The file written again without an id is still the same plan; a plan of
  // another name written beside it is another plan.
  WriteFile(path, written);
  ASSERT_TRUE(LoadDefinition(path, again, error)) << error;
  // Even with the file rewritten without an id, the same plan in the same folder still loads with
  // the first id.
  EXPECT_EQ(again.planId, first.planId);
  const std::string other = folder / "repo/other.vav.json";
  WriteFile(other, R"({"name":"Other","watchedRoots":[{"id":"r","displayName":"R","path":"/y"}]})");
  BackupDefinition otherPlan;
  ASSERT_TRUE(LoadDefinition(other, otherPlan, error)) << error;
  EXPECT_NE(otherPlan.planId, first.planId);
  // Other gets its own id, so the folder already owned by Hand refuses it, and its file stays
  // exactly as written.
  EXPECT_FALSE(PrepareRepository(otherPlan, error));
  EXPECT_EQ(ReadFile(other),
            R"({"name":"Other","watchedRoots":[{"id":"r","displayName":"R","path":"/y"}]})");
}

}  // namespace
}  // namespace razirov
