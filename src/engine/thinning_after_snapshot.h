#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/progress.h"
#include "platform/file_time.h"
#include "platform/log_level.h"
#include "repository/backup_definition.h"

namespace razirov {

// What thinning after a snapshot did, told as event-log lines.
struct AutoThinningOutcome {
  std::vector<std::pair<LogLevel, std::string>> lines;
  int32_t removed = 0;  // snapshots removed
};

// Runs after every written snapshot of a plan: a plan without a thinning rule
// is left alone; one whose rule cannot be read gets a warning line. Otherwise
// the plan is thinned at `now`, and the objects only removed snapshots used
// are reclaimed by a compact, at most once a day: the repository remembers
// (".razirov/thinning.json") when it last compacted and whether thinning has
// removed anything since, recorded before the first removal so that a kill
// never leaves freed objects forgotten. Never fails the snapshot: what goes
// wrong is a warning line.
AutoThinningOutcome ThinAfterSnapshot(const BackupDefinition& definition, FileTime now,
                                      const ProgressReporter& progress = {});

}  // namespace razirov
