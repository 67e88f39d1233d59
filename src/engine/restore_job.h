#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/progress.h"
#include "platform/file_stream.h"
#include "repository/backup_definition.h"
#include "repository/manifest.h"

namespace razirov {

// One item the user picked for a selection restore.
struct RestoreSelectionItem {
  std::string rootId;
  std::string relativePath;  // "\" separators
  std::string type;          // "file" or "directory"; anything else selects nothing
};

// Everything a restore run needs, built by the restore dialog and owned by the task.
struct RestoreJob {
  BackupDefinition definition;
  std::vector<SnapshotSummary> snapshots;       // the plan's snapshot list, newest first
  std::vector<ManifestEntry> entries;           // the snapshot being restored
  std::vector<ManifestEntry> newestEntries;     // the plan's newest snapshot
  std::vector<RestoreSelectionItem> selection;  // selection restores only
  bool toOriginal = true;
  bool deleteRemoved = false;     // only with toOriginal
  std::string destinationFolder;  // only without toOriginal
  int32_t restoreCount = 0;       // totals for progress only
  int32_t deleteCount = 0;
  std::string safetyLabel;  // "Before restore from %s"
  std::string recordLabel;  // "Restored from %s"
};

// Sets the two snapshot labels of `job` for restoring the snapshot shown as
// `displayName` (SnapshotDisplayName).
void SetRestoreLabels(RestoreJob& job, const std::string& displayName);

struct RestoreProgressUpdate {
  int32_t position = 0;
  int32_t total = 0;
  int32_t restored = 0;
  int32_t overwritten = 0;
  int32_t deleted = 0;
  int32_t deleteFailures = 0;
  int32_t alreadyCurrent = 0;  // files that held their snapshot content already
  std::string text;
};

struct RestoreFinishedUpdate {
  int32_t restored = 0;
  int32_t overwritten = 0;
  int32_t deleted = 0;
  int32_t deleteFailures = 0;
  // Restoring to the original locations: files that already held what the
  // snapshot has, left unwritten (and not counted as restored).
  int32_t alreadyCurrent = 0;
  std::string error;  // empty on success
  // Files the safety snapshot could not keep a copy of (over the size cap,
  // unreadable, never settled): left as they are rather than lost.
  std::vector<std::string> leftInPlace;
  // A run that stopped early (a full disk, a folder that cannot be written):
  // the files it meant to write and did not, in its order. Every file before
  // them holds what the snapshot has; each of them is as it was.
  std::vector<std::string> notRestored;
  // The user cancelled the run (`error` is kRestoreCancelled): it stopped
  // between two files, as a run that stops early does.
  bool cancelled = false;
};

// The error of a run the user cancelled.
inline constexpr const char* kRestoreCancelled = "The restore was cancelled.";

// "The restore stopped: %d file(s) were restored, %d were not." for a run
// that stopped early; empty otherwise.
std::string RestoreStoppedNote(const RestoreFinishedUpdate& finished);

// Receives each progress update of a run; the receiver owns it.
using RestoreProgressSink = std::function<void(std::unique_ptr<RestoreProgressUpdate>)>;

// True when a selection item picks `entry`: a "file" item with the same root
// and exactly the same path, or a "directory" item of the same root whose path
// is empty, equal to the entry's, or a leading part of it ending at a "\" or "/".
bool IsSelectedForRestore(const std::vector<RestoreSelectionItem>& selection,
                          const ManifestEntry& entry);

// Checks where a restore "to another folder" may write: never into, above or
// below a watched root or the repository (that would overwrite live files
// with no safety snapshot), and only below root display names that are one
// plain folder name. False with a message otherwise.
bool CheckRestoreDestination(const RestoreJob& job, std::string& error);

// Why a restore was refused while another restore of the same repository runs.
inline constexpr const char* kRestoreAlreadyRunning =
    "Another restore of this backup is running. Wait for it to finish, then try again.";

// Takes the repository's restore turn without waiting: one restore of a
// repository at a time, across processes. False, with kRestoreAlreadyRunning
// when another restore holds it, or another message. Held while `turn` is.
bool TakeRestoreTurn(const std::string& repositoryPath, FileLock& turn, std::string& error);

// Restores a snapshot, or the selected part of it, holding the repository
// lock for the whole run. To the original locations: a safety snapshot first,
// then the files, then (if asked) the deletion of tracked files the snapshot
// lacks, and a snapshot recording the result. Elsewhere: below the destination,
// one folder per watched root, nothing deleted. Every path and hash is checked
// before anything is written; a second restore of the repository while one
// runs is refused (kRestoreAlreadyRunning); each file is written beside its target, checked
// against its hash and only then renamed over the target, so a failure leaves
// the previous file in place. Files and folders get their recorded time (and
// files their recorded mode) back; in place, a file that already holds its
// snapshot content is not rewritten. Everything restored is flushed to disk
// before the run reports. Returns the one finished report (error empty on success).
// Once `stop` asks it to, the run ends before the next file (every file then
// holds either its old or its restored content), with no link placed, no
// file deleted and no record snapshot taken; the safety snapshot stays.
std::unique_ptr<RestoreFinishedUpdate> RunRestoreJob(const RestoreJob& job, bool selectionRestore,
                                                     const RestoreProgressSink& progress = {},
                                                     const StopRequest& stop = {});

}  // namespace razirov
