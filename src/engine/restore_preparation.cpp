/*
 * Builds what a restore dialog needs. PrepareRestore reads the chosen snapshot's manifest and the
 * newest one into a shared base job. CountRestoreChoice counts a target the user picked against
 * that base. MakeRestoreJob copies the base with the chosen target, its counts and its labels to
 * make the job that runs. The base is filled once and only read by the later two calls.
 */
#include "engine/restore_preparation.h"

#include "platform/file_system.h"
#include "repository/manifest.h"

namespace razirov {

RestorePreparation PrepareRestore(RestoreRequest request) {
  RestorePreparation preparation;
  RestoreJob& base = *preparation.base;
  base.definition = std::move(request.definition);
  base.snapshots = std::move(request.snapshots);
  base.selection = std::move(request.selection);
  preparation.snapshotId = request.snapshotId;
  preparation.label = std::move(request.label);
  preparation.description = std::move(request.description);
  preparation.isSelection = request.isSelection;

  std::string error;
  // If the chosen snapshot's manifest cannot be read, `ok` stays false and the newest manifest is
  // never read.
  if (!ReadManifestEntries(base.definition, request.snapshotId, base.entries, error)) {
    preparation.errorText = error;
    return preparation;
  }
  // When the newest snapshot is the one being restored, its entries also serve as the newest list,
  // so the same manifest is not read twice.
  if (request.snapshotId == request.newestId) {
    base.newestEntries = base.entries;
    preparation.ok = true;
    return preparation;
  }
  preparation.ok =
      ReadManifestEntries(base.definition, request.newestId, base.newestEntries, error);
  if (!preparation.ok) preparation.errorText = error;
  return preparation;
}

std::optional<RestoreCount> CountRestoreChoice(const RestoreJob& base, const RestoreTarget& target,
                                               bool selectionRestore,
                                               const std::function<bool()>& cancelled) {
  RestoreCount count;
  // Only a restore to another folder with a named destination gets a state and a refusal.
  // Existence is tested first, so a missing path is Missing rather than File.
  if (!target.toOriginal && !target.destinationFolder.empty()) {
    const std::string& folder = target.destinationFolder;
    count.destination = !PathExists(folder)   ? DestinationState::Missing
                        : IsDirectory(folder) ? DestinationState::Folder
                                              : DestinationState::File;
    // A scratch job with just the definition and the folder lets CheckRestoreDestination judge the
    // destination as the run would. Its message lands in destinationRefusal and stays empty when
    // the folder is accepted.
    RestoreJob check;
    check.definition = base.definition;
    check.toOriginal = false;
    check.destinationFolder = folder;
    CheckRestoreDestination(check, count.destinationRefusal);
  }
  std::optional<RestoreSummary> summary =
      SummarizeRestoreTo(base, target, selectionRestore, cancelled);
  // A cancelled count yields nothing, so a choice that a newer one replaced never reports.
  if (!summary) return std::nullopt;
  count.summary = *summary;
  return count;
}

RestoreJob MakeRestoreJob(const RestoreJob& base, const std::string& snapshotId,
                          const RestoreTarget& target, const RestoreSummary& summary) {
  RestoreJob job = base;
  job.toOriginal = target.toOriginal;
  // deleteRemoved holds only for restores to the original locations, and those get no destination
  // folder, as the job's field rules require.
  job.deleteRemoved = target.toOriginal && target.deleteRemoved;
  job.destinationFolder = target.toOriginal ? std::string() : target.destinationFolder;
  job.restoreCount = summary.restoreCount;
  job.deleteCount = summary.deleteCount;
  SetRestoreLabels(job, SnapshotDisplayName(job.snapshots, snapshotId));
  return job;
}

}  // namespace razirov
