#include "app/cli/engine_command.h"

#include <map>

#include "app/cli/engine_verbs.h"
#include "app/command_line.h"
#include "app/json_output.h"
#include "repository/text.h"

namespace razirov {
namespace {

using Verb = int (*)(const std::vector<std::string>& operands, const CommandOutput& output);

struct VerbInfo {
  Verb run;
  const char* usage;
};

const std::map<std::string, VerbInfo>& Verbs() {
  static const std::map<std::string, VerbInfo> verbs = {
      {"listsnapshots", {RunListSnapshots, "/listsnapshots <definition or rclone location>"}},
      {"changes", {RunChanges, "/changes <definition> [<snapshot> [<snapshot>]]"}},
      {"diff", {RunDiff, "/diff <definition> <snapshot> <relative path> [/previous]"}},
      {"restore",
       {RunRestore,
        "/restore <definition> <snapshot> [<destination folder>] [/deleteremoved] [/dryrun]"}},
      {"verify", {RunVerify, "/verify <definition or rclone location> [/read]"}},
      {"copy", {RunCopy, "/copy <definition, folder or rclone location> <the same>"}},
      {"compact", {RunCompact, "/compact <definition>"}},
      {"thin", {RunThin, "/thin <definition> [/dryrun]"}},
  };
  return verbs;
}

// The verb named by a command word: "/word" or "-word", any letter case.
const VerbInfo* FindVerb(const std::string& word) {
  if (word.size() < 2 || (word[0] != '/' && word[0] != '-')) return nullptr;
  auto found = Verbs().find(ToLowerAscii(word.substr(1)));
  return found == Verbs().end() ? nullptr : &found->second;
}

// The arguments after the program path without the start-up flags.
std::vector<std::string> Operands(const std::vector<std::string>& arguments) {
  std::vector<std::string> operands;
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (!IsFlagArgument(arguments[i])) {
      operands.push_back(arguments[i]);
    }
  }
  return operands;
}

}  // namespace

bool IsEngineCommandLine(const std::vector<std::string>& arguments) {
  const std::vector<std::string> operands = Operands(arguments);
  return !operands.empty() && FindVerb(operands.front()) != nullptr;
}

std::vector<std::string> EngineCommandWords() {
  std::vector<std::string> words;
  for (const auto& [word, info] : Verbs()) words.push_back("/" + word);
  return words;
}

int Fail(const CommandOutput& output, const std::string& error) {
  output.err(error);
  if (output.document != nullptr) (*output.document)["error"] = error;
  return 1;
}

int RunEngineCommand(const std::vector<std::string>& arguments, const CommandOutput& output) {
  std::vector<std::string> operands = Operands(arguments);
  const VerbInfo* verb = operands.empty() ? nullptr : FindVerb(operands.front());
  if (!verb) return 2;
  const std::string word = ToLowerAscii(operands.front().substr(1));
  operands.erase(operands.begin());
  if (!HasJsonFlag(arguments)) {
    const int code = verb->run(operands, output);
    if (code == 2) output.err(std::string("Usage: razirov ") + verb->usage);
    return code;
  }
  nlohmann::json document = CommandDocument(word);
  // Nothing but the document on standard output.
  const CommandOutput toDocument{[](const std::string&) {}, output.err, &document};
  const int code = verb->run(operands, toDocument);
  std::string error = document.value("error", "");
  if (code == 2) {
    error = std::string("Usage: razirov ") + verb->usage;
    output.err(error);
  }
  FinishDocument(document, code, error);
  for (const std::string& line : DocumentLines(document)) output.out(line);
  return code;
}

}  // namespace razirov
