/*
 * Tests for finding and loading help topic files, for the page shown when a topic is missing, and
 * for placing a help window beside an anchor rectangle within a screen's work area. Loading strips
 * a byte-order mark, replaces invalid UTF-8, and refuses files over the size limit as well as
 * things that are not regular files.
 */
#include "views/help_topic.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/temp_folder.h"
#include "views/help_placement.h"

namespace razirov {
namespace {

TEST(HelpTopic, PathIsTheHelpFolderBesideTheProgram) {
  // The topic file is "help/<topic>.md" in the program's folder. A bare program name resolves
  // against "./".
  EXPECT_EQ(HelpTopicPath("/opt/razirov/bin/razirov", "user_guide"),
            "/opt/razirov/bin/help/user_guide.md");
  EXPECT_EQ(HelpTopicPath("razirov", "plan_manager"), "./help/plan_manager.md");
}

TEST(HelpTopic, LoadsUpToEightMebibytesAndRefusesOneByteMore) {
  test::TempFolder folder;
  struct Case {
    const char* name;
    std::string bytes;
    bool loads;
    std::string text;
    std::string reason;
  };
  // This string is exactly kHelpTopicSizeLimit bytes long, so the last case is one byte over.
  const std::string limit(kHelpTopicSizeLimit, 'a');
  // The stray 0xFF and the cut-short 0xC3 each become EF BF BD, the UTF-8 form of U+FFFD.
  const Case cases[] = {
      {"empty", "", true, "", ""},
      {"bom", "\xEF\xBB\xBF# Title", true, "# Title", ""},
      {"invalid utf-8",
       "a\xFF"
       "b\xC3",
       true,
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD",
       ""},
      {"at the limit", limit, true, limit, ""},
      {"one byte more", limit + "a", false, "",
       "Help file is suspiciously large (>8 MB) and was not loaded."},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string path = folder / (std::string(test.name) + ".md");
    test::WriteFile(path, test.bytes);
    // text starts as "stale", so the check shows that a refused load leaves it empty.
    std::string text = "stale";
    std::string reason;
    EXPECT_EQ(LoadHelpTopicFile(path, text, reason), test.loads);
    EXPECT_TRUE(text == test.text) << text.size();
    EXPECT_EQ(reason, test.reason);
  }
}

TEST(HelpTopic, MissingFilesAndFoldersCannotBeOpened) {
  test::TempFolder folder;
  std::string text;
  std::string reason;
  EXPECT_FALSE(LoadHelpTopicFile(folder / "missing.md", text, reason));
  EXPECT_EQ(reason, "File could not be opened.");
  EXPECT_FALSE(LoadHelpTopicFile(folder.path(), text, reason));
  EXPECT_EQ(reason, "File could not be opened.");
#ifndef _WIN32  // Windows has no FIFOs
  // A FIFO would block a plain read: it is refused without reading.
  const std::string fifo = folder / "pipe.md";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO is not a regular file, so it is refused without opening a read that would block.
  EXPECT_FALSE(LoadHelpTopicFile(fifo, text, reason));
#endif
}

TEST(HelpTopic, NotAvailablePageNamesTopicPathAndReason) {
  EXPECT_EQ(HelpTopicNotAvailablePage("ai_debounce", "/x/help/ai_debounce.md",
                                      "File could not be opened."),
            "# Help topic \"ai_debounce\" is not available\n\nLooked for the topic file at:\n\n"
            "`/x/help/ai_debounce.md`\n\nThis topic hasn't been written yet, or the install is "
            "missing the help folder.\n\n*File could not be opened.*");
}

TEST(HelpPlacement, BesideTheAnchorNearEachScreenEdge) {
  // The work area is 1920 by 1040 and the window is 500 wide. The window keeps the anchor's height
  // and sits 8 pixels from it.
  const PlacementRect work{0, 0, 1920, 1040};
  struct Case {
    const char* name;
    PlacementRect anchor;
    PlacementRect expected;
  };
  // Right: 100+800+8=908. Left: 1200-8-500=692. No room on either side: 1920-500=1420. Too low:
  // 1040-600=440.
  const Case cases[] = {
      {"room on the right", {100, 50, 800, 600}, {908, 50, 500, 600}},
      {"near the right edge: left of it", {1200, 50, 600, 600}, {692, 50, 500, 600}},
      {"no room either side: against the right edge", {200, 50, 1500, 600}, {1420, 50, 500, 600}},
      {"too low: moved up", {100, 700, 800, 600}, {908, 440, 500, 600}},
      {"taller than the work area: top kept", {100, -30, 800, 1200}, {908, 0, 500, 1200}},
      {"above the top: moved down", {100, -50, 800, 400}, {908, 0, 500, 400}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(PlaceBesideAnchor(test.anchor, work, 500), test.expected);
  }
  // A second screen to the right of the first: its own work area counts.
  EXPECT_EQ(PlaceBesideAnchor({2000, 100, 1200, 800}, {1920, 0, 1920, 1080}, 500),
            (PlacementRect{3208, 100, 500, 800}));
}

}  // namespace
}  // namespace razirov
