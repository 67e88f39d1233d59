/*
 * Holds the dialog-free logic of restoring: the refusal texts for a restore command, the request a
 * restore task receives and the rows a selective restore carries. It also keeps a per-plan slot
 * that allows one restore per plan at a time, and builds the texts of the compact and verify
 * boxes.
 */
#include "app/restore_requests.h"

#include "repository/text.h"

namespace razirov {

std::optional<RestoreRefusal> RestoreCommandRefusal(const RestoreCommandState& state,
                                                    bool selection) {
  // The checks run in a fixed order, so the first failing precondition decides the text. The
  // selection-only checks are the file list here and the selected rows after the roots.
  if (selection && !state.hasFileList) return RestoreRefusal{"File browser view is not available."};
  if (!state.hasDocument) return RestoreRefusal{"No backup document is open."};
  if (state.selectedSnapshotId.empty()) {
    // This refusal and the empty-selection one are the only ones that set the second member to
    // false.
    return RestoreRefusal{
        selection ? "Select a snapshot first." : "Select a snapshot to restore first.", false};
  }
  if (state.watchedRoots == 0) {
    return RestoreRefusal{"This backup has no watched roots to restore into."};
  }
  if (selection && state.selectedRows == 0) {
    return RestoreRefusal{"Select at least one file or folder in the snapshot browser first.",
                          false};
  }
  if (state.snapshots == 0) return RestoreRefusal{"This backup has no snapshots."};
  return std::nullopt;
}

RestoreRequest MakeRestoreRequest(const BackupDefinition& definition,
                                  const std::vector<SnapshotSummary>& snapshots,
                                  const std::string& snapshotId) {
  RestoreRequest request;
  request.definition = definition;
  request.snapshots = snapshots;
  request.snapshotId = snapshotId;
  // The label and description come from the first summary with the selected id. Without a match
  // they stay empty.
  for (const SnapshotSummary& summary : snapshots) {
    if (summary.id != snapshotId) continue;
    request.label = summary.label;
    request.description = summary.description;
    break;
  }
  // The front of the list is taken as the newest snapshot; an empty list leaves newestId empty.
  if (!snapshots.empty()) request.newestId = snapshots.front().id;
  return request;
}

std::vector<RestoreSelectionItem> SelectionItems(const std::vector<ManifestEntry>& rows) {
  std::vector<RestoreSelectionItem> items;
  items.reserve(rows.size());
  for (const ManifestEntry& row : rows) items.push_back({row.rootId, row.relativePath, row.type});
  return items;
}

std::shared_ptr<void> PlanRestoreSlots::Take(const std::string& planKey) {
  std::lock_guard<std::mutex> guard(m_state->mutex);
  // The post-increment sees the old count. Zero means the slot was free and is now held. Otherwise
  // the increment is undone and the caller gets null, because the plan's slot is already held.
  if (m_state->taken[planKey]++ != 0) {
    --m_state->taken[planKey];
    return nullptr;
  }
  // The slot is given back by whoever drops the last copy, on any thread.
  std::weak_ptr<State> state = m_state;
  // The int exists only to be owned. The deleter erases the key, and through the weak pointer it
  // does nothing once the slots' state is gone.
  return std::shared_ptr<void>(new int(0), [state, planKey](void* token) {
    delete static_cast<int*>(token);
    if (std::shared_ptr<State> alive = state.lock()) {
      std::lock_guard<std::mutex> guard(alive->mutex);
      alive->taken.erase(planKey);
    }
  });
}

bool PlanRestoreSlots::IsTaken(const std::string& planKey) const {
  std::lock_guard<std::mutex> guard(m_state->mutex);
  auto found = m_state->taken.find(planKey);
  // A key is present only while a token taken for it is still alive.
  return found != m_state->taken.end() && found->second > 0;
}

std::string RestorePlanKey(const BackupDefinition& definition) {
  // Plans without an id are keyed by their definition path.
  return definition.planId.empty() ? definition.definitionPath : definition.planId;
}

std::string CompactConfirmationText() {
  return "Compact Repository will permanently delete blobs that are not referenced by any "
         "snapshot manifest. This is safe under normal circumstances, but cannot be undone.\n\n"
         "Proceed?";
}

std::string VerifyResultBoxText(const VerifyOutcomeText& text) {
  // At most eight problem lines are shown. For example, eleven problems show the first eight and
  // then "... and 3 more."
  constexpr size_t kProblemsInBox = 8;
  std::string box = text.status;
  // With no problems the box is the status alone, without the closing pointer to the activity
  // pane.
  if (text.problemLines.empty()) return box;
  box += "\n";
  for (size_t i = 0; i < text.problemLines.size() && i < kProblemsInBox; ++i) {
    // Only the second member of each pair is shown. The newline added before the loop and the one
    // before each line leave a blank line under the status.
    box += "\n" + text.problemLines[i].second;
  }
  if (text.problemLines.size() > kProblemsInBox) {
    box += FormatText("\n... and %d more.",
                      static_cast<int>(text.problemLines.size() - kProblemsInBox));
  }
  return box + "\n\nThe activity pane lists every problem.";
}

}  // namespace razirov
