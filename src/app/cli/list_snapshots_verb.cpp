#include <algorithm>

#include "app/cli/engine_verbs.h"
#include "app/cli/plan_access.h"
#include "platform/warning_hook.h"
#include "repository/manifest.h"

namespace razirov {
namespace {

// Labels are free text: keep the table one line per snapshot.
std::string OneLine(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return text;
}

}  // namespace

int RunListSnapshots(const std::vector<std::string>& operands, const CommandOutput& output) {
  if (operands.size() != 1) return 2;
  BackupDefinition definition;
  std::string error;
  if (!LoadPlanForCommand(operands[0], definition, error)) {
    output.err(error);
    return 1;
  }
  SetWarningHook([&](const std::string& warning) { output.err(warning); });
  std::vector<SnapshotSummary> snapshots;
  ListSnapshots(definition, snapshots);
  SetWarningHook(nullptr);
  if (snapshots.empty()) {
    output.out("No snapshots.");
    return 0;
  }
  output.out("SnapshotId\tLabel\tFiles\tDirectories\tChanged\tNew\tModified\tDeleted");
  for (const SnapshotSummary& s : snapshots) {
    output.out(s.id + "\t" + OneLine(s.label) + "\t" + std::to_string(s.files) + "\t" +
               std::to_string(s.directories) + "\t" + std::to_string(s.changed) + "\t" +
               std::to_string(s.newFiles) + "\t" + std::to_string(s.modified) + "\t" +
               std::to_string(s.deleted));
  }
  return 0;
}

}  // namespace razirov
