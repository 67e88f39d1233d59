#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "automation/result_sink.h"
#include "engine/history_edits.h"
#include "repository/manifest.h"

namespace razirov {

// The user-interface side of the history edits, without dialogs: which
// selection a command may act on, the questions it asks and the work it
// queues. The application shows the texts and queues the tasks.

// The results the history tasks post.
struct HistoryEditedPayload : TaskPayload {
  HistoryEditOutcome outcome;
  std::string definitionPath;  // identifies the plan when it has no id
};
struct RenameFinishedPayload : TaskPayload {
  RenameOutcome outcome;
  std::string definitionPath;
};

// The timeline's selection: the primary snapshot and the others selected with it.
struct HistorySelection {
  std::string primary;
  std::set<std::string> multi;
};

enum class HistoryCommand { Rename, Details, Remove, Squash, Combine };

// The information text that refuses the command, or nothing when it may go
// on: no selection, a squash or combine of one snapshot, or the oldest
// snapshot in a remove, squash or combine.
std::optional<std::string> HistoryCommandRefusal(HistoryCommand command,
                                                 const std::vector<SnapshotSummary>& snapshots,
                                                 const HistorySelection& selection);

// The text of the Snapshot Details box.
std::string SnapshotDetailsText(const SnapshotSummary& summary, const std::string& repositoryPath);

const SnapshotSummary* FindSnapshot(const std::vector<SnapshotSummary>& snapshots,
                                    const std::string& id);

// A removal as asked: the ids, the question and the busy text.
struct RemovalPlan {
  RemoveSnapshotsRequest request;
  std::string question;
  std::string busyText;
};
RemovalPlan PlanRemoval(const std::vector<SnapshotSummary>& snapshots,
                        const HistorySelection& selection, const std::string& planId);

// A squash: the newest selected snapshot stays, the others go (oldest first).
struct SquashPlan {
  std::string keptId;
  std::vector<std::string> toRemove;
  std::string question;
};
SquashPlan PlanSquash(const std::vector<SnapshotSummary>& snapshots,
                      const HistorySelection& selection);

// A combine: the selected snapshots in list order (newest first).
struct CombinePlan {
  std::vector<std::string> sources;
  std::string question;
};
CombinePlan PlanCombine(const std::vector<SnapshotSummary>& snapshots,
                        const HistorySelection& selection);

}  // namespace razirov
