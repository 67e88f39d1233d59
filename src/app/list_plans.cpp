/*
 * Writes the cataloged plans for the list command, either as tab-separated text lines or as a JSON
 * document. Both forms load the catalog from the given folder, walk its entries and pass each
 * output line to the caller's writeLine.
 */
#include "app/list_plans.h"

#include "app/json_output.h"
#include "repository/plan_catalog.h"

namespace razirov {

int ListPlans(const std::function<void(const std::string&)>& writeLine,
              const std::string& catalogFolder) {
  CatalogList catalog(catalogFolder);
  std::string error;
  if (!catalog.LoadCatalog(error)) {
    writeLine("Failed to load plans: " + error);
    return 1;
  }
  // An empty catalog is a success with its own message and no header line.
  if (catalog.Entries().empty()) {
    writeLine("No Razirov plans are cataloged.");
    return 0;
  }
  writeLine("PlanName\tDisplayName\tDefinitionPath");
  for (const CatalogEntry& entry : catalog.Entries()) {
    // Each row holds the plan name derived from the definition path, the display name and the
    // definition path, separated by tabs like the header.
    writeLine(PlanNameFromDefinitionPath(entry.definitionPath) + "\t" + entry.name + "\t" +
              entry.definitionPath);
  }
  return 0;
}

int ListPlansAsDocument(const std::function<void(const std::string&)>& writeLine,
                        const std::string& catalogFolder) {
  nlohmann::json document = CommandDocument("listplans");
  CatalogList catalog(catalogFolder);
  std::string error;
  const bool loaded = catalog.LoadCatalog(error);
  // When the load fails, the document has no "plans" field but is still printed, with exit code 1.
  if (loaded) {
    nlohmann::json plans = nlohmann::json::array();
    for (const CatalogEntry& entry : catalog.Entries()) {
      nlohmann::json roots = nlohmann::json::array();
      for (const WatchedRoot& root : entry.watchedRoots) {
        roots.push_back({{"id", root.id}, {"name", root.displayName}, {"path", root.path}});
      }
      plans.push_back({{"planName", PlanNameFromDefinitionPath(entry.definitionPath)},
                       {"displayName", entry.name},
                       {"definitionPath", entry.definitionPath},
                       {"planId", entry.planId},
                       {"roots", std::move(roots)}});
    }
    document["plans"] = std::move(plans);
  }
  const int exitCode = loaded ? 0 : 1;
  // The error text is always passed, but FinishDocument keeps it only when exitCode is 1, so a
  // successful load leaves it out.
  FinishDocument(document, exitCode, "Failed to load plans: " + error);
  for (const std::string& line : DocumentLines(document)) writeLine(line);
  return exitCode;
}

}  // namespace razirov
