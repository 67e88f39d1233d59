/*
 * Runs the snapshot-editing commands of the main window against a real plan, then checks the
 * snapshot list, the selection, the prompts and the status line. The fixture takes five snapshots
 * through the application and waits until it is idle after each one. Helpers select snapshots the
 * way the timeline does and trigger a command by its id, waiting again for any job to finish. The
 * fake prompts answer yes and record every question and information, so each test can read what
 * the user would have been asked.
 */
#include <gtest/gtest.h>

#include "app/ui/gui_test_support.h"
#include "app/ui/main_frame.h"
#include "desktop/command_ids.h"
#include "desktop/zudazaro_doc.h"
#include "repository/manifest.h"

namespace razirov::testing {
namespace {

constexpr const char* kPlanId = "0A1B2C3D-0000-4000-8000-0000000000E1";

// A plan with five real snapshots, s1 (oldest) to s5: a.txt changes in every
// one, only-old.txt exists in s1 only.
class HistoryEditsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(harness.Start());
    path = harness.MakePlan("Site", {"a.txt", "only-old.txt"}, kPlanId);
    ASSERT_TRUE(harness.app->OpenPlanByPath(path));
    ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
    // Each pass waits for idleness and checks that the count reached i, so s1 to s5 are taken one
    // at a time and in order. only-old.txt is deleted just before s2, which leaves it in s1 alone;
    // a.txt gets "version i\n", so it differs in every snapshot.
    for (int i = 1; i <= 5; ++i) {
      if (i == 2) std::filesystem::remove(harness.folder.Path("Site-source/only-old.txt"));
      Overwrite("Site-source/a.txt", "version " + std::to_string(i) + "\n");
      ASSERT_TRUE(harness.app->RequestSnapshot("s" + std::to_string(i)));
      ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
      ASSERT_EQ(Document()->Snapshots().size(), static_cast<size_t>(i));
    }
  }

  void Overwrite(const std::string& relative, const std::string& text) {
    std::filesystem::remove(harness.folder.Path(relative));
    harness.folder.Write(relative, text);
  }
  CZudazaroDoc* Document() const { return harness.app->Document(); }
  bool Idle() const {
    return !harness.app->Status().busy && harness.app->Running().Empty() &&
           Document()->CurrentLoadState() == CZudazaroDoc::kLoaded;
  }
  // The list's labels, newest first.
  std::vector<std::string> Labels() const {
    std::vector<std::string> labels;
    for (const SnapshotSummary& summary : Document()->Snapshots()) labels.push_back(summary.label);
    return labels;
  }
  std::string IdOf(const std::string& label) const {
    for (const SnapshotSummary& summary : Document()->Snapshots()) {
      if (summary.label == label) return summary.id;
    }
    return {};
  }
  // Selects `primary` and the others as the timeline would.
  void Select(const std::string& primary, const std::set<std::string>& others = {}) {
    // The primary goes through RequestSnapshotEntries, which makes it the selected snapshot. The
    // others go into a separate set that leaves the primary out, so Select("s3", {"s2"}) acts on
    // two snapshots.
    Document()->RequestSnapshotEntries(IdOf(primary));
    std::set<std::string> ids;
    for (const std::string& label : others) ids.insert(IdOf(label));
    Document()->SetSelectedSnapshots(ids);
  }
  // Command returns the frame's QAction for the id. Waiting for idleness after the trigger also
  // covers commands that start a background job.
  void Run(int command) {
    harness.app->MainFrame()->Command(command)->trigger();
    ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
  }
  std::string SelectedLabel() const {
    for (const SnapshotSummary& summary : Document()->Snapshots()) {
      if (summary.id == Document()->SelectedSnapshotId()) return summary.label;
    }
    // No snapshot has this label, so a missing selection shows up as "?" in a failed expectation.
    return "?";
  }

  AppHarness harness;
  std::string path;
};

TEST_F(HistoryEditsTest, RemoveTwoThenSquashThenCombineThenRename) {
  // Remove two: the newer neighbour of the range is selected afterwards.
  Select("s3", {"s2"});
  Run(command::kRemoveSnapshot);
  ASSERT_EQ(harness.prompts.questions.size(), 1u);
  // rfind at position 0 matches only at the start, so this checks the question's opening sentence
  // and ignores whatever list follows it.
  EXPECT_EQ(harness.prompts.questions[0].rfind("Permanently delete 2 snapshots?", 0), 0u);
  EXPECT_EQ(Labels(), (std::vector<std::string>{"s5", "s4", "s1"}));
  // s4 is the newer neighbour of the removed range s3..s2.
  EXPECT_EQ(SelectedLabel(), "s4");
  EXPECT_EQ(harness.app->Status().statusText,
            "Snapshot 2 snapshots removed. Run Compact Repository to reclaim space.");

  // Squash s5 and s4: the newest stays.
  Overwrite("Site-source/a.txt", "version 6\n");
  ASSERT_TRUE(harness.app->RequestSnapshot("s6"));
  ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
  // Once s6 exists, selecting s4, s5 and s6 squashes the three into s6, and the status counts the
  // two older ones as removed.
  Select("s4", {"s5", "s6"});
  Run(command::kSquashSnapshots);
  EXPECT_EQ(Labels(), (std::vector<std::string>{"s6", "s1"}));
  EXPECT_EQ(SelectedLabel(), "s6");
  EXPECT_EQ(harness.app->Status().statusText,
            "Snapshot 2 snapshots squashed removed. Run Compact Repository to reclaim space.");

  // Combine three: one union snapshot holding every file at its newest version.
  for (int i = 7; i <= 8; ++i) {
    Overwrite("Site-source/a.txt", "version " + std::to_string(i) + "\n");
    ASSERT_TRUE(harness.app->RequestSnapshot("s" + std::to_string(i)));
    ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
  }
  Select("s8", {"s7", "s6"});
  Run(command::kCombineSnapshots);
  EXPECT_EQ(Labels(), (std::vector<std::string>{"combined (3)", "s1"}));
  EXPECT_EQ(SelectedLabel(), "combined (3)");
  std::vector<ManifestEntry> entries;
  std::string error;
  ASSERT_TRUE(ReadManifestEntries(Document()->Definition(), IdOf("combined (3)"), entries, error));
  // only-old.txt was in s1 only, so the union of s6 to s8 holds a.txt alone.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].relativePath, "a.txt");
  EXPECT_EQ(entries[0].size, 10);  // "version 8\n"

  // Rename through the label dialog.
  harness.prompts.labelAnswer = QStringLiteral("  before the release ");
  // FakePrompts trims labelAnswer, so the padded answer becomes "before the release";
  // AskRenameLabel records the name shown in the dialog before it asks.
  Select("combined (3)");
  Run(command::kRenameSnapshot);
  EXPECT_EQ(harness.prompts.renamedSnapshots, std::vector<std::string>{"combined (3)"})
      << "the dialog names the snapshot it renames";
  EXPECT_EQ(Labels(), (std::vector<std::string>{"before the release", "s1"}));
  EXPECT_EQ(SelectedLabel(), "before the release");
  EXPECT_EQ(harness.app->Status().statusText, "Snapshot renamed.");
}

TEST_F(HistoryEditsTest, TheOldestIsProtectedAndNoIsNo) {
  const size_t questions = harness.prompts.questions.size();
  // Each command is triggered directly rather than through Run. Each one refuses at once with one
  // information, asks no question and leaves the application not busy.
  Select("s2", {"s1"});
  for (const int command :
       {command::kRemoveSnapshot, command::kSquashSnapshots, command::kCombineSnapshots}) {
    harness.prompts.informations.clear();
    harness.app->MainFrame()->Command(command)->trigger();
    ASSERT_EQ(harness.prompts.informations.size(), 1u);
    EXPECT_EQ(harness.prompts.informations[0].rfind("The first (oldest) snapshot is protected.", 0),
              0u);
  }
  EXPECT_EQ(harness.prompts.questions.size(), questions);
  EXPECT_FALSE(harness.app->Status().busy);

  // With the answer no, the removal is dropped and all five snapshots remain.
  harness.prompts.answerYes = false;
  Select("s5");
  Run(command::kRemoveSnapshot);
  EXPECT_EQ(Labels().size(), 5u);

  // Squash and combine of one snapshot explain what they need.
  harness.prompts.informations.clear();
  harness.app->MainFrame()->Command(command::kSquashSnapshots)->trigger();
  ASSERT_EQ(harness.prompts.informations.size(), 1u);
  EXPECT_EQ(harness.prompts.informations[0].rfind("Squash to latest needs more than one", 0), 0u);
}

TEST_F(HistoryEditsTest, DetailsAndRemovingTheNewest) {
  Select("s5");
  ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
  harness.prompts.informations.clear();
  harness.app->MainFrame()->Command(command::kSnapshotDetails)->trigger();
  ASSERT_EQ(harness.prompts.informations.size(), 1u);
  EXPECT_NE(harness.prompts.informations[0].find("Label:          s5\r\n"), std::string::npos);
  // s5 lists one file because only-old.txt was gone from s2 on.
  EXPECT_NE(harness.prompts.informations[0].find("Files:          1\r\n"), std::string::npos);

  // A single removal names the label in its question. With no newer neighbour left, the next older
  // snapshot, s4, becomes selected.
  Run(command::kRemoveSnapshot);
  EXPECT_EQ(
      harness.prompts.questions.back().rfind("Permanently delete this snapshot?\n\n  s5\n", 0), 0u);
  EXPECT_EQ(Labels(), (std::vector<std::string>{"s4", "s3", "s2", "s1"}));
  EXPECT_EQ(SelectedLabel(), "s4");
  EXPECT_EQ(harness.app->Status().statusText,
            "Snapshot 's5' removed. Run Compact Repository to reclaim space.");
}

}  // namespace
}  // namespace razirov::testing
