#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace razirov {

// What a command line asks the program to do. The values are stable.
enum class CommandKind : int32_t {
  None = 0,
  Open = 1,
  Snapshot = 2,
  QuickSnapshot = 3,
  ListPlans = 4,
};

// The result of parsing a command line.
struct CommandRequest {
  CommandKind kind = CommandKind::None;
  // Open and Snapshot: the definition file path; QuickSnapshot: the plan's
  // folder name. Kept exactly as written, surrounding spaces included.
  std::string argument;
  // Snapshot and QuickSnapshot: the remaining arguments joined by one space.
  std::string label;
  // The first argument when it is neither a command word nor a lone
  // definition path that was accepted as one.
  std::string unrecognized;

  bool operator==(const CommandRequest&) const = default;
};

// True for "/silent", "-silent" and "--silent", in any letter case.
bool IsSilentFlag(const std::string& argument);

// True for "/startintray" and "/startup" with a "/", "-" or "--" prefix, in any
// letter case.
bool IsStartInTrayFlag(const std::string& argument);

// True for "/json", "-json" and "--json", in any letter case.
bool IsJsonFlag(const std::string& argument);

// True for any of the flags above: they may stand anywhere after the program
// path and are never a command's operand or label word.
bool IsFlagArgument(const std::string& argument);

// The word of a command kind without its "/": "snapshot", "quicksnapshot",
// "open", "listplans"; empty for None.
std::string CommandWordOf(CommandKind kind);

// The arguments after the program path (the first one) that are not flags:
// the command word first, then its operands.
std::vector<std::string> CommandWords(const std::vector<std::string>& arguments);

// True when any argument after the program path (the first one) is a silent flag.
bool HasSilentFlag(const std::vector<std::string>& arguments);

// True when any argument after the program path is a start-in-tray flag.
bool HasStartInTrayFlag(const std::vector<std::string>& arguments);

// True when any argument after the program path is a JSON flag.
bool HasJsonFlag(const std::vector<std::string>& arguments);

// Splits command-line text into arguments by the C runtime's rules for
// Windows command lines, applied alike to every argument, the program path
// included: runs of spaces and tabs separate arguments; a double quote starts
// or ends a quoted run, in which spaces and tabs are kept; inside a quoted run
// two double quotes give one literal quote and the run goes on; 2n
// backslashes before a double quote give n backslashes and the quote acts as
// above, 2n+1 give n backslashes and a literal quote; other backslashes are
// literal. A quoted run left open at the end of the text ends there. Returns
// false, with `arguments` cleared, only for text holding a NUL character,
// which no command line can carry.
bool SplitCommandLine(const std::string& text, std::vector<std::string>& arguments);

// The inverse of SplitCommandLine: command-line text from which
// SplitCommandLine gives back exactly `arguments` (empty ones included), as
// long as no argument holds a NUL character. Arguments that need it are quoted.
std::string JoinCommandLine(const std::vector<std::string>& arguments);

// Fills `request` from already split arguments, the program path first. A
// lone definition path ("*.vav.json") is taken as an Open command only when
// `acceptBareDefinitionPath` is set. Returns false, with `request` left empty,
// when a command word that needs an argument has none; everything else parses.
bool ParseCommandRequest(const std::vector<std::string>& arguments, bool acceptBareDefinitionPath,
                         CommandRequest& request);

// The same for a complete command-line text; also returns false when the text
// cannot be split.
bool ParseCommandRequest(const std::string& commandLineText, bool acceptBareDefinitionPath,
                         CommandRequest& request);

// True when the command line parses, bare paths not accepted, to ListPlans.
bool IsListPlansCommandLine(const std::vector<std::string>& arguments);
bool IsListPlansCommandLine(const std::string& commandLineText);

}  // namespace razirov
