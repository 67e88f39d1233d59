/*
 * Holds the table of command-line verbs and the lookups over it: finding the verb a command word
 * names, listing every word, building a verb's usage line, and running a verb with its operands.
 * Every lookup walks the one static list that Verbs returns, so that list's order decides which
 * verb matches first and the order in which words are listed.
 */
#include "app/cli/verb_table.h"

#include "repository/text.h"

namespace razirov {
namespace {

// Compares ASCII letters without regard to case, against the word and, when one is set, the alias.
bool NamesVerb(std::string_view name, const Verb& verb) {
  return EqualsIgnoreCaseAscii(name, verb.word) ||
         (verb.alias != nullptr && EqualsIgnoreCaseAscii(name, verb.alias));
}

}  // namespace

const std::vector<const Verb*>& Verbs() {
  // Built once, on the first call. Each entry points at the function-local static that each verb's
  // file returns.
  static const std::vector<const Verb*> verbs = {
      &SnapshotVerb(),      &QuickSnapshotVerb(), &OpenVerb(),    &ListPlansVerb(),
      &ListSnapshotsVerb(), &ChangesVerb(),       &DiffVerb(),    &RestoreVerb(),
      &VerifyVerb(),        &CopyVerb(),          &CompactVerb(), &ThinVerb(),
  };
  return verbs;
}

const Verb* FindVerb(std::string_view commandWord) {
  // A prefix character plus at least one more character is required, so "/" or "-" alone names
  // nothing.
  if (commandWord.size() < 2 || (commandWord[0] != '/' && commandWord[0] != '-')) return nullptr;
  const bool doubleDash = commandWord.substr(0, 2) == "--";
  const std::string_view name = commandWord.substr(doubleDash ? 2 : 1);
  for (const Verb* verb : Verbs()) {
    // A "--" word matches only verbs with takesDoubleDash: "--listplans" finds listplans, while
    // "--restore" finds nothing.
    if ((!doubleDash || verb->takesDoubleDash) && NamesVerb(name, *verb)) return verb;
  }
  return nullptr;
}

const Verb* FindVerbOf(const std::vector<std::string>& arguments) {
  // CommandWords leaves out the start-up flags, and only the first remaining word is looked up.
  const std::vector<std::string> words = CommandWords(arguments);
  return words.empty() ? nullptr : FindVerb(words.front());
}

std::vector<std::string> VerbWords() {
  std::vector<std::string> words;
  for (const Verb* verb : Verbs()) {
    words.push_back(std::string("/") + verb->word);
    if (verb->alias != nullptr) words.push_back(std::string("/") + verb->alias);
  }
  return words;
}

// For restore, this gives "/restore <definition> <snapshot> [<destination folder>]
// [/deleteremoved] [/dryrun]".
std::string VerbUsage(const Verb& verb) {
  std::string usage = std::string("/") + verb.word;
  const char* arguments = verb.usageArguments != nullptr ? verb.usageArguments : verb.arguments;
  if (*arguments != '\0') usage += std::string(" ") + arguments;
  for (const char* flag : verb.flags) usage += std::string(" [/") + flag + "]";
  return usage;
}

int RunVerb(const Verb& verb, const std::vector<std::string>& arguments,
            const CommandOutput& output) {
  std::vector<std::string> operands = CommandWords(arguments);
  // The first command word is the verb itself, so the remaining words are its operands.
  if (!operands.empty()) operands.erase(operands.begin());
  return verb.run(VerbCall{verb, arguments, std::move(operands), output});
}

}  // namespace razirov
