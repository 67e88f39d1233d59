/*
 * Tests ListPlans, which reads plan records from a catalog folder and writes its output as lines
 * through a callback. It returns 0 on success and 1 when the folder cannot be used. An empty
 * catalog gives a single message line; otherwise a tab-separated header comes first, then one line
 * per plan.
 */
#include "app/list_plans.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace razirov {
namespace {

using test::TempFolder;
using test::WriteFile;

TEST(ListPlans, EmptyCatalog) {
  TempFolder folder;
  std::vector<std::string> lines;
  EXPECT_EQ(ListPlans([&](const std::string& line) { lines.push_back(line); }, folder.path()), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"No Razirov plans are cataloged."}));
}

TEST(ListPlans, HeaderAndOneLinePerPlan) {
  TempFolder folder;
  WriteFile(
      folder / "a.json",
      R"({"planId":"A","name":"Site","definitionPath":"/w/Site/Site.vav.json","addedTicks":2,)"
      R"("watchedRoots":[{"path":"/x"}]})");
  WriteFile(folder / "b.json",
            R"({"planId":"B","name":"Loose","definitionPath":"loose.vav.json","addedTicks":1,)"
            R"("watchedRoots":[{"path":"/x"}]})");
  std::vector<std::string> lines;
  EXPECT_EQ(ListPlans([&](const std::string& line) { lines.push_back(line); }, folder.path()), 0);
  // The first column is empty for the plan whose definition path has no folder part.
  EXPECT_EQ(lines, (std::vector<std::string>{"PlanName\tDisplayName\tDefinitionPath",
                                             "Site\tSite\t/w/Site/Site.vav.json",
                                             "\tLoose\tloose.vav.json"}));
}

TEST(ListPlans, UnusableCatalogFolder) {
  TempFolder folder;
  // A regular file stands where the catalog folder should be, so creating the folder fails and the
  // error becomes the only line.
  WriteFile(folder / "file", "x");
  std::vector<std::string> lines;
  EXPECT_EQ(ListPlans([&](const std::string& line) { lines.push_back(line); }, folder / "file"), 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Failed to load plans: Failed to create directory '", 0), 0u)
      << lines[0];
}

}  // namespace
}  // namespace razirov
