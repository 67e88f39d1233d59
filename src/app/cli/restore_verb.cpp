#include "app/cli/cli_progress.h"
#include "app/cli/engine_verbs.h"
#include "app/cli/plan_access.h"
#include "engine/restore_job.h"
#include "engine/restore_summary.h"
#include "repository/paths.h"
#include "repository/text.h"

namespace razirov {

int RunRestore(const std::vector<std::string>& operands, const CommandOutput& output) {
  std::vector<std::string> positional;
  bool deleteRemoved = false;
  for (const std::string& operand : operands) {
    if (EqualsIgnoreCaseAscii(operand, "/deleteremoved") ||
        EqualsIgnoreCaseAscii(operand, "-deleteremoved")) {
      deleteRemoved = true;
    } else {
      positional.push_back(operand);
    }
  }
  if (positional.size() < 2 || positional.size() > 3) return 2;
  const bool toOriginal = positional.size() == 2;
  if (!toOriginal && deleteRemoved) {
    output.err("/deleteremoved applies only to a restore to the original locations.");
    return 2;
  }

  RestoreJob job;
  std::string error;
  if (!LoadPlanForCommand(positional[0], job.definition, error)) {
    output.err(error);
    return 1;
  }
  ListSnapshots(job.definition, job.snapshots);
  std::string id;
  if (!ResolveSnapshotArgument(job.snapshots, positional[1], id, error) ||
      !ReadManifestEntries(job.definition, id, job.entries, error) ||
      !ReadManifestEntries(job.definition, job.snapshots.front().id, job.newestEntries, error)) {
    output.err(error);
    return 1;
  }
  job.toOriginal = toOriginal;
  job.deleteRemoved = deleteRemoved;
  if (!toOriginal) job.destinationFolder = FullPath(positional[2]);
  const RestoreSummary summary = SummarizeRestore(job, false);
  job.restoreCount = summary.restoreCount;
  job.deleteCount = summary.deleteCount;
  SetRestoreLabels(job, SnapshotDisplayName(job.snapshots, id));

  ThrottledLines progress(output.err);
  const std::unique_ptr<RestoreFinishedUpdate> finished = RunRestoreJob(
      job, false,
      [&](std::unique_ptr<RestoreProgressUpdate> update) { progress.Line(update->text); });
  if (!finished->error.empty()) {
    output.err(finished->error);
    return 1;
  }
  for (const std::string& path : finished->leftInPlace) {
    output.out(
        FormatText("Left in place (the safety snapshot could not keep a copy): %s", path.c_str()));
  }
  output.out(FormatText("Done. Restored %d file(s), overwrote %d, deleted %d.", finished->restored,
                        finished->overwritten, finished->deleted));
  if (finished->alreadyCurrent > 0) {
    output.out(FormatText("%d file(s) were already current.", finished->alreadyCurrent));
  }
  return 0;
}

}  // namespace razirov
