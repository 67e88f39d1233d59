/*
 * Carries out the thin command. It applies the plan's thinning rule at the current snapshot clock
 * time or, with /dryrun, only reports its decisions. Each decision is printed as a keep or remove
 * line with its reason and, when a JSON document is requested, written there with counts. The
 * closing summary line appears only when ThinPlan succeeds.
 */
#include "app/cli/engine_command.h"
#include "app/cli/plan_access.h"
#include "app/console_output.h"
#include "app/json_output.h"
#include "engine/thinning_run.h"
#include "repository/snapshot_id.h"
#include "repository/text.h"

namespace razirov {
namespace {

// Builds one JSON entry per decision, in the report's order, with the time derived from the
// snapshot id.
nlohmann::json DecisionsDocument(const std::vector<ThinningDecision>& decisions) {
  nlohmann::json list = nlohmann::json::array();
  for (const ThinningDecision& decision : decisions) {
    list.push_back({{"id", decision.id},
                    {"time", SnapshotTimeOf(decision.id)},
                    {"label", decision.label},
                    {"action", decision.keep ? "keep" : "remove"},
                    {"reason", decision.reason}});
  }
  return list;
}

std::string SummaryLine(const ThinningReport& report, bool dryRun) {
  // The kept count is the number of decisions less those marked for removal. With 10 decisions and
  // toRemove 3, a dry run reports 3 of 10 would be removed and 7 kept.
  const int total = static_cast<int>(report.decisions.size());
  const int kept = total - report.toRemove;
  if (dryRun) {
    return FormatText(
        "Dry run, nothing was changed. %d of %d snapshot(s) would be removed, %d kept.",
        report.toRemove, total, kept);
  }
  // A real run reports the removed count. When that count is 0, the nothing-to-remove line is used
  // even though decisions exist.
  if (report.removed == 0) return FormatText("Nothing to remove: all %d snapshot(s) kept.", total);
  return FormatText(
      "Removed %d of %d snapshot(s), %d kept. Run /compact to reclaim the space only they used.",
      report.removed, total, kept);
}

int RunThin(const std::vector<std::string>& operands, const CommandOutput& output) {
  std::vector<std::string> positional;
  bool dryRun = false;
  for (const std::string& operand : operands) {
    // Uses the same rule as IsOperandFlag: "/dryrun" or "-dryrun", in any letter case.
    if (operand.size() > 1 && (operand[0] == '/' || operand[0] == '-') &&
        EqualsIgnoreCaseAscii(operand.substr(1), "dryrun")) {
      dryRun = true;
    } else {
      positional.push_back(operand);
    }
  }
  if (positional.size() != 1) return 2;
  BackupDefinition definition;
  std::string error;
  if (!LoadPlanForCommand(positional[0], definition, error)) return Fail(output, error);

  ThinningReport report;
  // Decisions are printed and the document is filled before the result is checked, so a failed run
  // still shows what was decided.
  const bool thinned = ThinPlan(definition, SnapshotClockNow(), dryRun, report, error);
  for (const ThinningDecision& decision : report.decisions) {
    output.out(std::string(decision.keep ? "keep" : "remove") + "\t" + decision.id + "\t" +
               OneTableCell(decision.reason));
  }
  if (output.document != nullptr) {
    nlohmann::json& document = *output.document;
    document["dryRun"] = dryRun;
    document["snapshots"] = DecisionsDocument(report.decisions);
    // Derived the same way as the kept count in SummaryLine.
    document["keepCount"] = static_cast<int>(report.decisions.size()) - report.toRemove;
    document["removeCount"] = report.toRemove;
    document["removedCount"] = report.removed;
  }
  if (!thinned) return Fail(output, error);
  output.out(SummaryLine(report, dryRun));
  return 0;
}

}  // namespace

const Verb& ThinVerb() {
  static const Verb verb{
      .word = "thin",
      .arguments = "<definition>",
      .flags = {"dryrun"},
      .help = {"Remove the snapshots the plan's thinning rule lets go, and print each",
               "snapshot as \"keep\" or \"remove\" with the reason. With /dryrun",
               "nothing is removed."},
      .run = [](const VerbCall& call) { return RunEngineVerb(call, RunThin); },
  };
  return verb;
}

}  // namespace razirov
