#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "automation/result_sink.h"
#include "engine/restore_preparation.h"
#include "engine/verify_compact.h"

namespace razirov {

// The user-interface side of restoring, verifying and compacting, without
// dialogs: the checks the commands make and the results their tasks post.

struct RestorePreparedPayload : TaskPayload {
  RestorePreparation preparation;
};
struct VerifyFinishedPayload : TaskPayload {
  VerifyOutcome outcome;
};
struct CompactFinishedPayload : TaskPayload {
  CompactOutcome outcome;
};

// Why a restore command does not go on: the text, and whether it is an
// error (else an information).
struct RestoreRefusal {
  std::string text;
  bool error = true;
};

// What a restore command looks at in the open document.
struct RestoreCommandState {
  bool hasDocument = false;
  bool hasFileList = true;  // the selection restore needs the file list
  std::string selectedSnapshotId;
  size_t watchedRoots = 0;
  size_t snapshots = 0;
  size_t selectedRows = 0;  // the file list's selected rows, ".." excluded
};

// The refusal of "Restore All" (`selection` false) or "Restore Selected",
// checked in the order the user should hear about them; nothing when it may go on.
std::optional<RestoreRefusal> RestoreCommandRefusal(const RestoreCommandState& state,
                                                    bool selection);

// The restore request for the document's selected snapshot.
RestoreRequest MakeRestoreRequest(const BackupDefinition& definition,
                                  const std::vector<SnapshotSummary>& snapshots,
                                  const std::string& snapshotId);

// The file list's rows as the items of a selection restore.
std::vector<RestoreSelectionItem> SelectionItems(const std::vector<ManifestEntry>& rows);

// Which plans have a restore queued or running in this program: one per
// plan, so a second restore is refused instead of waiting to run after the
// first. Safe to use from any thread.
class PlanRestoreSlots {
 public:
  // The plan's slot, held as long as a copy of the result lives; null when
  // another holder has it.
  std::shared_ptr<void> Take(const std::string& planKey);
  bool IsTaken(const std::string& planKey) const;

 private:
  struct State {
    std::mutex mutex;
    std::map<std::string, int> taken;
  };
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The plan key of a definition: its id, or its file when it has none.
std::string RestorePlanKey(const BackupDefinition& definition);

// The question asked before compacting.
std::string CompactConfirmationText();

// The box shown after a verification: the status, and the first problems
// (the activity pane has them all).
std::string VerifyResultBoxText(const VerifyOutcomeText& text);

}  // namespace razirov
