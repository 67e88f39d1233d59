/*
 * Queues a background check of whether a plan's source differs from its newest snapshot, and posts
 * the answer as StartupCheckDone. On the user-interface thread, the handler turns a positive
 * answer for a plan still running in file-change mode into a debounce change seen now.
 */
#include "automation/startup_change_check.h"

#include <utility>

namespace razirov {

void StartupChangeCheck(const CatalogEntry& entry, StartupCheckServices services,
                        std::shared_ptr<ResultSink> sink, TaskQueue& queue) {
  if (entry.planId.empty() || entry.definitionPath.empty()) return;
  // The key, name and path are copied into the task, so the catalog entry need not outlive the
  // call.
  queue.Push([key = entry.planId, name = entry.name, path = entry.definitionPath,
              services = std::move(services), sink = std::move(sink)](const CancelFlag& cancel) {
    // A task that is already cancelled posts nothing.
    if (cancel.IsSet()) return;
    auto result = std::make_unique<StartupCheckDonePayload>();
    result->planKey = key;
    result->displayName = name;
    BackupDefinition definition;
    if (services.loadDefinition(path, definition, result->error)) {
      result->ok = services.hasSourceChanged(definition, result->changed, result->error);
      // A successful comparison clears any text the loader left in error.
      if (result->ok) result->error.clear();
    }
    PostTaskResult(sink.get(), TaskResultKind::StartupCheckDone, std::move(result));
  });
}

void HandleStartupCheckDone(const std::vector<CatalogEntry>& catalog, DebounceTable& debounce,
                            const StartupCheckDonePayload& result, uint32_t now,
                            const std::function<void(LogLevel, const std::string&)>& log) {
  const CatalogEntry* entry = nullptr;
  for (const CatalogEntry& candidate : catalog) {
    if (candidate.planId == result.planKey) {
      entry = &candidate;
      break;
    }
  }
  // The plan may have been removed, paused, stopped or switched to another mode while the check
  // ran; the answer is then dropped.
  if (entry == nullptr || entry->schedule.mode != ScheduleMode::OnFileChange ||
      entry->schedule.runState != ScheduleRunState::Running) {
    return;
  }
  if (result.ok) {
    if (result.changed) debounce.RecordChange(result.planKey, now);
    return;
  }
  // A failed check with no error text, or with no log function set, ends without a warning.
  if (!result.error.empty() && log) {
    log(LogLevel::Warning,
        "Startup change check for '" + result.displayName + "' skipped: " + result.error);
  }
}

}  // namespace razirov
