/*
 * Tests the command-line layer. SplitCommandLine breaks one raw string into arguments under quote
 * and backslash rules, and JoinCommandLine quotes a list so that splitting gives the same list
 * back. The flag helpers spot silent and start-in-tray switches, and ParseCommandRequest turns raw
 * text or an already split list into a CommandRequest. The argument at index 0 is taken as the
 * program path and is never read as a command or flag. Text with a NUL byte is refused by
 * splitting, parsing and the list-word check alike. The last suite checks that UsageText names
 * every command word the verb table and the parser know.
 */
#include "app/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "app/cli/help_text.h"
#include "app/cli/verb_table.h"
#include "app/console_output.h"

namespace razirov {

// Readable failure messages for requests.
void PrintTo(const CommandRequest& request, std::ostream* out) {
  *out << "{kind " << static_cast<int>(request.kind) << ", argument '" << request.argument
       << "', label '" << request.label << "', unrecognized '" << request.unrecognized << "'}";
}

namespace {

using ::testing::IsEmpty;

using Arguments = std::vector<std::string>;

// One table row: raw command-line text and the exact argument list it must split into.
struct SplitCase {
  std::string text;
  Arguments expected;
};

TEST(SplitCommandLineTest, FollowsTheRuntimeQuotingRules) {
  const std::vector<SplitCase> cases = {
      {"", {}},
      {"   \t ", {}},
      {"prog", {"prog"}},
      {"  prog \t a   b  ", {"prog", "a", "b"}},
      // Backslashes are literal unless they stand before a double quote.
      {R"(prog C:\p\a.vav.json \\server\share\)",
       {"prog", R"(C:\p\a.vav.json)", R"(\\server\share\)"}},
      {R"(prog "abc" d e)", {"prog", "abc", "d", "e"}},
      {R"(prog a\\b d"e f"g h)", {"prog", R"(a\\b)", "de fg", "h"}},
      {R"(prog a\\\"b c d)", {"prog", R"(a\"b)", "c", "d"}},
      {R"(prog a\\\\"b c" d e)", {"prog", R"(a\\b c)", "d", "e"}},
      // Two quotes inside a quoted run give one quote and the run goes on.
      {R"(prog a"b"" c d)", {"prog", R"(ab" c d)"}},
      {R"(prog "" "" x)", {"prog", "", "", "x"}},
      {R"(prog "C:\My Plans\a.vav.json")", {"prog", R"(C:\My Plans\a.vav.json)"}},
      {R"(prog "a b\\" c)", {"prog", R"(a b\)", "c"}},
      {R"(prog \"x\")", {"prog", R"("x")"}},
      // An open quoted run ends with the text.
      {R"(prog "open run  )", {"prog", "open run  "}},
      {"\"C:\\Program Files\\razirov\" /open x", {"C:\\Program Files\\razirov", "/open", "x"}},
      // Only spaces and tabs separate.
      {"prog a\nb", {"prog", "a\nb"}},
      {"prog \xC3\xA9t\xC3\xA9", {"prog", "\xC3\xA9t\xC3\xA9"}},
  };
  for (const SplitCase& c : cases) {
    // The list starts with a stale entry, so the equality check also proves that SplitCommandLine
    // replaces the list rather than appending to it.
    Arguments arguments = {"stale"};
    // ASSERT stops the test at the first text that is refused, and the streamed text names it.
    ASSERT_TRUE(SplitCommandLine(c.text, arguments)) << c.text;
    EXPECT_EQ(arguments, c.expected) << c.text;
  }
}

TEST(SplitCommandLineTest, RefusesTextWithNul) {
  Arguments arguments = {"stale"};
  // The length 14 is passed explicitly so the string keeps the embedded NUL and the b after it; a
  // plain literal would stop at the NUL. A refusal must also clear the list rather than leave the
  // stale entry.
  EXPECT_FALSE(SplitCommandLine(std::string("prog /open a\0b", 14), arguments));
  EXPECT_THAT(arguments, IsEmpty());
}

TEST(JoinCommandLineTest, LeavesPlainArgumentsUnquoted) {
  EXPECT_EQ(JoinCommandLine({"/usr/bin/razirov", "/snapshot", R"(C:\p\a.vav.json)"}),
            R"(/usr/bin/razirov /snapshot C:\p\a.vav.json)");
  EXPECT_EQ(JoinCommandLine({"prog", "a b", "", R"(x\)", R"(say "hi")"}),
            R"(prog "a b" "" x\ "say \"hi\"")");
  EXPECT_EQ(JoinCommandLine({}), "");
}

// Joining and then splitting must give back exactly the same list. The fixed lists cover empty
// arguments, tabs, leading and trailing spaces, trailing backslashes and runs of quotes. The empty
// list relies on an empty string splitting to no arguments at all.
TEST(JoinCommandLineTest, SplitGivesBackTheJoinedArguments) {
  std::vector<Arguments> lists = {
      {},
      {""},
      {"", ""},
      {"prog", "a b", "", "\t", " lead", "trail "},
      {R"(\)", R"(\\)", R"(a\)", R"(a b\)", R"(a b\\)", R"(\")", R"(\\")", R"(""")"},
      {"line\nbreak", "v\vtab", "\xC3\xA9 \xE2\x82\xAC"},
  };
  // Every short word over the characters that matter to quoting, in random lists.
  const std::string alphabet = "a \t\"\\";
  // A fixed seed makes the 3000 random lists the same on every run, so any failure can be
  // reproduced.
  std::mt19937 random(20240611);
  for (int list = 0; list < 3000; ++list) {
    // Each random list has 1 to 4 arguments (random() % 4 + 1) of 0 to 6 characters (random() %
    // 7).
    Arguments arguments(1 + random() % 4);
    for (std::string& argument : arguments) {
      const size_t length = random() % 7;
      for (size_t i = 0; i < length; ++i) argument += alphabet[random() % alphabet.size()];
    }
    lists.push_back(arguments);
  }

  for (const Arguments& arguments : lists) {
    const std::string text = JoinCommandLine(arguments);
    Arguments split;
    ASSERT_TRUE(SplitCommandLine(text, split)) << text;
    EXPECT_EQ(split, arguments) << text;
  }
}

// A flag matches only as a whole word after exactly one of /, - or --, in any letter case, and
// /startup is accepted like /startintray. A missing prefix, three dashes, a cut-short word or an
// extra character is rejected, and so is the empty string.
TEST(CommandFlagsTest, RecognizesWholeFlagsInAnyCase) {
  for (const char* flag : {"/silent", "-silent", "--silent", "/SILENT", "--Silent"}) {
    EXPECT_TRUE(IsSilentFlag(flag)) << flag;
    EXPECT_FALSE(IsStartInTrayFlag(flag)) << flag;
  }
  for (const char* flag : {"/startintray", "-startintray", "--startintray", "/startup", "-startup",
                           "--StartUp", "/STARTINTRAY"}) {
    EXPECT_TRUE(IsStartInTrayFlag(flag)) << flag;
    EXPECT_FALSE(IsSilentFlag(flag)) << flag;
  }
  for (const char* notFlag :
       {"silent", "/silent2", "/silen", "---silent", "/start", "startup", ""}) {
    EXPECT_FALSE(IsSilentFlag(notFlag)) << notFlag;
    EXPECT_FALSE(IsStartInTrayFlag(notFlag)) << notFlag;
  }
}

// Index 0 is skipped as the program path, so a lone /silent is not a flag. A flag found anywhere
// after it counts, even one placed among a command's own arguments.
TEST(CommandFlagsTest, ScansEveryArgumentButTheProgramPath) {
  EXPECT_FALSE(HasSilentFlag({"/silent"}));
  EXPECT_FALSE(HasStartInTrayFlag({"/startup"}));
  EXPECT_TRUE(HasSilentFlag({"prog", "/snapshot", "a.vav.json", "label", "-SILENT"}));
  EXPECT_TRUE(HasStartInTrayFlag({"prog", "/open", "x", "--startup"}));
  EXPECT_FALSE(HasSilentFlag({"prog", "/startintray"}));
  EXPECT_FALSE(HasStartInTrayFlag({}));
}

// acceptBareDefinitionPath lets a lone definition path be read as an Open request. parses is the
// expected return value, and expected is the request that must be left behind.
struct ParseCase {
  std::string text;
  bool acceptBareDefinitionPath;
  bool parses;
  CommandRequest expected;
};

// Builds a recognized request whose unrecognized field is empty.
CommandRequest Request(CommandKind kind, std::string argument = "", std::string label = "") {
  return CommandRequest{kind, std::move(argument), std::move(label), ""};
}

// Builds the result for an unknown word: kind None, with only the offending argument kept.
CommandRequest Unrecognized(std::string text) {
  return CommandRequest{CommandKind::None, "", "", std::move(text)};
}

TEST(ParseCommandRequestTest, ParsesCommandLines) {
  // A default request, which a failed parse or a line with no command must leave behind.
  const CommandRequest none;
  const std::string definition = R"(C:\p\a.vav.json)";
  // The table shows these rules. Snapshot, open and quick-snapshot accept / or a single -, and
  // their -- forms are unrecognized, while --listplans is accepted. The label is every remaining
  // non-flag argument, with empty ones dropped, joined by single spaces. A command whose argument
  // is missing, even when only flags follow it, fails. A bare path ending in .vav.json in any case
  // opens only when it is the only non-flag argument.
  const std::vector<ParseCase> cases = {
      {"", false, true, none},
      {"prog", true, true, none},
      // The program path is never a command.
      {"/snapshot x", false, true, Unrecognized("x")},
      {R"(prog /SNAPSHOT C:\p\a.vav.json)", false, true,
       Request(CommandKind::Snapshot, definition)},
      {R"(prog -Take-Snapshot C:\p\a.vav.json)", false, true,
       Request(CommandKind::Snapshot, definition)},
      {R"(prog /take-snapshot C:\p\a.vav.json)", false, true,
       Request(CommandKind::Snapshot, definition)},
      {R"(prog --snapshot C:\p\a.vav.json)", false, true, Unrecognized("--snapshot")},
      {"prog --quicksnapshot docs", false, true, Unrecognized("--quicksnapshot")},
      {R"(prog /silent /snapshot C:\p\a.vav.json nightly run)", false, true,
       Request(CommandKind::Snapshot, definition, "nightly run")},
      {R"(prog /snapshot C:\p\a.vav.json nightly /SILENT run --startup)", false, true,
       Request(CommandKind::Snapshot, definition, "nightly run")},
      {R"(prog /snapshot C:\p\a.vav.json "" two "" words "")", false, true,
       Request(CommandKind::Snapshot, definition, "two words")},
      {"prog /snapshot", false, false, none},
      {"prog /snapshot /silent /startintray", true, false, none},
      {R"(prog /snapshot "")", false, true, Request(CommandKind::Snapshot, "")},
      {R"(prog /quicksnapshot " Documents " before "a b")", false, true,
       Request(CommandKind::QuickSnapshot, " Documents ", "before a b")},
      {"prog -QuickSnapshot docs", false, true, Request(CommandKind::QuickSnapshot, "docs")},
      {"prog /quicksnapshot", false, false, none},
      {"prog /listplans extra words", false, true, Request(CommandKind::ListPlans)},
      {"prog --LISTPLANS", false, true, Request(CommandKind::ListPlans)},
      {"prog -listplans", true, true, Request(CommandKind::ListPlans)},
      {"prog /open", false, false, none},
      {R"(prog /open C:\p\a.vav.json extra)", false, true, Request(CommandKind::Open, definition)},
      {R"(prog -open "C:\My Plans\a.vav.json")", false, true,
       Request(CommandKind::Open, R"(C:\My Plans\a.vav.json)")},
      {R"(prog --open C:\p\a.vav.json)", false, true, Unrecognized("--open")},
      {"prog /startintray", false, true, none},
      {"prog /startup --silent", true, true, none},
      {R"(prog C:\p\A.VAV.JSON)", true, true, Request(CommandKind::Open, R"(C:\p\A.VAV.JSON)")},
      {R"(prog C:\p\A.VAV.JSON)", false, true, Unrecognized(R"(C:\p\A.VAV.JSON)")},
      {R"(prog C:\p\a.vav.json extra)", true, true, Unrecognized(definition)},
      {R"(prog /silent C:\p\a.vav.json /startintray)", true, true,
       Request(CommandKind::Open, definition)},
      {R"(prog C:\p\a.json)", true, true, Unrecognized(R"(C:\p\a.json)")},
      {R"(prog vav.json)", true, true, Unrecognized("vav.json")},
      {std::string("prog /listplans\0", 16), false, false, none},
  };
  // Each case starts from a stale Unrecognized request, so the second check proves that every
  // field is overwritten, including the reset to the default on failure.
  for (const ParseCase& c : cases) {
    CommandRequest request = Unrecognized("stale");
    // The return value and the request left behind are checked separately, so a case can fail on
    // either one.
    EXPECT_EQ(ParseCommandRequest(c.text, c.acceptBareDefinitionPath, request), c.parses) << c.text;
    EXPECT_EQ(request, c.expected) << c.text;
  }
}

// The list overload takes each element as it is: quotes and trailing backslashes are not
// reinterpreted, and the empty element is still dropped, leaving the label x\.
TEST(ParseCommandRequestTest, TakesArgumentsAsTheyAreWhenAlreadySplit) {
  CommandRequest request;
  ASSERT_TRUE(ParseCommandRequest(
      Arguments{"/usr/bin/razirov", "-snapshot", "/home/u/my \"plans\"/a.vav.json", "", "x\\"},
      false, request));
  EXPECT_EQ(request, Request(CommandKind::Snapshot, "/home/u/my \"plans\"/a.vav.json", "x\\"));

  ASSERT_TRUE(ParseCommandRequest(Arguments{"prog", "/home/u/p/a.vav.json"}, true, request));
  EXPECT_EQ(request, Request(CommandKind::Open, "/home/u/p/a.vav.json"));

  // A failed parse must reset the request reused from the previous call, not keep the Open result.
  EXPECT_FALSE(ParseCommandRequest(Arguments{"prog", "/open", "--silent"}, false, request));
  EXPECT_EQ(request, CommandRequest{});

  // An empty list, with not even a program path, parses as no command.
  ASSERT_TRUE(ParseCommandRequest(Arguments{}, false, request));
  EXPECT_EQ(request, CommandRequest{});
}

TEST(IsListPlansCommandLineTest, IsTrueOnlyForTheListWord) {
  // True only when the first non-flag argument after the program path is the list word in an
  // accepted form. A command before it, three dashes, a missing program path or an embedded NUL
  // makes it false.
  EXPECT_TRUE(IsListPlansCommandLine("prog /listplans"));
  EXPECT_TRUE(IsListPlansCommandLine("prog --silent -ListPlans more"));
  EXPECT_FALSE(IsListPlansCommandLine("/listplans"));
  EXPECT_FALSE(IsListPlansCommandLine("prog /open /listplans"));
  EXPECT_FALSE(IsListPlansCommandLine("prog ---listplans"));
  EXPECT_FALSE(IsListPlansCommandLine(std::string("prog /listplans\0", 16)));

  EXPECT_TRUE(IsListPlansCommandLine(Arguments{"prog", "/startup", "/LISTPLANS"}));
  EXPECT_FALSE(IsListPlansCommandLine(Arguments{"prog", "/snapshot", "/listplans"}));
  EXPECT_FALSE(IsListPlansCommandLine(Arguments{"/listplans"}));
}

TEST(WriteConsoleLineTest, WritesTheTextAndOneLineEnd) {
  // Standard output is captured, and each call must add exactly one \n: the empty call gives only
  // the line end, and non-ASCII bytes pass through unchanged.
  testing::internal::CaptureStdout();
  WriteConsoleLine("Plan \xC3\xA9t\xC3\xA9");
  WriteConsoleLine("");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Plan \xC3\xA9t\xC3\xA9\n\n");
}

}  // namespace
}  // namespace razirov

namespace razirov {
namespace {

// Combines the verb table's words with a fixed list of command words, flags and help switches, and
// then requires each one to appear in the usage text as a whole word.
TEST(UsageTextTest, NamesEveryCommandWordFlagAndExitCode) {
  const std::string usage = UsageText();
  std::vector<std::string> words = VerbWords();
  for (const char* word :
       {"/snapshot",      "/take-snapshot", "/quicksnapshot", "/open",        "/listplans",
        "/listsnapshots", "/changes",       "/diff",          "/restore",     "/verify",
        "/copy",          "/compact",       "/thin",          "/previous",    "/deleteremoved",
        "/dryrun",        "/read",          "/silent",        "/startintray", "/startup",
        "/json",          "--help",         "--version"}) {
    words.emplace_back(word);
  }
  // As a whole word: "/snapshot" inside "/quicksnapshot" or "/take-snapshot" does not count.
  auto named = [&usage](const std::string& word) {
    // Every occurrence is tried, because an early one may sit inside a longer word while a later
    // one stands alone.
    for (size_t at = usage.find(word); at != std::string::npos; at = usage.find(word, at + 1)) {
      // The text's edges count as spaces, so a word at the very start or end can still match.
      const char before = at == 0 ? ' ' : usage[at - 1];
      const char after = at + word.size() < usage.size() ? usage[at + word.size()] : ' ';
      // A match must follow a space or '[' and must not run on into a letter, a digit or '-'. So
      // /snapshot inside /take-snapshot (after '-') or inside /snapshots (before 's') is not a
      // match.
      if ((before == ' ' || before == '[') && !std::isalnum(static_cast<unsigned char>(after)) &&
          after != '-') {
        return true;
      }
    }
    return false;
  };
  for (const std::string& word : words) EXPECT_TRUE(named(word)) << word;
  // Exit codes 0, 1 and 2 must each appear with two spaces on either side.
  for (const char* code : {"  0  ", "  1  ", "  2  "}) {
    EXPECT_NE(usage.find(code), std::string::npos) << code;
  }
}

}  // namespace
}  // namespace razirov
