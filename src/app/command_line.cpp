/*
 * Parses command lines. SplitCommandLine turns raw text into arguments by the C runtime's Windows
 * quoting rules, and JoinCommandLine builds text that splits back into the same list.
 * ParseCommandRequest drops the program path and every flag through CommandWords, then reads the
 * first remaining word as a verb through FindVerb. Flags match fixed spellings in any letter case
 * and may stand anywhere after the program path; the Has*Flag helpers look for them on their own.
 * The text overload of ParseCommandRequest splits first and then uses the vector overload, so both
 * share one classification.
 */
#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/cli/verb_table.h"
#include "repository/text.h"

namespace razirov {

namespace {

// Each flag is spelled out with every accepted prefix; IsOneOf compares these whole words
// case-insensitively, with no prefix parsing.
constexpr std::array<std::string_view, 3> kSilentFlags = {"/silent", "-silent", "--silent"};
constexpr std::array<std::string_view, 6> kStartInTrayFlags = {
    "/startintray", "-startintray", "--startintray", "/startup", "-startup", "--startup"};
constexpr std::array<std::string_view, 3> kJsonFlags = {"/json", "-json", "--json"};
// Matched case-insensitively at the end of a lone word, so "Plan.VAV.JSON" also counts as a
// definition path.
constexpr std::string_view kDefinitionSuffix = ".vav.json";

template <size_t N>
bool IsOneOf(std::string_view argument, const std::array<std::string_view, N>& words) {
  for (std::string_view word : words) {
    if (EqualsIgnoreCaseAscii(argument, word)) return true;
  }
  return false;
}

bool IsArgumentSeparator(char c) {
  return c == ' ' || c == '\t';
}

// Quoting is needed for what would split the argument, for quotes, and for an
// empty argument, which would otherwise vanish.
bool NeedsQuoting(const std::string& argument) {
  return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string::npos;
}

// Backslashes are held back until the next character shows whether they precede a quote. For
// example, `C:\my dir\` becomes `"C:\my dir\\"`.
std::string QuoteArgument(const std::string& argument) {
  if (!NeedsQuoting(argument)) return argument;
  std::string quoted = "\"";
  size_t pendingBackslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++pendingBackslashes;
      continue;
    }
    if (c == '"') {
      // Before a literal quote, n backslashes become 2n+1: the doubled ones survive splitting as
      // n, and the extra one escapes the quote.
      quoted.append(pendingBackslashes * 2 + 1, '\\');
    } else {
      // Backslashes not followed by a quote are literal when split, so they are copied once.
      quoted.append(pendingBackslashes, '\\');
    }
    quoted += c;
    pendingBackslashes = 0;
  }
  // Backslashes before the closing quote must be doubled or they would escape it.
  quoted.append(pendingBackslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

// Joins the label words with one space. Empty words (an empty quoted
// argument) are skipped, so they leave no doubled, leading or trailing space.
std::string JoinLabel(const std::vector<std::string>& words, size_t firstWord) {
  std::string label;
  for (size_t i = firstWord; i < words.size(); ++i) {
    if (words[i].empty()) continue;
    if (!label.empty()) label += ' ';
    label += words[i];
  }
  return label;
}

bool AnyArgumentAfterProgram(const std::vector<std::string>& arguments,
                             bool (*matches)(const std::string&)) {
  // Skipping the program path only on a non-empty list keeps the iterator from moving past end().
  return std::any_of(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(), matches);
}

}  // namespace

bool IsSilentFlag(const std::string& argument) {
  return IsOneOf(argument, kSilentFlags);
}

bool IsStartInTrayFlag(const std::string& argument) {
  return IsOneOf(argument, kStartInTrayFlags);
}

bool IsJsonFlag(const std::string& argument) {
  return IsOneOf(argument, kJsonFlags);
}

bool IsFlagArgument(const std::string& argument) {
  return IsSilentFlag(argument) || IsStartInTrayFlag(argument) || IsJsonFlag(argument);
}

std::string CommandWordOf(CommandKind kind) {
  switch (kind) {
    case CommandKind::Open:
      return "open";
    case CommandKind::Snapshot:
      return "snapshot";
    case CommandKind::QuickSnapshot:
      return "quicksnapshot";
    case CommandKind::ListPlans:
      return "listplans";
    case CommandKind::None:
      break;
  }
  return "";
}

bool HasSilentFlag(const std::vector<std::string>& arguments) {
  return AnyArgumentAfterProgram(arguments, IsSilentFlag);
}

bool HasStartInTrayFlag(const std::vector<std::string>& arguments) {
  return AnyArgumentAfterProgram(arguments, IsStartInTrayFlag);
}

bool HasJsonFlag(const std::vector<std::string>& arguments) {
  return AnyArgumentAfterProgram(arguments, IsJsonFlag);
}

std::vector<std::string> CommandWords(const std::vector<std::string>& arguments) {
  // The program path is never a command; flags may stand anywhere after it.
  std::vector<std::string> words;
  // Starts at index 1, so an empty list or a program path alone gives no words.
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (!IsFlagArgument(arguments[i])) words.push_back(arguments[i]);
  }
  return words;
}

bool SplitCommandLine(const std::string& text, std::vector<std::string>& arguments) {
  arguments.clear();
  // The list is already cleared, so a rejected text leaves `arguments` empty.
  if (text.find('\0') != std::string::npos) return false;

  const size_t length = text.size();
  size_t i = 0;
  for (;;) {
    while (i < length && IsArgumentSeparator(text[i])) ++i;
    if (i == length) break;

    std::string argument;
    bool quoted = false;
    // Inside a quoted run, separators are part of the argument.
    while (i < length && (quoted || !IsArgumentSeparator(text[i]))) {
      const char c = text[i];
      if (c == '\\') {
        size_t backslashes = 0;
        while (i < length && text[i] == '\\') {
          ++backslashes;
          ++i;
        }
        // For example, three backslashes before a quote give one backslash and a literal quote.
        // Two give one backslash, and the quote then toggles quoting.
        if (i < length && text[i] == '"') {
          argument.append(backslashes / 2, '\\');
          if (backslashes % 2 == 1) {
            argument += '"';
            ++i;
          }
          // With an even count the quote is handled as a quote on the next round.
        } else {
          argument.append(backslashes, '\\');
        }
      } else if (c == '"') {
        // A doubled quote inside a run is one literal quote and the run stays open: `"a""b"` gives
        // a"b.
        if (quoted && i + 1 < length && text[i + 1] == '"') {
          argument += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument += c;
        ++i;
      }
    }
    // Pushed even when empty, so `""` yields an empty argument, which JoinCommandLine quotes back
    // as `""`.
    arguments.push_back(std::move(argument));
  }
  return true;
}

// Arguments are joined by one space and quoted only when needed: {"prog", "", "a b"} gives `prog
// "" "a b"`.
std::string JoinCommandLine(const std::vector<std::string>& arguments) {
  std::string text;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) text += ' ';
    text += QuoteArgument(arguments[i]);
  }
  return text;
}

bool ParseCommandRequest(const std::vector<std::string>& arguments, bool acceptBareDefinitionPath,
                         CommandRequest& request) {
  // Reset first, so a false return leaves the request empty.
  request = CommandRequest{};
  const std::vector<std::string> words = CommandWords(arguments);
  if (words.empty()) return true;

  const std::string& first = words.front();
  const Verb* verb = FindVerb(first);
  const CommandKind kind = verb != nullptr ? verb->kind : CommandKind::None;
  // For example, `/snapshot p.vav.json nightly run` gives argument "p.vav.json" and label "nightly
  // run".
  if (kind == CommandKind::Snapshot || kind == CommandKind::QuickSnapshot) {
    if (words.size() < 2) return false;
    request.kind = kind;
    request.argument = words[1];
    request.label = JoinLabel(words, 2);
    return true;
  }
  // Any words after listplans are ignored.
  if (kind == CommandKind::ListPlans) {
    request.kind = CommandKind::ListPlans;
    return true;
  }
  if (kind == CommandKind::Open) {
    if (words.size() < 2) return false;
    request.kind = CommandKind::Open;
    request.argument = words[1];
    return true;
  }
  // A bare path counts only as the single word, so a path followed by other words falls through to
  // unrecognized.
  if (acceptBareDefinitionPath && words.size() == 1 &&
      EndsWithIgnoreCaseAscii(first, kDefinitionSuffix)) {
    request.kind = CommandKind::Open;
    request.argument = first;
    return true;
  }
  // Everything else still parses; only the first word is kept for the warning.
  request.unrecognized = first;
  return true;
}

bool ParseCommandRequest(const std::string& commandLineText, bool acceptBareDefinitionPath,
                         CommandRequest& request) {
  request = CommandRequest{};
  std::vector<std::string> arguments;
  if (!SplitCommandLine(commandLineText, arguments)) return false;
  return ParseCommandRequest(arguments, acceptBareDefinitionPath, request);
}

bool IsListPlansCommandLine(const std::vector<std::string>& arguments) {
  CommandRequest request;
  // ListPlans can come only from its verb, so bare paths are not accepted here.
  return ParseCommandRequest(arguments, false, request) && request.kind == CommandKind::ListPlans;
}

bool IsListPlansCommandLine(const std::string& commandLineText) {
  CommandRequest request;
  return ParseCommandRequest(commandLineText, false, request) &&
         request.kind == CommandKind::ListPlans;
}

}  // namespace razirov
