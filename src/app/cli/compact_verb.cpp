/*
 * Runs the compact command: it loads the plan named by the single operand, runs the compaction
 * task with throttled progress on standard error, and prints the described outcome, adding the
 * object counts to the JSON document when there is one.
 */
#include "app/cli/cli_progress.h"
#include "app/cli/engine_command.h"
#include "app/cli/plan_access.h"
#include "app/json_output.h"
#include "engine/verify_compact.h"

namespace razirov {
namespace {

int RunCompact(const std::vector<std::string>& operands, const CommandOutput& output) {
  // Any other operand count is an unusable command line, and RunEngineVerb then prints the usage.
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
  // A failure reports the outcome's description, or the outcome's own error when the description
  // is empty.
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

}  // namespace

const Verb& CompactVerb() {
  static const Verb verb{
      .word = "compact",
      .arguments = "<definition>",
      .help = {"Delete the stored objects that no snapshot refers to."},
      .run = [](const VerbCall& call) { return RunEngineVerb(call, RunCompact); },
  };
  return verb;
}

}  // namespace razirov
