/*
 * Tests the text the restore dialog shows: selection counts, snapshot lines and names, the summary
 * rows, the confirmation questions and the closing message. The last test covers
 * CountRestoreChoice, which counts a restore choice against the real disk, reports the state of a
 * chosen destination and any refusal, and returns nothing once its cancel callback asks it to
 * stop. Each text helper is checked on its own, with plain values built in place. Only the
 * counting test needs a PlanFixture repository.
 */
#include "engine/restore_dialog_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "engine/plan_fixture.h"
#include "engine/restore_preparation.h"
#include "repository/manifest.h"

namespace razirov {
namespace {

using test::FileEntry;
using test::PlanFixture;

// Only items of type "file" and "directory" are counted. Any other type adds to neither count, and
// a single counted item uses the singular wording.
TEST(RestoreDialogText, SelectionTextAndSnapshotLine) {
  const RestoreSelectionItem file{"r", "a.txt", "file"};
  const RestoreSelectionItem folder{"r", "sub", "directory"};
  const RestoreSelectionItem other{"r", "x", "link"};
  EXPECT_EQ(RestoreSelectionText({file}), "1 selected file");
  // The "link" item is ignored, so one folder remains and the singular folder text is chosen.
  EXPECT_EQ(RestoreSelectionText({folder, other}), "1 selected folder");
  // With three items (two of the file, one folder) the total and the split by type are both shown.
  EXPECT_EQ(RestoreSelectionText({file, folder, file}),
            "3 selected item(s): 2 file(s), 1 folder(s)");
  // With a label, the result has three columns joined by four spaces, and the time is in
  // parentheses.
  EXPECT_EQ(RestoreSnapshotLine("Before trip", "3 files, 1 dirs", "20240101T000000Z"),
            "Before trip    3 files, 1 dirs    (20240101T000000Z)");
  // An empty label drops its column, and the time loses its parentheses.
  EXPECT_EQ(RestoreSnapshotLine("", "3 files, 1 dirs", "20240101T000000Z"),
            "3 files, 1 dirs    20240101T000000Z");
}

TEST(RestoreDialogText, SummaryValues) {
  struct Case {
    const char* name;
    RestoreSummaryInput input;
    RestoreSummaryText expected;
  };
  // Restore, overwrite and delete counts, in that order, as the expected "4 file(s)", "2 file(s)
  // ... replaced" and "1 tracked file(s) ... deleted" rows show.
  const RestoreSummary counts{4, 2, 1};
  const std::string caution = "Restoring to original locations overwrites existing files.";
  // The first input flag selects original locations and the second the delete option. Both the
  // third and fourth are set in the counting case, and the fifth in the running case. While
  // running, the caution note is empty.
  const Case cases[] = {
      {"original, option off",
       {true, false, false, false, false, counts},
       {"4 file(s)", "2 file(s) will be replaced at the destination", "none (option is unchecked)",
        caution}},
      {"original, deleting",
       {true, true, false, false, false, counts},
       {"4 file(s)", "2 file(s) will be replaced at the destination",
        "1 tracked file(s) will be deleted on disk", caution}},
      {"original, nothing to delete or overwrite",
       {true, true, false, false, false, {3, 0, 0}},
       {"3 file(s)", "none", "none", caution}},
      {"elsewhere, no folder yet",
       {false, false, false, false, false, counts},
       {"4 file(s)", "(pick a destination folder)",
        "(only available when restoring to original locations)", ""}},
      {"elsewhere, counting",
       {false, false, true, true, false, counts},
       {kCountingText, kCountingText, "(only available when restoring to original locations)", ""}},
      {"original, running",
       {true, true, false, false, true, counts},
       {"4 file(s)", "2 file(s) will be replaced at the destination",
        "1 tracked file(s) will be deleted on disk", ""}},
  };
  // Each field is compared on its own, so a failure names both the case and the row that differs.
  for (const Case& c : cases) {
    const RestoreSummaryText text = DescribeRestoreSummary(c.input);
    EXPECT_EQ(text.restore, c.expected.restore) << c.name;
    EXPECT_EQ(text.overwrite, c.expected.overwrite) << c.name;
    EXPECT_EQ(text.remove, c.expected.remove) << c.name;
    EXPECT_EQ(text.note, c.expected.note) << c.name;
  }
}

// SnapshotDisplayName turns a time-shaped id into display text.
TEST(RestoreDialogText, TheSnapshotIsNamedByLabelAndTime) {
  const std::string id = "2024-05-01T12-30-00.000Z";
  const std::string time = SnapshotDisplayName({}, id);
  // Guards that the id really was turned into a time. Otherwise the checks below would pass by
  // comparing the id with itself.
  ASSERT_NE(time, id);
  EXPECT_EQ(RestoreSnapshotName("nightly", id), "nightly, " + time);
  EXPECT_EQ(RestoreSnapshotName("", id), time);
  EXPECT_EQ(RestoreSnapshotName(id, id), time) << "a label that is the id says nothing more";
  EXPECT_EQ(RestoreSnapshotName("", "S1"), "S1") << "an id without a time stands for itself";
}

// RestoreQuestion takes the selection text, the snapshot name, a target of (original locations,
// delete option, destination folder) and the counts.
TEST(RestoreDialogText, ConfirmationQuestions) {
  const RestoreSummary counts{5, 2, 3};
  const RestoreTarget original{true, false, ""};
  const RestoreTarget deleting{true, true, ""};
  const RestoreTarget elsewhere{false, false, "/home/me/out"};
  EXPECT_EQ(RestoreQuestion("", "S1", original, counts),
            "You are about to restore snapshot 'S1' to its ORIGINAL locations on disk.\n\n"
            "5 file(s) will be restored from this backup.\n2 existing file(s) will be "
            "OVERWRITTEN.\n\nThis operation cannot be undone by this tool. Do you want to "
            "continue?");
  // A non-empty selection text changes the opening to "restore <selection> from snapshot" and
  // limits the deletion line to the selected items.
  EXPECT_EQ(RestoreQuestion("1 selected folder", "S1", deleting, counts),
            "You are about to restore 1 selected folder from snapshot 'S1' to their ORIGINAL "
            "locations on disk.\n\n5 file(s) will be restored from this backup.\n2 existing "
            "file(s) will be OVERWRITTEN.\n3 file(s) within the selected items that were added "
            "since this snapshot will be DELETED.\nOnly files tracked by this backup are eligible; "
            "untracked files will not be touched.\n\nThis operation cannot be undone by this "
            "tool. Do you want to continue?");
  // With the delete option on but a delete count of zero, the question says nothing will be
  // deleted instead of printing a count.
  EXPECT_NE(RestoreQuestion("", "S1", deleting, {5, 2, 0})
                .find("No files will be deleted (nothing matches).\n"),
            std::string::npos);
  // Without a selection, the deletion line speaks of files currently on disk.
  EXPECT_NE(RestoreQuestion("", "S1", deleting, counts)
                .find("3 file(s) currently on disk that were added since this snapshot will be "
                      "DELETED.\nOnly files tracked by this backup will be deleted;"),
            std::string::npos);
  // Elsewhere, the folder path is shown on its own line and the ending promises the backup source
  // is left alone.
  EXPECT_EQ(RestoreQuestion("", "S1", elsewhere, counts),
            "You are about to restore snapshot 'S1' to:\n/home/me/out\n\n5 file(s) will be "
            "written.\n2 existing file(s) will be OVERWRITTEN in the chosen folder.\n\nNo files "
            "on your original backup source will be modified. Continue?");
  // The trailing true marks a folder that does not exist yet. It adds a line saying the folder
  // will be created, and the overwrite line is still printed at 0.
  EXPECT_EQ(RestoreQuestion("", "S1", elsewhere, {5, 0, 0}, true),
            "You are about to restore snapshot 'S1' to:\n/home/me/out\nThis folder does not "
            "exist yet; it will be created.\n\n5 file(s) will be written.\n0 existing file(s) "
            "will be OVERWRITTEN in the chosen folder.\n\nNo files on your original backup source "
            "will be modified. Continue?");
  RestoreFinishedUpdate done;
  done.restored = 5;
  done.overwritten = 2;
  done.deleted = 1;
  EXPECT_EQ(RestoreDoneText(done), "Done. Restored 5 file(s), overwrote 2, deleted 1.");
  // Delete failures are appended after two spaces, and only once they are non-zero.
  done.deleteFailures = 2;
  EXPECT_EQ(RestoreDoneText(done),
            "Done. Restored 5 file(s), overwrote 2, deleted 1.  2 delete(s) failed.");
}

// 2000 entries all share one stored object, so the count walks many entries while storing only
// one.
TEST(CountRestoreChoice, DestinationStateRefusalAndCancellation) {
  PlanFixture plan;
  const std::string hash = plan.Store("x");
  RestoreJob base;
  base.definition = plan.definition;
  for (int i = 0; i < 2000; ++i) {
    base.entries.push_back(FileEntry("root-01", "f" + std::to_string(i) + ".txt", hash));
  }
  // The newest snapshot equals the restored one, so no file counts as added since it.
  base.newestEntries = base.entries;
  // One file already exists at its original place, which gives an overwrite count of 1 for the
  // original-locations choice.
  plan.Write("f1.txt", "here");
  // The copy for the "elsewhere" choice lands under "out/Root 1", so this file is the one
  // overwrite there.
  test::WriteFile(plan.temp / "out/Root 1/f2.txt", "here");
  // A plain file standing where a destination folder is asked for.
  test::WriteFile(plan.temp / "a-file", "not a folder");

  const auto never = [] { return false; };
  std::optional<RestoreCount> count = CountRestoreChoice(base, {true, false, ""}, false, never);
  ASSERT_TRUE(count);
  EXPECT_EQ(count->summary.restoreCount, 2000);
  EXPECT_EQ(count->summary.overwriteCount, 1);
  EXPECT_TRUE(count->destinationRefusal.empty());

  // An existing folder is reported as Folder, and the file under it is counted as an overwrite.
  count = CountRestoreChoice(base, {false, false, plan.temp / "out"}, false, never);
  ASSERT_TRUE(count);
  EXPECT_EQ(count->destination, DestinationState::Folder);
  EXPECT_EQ(count->summary.overwriteCount, 1);
  count = CountRestoreChoice(base, {false, false, plan.temp / "new"}, false, never);
  EXPECT_EQ(count->destination, DestinationState::Missing);
  count = CountRestoreChoice(base, {false, false, plan.temp / "a-file"}, false, never);
  EXPECT_EQ(count->destination, DestinationState::File);
  // Inside a watched folder: refused with the engine's own text.
  count = CountRestoreChoice(base, {false, false, plan.Root() + "/inside"}, false, never);
  EXPECT_NE(count->destinationRefusal.find("lies inside a watched folder"), std::string::npos);

  std::atomic<int> asked{0};
  // The callback returns false on its first call and true from the second on. Once it reports a
  // cancel, CountRestoreChoice returns an empty optional.
  EXPECT_FALSE(CountRestoreChoice(base, {true, false, ""}, false, [&] { return ++asked > 1; }));
}

}  // namespace
}  // namespace razirov
