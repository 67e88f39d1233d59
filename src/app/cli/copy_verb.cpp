/*
 * Runs the copy command: both operands are resolved to copy ends, the repository copy runs with
 * throttled progress on standard error, and the described outcome is reported. Warnings go to
 * standard error whether or not the copy failed. The JSON document is filled before the failure
 * check, so a failed copy still records its counts.
 */
#include "app/cli/cli_progress.h"
#include "app/cli/engine_command.h"
#include "app/json_output.h"
#include "offsite/copy_outcome_text.h"
#include "offsite/repository_copy.h"

namespace razirov {
namespace {

int RunCopy(const std::vector<std::string>& operands, const CommandOutput& output) {
  if (operands.size() != 2) return 2;
  CopyEnd from, to;
  std::string error;
  // The first end that fails to resolve stops the check, so `error` holds only that end's message.
  if (!ResolveCopyEnd(operands[0], from, error) || !ResolveCopyEnd(operands[1], to, error)) {
    return Fail(output, error);
  }
  ThrottledLines progress(output.err);
  const std::unique_ptr<CopyOutcome> outcome = CopyRepository(from, to, progress.Reporter());
  const CopyOutcomeText text = DescribeCopyOutcome(*outcome, to.display);
  for (const std::string& warning : text.warnings) output.err(warning);
  if (output.document != nullptr) {
    nlohmann::json& document = *output.document;
    document["from"] = from.display;
    document["to"] = to.display;
    document["copiedSnapshots"] = outcome->copiedSnapshots;
    document["alreadyThere"] = outcome->snapshotsAlreadyThere;
    document["objectsCopied"] = outcome->objectsCopied;
    document["bytesCopied"] = outcome->bytesCopied;
    document["skipped"] = outcome->skipped;
    if (!outcome->definitionPath.empty()) document["definitionPath"] = outcome->definitionPath;
  }
  if (text.failed) return Fail(output, text.status);
  output.out(text.status);
  // The definition line appears only when the copy wrote a definition, as the help text describes
  // for a copy into an empty folder.
  if (outcome->definitionWritten) {
    output.out("Plan definition: " + outcome->definitionPath);
  }
  return 0;
}

}  // namespace

const Verb& CopyVerb() {
  static const Verb verb{
      .word = "copy",
      .arguments = "<from> <to>",
      .usageArguments = "<definition, folder or rclone location> <the same>",
      .help = {"Copy the snapshots <to> lacks from <from>; each is a plan definition, a",
               "folder or an rclone location (remote:path). Objects go first, each",
               "snapshot last and whole; nothing at <to> is deleted. Into an empty",
               "folder it rebuilds the plan: its definition and its repository."},
      .run = [](const VerbCall& call) { return RunEngineVerb(call, RunCopy); },
  };
  return verb;
}

}  // namespace razirov
