#pragma once

#include <functional>
#include <string>

#include "platform/log_level.h"
#include "repository/backup_definition.h"

namespace razirov {

// The checks and loading that opening a plan by its definition path does before
// the plan reaches a document: an empty path, a missing file and a definition
// that does not load are logged as errors; success logs "Opening plan: <name>".
bool LoadPlanToOpen(const std::string& definitionPath, BackupDefinition& definition,
                    const std::function<void(LogLevel, const std::string&)>& log);

}  // namespace razirov
