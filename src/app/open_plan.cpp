/*
 * Checks and loads a plan's definition before it is opened, reporting each outcome through the
 * caller's log function. The path is checked for emptiness and existence, then the definition is
 * loaded and its repository owner checked. Only then is the plan reported as opening.
 */
#include "app/open_plan.h"

#include "platform/file_system.h"
#include "repository/repository_owner.h"

namespace razirov {

bool LoadPlanToOpen(const std::string& definitionPath, BackupDefinition& definition,
                    const std::function<void(LogLevel, const std::string&)>& log) {
  if (definitionPath.empty()) {
    log(LogLevel::Error, "The selected backup plan path is empty.");
    return false;
  }
  if (!PathExists(definitionPath)) {
    log(LogLevel::Error, "The backup definition was not found: " + definitionPath);
    return false;
  }
  std::string error;
  // Both steps share one error string, and the owner check runs only on a definition that loaded.
  if (!LoadDefinition(definitionPath, definition, error) ||
      !CheckRepositoryOwner(definition, error)) {
    log(LogLevel::Error, error);
    return false;
  }
  log(LogLevel::Info,
      "Opening plan: " + (definition.name.empty() ? definitionPath : definition.name));
  // The plan opens all the same: only its thinning waits for the rule to be mended.
  if (!definition.thinningProblem.empty()) log(LogLevel::Warning, ThinningProblemText(definition));
  return true;
}

}  // namespace razirov
