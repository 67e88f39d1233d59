#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "automation/debounce.h"
#include "automation/result_sink.h"
#include "automation/task_queue.h"
#include "platform/log_level.h"
#include "repository/backup_definition.h"
#include "repository/plan_catalog.h"

namespace razirov {

// The payload of a StartupCheckDone result.
struct StartupCheckDonePayload : TaskPayload {
  std::string planKey;
  std::string displayName;
  bool ok = false;       // the check ran
  bool changed = false;  // the source differs from the newest snapshot
  std::string error;     // why it did not run
};

// What the start-up check needs: the definition loader and the comparison of
// a plan's source with its newest snapshot (without hashing).
struct StartupCheckServices {
  std::function<bool(const std::string& path, BackupDefinition& definition, std::string& error)>
      loadDefinition;
  std::function<bool(const BackupDefinition& definition, bool& changed, std::string& error)>
      hasSourceChanged;
};

// Queues a check, on `queue`, of whether the plan's files changed while the
// program was not running; the answer is posted to `sink` as StartupCheckDone.
// Does nothing when the entry has no key or no definition path.
void StartupChangeCheck(const CatalogEntry& entry, StartupCheckServices services,
                        std::shared_ptr<ResultSink> sink, TaskQueue& queue = LoadQueue());

// Handles the answer on the user-interface thread: for a plan still running
// in file-change mode, a change counts as a change seen at `now`; a failed
// check is logged as a warning and the plan waits for real changes.
void HandleStartupCheckDone(const std::vector<CatalogEntry>& catalog, DebounceTable& debounce,
                            const StartupCheckDonePayload& result, uint32_t now,
                            const std::function<void(LogLevel, const std::string&)>& log);

}  // namespace razirov
