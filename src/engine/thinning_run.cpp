/*
 * Applies a plan's thinning rule to its snapshots. ThinPlan lists the snapshots, asks
 * DecideThinning which ones to keep, and sends all the others to the remove history edit in one
 * request for several snapshots. A dry run takes no lock and stops once it has counted. A real run
 * counts what was removed by checking which snapshot folders are gone, since the edit may stop
 * part way.
 */
#include "engine/thinning_run.h"

#include "engine/dead_run_debris.h"
#include "engine/history_edits.h"
#include "platform/file_system.h"
#include "repository/manifest.h"
#include "repository/paths.h"
#include "repository/repository_lock.h"
#include "repository/text.h"

namespace razirov {

bool ThinPlan(const BackupDefinition& definition, FileTime now, bool dryRun, ThinningReport& report,
              std::string& error) {
  // The report is reset first, so a failure leaves no decisions from an earlier call.
  report = ThinningReport{};
  if (!definition.thinningProblem.empty()) {
    error = ThinningProblemText(definition);
    return false;
  }
  if (!definition.thinning) {
    error = FormatText(
        "The plan '%s' has no thinning rule, so it keeps every snapshot. Add a \"thinning\" "
        "object to its definition '%s' to thin it.",
        definition.name.c_str(), definition.definitionPath.c_str());
    return false;
  }
  // Readers take no lock; removing does, before the list it removes from.
  RepositoryLock lock;
  if (!dryRun) {
    if (!lock.Acquire(definition.repositoryPath, RepositoryLockTimeoutMs(), error)) return false;
    // Debris is cleaned only when this call took the lock itself, not when its caller already held
    // it.
    if (!lock.nested()) RemoveDeadRunDebris(definition);
  }
  std::vector<SnapshotSummary> snapshots;
  if (!ListSnapshots(definition, snapshots)) {
    error = FormatText("Failed to list the snapshots of '%s'.", definition.repositoryPath.c_str());
    return false;
  }
  report.decisions = DecideThinning(snapshots, *definition.thinning, now);

  RemoveSnapshotsRequest request;
  request.planId = definition.planId;
  request.multiple = true;
  // Decisions come newest first, so walking them backwards queues the removals oldest first.
  for (auto decision = report.decisions.rbegin(); decision != report.decisions.rend(); ++decision) {
    if (!decision->keep) request.ids.push_back(decision->id);
  }
  report.toRemove = static_cast<int32_t>(request.ids.size());
  if (dryRun || request.ids.empty()) return true;

  const std::unique_ptr<HistoryEditOutcome> outcome = RunRemoveSnapshotsTask(definition, request);
  // Whatever could not be removed still has its folder.
  for (const std::string& id : request.ids) {
    // This count is taken after a partial failure too, so report.removed is right even when false
    // is returned.
    if (!IsDirectory(CombinePath(SnapshotsFolder(definition), id))) ++report.removed;
  }
  if (!outcome->success) {
    error = outcome->error;
    return false;
  }
  return true;
}

}  // namespace razirov
