/*
 * Handles the listsnapshots command. It loads a plan either from a local definition or from a
 * repository view fetched from an rclone location. It then writes the plan's snapshots as a
 * tab-separated table, or into the JSON document when one is requested. Warnings raised during the
 * listing go to the error stream and, in JSON mode, into a "warnings" array. RunListSnapshots
 * chooses the source and passes the loaded definition to ListPlanSnapshots, which does all the
 * writing.
 */
#include <algorithm>

#include "app/cli/cli_progress.h"
#include "app/cli/engine_command.h"
#include "app/cli/plan_access.h"
#include "app/console_output.h"
#include "app/json_output.h"
#include "offsite/copy_location.h"
#include "offsite/remote_inspection.h"
#include "platform/warning_hook.h"
#include "repository/manifest.h"
#include "repository/text.h"

namespace razirov {

namespace {

// Returns 0 on every path shown, so a listing problem only shows up as a warning, never as an exit
// code.
int ListPlanSnapshots(const BackupDefinition& definition, const CommandOutput& output) {
  nlohmann::json warnings = nlohmann::json::array();
  // The hook captures `warnings` by reference, so it is cleared right after the listing, before
  // `warnings` is moved or goes out of scope.
  SetWarningHook([&](const std::string& warning) {
    output.err(warning);
    warnings.push_back(warning);
  });
  std::vector<SnapshotSummary> snapshots;
  ListSnapshots(definition, snapshots);
  SetWarningHook(nullptr);
  // In JSON mode nothing goes to standard output. An empty listing gives an empty "snapshots"
  // array instead of the "No snapshots." line.
  if (output.document != nullptr) {
    nlohmann::json& document = *output.document;
    document["snapshots"] = nlohmann::json::array();
    for (const SnapshotSummary& s : snapshots) {
      document["snapshots"].push_back({{"id", s.id},
                                       {"time", SnapshotTimeOf(s.id)},
                                       {"label", s.label},
                                       {"files", s.files},
                                       {"directories", s.directories},
                                       {"storedObjects", s.storedObjects},
                                       {"changed", s.changed},
                                       {"new", s.newFiles},
                                       {"modified", s.modified},
                                       {"deleted", s.deleted}});
    }
    document["warnings"] = std::move(warnings);
    return 0;
  }
  if (snapshots.empty()) {
    output.out("No snapshots.");
    return 0;
  }
  // The text table leaves out the stored-object count and the time that the JSON form carries.
  // Labels pass through OneTableCell; the other columns are plain numbers.
  output.out("SnapshotId\tLabel\tFiles\tDirectories\tChanged\tNew\tModified\tDeleted");
  for (const SnapshotSummary& s : snapshots) {
    output.out(s.id + "\t" + OneTableCell(s.label) + "\t" + std::to_string(s.files) + "\t" +
               std::to_string(s.directories) + "\t" + std::to_string(s.changed) + "\t" +
               std::to_string(s.newFiles) + "\t" + std::to_string(s.modified) + "\t" +
               std::to_string(s.deleted));
  }
  return 0;
}

int RunListSnapshots(const std::vector<std::string>& operands, const CommandOutput& output) {
  // Anything other than exactly one operand returns 2, the code these handlers use for wrong
  // operands.
  if (operands.size() != 1) return 2;
  BackupDefinition definition;
  std::string error;
  if (NamesRcloneLocation(operands[0])) {
    // The manifests come down into a work folder and are listed there.
    WorkFolder work;
    // Progress lines from the fetch are throttled onto the error stream, so standard output keeps
    // only the listing.
    ThrottledLines progress(output.err);
    if (!work.Create(error) || !FetchRepositoryView(TrimWhitespace(operands[0]), work, definition,
                                                    progress.Reporter(), {}, error)) {
      return Fail(output, error);
    }
    // The listing runs inside this branch, while `work` is still in scope, because the fetched
    // manifests are read from it.
    return ListPlanSnapshots(definition, output);
  }
  // A local path is loaded and its repository owner is checked by LoadPlanForCommand.
  if (!LoadPlanForCommand(operands[0], definition, error)) {
    return Fail(output, error);
  }
  return ListPlanSnapshots(definition, output);
}

}  // namespace

// No kind is set, so the desktop dispatch does not know the word. RunEngineVerb wraps the handler.
const Verb& ListSnapshotsVerb() {
  static const Verb verb{
      .word = "listsnapshots",
      .arguments = "<definition or rclone location>",
      .help = {"List the plan's snapshots, newest first."},
      .run = [](const VerbCall& call) { return RunEngineVerb(call, RunListSnapshots); },
  };
  return verb;
}

}  // namespace razirov
