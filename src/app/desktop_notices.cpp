/*
 * Turns finished jobs into notices shown outside the window. Snapshot outcomes, restore results
 * and off-site copy results each map to a title, a text and a failure flag, or to no notice at
 * all. The text is built from plan names and counts through FormatText and CountText.
 */
#include "app/desktop_notices.h"

#include "engine/snapshot_creation.h"
#include "repository/text.h"

namespace razirov {

std::optional<DesktopNotice> NoticeForAutomaticSnapshot(const SnapshotOutcome& outcome,
                                                        bool routineToo) {
  // A cancelled run is silent whatever else it reports.
  if (outcome.cancelled) return std::nullopt;
  const std::string& plan = outcome.planName;
  if (!outcome.succeeded) {
    return DesktopNotice{"Automatic snapshot failed", plan + ": " + outcome.error, true};
  }
  const SnapshotResult& result = outcome.result;
  if (MissedItems(result)) {
    // Skipped, unreadable and changed-while-read items are summed: 2 skipped and 1 unreadable give
    // "3 items".
    const int missed = result.skippedFileCount + static_cast<int>(result.unreadable.size()) +
                       static_cast<int>(result.changedWhileRead.size());
    return DesktopNotice{
        "Automatic snapshot incomplete",
        FormatText("%s: %s could not be stored as they are. Open Razirov to see which.",
                   plan.c_str(), CountText(missed, "item", "items").c_str()),
        true};
  }
  // A routine success is reported only when asked for and when the snapshot was actually written.
  if (!routineToo || !result.written) return std::nullopt;
  return DesktopNotice{
      "Snapshot taken",
      FormatText("%s: %s.", plan.c_str(),
                 CountText(result.changed, "file changed", "files changed").c_str()),
      false};
}

DesktopNotice NoticeForRestore(const std::string& planName, const RestoreFinishedUpdate& finished) {
  if (!finished.error.empty()) {
    std::string text = planName + ": " + finished.error;
    const std::string stopped = RestoreStoppedNote(finished);
    // Any stopped-at note follows the error after one space.
    if (!stopped.empty()) text += " " + stopped;
    return {"Restore failed", text, true};
  }
  std::string text = FormatText("%s: %s restored", planName.c_str(),
                                CountText(finished.restored, "file", "files").c_str());
  // Counts are added only when positive: 4 restored and 1 deleted give "Plan: 4 files restored, 1
  // deleted."
  if (finished.alreadyCurrent > 0) {
    text += FormatText(", %d already current", finished.alreadyCurrent);
  }
  if (finished.deleted > 0) text += FormatText(", %d deleted", finished.deleted);
  text += ".";
  if (!finished.leftInPlace.empty()) {
    text += FormatText(
        " %s left in place.",
        CountText(static_cast<long long>(finished.leftInPlace.size()), "file", "files").c_str());
  }
  // Files left in place make a successful restore urgent.
  return {"Restore finished", text, !finished.leftInPlace.empty()};
}

std::optional<DesktopNotice> NoticeForOffsiteCopy(const OffsiteCopyFinishedPayload& finished) {
  // Only a copy that ran and failed gives a notice.
  if (!finished.ran || !finished.failed) return std::nullopt;
  // A plan without a name is shown as "A plan"; a named plan is quoted.
  const std::string plan = finished.planName.empty() ? "A plan" : "\"" + finished.planName + "\"";
  return DesktopNotice{plan + ": off-site copy failed", finished.status, true};
}

}  // namespace razirov
