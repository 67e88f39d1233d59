/*
 * Runs the diff command: it finds one file in a snapshot's manifest and prints how it differs from
 * the disk or, with /previous, from the snapshot before it. The flag may sit anywhere among the
 * operands. The three remaining words are the definition, the snapshot and the path. Each diff
 * line is printed with a two-character prefix, so all line texts start in the same column.
 */
#include <algorithm>

#include "app/cli/engine_command.h"
#include "app/cli/plan_access.h"
#include "repository/manifest.h"
#include "repository/stored_name.h"
#include "repository/text.h"
#include "views/diff_build.h"

namespace razirov {
namespace {

const char* PrefixOf(DiffLineKind kind) {
  switch (kind) {
    case DiffLineKind::Added:
      return "+ ";
    case DiffLineKind::Removed:
      return "- ";
    // Every kind other than Added and Removed gets two spaces, keeping its text aligned with the
    // marked lines.
    default:
      return "  ";
  }
}

int RunDiff(const std::vector<std::string>& operands, const CommandOutput& output) {
  std::vector<std::string> positional;
  DiffMode mode = DiffMode::AgainstDisk;
  for (const std::string& operand : operands) {
    // The flag is matched in any letter case and with either leading sign.
    if (EqualsIgnoreCaseAscii(operand, "/previous") ||
        EqualsIgnoreCaseAscii(operand, "-previous")) {
      mode = DiffMode::AgainstPrevious;
    } else {
      positional.push_back(operand);
    }
  }
  if (positional.size() != 3) return 2;

  BackupDefinition definition;
  std::string error;
  if (!LoadPlanForCommand(positional[0], definition, error)) {
    return Fail(output, error);
  }
  std::vector<SnapshotSummary> snapshots;
  ListSnapshots(definition, snapshots);
  std::string id;
  if (!ResolveSnapshotArgument(snapshots, positional[1], id, error)) {
    return Fail(output, error);
  }
  std::vector<ManifestEntry> entries;
  if (!ReadManifestEntries(definition, id, entries, error)) {
    return Fail(output, error);
  }
  // The path is the file's name on disk ("/" between names); "\\" between
  // names, as listings show them, is taken too.
  std::string_view given = positional[2];
  while (!given.empty() && given.front() == '/') given.remove_prefix(1);
  // The file is looked up under two spellings: the stored name derived from the disk path, and the
  // path with '\' separators and no leading separators. For example, "/docs/a.txt" becomes
  // "docs/a.txt" and also matches "docs\a.txt".
  const std::string wanted = StoredPathOfDiskPath(given);
  std::string listed(given);
  std::replace(listed.begin(), listed.end(), '/', '\\');
  while (!listed.empty() && listed.front() == '\\') listed.erase(0, 1);
  auto entry = std::find_if(entries.begin(), entries.end(), [&](const ManifestEntry& e) {
    return e.type == kTypeFile && (e.relativePath == wanted || e.relativePath == listed);
  });
  if (entry == entries.end()) {
    return Fail(output, FormatText("The snapshot has no file '%s'.", positional[2].c_str()));
  }

  DiffResult result;
  BuildDiff(definition, snapshots, id, *entry, mode, result);
  output.out(result.header);
  if (!result.message.empty()) output.out(result.message);
  for (const DiffLine& line : result.lines) output.out(PrefixOf(line.kind) + line.text);
  // The exit code is 1 when the diff has no lines, even though the header and any message were
  // printed.
  return result.lines.empty() ? 1 : 0;
}

}  // namespace

const Verb& DiffVerb() {
  static const Verb verb{
      .word = "diff",
      .arguments = "<definition> <snapshot> <relative path>",
      .flags = {"previous"},
      .help = {"Show how a file differs between a snapshot and the disk (or, with",
               "/previous, the snapshot before it)."},
      .run = [](const VerbCall& call) { return RunEngineVerb(call, RunDiff); },
  };
  return verb;
}

}  // namespace razirov
