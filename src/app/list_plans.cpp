#include "app/list_plans.h"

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
  if (catalog.Entries().empty()) {
    writeLine("No Razirov plans are cataloged.");
    return 0;
  }
  writeLine("PlanName\tDisplayName\tDefinitionPath");
  for (const CatalogEntry& entry : catalog.Entries()) {
    writeLine(PlanNameFromDefinitionPath(entry.definitionPath) + "\t" + entry.name + "\t" +
              entry.definitionPath);
  }
  return 0;
}

}  // namespace razirov
