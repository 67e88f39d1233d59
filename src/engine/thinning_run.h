#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/thinning.h"
#include "platform/file_time.h"
#include "repository/backup_definition.h"

namespace razirov {

// What thinning a plan decided and did.
struct ThinningReport {
  std::vector<ThinningDecision> decisions;  // newest first
  int32_t toRemove = 0;                     // snapshots the rule lets go
  int32_t removed = 0;                      // of those, removed (0 in a dry run)
};

// Thins a plan by its rule at `now`: lists its snapshots, decides, and unless
// `dryRun` removes what the rule lets go, oldest first, through the remove
// history edit, holding the repository lock from the listing to the last
// removal. Snapshots whose manifests cannot be read are not listed, so never
// removed. A kill at any point leaves each snapshot listed and whole, or
// gone. False with the message when the plan has no usable rule, the lock
// cannot be had or a removal fails (`report` then says how many went).
bool ThinPlan(const BackupDefinition& definition, FileTime now, bool dryRun, ThinningReport& report,
              std::string& error);

}  // namespace razirov
