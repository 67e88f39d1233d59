/*
 * Carries out the restore command. It parses the switches and prepares the restore job the restore
 * dialogs build for a whole snapshot. It then either lists what would change (/dryrun) or runs the
 * job with throttled progress on the error stream. PrepareJob builds the job; DryRun and the real
 * run both report through the shared CommandOutput, as text lines and, when requested, as JSON
 * fields. Snapshot and switch fields go into the document before either path runs, so both paths
 * carry them.
 */
#include <algorithm>

#include "app/cli/cli_progress.h"
#include "app/cli/engine_command.h"
#include "app/cli/plan_access.h"
#include "app/json_output.h"
#include "engine/restore_job.h"
#include "engine/restore_preparation.h"
#include "engine/restore_summary.h"
#include "platform/file_system.h"
#include "repository/object_hash.h"
#include "repository/paths.h"
#include "repository/text.h"

namespace razirov {
namespace {

struct RestoreArguments {
  // Operands that are neither switch, in their original order: definition, snapshot, then an
  // optional destination.
  std::vector<std::string> positional;
  bool deleteRemoved = false;
  bool dryRun = false;
};

// Switches may appear anywhere among the operands and may repeat. Each one only sets its flag.
RestoreArguments ParseRestoreArguments(const std::vector<std::string>& operands) {
  RestoreArguments arguments;
  for (const std::string& operand : operands) {
    if (IsOperandFlag(operand, "deleteremoved")) {
      arguments.deleteRemoved = true;
    } else if (IsOperandFlag(operand, "dryrun")) {
      arguments.dryRun = true;
    } else {
      arguments.positional.push_back(operand);
    }
  }
  return arguments;
}

// The job the restore dialogs would build for the whole snapshot, with their
// counts, prepared as they prepare it.
bool PrepareJob(const RestoreArguments& arguments, RestoreJob& job, std::string& id,
                std::string& error) {
  const std::vector<std::string>& positional = arguments.positional;
  RestoreRequest request;
  if (!LoadPlanForCommand(positional[0], request.definition, error)) return false;
  ListSnapshots(request.definition, request.snapshots);
  // A failed resolve returns before the front() call below, so that call is reached only with a
  // non-empty listing.
  if (!ResolveSnapshotArgument(request.snapshots, positional[1], id, error)) return false;
  request.snapshotId = id;
  // The listing's first entry is taken as the newest, matching the newest-first order that
  // listsnapshots prints.
  request.newestId = request.snapshots.front().id;
  const RestorePreparation preparation = PrepareRestore(std::move(request));
  if (!preparation.ok) {
    error = preparation.errorText;
    return false;
  }
  RestoreTarget target;
  // Exactly two positionals mean a restore to the original places. A third names the destination
  // folder, which is made absolute.
  target.toOriginal = positional.size() == 2;
  target.deleteRemoved = arguments.deleteRemoved;
  if (!target.toOriginal) target.destinationFolder = FullPath(positional[2]);
  const RestoreSummary summary = *SummarizeRestoreTo(*preparation.base, target, false);
  // The summary's counts pass into the job through MakeRestoreJob, as the dialogs would prepare
  // them.
  job = MakeRestoreJob(*preparation.base, id, target, summary);
  return true;
}

// Whether a restore to the original locations would leave the file at
// `target` as it is: it already holds the snapshot's content (a link never does).
bool IsAlreadyCurrent(const std::string& target, const ManifestEntry& entry) {
  FileInfo info;
  int errorCode = 0;
  // A file that cannot be queried, is not a regular file, or differs in size is not current. This
  // means the content hash is computed only for regular files of the same size.
  if (!QueryFileInfo(target, info, errorCode) || !info.isRegularFile ||
      static_cast<int64_t>(info.size) != entry.size) {
    return false;
  }
  // An undetermined result counts as not current, so such a file is listed as overwritten.
  return FileHoldsContent(target, entry.hash).value_or(false);
}

// Lists what the restore would do, file by file, with the dialogs' counts;
// nothing is written.
int DryRun(const RestoreJob& job, const CommandOutput& output) {
  std::string error;
  // Only a destination folder is checked up front; the original locations are not.
  if (!job.toOriginal && !CheckRestoreDestination(job, error)) {
    return Fail(output, error);
  }
  std::vector<std::string> created;
  std::vector<std::string> overwritten;
  std::vector<std::string> deleted;
  int32_t alreadyCurrent = 0;
  const RestoreTarget target{job.toOriginal, job.deleteRemoved, job.destinationFolder};
  const RestoreSummary summary =
      *SummarizeRestoreTo(job, target, false, {}, [&](const PlannedRestoreFile& file) {
        // Each planned file falls into exactly one bucket, tested in this order: deletion,
        // creation of a missing file, unchanged (original places only), and otherwise overwrite.
        if (file.deletes) {
          deleted.push_back(file.target);
        } else if (!file.exists) {
          // A missing file with an empty target is shown by its path inside the snapshot.
          created.push_back(file.target.empty() ? file.entry->relativePath : file.target);
        } else if (job.toOriginal && IsAlreadyCurrent(file.target, *file.entry)) {
          ++alreadyCurrent;
        } else {
          overwritten.push_back(file.target);
        }
      });
  // Sorting makes the output order independent of the order in which files are planned.
  for (auto* paths : {&created, &overwritten, &deleted}) std::sort(paths->begin(), paths->end());
  if (output.document != nullptr) {
    nlohmann::json& document = *output.document;
    nlohmann::json files = nlohmann::json::array();
    for (const auto& [action, paths] :
         {std::pair{"create", &created}, {"overwrite", &overwritten}, {"delete", &deleted}}) {
      for (const std::string& path : *paths) files.push_back({{"action", action}, {"path", path}});
    }
    document["files"] = std::move(files);
    document["restoreCount"] = summary.restoreCount;
    document["overwriteCount"] = summary.overwriteCount;
    // overwriteCount is the summary's own figure, while "overwritten" counts only the files that
    // the loop above found differing.
    document["overwritten"] = overwritten.size();
    document["alreadyCurrent"] = alreadyCurrent;
    document["deleteCount"] = summary.deleteCount;
    return 0;
  }
  for (const std::string& path : created) output.out("create\t" + path);
  for (const std::string& path : overwritten) output.out("overwrite\t" + path);
  for (const std::string& path : deleted) output.out("delete\t" + path);
  output.out(FormatText(
      "Dry run, nothing was changed. %d file(s) would be restored, %d existing file(s) replaced "
      "(%d overwritten, %d already current), %d deleted.",
      summary.restoreCount, summary.overwriteCount, static_cast<int>(overwritten.size()),
      alreadyCurrent, summary.deleteCount));
  return 0;
}

int RunRestore(const std::vector<std::string>& operands, const CommandOutput& output) {
  const RestoreArguments arguments = ParseRestoreArguments(operands);
  // Fewer than two or more than three positionals is a misuse and returns 2.
  if (arguments.positional.size() < 2 || arguments.positional.size() > 3) return 2;
  // /deleteremoved applies only to the original places, so with a destination folder it is refused
  // with a message and exit code 2.
  if (arguments.positional.size() == 3 && arguments.deleteRemoved) {
    output.err("/deleteremoved applies only to a restore to the original locations.");
    return 2;
  }

  RestoreJob job;
  std::string id;
  std::string error;
  if (!PrepareJob(arguments, job, id, error)) {
    return Fail(output, error);
  }
  if (output.document != nullptr) {
    nlohmann::json& document = *output.document;
    document["snapshotId"] = id;
    document["snapshotTime"] = SnapshotTimeOf(id);
    document["dryRun"] = arguments.dryRun;
    document["toOriginal"] = job.toOriginal;
    document["destination"] =
        job.toOriginal ? nlohmann::json(nullptr) : nlohmann::json(job.destinationFolder);
    document["deleteRemoved"] = job.deleteRemoved;
  }
  if (arguments.dryRun) return DryRun(job, output);

  ThrottledLines progress(output.err);
  const std::unique_ptr<RestoreFinishedUpdate> finished = RunRestoreJob(
      job, false,
      [&](std::unique_ptr<RestoreProgressUpdate> update) { progress.Line(update->text); });
  // On failure, each file not restored is listed, and the stopped note is added only when there
  // are some. The JSON keeps the partial counts, then Fail reports the error.
  if (!finished->error.empty()) {
    for (const std::string& path : finished->notRestored) {
      output.out(FormatText("Not restored: %s", path.c_str()));
    }
    if (!finished->notRestored.empty()) output.out(RestoreStoppedNote(*finished));
    if (output.document != nullptr) {
      (*output.document)["restored"] = finished->restored;
      (*output.document)["notRestored"] = finished->notRestored;
    }
    return Fail(output, finished->error);
  }
  // These files were not replaced, because the safety snapshot could not keep a copy of them.
  for (const std::string& path : finished->leftInPlace) {
    output.out(
        FormatText("Left in place (the safety snapshot could not keep a copy): %s", path.c_str()));
  }
  if (output.document != nullptr) {
    nlohmann::json& document = *output.document;
    document["restored"] = finished->restored;
    document["overwritten"] = finished->overwritten;
    document["alreadyCurrent"] = finished->alreadyCurrent;
    document["deleted"] = finished->deleted;
    document["deleteFailures"] = finished->deleteFailures;
    document["leftInPlace"] = finished->leftInPlace;
  }
  output.out(FormatText("Done. Restored %d file(s), overwrote %d, deleted %d.", finished->restored,
                        finished->overwritten, finished->deleted));
  // The already-current line appears only when at least one file was already current.
  if (finished->alreadyCurrent > 0) {
    output.out(FormatText("%d file(s) were already current.", finished->alreadyCurrent));
  }
  return 0;
}

}  // namespace

// No kind is set, so only a command-line run carries this out, through RunEngineVerb.
const Verb& RestoreVerb() {
  static const Verb verb{
      .word = "restore",
      .arguments = "<definition> <snapshot> [<destination folder>]",
      .flags = {"deleteremoved", "dryrun"},
      .help = {"Restore a snapshot to its original places (after a safety snapshot;",
               "/deleteremoved also deletes tracked files the snapshot lacks), or into",
               "a destination folder. With /dryrun nothing is changed: it prints the",
               "files the restore would create, overwrite (content that differs) and",
               "delete, one \"<action><tab><path>\" line each, and its counts."},
      .run = [](const VerbCall& call) { return RunEngineVerb(call, RunRestore); },
  };
  return verb;
}

}  // namespace razirov
