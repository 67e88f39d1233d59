#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "repository/backup_definition.h"
#include "repository/manifest.h"

namespace razirov {

// What a remove, squash or combine task reports.
struct HistoryEditOutcome {
  std::string planId;
  std::string id;          // the snapshot concerned, or the last one of a list
  std::string resultText;  // what was removed, as the status line names it
  std::string label;
  bool success = false;
  std::string error;
  std::string selectAfter;  // the snapshot to select when the list reloads
};

// What a rename task reports.
struct RenameOutcome {
  std::string planId;
  std::string id;
  std::string label;  // the new label
  bool success = false;
  std::string error;
};

// Deletes a snapshot's folder: the files directly inside it, then the folder.
// Objects are never touched. The id must name a folder directly inside the
// snapshots folder. Holds the repository lock. Messages: "No snapshot is
// selected.", "Snapshot folder '%s' was not found.", "Failed to delete '%s'
// (error <number>: <meaning>).", "Failed to remove snapshot folder '%s' (error <number>:
// <meaning>).".
bool RemoveSnapshotFolder(const BackupDefinition& definition, const std::string& id,
                          std::string& error);

// Writes a new "union" snapshot holding every file and folder of the sources
// (given newest first), each path at its version in the newest source that
// has it. The id comes from the real clock, moved forward past any snapshot
// folder that exists already. Holds the repository lock; nothing is written
// when a source cannot be read.
bool BuildUnionManifest(const BackupDefinition& definition,
                        const std::vector<std::string>& sourceIds, const std::string& label,
                        std::string& newId, std::string& error);

// The snapshot to select once `removing` is gone from `snapshots` (newest
// first): the next newer one that stays, else the next older one that stays,
// else the first that stays; empty when none stays or nothing is removed.
std::string SelectAfterRemoval(const std::vector<SnapshotSummary>& snapshots,
                               const std::set<std::string>& removing);

// A remove command as the user gave it. A single removal reports `resultText`
// (the display name's time form) and `label`; a removal of a multi-selection
// (`multiple`) reports how many snapshots went.
struct RemoveSnapshotsRequest {
  std::string planId;
  std::vector<std::string> ids;
  bool multiple = false;
  std::string resultText;
  std::string label;
  std::string selectAfter;
};

// The bodies of the history edit tasks; each holds the repository lock for
// its whole run.
std::unique_ptr<HistoryEditOutcome> RunRemoveSnapshotsTask(const BackupDefinition& definition,
                                                           const RemoveSnapshotsRequest& request);
// Removes `toRemove` (oldest first) and selects the kept snapshot afterwards.
std::unique_ptr<HistoryEditOutcome> RunSquashTask(const BackupDefinition& definition,
                                                  const std::string& planId,
                                                  const std::string& keptId,
                                                  const std::vector<std::string>& toRemove);
// Builds the union of `sources` (newest first) labelled "combined (<count>)",
// then removes the sources; a failed union removes nothing.
std::unique_ptr<HistoryEditOutcome> RunCombineTask(const BackupDefinition& definition,
                                                   const std::string& planId,
                                                   const std::vector<std::string>& sources);
std::unique_ptr<RenameOutcome> RunRenameTask(const BackupDefinition& definition,
                                             const std::string& planId, const std::string& id,
                                             const std::string& newLabel);

// The status line of a successful history edit: "Snapshot '<label>' removed.
// ..." when the outcome has a label other than its id, else "Snapshot
// <resultText> removed. ...".
std::string HistoryEditedStatusText(const HistoryEditOutcome& outcome);

}  // namespace razirov
