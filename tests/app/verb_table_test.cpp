/*
 * Tests for the command-line verb table and the usage text built from it. A verb matches
 * case-insensitively after a single "/" or "-", and "--" is accepted only for listplans. Any other
 * prefix, a bare word or a longer word finds nothing. FindVerbOf searches the words after the
 * program path. Usage and help text are checked for their exact wording and for line wrapping.
 */
#include "app/cli/verb_table.h"

#include <gtest/gtest.h>

#include "app/cli/help_text.h"

namespace razirov {
namespace {

TEST(VerbTable, FindsAVerbByEverySpellingItTakes) {
  struct Case {
    const char* word;
    const char* verb;  // null: no verb
  };
  // "/Take-Snapshot" finds the verb whose word is "snapshot", so the typed spelling and the
  // table's word can differ.
  const Case cases[] = {
      {"/restore", "restore"},        {"-RESTORE", "restore"},
      {"--restore", nullptr},  // "--" only for the list command
      {"/Take-Snapshot", "snapshot"}, {"-take-snapshot", "snapshot"},
      {"--listplans", "listplans"},   {"---listplans", nullptr},
      {"restore", nullptr},           {"/", nullptr},
      {"/restorex", nullptr},         {"", nullptr},
  };
  for (const Case& c : cases) {
    const Verb* verb = FindVerb(c.word);
    if (c.verb == nullptr) {
      EXPECT_EQ(verb, nullptr) << c.word;
    } else {
      ASSERT_NE(verb, nullptr) << c.word;
      EXPECT_STREQ(verb->word, c.verb) << c.word;
    }
  }
  // The switches "/silent" and "/json" before the verb do not stop the search.
  EXPECT_EQ(FindVerbOf({"razirov", "/silent", "/json", "/changes", "a.vav.json"}), &ChangesVerb());
  EXPECT_EQ(FindVerbOf({"/changes"}), nullptr) << "the program path is never a command";
  // A plain argument before the verb makes the search find nothing.
  EXPECT_EQ(FindVerbOf({"razirov", "a.vav.json", "/changes"}), nullptr);
}

TEST(VerbTable, UsageAndHelpShowEachVerbAsTheTableDefinesIt) {
  EXPECT_EQ(VerbUsage(RestoreVerb()),
            "/restore <definition> <snapshot> [<destination folder>] [/deleteremoved] [/dryrun]");
  EXPECT_EQ(VerbUsage(CopyVerb()), "/copy <definition, folder or rclone location> <the same>");
  EXPECT_EQ(VerbUsage(ListPlansVerb()), "/listplans");
  // Help may show shorter argument names than VerbUsage, as "/copy <from> <to>" below shows.
  const std::string help = UsageText();
  // A synopsis too long for one line goes on under its arguments.
  EXPECT_NE(help.find("  /restore <definition> <snapshot> [<destination folder>] [/deleteremoved]\n"
                      "           [/dryrun]\n"),
            std::string::npos);
  EXPECT_NE(help.find("  /copy <from> <to>\n"), std::string::npos);
  EXPECT_NE(help.find("  /listplans\n      List the cataloged plans and exit.\n"),
            std::string::npos);
}

}  // namespace
}  // namespace razirov
