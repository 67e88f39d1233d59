/*
 * Turns a timeline selection into checks and plans for history edits. HistoryCommandRefusal gives
 * the message that blocks a command, if any. PlanRemoval, PlanSquash and PlanCombine build the ids
 * to act on and the confirmation question. A selection is a primary id plus a multi set, and
 * IsSelected treats both alike. The code takes snapshots.back() as the oldest snapshot, and
 * PlanSquash keeps the first selected snapshot found in list order, the newest selected.
 */
#include "app/history_edit_requests.h"

#include <algorithm>

#include "repository/paths.h"
#include "repository/text.h"

namespace razirov {

namespace {

constexpr const char* kProtectedText =
    "The first (oldest) snapshot is protected.\n\nIt anchors the plan's history and can't be "
    "deleted, squashed, or combined with other snapshots. You can still inspect it - just click "
    "on it without holding shift and without including it in a marquee.";

bool IsSelected(const HistorySelection& selection, const std::string& id) {
  return id == selection.primary || selection.multi.contains(id);
}

// A label equal to the id counts as none.
std::string ShownLabel(const SnapshotSummary* summary) {
  // A null summary or a label equal to the id both yield an empty label.
  if (summary == nullptr || summary->label == summary->id) return {};
  return summary->label;
}

}  // namespace

const SnapshotSummary* FindSnapshot(const std::vector<SnapshotSummary>& snapshots,
                                    const std::string& id) {
  const auto found = std::find_if(snapshots.begin(), snapshots.end(),
                                  [&](const SnapshotSummary& summary) { return summary.id == id; });
  // The pointer refers into `snapshots` and is valid only while that vector is unchanged.
  return found == snapshots.end() ? nullptr : &*found;
}

std::optional<std::string> HistoryCommandRefusal(HistoryCommand command,
                                                 const std::vector<SnapshotSummary>& snapshots,
                                                 const HistorySelection& selection) {
  // Squash and Combine work on a range and need more than the primary selected.
  const bool range = command == HistoryCommand::Squash || command == HistoryCommand::Combine;
  // An empty primary means nothing is selected at all.
  if (selection.primary.empty()) {
    return std::string(range ? "Select a snapshot range first (shift-click to multi-select)."
                             : "Select a snapshot first.");
  }
  if (range && selection.multi.empty()) {
    return std::string(command == HistoryCommand::Squash ? "Squash to latest" : "Combine") +
           " needs more than one selected snapshot. Shift-click another snapshot in the timeline "
           "first.";
  }
  if (command == HistoryCommand::Remove || range) {
    // With no snapshots listed there is no oldest to protect.
    const std::string oldest = snapshots.empty() ? std::string() : snapshots.back().id;
    // The oldest counts whether it is the primary or only in the multi set.
    if (!oldest.empty() && IsSelected(selection, oldest)) return std::string(kProtectedText);
  }
  return std::nullopt;
}

std::string SnapshotDetailsText(const SnapshotSummary& summary, const std::string& repositoryPath) {
  const std::string label = ShownLabel(&summary);
  // The folder is the repository data folder, then "snapshots", then the id.
  const std::string folder =
      CombinePath(CombinePath(RepositoryDataFolder(repositoryPath), "snapshots"), summary.id);
  return FormatText(
      "Snapshot ID:    %s\r\nLabel:          %s\r\n\r\nFiles:          %d\r\nDirectories:    "
      "%d\r\nStored objects: %d\r\nChanged:        %d  (%d new, %d modified, %d "
      "deleted)\r\n\r\nManifest folder:\r\n%s",
      summary.id.c_str(), label.empty() ? "(none)" : label.c_str(), summary.files,
      summary.directories, summary.storedObjects, summary.changed, summary.newFiles,
      summary.modified, summary.deleted, folder.c_str());
}

RemovalPlan PlanRemoval(const std::vector<SnapshotSummary>& snapshots,
                        const HistorySelection& selection, const std::string& planId) {
  RemovalPlan plan;
  plan.request.planId = planId;
  plan.request.ids.push_back(selection.primary);
  // The primary goes first in the ids; a multi entry equal to it is skipped, and the set of all
  // removed ids lets SelectAfterRemoval choose what to select next.
  std::set<std::string> removing{selection.primary};
  for (const std::string& id : selection.multi) {
    if (id == selection.primary) continue;
    plan.request.ids.push_back(id);
    removing.insert(id);
  }
  plan.request.selectAfter = SelectAfterRemoval(snapshots, removing);
  // Several ids get a count-only question and no label or time.
  if (plan.request.ids.size() > 1) {
    plan.request.multiple = true;
    plan.busyText = "Removing snapshots...";
    plan.question = FormatText(
        "Permanently delete %d snapshots?\n\nFiles referenced only by these snapshots will "
        "become orphans in the object store. Run Compact Repository afterward to reclaim space.",
        static_cast<int>(plan.request.ids.size()));
    return plan;
  }
  const SnapshotSummary* summary = FindSnapshot(snapshots, selection.primary);
  const std::string label = ShownLabel(summary);
  // The time text comes from SnapshotDisplayName given only the id.
  const std::string time = SnapshotDisplayName({}, selection.primary);
  const std::string description = summary != nullptr ? summary->description : std::string();
  plan.busyText = "Removing snapshot...";
  plan.request.resultText = time;
  plan.request.label = label;
  const char* tail =
      "\n\nFiles referenced only by this snapshot will become orphans in the object store. Run "
      "Compact Repository afterward to reclaim space.";
  // The label line appears only when there is a shown label.
  if (!label.empty()) {
    plan.question = FormatText("Permanently delete this snapshot?\n\n  %s\n  %s\n  (%s)%s",
                               label.c_str(), time.c_str(), description.c_str(), tail);
  } else {
    plan.question = FormatText("Permanently delete this snapshot?\n\n  %s\n  (%s)%s", time.c_str(),
                               description.c_str(), tail);
  }
  return plan;
}

SquashPlan PlanSquash(const std::vector<SnapshotSummary>& snapshots,
                      const HistorySelection& selection) {
  SquashPlan plan;
  // The set merges the primary into the multi set, so an id in both counts once.
  std::set<std::string> selected = selection.multi;
  selected.insert(selection.primary);
  // The first listed match is the one kept.
  for (const SnapshotSummary& summary : snapshots) {
    if (selected.contains(summary.id)) {
      plan.keptId = summary.id;
      break;
    }
  }
  // Without a listed snapshot to keep, nothing is squashed.
  for (const std::string& id : selected) {
    // For example, selected {a, b, c} with c listed first keeps c and removes a and b. If no
    // selected id is listed, nothing is removed.
    if (!plan.keptId.empty() && id != plan.keptId) plan.toRemove.push_back(id);
  }
  plan.question = FormatText(
      "Squash %d snapshots into the most recent one?\n\nThe newest selected snapshot will be "
      "kept; %d older one(s) will be permanently deleted. Files referenced only by the deleted "
      "snapshots become orphans - run Compact Repository afterward to reclaim space.",
      static_cast<int>(selected.size()), static_cast<int>(plan.toRemove.size()));
  return plan;
}

CombinePlan PlanCombine(const std::vector<SnapshotSummary>& snapshots,
                        const HistorySelection& selection) {
  CombinePlan plan;
  for (const SnapshotSummary& summary : snapshots) {
    // Sources follow list order, not selection order; selected ids missing from the list are
    // dropped.
    if (IsSelected(selection, summary.id)) plan.sources.push_back(summary.id);
  }
  const int count = static_cast<int>(plan.sources.size());
  // The same count is used for both the combined and the deleted snapshots.
  plan.question = FormatText(
      "Combine %d snapshots into a single new snapshot?\n\nEvery file ever present across the "
      "selected snapshots will appear in the combined snapshot \xE2\x80\x94 each at its most "
      "recent version. The %d source snapshots will then be permanently deleted. Run Compact "
      "Repository afterward to reclaim space taken by intermediate versions that no longer have "
      "any references.",
      count, count);
  return plan;
}

}  // namespace razirov
