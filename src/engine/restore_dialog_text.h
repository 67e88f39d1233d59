#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/restore_job.h"
#include "engine/restore_summary.h"

namespace razirov {

// The texts the restore dialogs show, without the dialogs.

// "1 selected file", "1 selected folder" or "%d selected item(s): %d file(s), %d folder(s)".
std::string RestoreSelectionText(const std::vector<RestoreSelectionItem>& selection);

// The snapshot line: "label    description    (id)" or "description    id".
std::string RestoreSnapshotLine(const std::string& label, const std::string& description,
                                const std::string& id);

// The three summary values and the note under them.
struct RestoreSummaryText {
  std::string restore;
  std::string overwrite;
  std::string remove;
  std::string note;
};
struct RestoreSummaryInput {
  bool toOriginal = true;
  bool deleteRemoved = false;
  bool hasDestination = false;
  bool counting = false;  // the counts of the current choice are not in yet
  bool runningOrFinished = false;
  RestoreSummary summary;
};
RestoreSummaryText DescribeRestoreSummary(const RestoreSummaryInput& input);

// The "Counting…" placeholder shown while the counts are worked out.
inline constexpr const char* kCountingText = "Counting\u2026";

// How the confirmation names the snapshot: its label and its time
// ("nightly, 2024-05-01 14:30 (UTC 12:30)"), or its time alone when it has no
// label; an id that holds no time stands for itself.
std::string RestoreSnapshotName(const std::string& label, const std::string& snapshotId);

// The confirmation question of a restore. `selectionText` is empty for a
// whole snapshot; `snapshotName` is RestoreSnapshotName's. A destination
// folder that does not exist yet is said to be created, so that one question
// covers both.
std::string RestoreQuestion(const std::string& selectionText, const std::string& snapshotName,
                            const RestoreTarget& target, const RestoreSummary& summary,
                            bool destinationMissing = false);

// The status line after a successful run.
std::string RestoreDoneText(const RestoreFinishedUpdate& finished);

}  // namespace razirov
