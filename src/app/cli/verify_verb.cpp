/*
 * Carries out the verify command for a local plan's repository or an rclone location. A local plan
 * runs the verify task on its repository. An rclone location is checked in place through
 * VerifyLocation, with /read adding a download and re-hash of the objects. Either way, the outcome
 * is described as problem lines and a status line, optionally mirrored into the JSON document. The
 * exit code is 1 when the report holds a problem that makes it unsound.
 */
#include "app/cli/cli_progress.h"
#include "app/cli/engine_command.h"
#include "app/cli/plan_access.h"
#include "app/json_output.h"
#include "engine/verify_compact.h"
#include "offsite/copy_location.h"
#include "offsite/remote_inspection.h"
#include "repository/text.h"

namespace razirov {

namespace {

// A location at rclone is checked where it lies: every object its snapshots
// name must be there, with its size; /read downloads and re-hashes them.
std::unique_ptr<VerifyOutcome> VerifyLocation(const std::vector<std::string>& operands,
                                              const ProgressReporter& progress,
                                              std::string& error) {
  auto outcome = std::make_unique<VerifyOutcome>();
  // RunVerify lets a second operand through only when it is /read, so two operands alone select
  // the reading check.
  const bool read = operands.size() == 2;
  // When the check fails, the outcome is discarded and null is returned, with `error` filled in
  // for Fail.
  if (!VerifyStoredRepository(TrimWhitespace(operands[0]), read, progress, {}, *outcome, error)) {
    return nullptr;
  }
  return outcome;
}

int RunVerify(const std::vector<std::string>& operands, const CommandOutput& output) {
  if (operands.empty() || operands.size() > 2) return 2;
  const bool remote = NamesRcloneLocation(operands[0]);
  // A second operand is allowed only after an rclone location and only as /read. Every other
  // two-operand form returns 2.
  if (operands.size() == 2 && (!remote || !IsOperandFlag(operands[1], "read"))) return 2;
  ThrottledLines progress(output.err);
  std::unique_ptr<VerifyOutcome> outcome;
  std::string error;
  if (remote) {
    outcome = VerifyLocation(operands, progress.Reporter(), error);
    // A local definition is loaded and owner-checked before the verify task runs on it.
    if (!outcome) return Fail(output, error);
  } else {
    BackupDefinition definition;
    if (!LoadPlanForCommand(operands[0], definition, error)) {
      return Fail(output, error);
    }
    outcome = RunVerifyTask(definition, definition.planId, definition.name, progress.Reporter());
  }
  const VerifyOutcomeText text = DescribeVerifyOutcome(*outcome);
  // Problem lines and the status are printed in text and JSON mode alike.
  for (const auto& line : text.problemLines) output.out(line.second);
  output.out(text.status);
  const VerifyReport& report = outcome->report;
  // Unreadable objects appear in the problem list but leave the report sound. A report whose only
  // entry is unreadable still returns 0.
  const bool sound = report.corrupted.empty() && report.missing.empty() &&
                     report.unreadableSnapshots.empty() && report.unrestorable.empty();
  if (output.document != nullptr) {
    nlohmann::json& document = *output.document;
    document["hashedObjects"] = report.hashed;
    document["validObjects"] = report.valid;
    nlohmann::json problems = nlohmann::json::array();
    // The problems are flattened in this fixed kind order, each one as a kind/item pair. For
    // example, two missing objects become two "missing" entries.
    const std::pair<const char*, const std::vector<std::string>*> kinds[] = {
        {"corrupted", &report.corrupted},
        {"unreadable", &report.unreadable},
        {"missing", &report.missing},
        {"unreadableSnapshot", &report.unreadableSnapshots},
        {"unrestorable", &report.unrestorable}};
    for (const auto& [kind, items] : kinds) {
      for (const std::string& item : *items) problems.push_back({{"kind", kind}, {"item", item}});
    }
    document["problems"] = std::move(problems);
    if (!sound) document["error"] = text.status;
  }
  return sound ? 0 : 1;
}

}  // namespace

// No kind is set, so only a command-line run carries this out, wrapped by RunEngineVerb.
const Verb& VerifyVerb() {
  static const Verb verb{
      .word = "verify",
      .arguments = "<definition or rclone location>",
      .flags = {"read"},
      .help = {"Check every stored object and snapshot of the plan's repository. At an",
               "rclone location: that every object the snapshots name is there, with",
               "its size; /read downloads and re-hashes them."},
      .run = [](const VerbCall& call) { return RunEngineVerb(call, RunVerify); },
  };
  return verb;
}

}  // namespace razirov
