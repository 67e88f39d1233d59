#pragma once

#include <string>
#include <vector>

#include "repository/backup_definition.h"
#include "repository/manifest.h"

namespace razirov {

// Loads the definition a command names, making the path absolute first.
bool LoadPlanForCommand(const std::string& path, BackupDefinition& definition, std::string& error);

// True for "/<name>" or "-<name>", any letter case: a command's own switch.
bool IsOperandFlag(const std::string& operand, const char* name);

// Finds the snapshot a command names: an exact id, or a prefix of exactly one
// id. `snapshots` is the plan's listing.
bool ResolveSnapshotArgument(const std::vector<SnapshotSummary>& snapshots,
                             const std::string& argument, std::string& id, std::string& error);

}  // namespace razirov
