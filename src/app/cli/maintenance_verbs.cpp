/*
 * Holds the command-line handlers for verify and compact. RunVerify checks either a local plan's
 * repository through the verify task, or an rclone location in place. It then prints the problem
 * lines and the status and, when a JSON document is requested, fills it with counts and a flat
 * problem list. RunCompact loads a local plan, runs the compact task and reports live and
 * reclaimed counts. Both handlers return 2 for wrong operands and pass errors to Fail.
 */
#include "app/cli/cli_progress.h"
#include "app/cli/engine_verbs.h"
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
  // A second operand has already been checked by RunVerify to be /read, so its presence alone
  // turns on the download-and-rehash check.
  const bool read = operands.size() == 2;
  // On failure the partly filled outcome is dropped and null is returned, with `error` set for the
  // caller.
  if (!VerifyStoredRepository(TrimWhitespace(operands[0]), read, progress, {}, *outcome, error)) {
    return nullptr;
  }
  return outcome;
}

}  // namespace

int RunVerify(const std::vector<std::string>& operands, const CommandOutput& output) {
  if (operands.empty() || operands.size() > 2) return 2;
  const bool remote = NamesRcloneLocation(operands[0]);
  // /read is accepted only as a second operand after an rclone location. A local plan with /read,
  // or any other second word, returns 2.
  if (operands.size() == 2 && (!remote || !IsOperandFlag(operands[1], "read"))) return 2;
  ThrottledLines progress(output.err);
  std::unique_ptr<VerifyOutcome> outcome;
  std::string error;
  if (remote) {
    outcome = VerifyLocation(operands, progress.Reporter(), error);
    if (!outcome) return Fail(output, error);
  } else {
    BackupDefinition definition;
    if (!LoadPlanForCommand(operands[0], definition, error)) {
      return Fail(output, error);
    }
    outcome = RunVerifyTask(definition, definition.planId, definition.name, progress.Reporter());
  }
  const VerifyOutcomeText text = DescribeVerifyOutcome(*outcome);
  // These text lines are written even when a JSON document is requested.
  for (const auto& line : text.problemLines) output.out(line.second);
  output.out(text.status);
  const VerifyReport& report = outcome->report;
  // Unreadable objects are reported but do not count against soundness. A report whose only entry
  // is unreadable exits 0, while one missing object exits 1 and sets "error".
  const bool sound = report.corrupted.empty() && report.missing.empty() &&
                     report.unreadableSnapshots.empty() && report.unrestorable.empty();
  if (output.document != nullptr) {
    nlohmann::json& document = *output.document;
    document["hashedObjects"] = report.hashed;
    document["validObjects"] = report.valid;
    nlohmann::json problems = nlohmann::json::array();
    // This fixed table groups the problem list by kind, in this order, with each entry a kind/item
    // pair.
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

int RunCompact(const std::vector<std::string>& operands, const CommandOutput& output) {
  if (operands.size() != 1) return 2;
  BackupDefinition definition;
  std::string error;
  if (!LoadPlanForCommand(operands[0], definition, error)) {
    return Fail(output, error);
  }
  ThrottledLines progress(output.err);
  const std::unique_ptr<CompactOutcome> outcome =
      RunCompactTask(definition, definition.planId, definition.name, progress.Reporter());
  const std::string text = DescribeCompactOutcome(*outcome);
  // The description text is preferred as the error message. The outcome's own error is used only
  // when that text is empty.
  if (!outcome->success) return Fail(output, text.empty() ? outcome->error : text);
  output.out(text);
  if (output.document != nullptr) {
    nlohmann::json& document = *output.document;
    document["liveObjects"] = outcome->stats.live;
    document["reclaimedObjects"] = outcome->stats.reclaimed;
    document["reclaimedBytes"] = outcome->stats.reclaimedBytes;
  }
  return 0;
}

}  // namespace razirov
