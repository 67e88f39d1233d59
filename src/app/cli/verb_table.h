#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/cli/verb.h"

namespace razirov {

// Every verb, in the order --help lists them.
const std::vector<const Verb*>& Verbs();

// The verb a command word names: "/word" or "-word" (or "--word" where the
// verb takes it), its alias alike, in any letter case; null for none.
const Verb* FindVerb(std::string_view commandWord);

// The verb of a command line (program path first): its first word that is
// not a start-up flag; null when that is no verb or there is none.
const Verb* FindVerbOf(const std::vector<std::string>& arguments);

// Every command word with its "/", aliases included, in table order.
std::vector<std::string> VerbWords();

// How a misused command shows the verb: "/word <arguments> [/flag]".
std::string VerbUsage(const Verb& verb);

// Runs `verb` for the command line `arguments`, writing to `output`.
int RunVerb(const Verb& verb, const std::vector<std::string>& arguments,
            const CommandOutput& output);

}  // namespace razirov
