/*
 * Builds the texts the restore dialogs show from counts and flags the caller supplies; nothing
 * here touches files. RestoreSnapshotName's result is meant as RestoreQuestion's snapshot name,
 * and RestoreSelectionText's result as its selection text, which is left empty for a whole
 * snapshot. DescribeRestoreSummary chooses each summary value by a fixed order of checks. All
 * formatting goes through FormatText.
 */
#include "engine/restore_dialog_text.h"

#include "repository/manifest.h"
#include "repository/text.h"

namespace razirov {

std::string RestoreSelectionText(const std::vector<RestoreSelectionItem>& selection) {
  int files = 0;
  int folders = 0;
  // Types are matched against the literal strings "file" and "directory"; an item of any other
  // type is counted in neither total.
  for (const RestoreSelectionItem& item : selection) {
    if (item.type == "file") ++files;
    if (item.type == "directory") ++folders;
  }
  // Exactly one counted item takes the singular form, for example "1 selected folder". An empty
  // selection falls through and reads "0 selected item(s): 0 file(s), 0 folder(s)".
  if (files + folders == 1) return FormatText("1 selected %s", files == 1 ? "file" : "folder");
  return FormatText("%d selected item(s): %d file(s), %d folder(s)", files + folders, files,
                    folders);
}

std::string RestoreSnapshotLine(const std::string& label, const std::string& description,
                                const std::string& id) {
  // With a label there are three columns and the id sits in parentheses; without one, the id
  // follows the description directly.
  if (!label.empty()) {
    return FormatText("%s    %s    (%s)", label.c_str(), description.c_str(), id.c_str());
  }
  return FormatText("%s    %s", description.c_str(), id.c_str());
}

RestoreSummaryText DescribeRestoreSummary(const RestoreSummaryInput& input) {
  RestoreSummaryText text;
  const RestoreSummary& summary = input.summary;
  text.restore = input.counting ? kCountingText : FormatText("%d file(s)", summary.restoreCount);
  // Checked before counting: when restoring elsewhere with no folder picked, the prompt shows even
  // while counts are pending, because an overwrite count has no meaning without a destination.
  if (!input.toOriginal && !input.hasDestination) {
    text.overwrite = "(pick a destination folder)";
  } else if (input.counting) {
    text.overwrite = kCountingText;
  } else if (summary.overwriteCount < 1) {
    text.overwrite = "none";
  } else {
    text.overwrite =
        FormatText("%d file(s) will be replaced at the destination", summary.overwriteCount);
  }
  // Removal only applies in place. The unchecked option is reported before the counting state, so
  // the placeholder never appears for deletions that will not happen.
  if (!input.toOriginal) {
    text.remove = "(only available when restoring to original locations)";
  } else if (!input.deleteRemoved) {
    text.remove = "none (option is unchecked)";
  } else if (input.counting) {
    text.remove = kCountingText;
  } else if (summary.deleteCount != 0) {
    text.remove = FormatText("%d tracked file(s) will be deleted on disk", summary.deleteCount);
  } else {
    text.remove = "none";
  }
  // The warning shows only for an in-place restore that has not started yet.
  if (input.toOriginal && !input.runningOrFinished) {
    text.note = "Restoring to original locations overwrites existing files.";
  }
  return text;
}

std::string RestoreSnapshotName(const std::string& label, const std::string& snapshotId) {
  // Passing an empty first argument formats the snapshot time from the id alone. A label equal to
  // the id would repeat it, so the time stands alone.
  const std::string time = SnapshotDisplayName({}, snapshotId);
  if (label.empty() || label == snapshotId) return time;
  return label + ", " + time;
}

std::string RestoreQuestion(const std::string& selectionText, const std::string& snapshotName,
                            const RestoreTarget& target, const RestoreSummary& summary,
                            bool destinationMissing) {
  const bool selection = !selectionText.empty();
  // Points into snapshotName's buffer, which lives for the whole call.
  const char* id = snapshotName.c_str();
  if (!target.toOriginal) {
    std::string head = selection
                           ? FormatText("You are about to restore %s from snapshot '%s' to:\n%s\n",
                                        selectionText.c_str(), id, target.destinationFolder.c_str())
                           : FormatText("You are about to restore snapshot '%s' to:\n%s\n", id,
                                        target.destinationFolder.c_str());
    // The missing-folder line exists only on this path; an in-place restore ignores
    // destinationMissing.
    if (destinationMissing) head += "This folder does not exist yet; it will be created.\n";
    head += "\n";
    return head + FormatText(
                      "%d file(s) will be written.\n%d existing file(s) will be OVERWRITTEN "
                      "in the chosen folder.\n\nNo files on your original backup source "
                      "will be modified. Continue?",
                      summary.restoreCount, summary.overwriteCount);
  }
  std::string question =
      selection ? FormatText(
                      "You are about to restore %s from snapshot '%s' to their ORIGINAL "
                      "locations on disk.\n\n",
                      selectionText.c_str(), id)
                : FormatText(
                      "You are about to restore snapshot '%s' to its ORIGINAL locations "
                      "on disk.\n\n",
                      id);
  question += FormatText(
      "%d file(s) will be restored from this backup.\n%d existing file(s) will be OVERWRITTEN.\n",
      summary.restoreCount, summary.overwriteCount);
  // Deletion lines appear only when the option is set. With a selection, the wording confines
  // deletions to the selected items.
  if (target.deleteRemoved) {
    if (summary.deleteCount < 1) {
      question += "No files will be deleted (nothing matches).\n";
    } else if (selection) {
      question += FormatText(
          "%d file(s) within the selected items that were added since this snapshot will be "
          "DELETED.\nOnly files tracked by this backup are eligible; untracked files will not be "
          "touched.\n",
          summary.deleteCount);
    } else {
      question += FormatText(
          "%d file(s) currently on disk that were added since this snapshot will be DELETED.\nOnly "
          "files tracked by this backup will be deleted; untracked files will not be touched.\n",
          summary.deleteCount);
    }
  }
  return question + "\nThis operation cannot be undone by this tool. Do you want to continue?";
}

std::string RestoreDoneText(const RestoreFinishedUpdate& finished) {
  std::string text = FormatText("Done. Restored %d file(s), overwrote %d, deleted %d.",
                                finished.restored, finished.overwritten, finished.deleted);
  // Each extra clause is appended only when its count is positive, after two spaces; for example
  // 3, 1, 0 with one failure gives "Done. Restored 3 file(s), overwrote 1, deleted 0.  1 delete(s)
  // failed."
  if (finished.deleteFailures > 0) {
    text += FormatText("  %d delete(s) failed.", finished.deleteFailures);
  }
  if (finished.alreadyCurrent > 0) {
    text += FormatText("  %d file(s) were already current.", finished.alreadyCurrent);
  }
  return text;
}

}  // namespace razirov
