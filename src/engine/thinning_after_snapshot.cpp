/*
 * Thins a plan after each snapshot and, once thinning has removed something, compacts the
 * repository at most once per interval. ThinAfterSnapshot takes the repository lock for the whole
 * run. It calls ThinPlan first as a dry run to learn whether anything would go. It then marks a
 * compact as pending in the state file before any real removal, and compacts only while that flag
 * is set and the interval has passed. Because the state file persists, a compact skipped now is
 * done by a later call. Every failure becomes a warning line in the outcome.
 */
#include "engine/thinning_after_snapshot.h"

#include "engine/thinning_run.h"
#include "engine/verify_compact.h"
#include "repository/json_file.h"
#include "repository/paths.h"
#include "repository/repository_lock.h"
#include "repository/text.h"
#include "repository/utc_time.h"

namespace razirov {
namespace {

// One day in file-time ticks: 24 × 3600 seconds × kTicksPerSecond.
constexpr FileTime kCompactInterval = 24 * 3600 * kTicksPerSecond;

// When the repository last compacted after thinning, and whether thinning
// has removed snapshots since.
struct ThinningState {
  FileTime lastCompact = 0;  // 0: never
  bool compactPending = false;
};

std::string StatePath(const BackupDefinition& definition) {
  return CombinePath(RepositoryDataFolder(definition.repositoryPath), "thinning.json");
}

ThinningState ReadState(const BackupDefinition& definition) {
  ThinningState state;
  const std::optional<Json> json = ReadJsonFile(StatePath(definition));
  if (!json || !json->is_object()) return state;
  // A missing or unparsable timestamp leaves lastCompact at 0, which makes a compact due at once.
  ParseUtcTimestampWithMilliseconds(JsonString(*json, "lastCompactUtc"), state.lastCompact);
  state.compactPending = JsonBool(*json, "compactPending", false);
  return state;
}

bool WriteState(const BackupDefinition& definition, const ThinningState& state) {
  Json json = Json::object();
  json["schemaVersion"] = 1;
  json["compactPending"] = state.compactPending;
  // A lastCompact of 0 is written as no key at all, so reading the file back yields 0 again.
  if (state.lastCompact != 0) json["lastCompactUtc"] = FormatUtcTimestamp(state.lastCompact);
  return WriteJsonFileAtomic(json, StatePath(definition));
}

}  // namespace

AutoThinningOutcome ThinAfterSnapshot(const BackupDefinition& definition, FileTime now,
                                      const ProgressReporter& progress) {
  AutoThinningOutcome outcome;
  if (!definition.thinningProblem.empty()) {
    outcome.lines.emplace_back(LogLevel::Warning, ThinningProblemText(definition));
    return outcome;
  }
  if (!definition.thinning) return outcome;
  const char* name = definition.name.c_str();
  auto warn = [&](const std::string& error) {
    outcome.lines.emplace_back(LogLevel::Warning,
                               FormatText("Thinning of plan '%s' failed: %s", name, error.c_str()));
  };

  RepositoryLock lock;
  std::string error;
  // This outer lock is held across both ThinPlan calls and the compact, so their own acquisitions
  // happen while it is held; ThinPlan checks nested() for exactly that case.
  if (!lock.Acquire(definition.repositoryPath, RepositoryLockTimeoutMs(), error)) {
    warn(error);
    return outcome;
  }
  ThinningState state = ReadState(definition);
  ThinningReport report;
  // A dry run comes first so that the pending flag can be saved before anything is removed; a kill
  // between removal and compact then still leaves the compact owed.
  if (!ThinPlan(definition, now, true, report, error)) {
    warn(error);
    return outcome;
  }
  if (report.toRemove > 0) {
    if (!state.compactPending) {
      state.compactPending = true;
      if (!WriteState(definition, state)) {
        warn(FormatText("its state '%s' could not be written.", StatePath(definition).c_str()));
        return outcome;
      }
    }
    // This call overwrites report, so decisions and removed now describe the real run; removed can
    // be above zero even when thinned is false, so the info line is written before the warning.
    const bool thinned = ThinPlan(definition, now, false, report, error);
    outcome.removed = report.removed;
    if (report.removed > 0) {
      outcome.lines.emplace_back(
          LogLevel::Info,
          FormatText("Thinning of plan '%s' removed %d snapshot(s); %d kept.", name, report.removed,
                     static_cast<int>(report.decisions.size()) - report.removed));
    }
    if (!thinned) warn(error);
  }

  // A now earlier than lastCompact means the clock went back, and the compact counts as due.
  // Example: last compact yesterday at 10:00; today at 09:59 the gap is 23h59m and nothing runs,
  // while at 10:00 it is due.
  const bool compactDue = state.lastCompact == 0 || now < state.lastCompact ||
                          now - state.lastCompact >= kCompactInterval;
  if (!state.compactPending || !compactDue) return outcome;
  const std::unique_ptr<CompactOutcome> compacted =
      RunCompactTask(definition, definition.planId, definition.name, progress);
  if (!compacted->success) {
    warn(DescribeCompactOutcome(*compacted));
    return outcome;
  }
  outcome.lines.emplace_back(LogLevel::Success, DescribeCompactOutcome(*compacted));
  // Pending is cleared only after a successful compact, so a failed one stays owed to the next
  // call.
  state = ThinningState{now, false};
  if (!WriteState(definition, state)) {
    warn(FormatText("its state '%s' could not be written.", StatePath(definition).c_str()));
  }
  return outcome;
}

}  // namespace razirov
