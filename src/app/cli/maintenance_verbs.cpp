#include "app/cli/cli_progress.h"
#include "app/cli/engine_verbs.h"
#include "app/cli/plan_access.h"
#include "engine/verify_compact.h"

namespace razirov {

int RunVerify(const std::vector<std::string>& operands, const CommandOutput& output) {
  if (operands.size() != 1) return 2;
  BackupDefinition definition;
  std::string error;
  if (!LoadPlanForCommand(operands[0], definition, error)) {
    output.err(error);
    return 1;
  }
  ThrottledLines progress(output.err);
  const std::unique_ptr<VerifyOutcome> outcome =
      RunVerifyTask(definition, definition.planId, definition.name, progress.Reporter());
  const VerifyOutcomeText text = DescribeVerifyOutcome(*outcome);
  for (const auto& line : text.problemLines) output.out(line.second);
  output.out(text.status);
  const VerifyReport& report = outcome->report;
  return report.corrupted.empty() && report.missing.empty() && report.unreadableSnapshots.empty() &&
                 report.unrestorable.empty()
             ? 0
             : 1;
}

int RunCompact(const std::vector<std::string>& operands, const CommandOutput& output) {
  if (operands.size() != 1) return 2;
  BackupDefinition definition;
  std::string error;
  if (!LoadPlanForCommand(operands[0], definition, error)) {
    output.err(error);
    return 1;
  }
  ThrottledLines progress(output.err);
  const std::unique_ptr<CompactOutcome> outcome =
      RunCompactTask(definition, definition.planId, definition.name, progress.Reporter());
  const std::string text = DescribeCompactOutcome(*outcome);
  if (outcome->success) {
    output.out(text);
    return 0;
  }
  output.err(text.empty() ? outcome->error : text);
  return 1;
}

}  // namespace razirov
