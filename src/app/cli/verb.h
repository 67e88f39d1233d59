#pragma once

#include <string>
#include <vector>

#include "app/cli/command_output.h"
#include "app/command_line.h"

namespace razirov {

struct Verb;

// One run of a verb.
struct VerbCall {
  const Verb& verb;
  // The whole command line, program path first.
  const std::vector<std::string>& arguments;
  // The words after the verb's own word, start-up flags left out.
  std::vector<std::string> operands;
  CommandOutput output;
};

// Carries a verb out; returns the process exit code.
using VerbHandler = int (*)(const VerbCall& call);

// One command word of the command line: how it is written, how --help and a
// misused command show it, and what carries it out.
struct Verb {
  const char* word = "";        // without its "/"
  const char* alias = nullptr;  // another word for the same command
  const char* arguments = "";   // as --help shows them after the word
  // As the usage line of a misused command shows them, when it differs.
  const char* usageArguments = nullptr;
  // The verb's own switches, shown as " [/flag]" after the arguments.
  std::vector<const char*> flags = {};
  // The description --help shows under the word, one entry a line.
  std::vector<const char*> help = {};
  // What the desktop program's command-line dispatch knows the word as;
  // None for the words only a command-line run carries out.
  CommandKind kind = CommandKind::None;
  // Taken with "--" too, as well as with "/" and "-".
  bool takesDoubleDash = false;
  VerbHandler run = nullptr;
};

// The rows of the table, one per file.
const Verb& SnapshotVerb();
const Verb& QuickSnapshotVerb();
const Verb& OpenVerb();
const Verb& ListPlansVerb();
const Verb& ListSnapshotsVerb();
const Verb& ChangesVerb();
const Verb& DiffVerb();
const Verb& RestoreVerb();
const Verb& VerifyVerb();
const Verb& CopyVerb();
const Verb& CompactVerb();
const Verb& ThinVerb();

}  // namespace razirov
