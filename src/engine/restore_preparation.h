#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/restore_job.h"
#include "engine/restore_summary.h"

namespace razirov {

// What the restore commands ask the background to read before a dialog opens.
struct RestoreRequest {
  BackupDefinition definition;
  std::vector<SnapshotSummary> snapshots;  // the document's list, newest first
  std::string snapshotId;
  std::string label;        // as found in the list (empty when not found)
  std::string description;  // "%d files, %d dirs"
  std::string newestId;
  std::vector<RestoreSelectionItem> selection;
  bool isSelection = false;
};

// The snapshot's entries and the newest snapshot's, read in the background.
// `base` carries the definition, the snapshot list, both entry lists and the
// selection; the dialogs share it with their counts and their run.
struct RestorePreparation {
  std::shared_ptr<RestoreJob> base = std::make_shared<RestoreJob>();
  std::string snapshotId;
  std::string label;
  std::string description;
  bool isSelection = false;
  bool ok = false;
  std::string errorText;
};

// Reads both manifests (one when the snapshot is the newest).
RestorePreparation PrepareRestore(RestoreRequest request);

// What the target folder of a restore "to another folder" is now.
enum class DestinationState { Missing, Folder, File };

// A counted choice: the summary, and for another folder what is there and
// why the engine would refuse it (empty when it would not).
struct RestoreCount {
  RestoreSummary summary;
  DestinationState destination = DestinationState::Missing;
  std::string destinationRefusal;
};

// Counts `target` against `base` (the destination already trimmed); nothing
// once `cancelled` says a newer choice replaced this one.
std::optional<RestoreCount> CountRestoreChoice(const RestoreJob& base, const RestoreTarget& target,
                                               bool selectionRestore,
                                               const std::function<bool()>& cancelled);

// The restore run's job: `base` with the chosen target and counts, and the
// safety and record labels of the snapshot.
RestoreJob MakeRestoreJob(const RestoreJob& base, const std::string& snapshotId,
                          const RestoreTarget& target, const RestoreSummary& summary);

}  // namespace razirov
