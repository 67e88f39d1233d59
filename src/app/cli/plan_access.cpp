/*
 * Operand helpers shared by the command handlers: loading the named plan definition, recognising a
 * command's own switch, and resolving a snapshot argument against a listing.
 */
#include "app/cli/plan_access.h"

#include "repository/paths.h"
#include "repository/repository_owner.h"
#include "repository/text.h"

namespace razirov {

bool LoadPlanForCommand(const std::string& path, BackupDefinition& definition, std::string& error) {
  const std::string trimmed = TrimWhitespace(path);
  // A blank or whitespace-only path is refused before FullPath or LoadDefinition sees it.
  if (trimmed.empty()) {
    error = "The command is missing a plan definition path.";
    return false;
  }
  return LoadDefinition(FullPath(trimmed), definition, error) &&
         CheckRepositoryOwner(definition, error);
}

bool IsOperandFlag(const std::string& operand, const char* name) {
  // At least one character must follow the prefix, so "/" alone is no flag. "--read" does not
  // match "read", because only one prefix character is stripped.
  return operand.size() > 1 && (operand[0] == '/' || operand[0] == '-') &&
         EqualsIgnoreCaseAscii(operand.substr(1), name);
}

bool ResolveSnapshotArgument(const std::vector<SnapshotSummary>& snapshots,
                             const std::string& argument, std::string& id, std::string& error) {
  const std::string wanted = TrimWhitespace(argument);
  std::vector<std::string> matches;
  for (const SnapshotSummary& summary : snapshots) {
    // An exact id wins at once, even when it is also a prefix of other ids. With ids abc1 and
    // abc12, "abc1" resolves to abc1, while "abc" fails because it matches both.
    if (summary.id == wanted) {
      id = summary.id;
      return true;
    }
    // An empty argument collects no prefix matches, so it ends in the no-match error.
    if (!wanted.empty() && summary.id.compare(0, wanted.size(), wanted) == 0) {
      matches.push_back(summary.id);
    }
  }
  if (matches.size() == 1) {
    id = matches.front();
    return true;
  }
  if (matches.empty()) {
    error = FormatText("No snapshot matches '%s'.", argument.c_str());
  } else {
    std::string list;
    for (const std::string& match : matches) list += (list.empty() ? "" : ", ") + match;
    error = FormatText("'%s' matches more than one snapshot: %s.", argument.c_str(), list.c_str());
  }
  return false;
}

}  // namespace razirov
