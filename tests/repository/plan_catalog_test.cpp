/*
 * Exercises the catalog that keeps one JSON file per backup plan in a folder. LoadCatalog reads
 * the files, ranks them and drops duplicates. The Add, Set, Mark, Clear and Remove operations
 * change entries in memory and write the change, and SaveCatalog rewrites the folder. The tests
 * build folders by hand with WriteFile and EntryJson, load a CatalogList over them, then check the
 * order of the entries and the file names left on disk. Single entries are parsed through
 * CatalogEntryFromJson and CatalogEntryToJson without any folder. Save failures come back through
 * an error string or through the handler set with SetSaveFailureHandler.
 */
#include "repository/plan_catalog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>

#include "repository/json_file.h"
#include "support/temp_folder.h"

namespace razirov {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Builds an entry's JSON by plain concatenation, so the arguments must not contain quotes or
// backslashes. An addedTicks of 0 leaves the key out, which models files that lack it. Every entry
// gets one watched root. extra is spliced in before the closing brace and must begin with a comma.
std::string EntryJson(const std::string& planId, const std::string& name,
                      const std::string& definitionPath, int64_t addedTicks,
                      const std::string& extra = "") {
  std::string json = "{\"planId\":\"" + planId + "\",\"name\":\"" + name +
                     "\",\"definitionPath\":\"" + definitionPath + "\"";
  if (addedTicks != 0) json += ",\"addedTicks\":" + std::to_string(addedTicks);
  json += ",\"watchedRoots\":[{\"id\":\"root-01\",\"displayName\":\"R\",\"path\":\"/r\"}]";
  return json + extra + "}";
}

// Lists the names directly inside folder, sorted, so comparisons do not depend on the order the
// directory returns them in.
std::vector<std::string> FileNames(const std::string& folder) {
  std::vector<std::string> names;
  for (auto& item : std::filesystem::directory_iterator(folder)) {
    names.push_back(item.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PlanCatalog, LoadSortsNewestFirstAndDropsDuplicates) {
  TempFolder folder;
  WriteFile(folder / "a.json", EntryJson("A", "alpha", "/p/a.vav.json", 100));
  WriteFile(folder / "b.json", EntryJson("B", "Beta", "/p/b.vav.json", 300));
  WriteFile(folder / "c.json", EntryJson("C", "charlie", "/p/c.vav.json", 300));
  // Same plan id as A but older: dropped. Same path as B ignoring case: dropped.
  WriteFile(folder / "a-old.json", EntryJson("A", "alpha old", "/p/other.vav.json", 50));
  WriteFile(folder / "b-case.json", EntryJson("B2", "beta case", "/P/B.VAV.JSON", 200));
  // Invalid files are skipped.
  WriteFile(folder / "broken.json", "{not json");
  // JSON that is valid but not an object is skipped just like unparsable text. noid.json has an
  // empty planId. The .txt file is skipped by its extension even though its content is a valid
  // entry.
  WriteFile(folder / "array.json", "[]");
  WriteFile(folder / "noid.json", EntryJson("", "x", "/p/x.vav.json", 1));
  WriteFile(folder / "ignored.txt", EntryJson("T", "t", "/p/t.vav.json", 1));

  CatalogList catalog(folder.path());
  std::string error;
  ASSERT_TRUE(catalog.LoadCatalog(error)) << error;
  std::vector<std::string> ids;
  for (const CatalogEntry& entry : catalog.Entries()) ids.push_back(entry.planId);
  // B and C both have ticks 300 and come before A with 100, and the tie between them resolves with
  // B first. a-old loses to A because it is older. b-case loses to B, whose path matches when case
  // is ignored and whose ticks, 300, are higher than b-case's 200.
  EXPECT_EQ(ids, (std::vector<std::string>{"B", "C", "A"}));

  // A save deletes the files made stale by duplicates, writes one file per entry,
  // and leaves the files it could not read alone.
  ASSERT_TRUE(catalog.SaveCatalog(error)) << error;
#ifdef _WIN32
  // A file replaced there keeps the case its old name had.
  std::vector<std::string> upper = FileNames(folder.path());
  // The names are upper-cased so the comparison ignores which case each file ended up with.
  for (std::string& name : upper) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  std::sort(upper.begin(), upper.end());
  EXPECT_EQ(upper, (std::vector<std::string>{"A.JSON", "ARRAY.JSON", "B.JSON", "BROKEN.JSON",
                                             "C.JSON", "IGNORED.TXT", "NOID.JSON"}));
#else
  // Entry files are named after the plan id plus ".json". So a.json and b.json are replaced by
  // A.json and B.json, the duplicates' files are deleted, and the unreadable files stay.
  EXPECT_EQ(FileNames(folder.path()),
            (std::vector<std::string>{"A.json", "B.json", "C.json", "array.json", "broken.json",
                                      "ignored.txt", "noid.json"}));
#endif
}

// A temporary file named after an entry file, a process id and a counter is deleted only when no
// process with that id exists. That way a save still in progress in a live process is left alone.
TEST(PlanCatalog, LoadRemovesCopiesOfKilledWritersOnly) {
  TempFolder folder;
  WriteFile(folder / "A.json", EntryJson("A", "alpha", "/p/a.vav.json", 100));
  // No process has the first id (pids stay below 2^22); the second is ours.
  const std::string dead = "A.json.99999999-1.tmp";
  const std::string living = "A.json." + std::to_string(::getpid()) + "-1.tmp";
  WriteFile(folder / dead, "{\"planId\":");
  WriteFile(folder / living, "{\"planId\":");

  CatalogList catalog(folder.path());
  std::string error;
  ASSERT_TRUE(catalog.LoadCatalog(error)) << error;
  ASSERT_EQ(catalog.Entries().size(), 1u);
  // Only the dead writer's file is gone, and the truncated JSON in the remaining temporary file
  // did not add an entry.
  EXPECT_EQ(FileNames(folder.path()), (std::vector<std::string>{"A.json", living}));
}

TEST(PlanCatalog, TolerantEntryFields) {
  // There are fifteen items. Only the last ten are kept: 6 to 13, then -3 and "x". The negative
  // number and the string each become 0.
  const std::string activity = "[1,2,3,4,5,6,7,8,9,10,11,12,13,-3,\"x\"]";
  const Json json = *ParseJsonText(EntryJson("A", "n", "/p/a.vav.json", 5,
                                             ",\"recentActivity\":" + activity +
                                                 ",\"schedule\":{\"mode\":7,\"runState\":5,"
                                                 "\"exists\":true,\"firingHour\":\"9\"}"));
  // An out-of-range mode and run state, and a firing hour given as a string, are replaced by
  // fallback values rather than rejecting the entry; the expected values below are those
  // fallbacks.
  const CatalogEntry entry = CatalogEntryFromJson(json);
  EXPECT_EQ(entry.recentActivity, (std::vector<int32_t>{6, 7, 8, 9, 10, 11, 12, 13, 0, 0}));
  EXPECT_EQ(entry.schedule.mode, ScheduleMode::Interval);
  EXPECT_EQ(entry.schedule.runState, ScheduleRunState::Stopped);
  EXPECT_TRUE(entry.schedule.exists);
  EXPECT_EQ(entry.schedule.firingHour, 22);

  const CatalogEntry arraySchedule =
      CatalogEntryFromJson(*ParseJsonText(EntryJson("A", "n", "/p", 5, ",\"schedule\":[1]")));
  EXPECT_EQ(arraySchedule.schedule, PlanSchedule{});

  // Round trip through the written form.
  CatalogEntry full = entry;
  full.schedule.lastResult = "Snapshot created";
  // Converting to JSON and back reproduces every field, including lastResult, which the parsed
  // entry did not have.
  EXPECT_EQ(CatalogEntryFromJson(CatalogEntryToJson(full)), full);
}

TEST(PlanCatalog, MissingAddedTicksUsesFileTimeAndRepairsFromDefinition) {
  TempFolder folder;
  TempFolder plans;
  const std::string definitionPath = plans / "Site/Site.vav.json";
  WriteFile(definitionPath,
            R"({"planId":"P1","name":"From definition","includePatterns":"*.md",)"
            R"("watchedRoots":[{"id":"root-01","displayName":"Root 1","path":"/src"}]})");
  // The catalog file holds only planId and definitionPath, with no name, ticks or watched roots.
  WriteFile(folder / "P1.json",
            "{\"planId\":\"P1\",\"definitionPath\":\"" + definitionPath + "\"}");
  CatalogList catalog(folder.path());
  std::string error;
  ASSERT_TRUE(catalog.LoadCatalog(error));
  ASSERT_EQ(catalog.Entries().size(), 1u);
  const CatalogEntry& entry = catalog.Entries()[0];
  // The missing name, include patterns and roots are taken from the definition file, and
  // addedTicks is filled in from the file's time, so it is positive.
  EXPECT_EQ(entry.name, "From definition");
  EXPECT_EQ(entry.includePatterns, "*.md");
  ASSERT_EQ(entry.watchedRoots.size(), 1u);
  EXPECT_GT(entry.addedTicks, 0);
}

TEST(PlanCatalog, AddOrUpdateWritesOnlyOnChange) {
  TempFolder folder;
  TempFolder plans;
  const std::string path = plans / "Docs/Docs.vav.json";
  WriteFile(path, R"({"planId":"P1","name":"Docs","watchedRoots":[]})");
  CatalogList catalog(folder.path());
  std::string error;
  ASSERT_TRUE(catalog.LoadCatalog(error));
  // This plan is added with an explicit name and id. The next call passes both empty, so they are
  // read from the definition file.
  catalog.AddOrUpdatePlan(plans / "Other/o.vav.json", "Other", "P0");
  catalog.AddOrUpdatePlan(path, "", "");
  ASSERT_EQ(catalog.Entries().size(), 2u);
  // The entry added most recently comes first.
  EXPECT_EQ(catalog.Entries()[0].planId, "P1");
  ASSERT_TRUE(catalog.SetRecentActivity("P1", {4, 5}));
  catalog.FindSchedule("P1")->exists = true;
  ASSERT_TRUE(catalog.SaveCatalog(error));

  // Unchanged: nothing is written (the file keeps its inode and time).
  struct stat before {};
  ::stat((folder / "P1.json").c_str(), &before);
  catalog.AddOrUpdatePlan(path, "", "");
  struct stat after {};
  ::stat((folder / "P1.json").c_str(), &after);
  // Matching inodes show that the file was not replaced; a rewrite would show up as a different
  // inode.
  EXPECT_EQ(before.st_ino, after.st_ino);

  // Renamed plan: moves to the top with its schedule and activity intact.
  WriteFile(path, R"({"planId":"P1","name":"Docs renamed","watchedRoots":[]})");
  // Reading the changed definition updates the name but keeps the schedule and activity set
  // earlier.
  catalog.AddOrUpdatePlan(path, "", "");
  const CatalogEntry& top = catalog.Entries()[0];
  EXPECT_EQ(top.name, "Docs renamed");
  EXPECT_EQ(top.recentActivity, (std::vector<int32_t>{4, 5}));
  EXPECT_TRUE(top.schedule.exists);

  CatalogList reloaded(folder.path());
  ASSERT_TRUE(reloaded.LoadCatalog(error));
  // Both entries reached disk.
  EXPECT_EQ(reloaded.Entries().size(), 2u);
}

TEST(PlanCatalog, LookupsAndScheduleUpdates) {
  TempFolder folder;
  CatalogList catalog(folder.path());
  std::string error;
  ASSERT_TRUE(catalog.LoadCatalog(error));
  catalog.AddOrUpdatePlan("/b/documents/plan.vav.json", "Docs", "D1");
  catalog.AddOrUpdatePlan("/b/Documents-2/plan.vav.json", "Docs 2", "D2");

  std::string found;
  // Subfolder matching trims spaces and ignores case. "Documents" finds the lower-case documents
  // folder, not Documents-2, and a blank name finds nothing.
  EXPECT_TRUE(catalog.FindDefinitionBySubfolder("  Documents ", found));
  EXPECT_EQ(found, "/b/documents/plan.vav.json");
  EXPECT_FALSE(catalog.FindDefinitionBySubfolder("   ", found));
  // Definition paths are compared ignoring case.
  EXPECT_TRUE(catalog.ContainsDefinitionPath("/B/DOCUMENTS/plan.vav.json"));
  EXPECT_EQ(catalog.DisplayNameForPlan("D2"), "Docs 2");
  // An unknown id is returned as its own display name.
  EXPECT_EQ(catalog.DisplayNameForPlan("nope"), "nope");

  // MarkRunStarted refuses until the schedule exists, and then stamps runStartedUtc.
  EXPECT_FALSE(catalog.MarkRunStarted("D1"));  // no schedule yet
  catalog.FindSchedule("D1")->exists = true;
  EXPECT_TRUE(catalog.MarkRunStarted("D1"));
  const std::string started = catalog.FindSchedule("D1")->runStartedUtc;
  EXPECT_FALSE(started.empty());
  catalog.FindSchedule("D1")->runState = ScheduleRunState::Paused;
  catalog.FindSchedule("D1")->runStartedUtc = "2020-01-01T00:00:00Z";
  // When the schedule is Paused, the earlier start time is kept rather than overwritten.
  EXPECT_TRUE(catalog.MarkRunStarted("D1"));  // resuming keeps the start time
  EXPECT_EQ(catalog.FindSchedule("D1")->runStartedUtc, "2020-01-01T00:00:00Z");
  EXPECT_TRUE(catalog.SetLastFire("D1", "2024-01-01T00:00:00Z", "Snapshot created"));
  EXPECT_TRUE(catalog.ClearSchedule("D1"));
  // ClearSchedule resets the schedule to its default, and an empty id matches nothing.
  EXPECT_EQ(*catalog.FindSchedule("D1"), PlanSchedule{});
  EXPECT_FALSE(catalog.ClearSchedule(""));

  // Removal matches the path ignoring case and deletes the entry's file, so a second removal finds
  // nothing.
  EXPECT_TRUE(catalog.RemoveByDefinitionPath("/B/Documents-2/PLAN.vav.json"));
  EXPECT_FALSE(catalog.RemoveByDefinitionPath("/b/Documents-2/plan.vav.json"));
  EXPECT_EQ(FileNames(folder.path()), (std::vector<std::string>{"D1.json"}));
}

TEST(PlanCatalog, SaveFailureNamesThePlanAndDeletesNothing) {
  TempFolder folder;
  WriteFile(folder / "old.json", EntryJson("OLD", "old", "/p/old.vav.json", 1));
  CatalogList catalog(folder.path());
  std::string error;
  ASSERT_TRUE(catalog.LoadCatalog(error));
  // Replacing the list in memory makes OLD stale, so a successful save would delete old.json.
  catalog.MutableEntries().clear();
  catalog.MutableEntries().push_back(
      CatalogEntryFromJson(*ParseJsonText(EntryJson("NEW", "New plan", "/p/new.vav.json", 2))));
  // A folder in the way of the entry's file makes its write fail, also for root.
  std::filesystem::create_directory(folder / "NEW.json");
  WriteFile(folder / "NEW.json/keep", "");
  EXPECT_FALSE(catalog.SaveCatalog(error));
  // The error names the plan by its display name, and because the write failed, the stale old.json
  // is not deleted.
  EXPECT_EQ(error, "Failed to save manager copy for plan 'New plan'.");
  EXPECT_EQ(FileNames(folder.path()), (std::vector<std::string>{"NEW.json", "old.json"}));
}

TEST(PlanCatalog, FailedSavesOfTheOperationsAreReportedAndARemovalIsUndone) {
  TempFolder folder;
  CatalogList catalog(folder.path());
  std::vector<std::string> failures;
  // Collects every failure that the single operations report on their own.
  catalog.SetSaveFailureHandler([&](const std::string& error) { failures.push_back(error); });
  std::string error;
  ASSERT_TRUE(catalog.LoadCatalog(error));
  ASSERT_TRUE(catalog.AddOrUpdatePlan("/p/docs/plan.vav.json", "Docs", "D1"));
  ASSERT_TRUE(failures.empty());

  // The catalog folder is gone and something else has its name.
  std::filesystem::rename(folder.path(), folder.path() + ".away");
  // A file at the folder's path makes every write fail.
  WriteFile(folder.path(), "in the way");
  std::string saveError;
  EXPECT_FALSE(catalog.RemoveByDefinitionPath("/p/docs/plan.vav.json", &saveError));
  EXPECT_FALSE(saveError.empty());
  // A removal that cannot delete the file is undone, so the entry remains.
  EXPECT_TRUE(catalog.ContainsDefinitionPath("/p/docs/plan.vav.json")) << "still on disk";
  catalog.FindSchedule("D1")->exists = true;
  EXPECT_TRUE(catalog.SetLastFire("D1", "2024-01-01T00:00:00Z", "ok"));
  EXPECT_TRUE(catalog.MarkRunStarted("D1"));
  EXPECT_FALSE(catalog.SetRecentActivity("D1", {3}));
  EXPECT_FALSE(catalog.AddOrUpdatePlan("/p/other/plan.vav.json", "Other", "O1"));
  // There are five reports: the removal, SetLastFire, MarkRunStarted, SetRecentActivity and
  // AddOrUpdatePlan. SetLastFire and MarkRunStarted still return true for their change in memory,
  // while the other two return false. Each report matches the removal's error text.
  EXPECT_EQ(failures.size(), 5u);
  for (const std::string& failure : failures) EXPECT_EQ(failure, saveError);

  std::filesystem::remove(folder.path());
  std::filesystem::rename(folder.path() + ".away", folder.path());
  EXPECT_TRUE(catalog.RemoveByDefinitionPath("/p/docs/plan.vav.json"));
  // With the folder back, the removal deletes D1.json. O1.json is present, so the entry added
  // while writes failed was kept in memory and written once the folder returned.
  EXPECT_EQ(FileNames(folder.path()), (std::vector<std::string>{"O1.json"}));
}

}  // namespace
}  // namespace razirov
