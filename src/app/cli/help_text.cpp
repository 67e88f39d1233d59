/*
 * Builds the --help text: a fixed heading, then a synopsis and six-space-indented help lines for
 * each verb in the order Verbs() gives them, then the fixed flags and exit-code sections. Synopsis
 * wraps a verb's flags so that no line passes kHelpWidth where it can help it.
 */
#include "app/cli/help_text.h"

#include "app/cli/verb_table.h"

namespace razirov {
namespace {

// A synopsis longer than this goes on under the word's end.
constexpr size_t kHelpWidth = 79;

constexpr const char* kHelpStart =
    "Usage: razirov [/silent] [/startintray] [/json] [command]\n"
    "\n"
    "Commands:\n";

constexpr const char* kHelpEnd =
    "\n"
    "Flags:\n"
    "  /silent              Run the command without showing the window, then exit.\n"
    "  /startintray         Start hidden in the notification area (also /startup).\n"
    "  /json                Print one JSON document on standard output instead of\n"
    "                       the text (/listplans, /listsnapshots, /changes,\n"
    "                       /snapshot, /quicksnapshot, /restore, /verify, /compact,\n"
    "                       /thin, /copy; the snapshot commands with /silent). Its\n"
    "                       fields are listed in the README.\n"
    "  --help               Show this text and exit.\n"
    "  --version            Show the program version and exit.\n"
    "\n"
    "Command words and flags may also begin with \"-\"; letter case does not matter.\n"
    "\n"
    "With /silent and a desktop instance running, the instance carries the command\n"
    "out; the command line waits for it, prints the same lines and exits with the\n"
    "same code as a run without an instance.\n"
    "\n"
    "Exit codes (the same wherever the command ran):\n"
    "  0  success (for a snapshot: written, or nothing had changed)\n"
    "  1  the command failed, or a running instance did not take it\n"
    "  2  the command line was unusable\n"
    "  3  a snapshot was taken (or found nothing changed) but some items could\n"
    "     not be stored: unreadable, never settled, unstorable names, or files\n"
    "     changed while being read; the warnings name them. Files over the\n"
    "     size cap do not count.\n";

// "  /word <arguments> [/flag]", its flags wrapped under the arguments' start.
std::string Synopsis(const Verb& verb) {
  const std::string lead = std::string("  /") + verb.word;
  std::string line = lead;
  // An empty arguments string adds nothing, so a verb without arguments gets no trailing space.
  if (*verb.arguments != '\0') line += std::string(" ") + verb.arguments;
  std::string text;
  for (const char* flag : verb.flags) {
    const std::string item = std::string("[/") + flag + "]";
    // A flag that would take the line past 79 columns, its separating space included, ends the
    // current line. The next line starts with as many spaces as the lead is long, e.g. 7 for "
    // /diff", so the flag follows one column after the word's end.
    if (line.size() + 1 + item.size() > kHelpWidth) {
      text += line + "\n";
      line = std::string(lead.size(), ' ');
    }
    line += " " + item;
  }
  // `text` holds the completed lines; the last line is always added, even when the verb has no
  // flags.
  return text + line + "\n";
}

}  // namespace

std::string UsageText() {
  std::string text = kHelpStart;
  for (const Verb* verb : Verbs()) {
    text += Synopsis(*verb);
    for (const char* line : verb->help) text += std::string("      ") + line + "\n";
  }
  return text + kHelpEnd;
}

}  // namespace razirov
