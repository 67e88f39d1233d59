#pragma once

#include <optional>
#include <string>

#include "app/snapshot_task.h"
#include "engine/restore_job.h"
#include "offsite/offsite_job.h"

namespace razirov {

// What the desktop tells the user outside its window: a title, a line and
// whether it is a failure (shown as urgent).
struct DesktopNotice {
  std::string title;
  std::string text;
  bool failure = false;

  bool operator==(const DesktopNotice&) const = default;
};

// An automatic snapshot (scheduled or after file changes) that ended: its
// failure, or the items it could not store, always; a success that stored
// changes only when `routineToo`; nothing for a run that found no changes or
// never began.
std::optional<DesktopNotice> NoticeForAutomaticSnapshot(const SnapshotOutcome& outcome,
                                                        bool routineToo);

// A restore that ended, whichever way: restores run long and the user may
// have turned to other work.
// An off-site copy that failed or left snapshots behind; nothing for one
// that went well: copies run after snapshots, often.
std::optional<DesktopNotice> NoticeForOffsiteCopy(const OffsiteCopyFinishedPayload& finished);

DesktopNotice NoticeForRestore(const std::string& planName, const RestoreFinishedUpdate& finished);

}  // namespace razirov
