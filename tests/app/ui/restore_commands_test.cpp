/*
 * Drives the restore, verify and compact commands through the main frame's actions against the
 * fixture's open plan Home, and checks dialogs, prompts, status, log and files on disk. Trigger
 * fires a command's action. WaitForDialog then waits for the restore dialog and for its count
 * before a test reads or clicks it. The Restore settings are written before each restore trigger,
 * since the dialog's target depends on them.
 */
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QPushButton>
#include <filesystem>

#include "app/ui/gui_test_support.h"
#include "app/ui/main_frame.h"
#include "app/ui/restore_commands.h"
#include "app/ui/workspace_host_view.h"
#include "desktop/command_ids.h"
#include "desktop/zudazaro_doc.h"
#include "repository/paths.h"
#include "support/temp_folder.h"
#include "views/ui/file_list_view.h"
#include "views/ui/restore_dialog.h"

namespace razirov::testing {
namespace {

// The open plan "Home" with a.txt and b.txt in one snapshot.
class RestoreCommandsTest : public OpenPlanWithSnapshotTest {
 protected:
  void Trigger(int command) { harness.app->MainFrame()->Command(command)->trigger(); }
  // Returns null, with a failed expectation, when no dialog appears; otherwise it returns only
  // after IsCounted, so Summary and the Restore button see a finished count.
  CRestoreDialog* WaitForDialog() {
    EXPECT_TRUE(WaitUntil([&] { return harness.app->Restores().Dialog() != nullptr; }));
    CRestoreDialog* dialog = harness.app->Restores().Dialog();
    if (dialog != nullptr) {
      EXPECT_TRUE(WaitUntil([&] { return dialog->IsCounted(); }));
    }
    return dialog;
  }
  std::string Source(const std::string& name) const {
    return harness.folder.Path("Home-source/" + name);
  }
  std::string ObjectsFolder() const {
    return CombinePath(RepositoryDataFolder(Document()->Definition().repositoryPath), "objects");
  }
};

TEST_F(RestoreCommandsTest, RestoreAllFromTheMenuPutsTheSnapshotBackAndShowsItsSnapshots) {
  // Replacing a.txt with other content gives the restore something to change and the safety
  // snapshot a changed file to keep.
  std::filesystem::remove(Source("a.txt"));
  harness.folder.Write("Home-source/a.txt", "changed since\n");
  harness.settings.WriteInteger("Restore", "UseOriginalLocations", 1);
  Trigger(command::kRestoreAll);
  CRestoreDialog* dialog = WaitForDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(harness.Logged("Restore dialog ready."));
  EXPECT_FALSE(dialog->IsSelection());
  EXPECT_TRUE(dialog->isModal());
  dialog->RestoreButton()->click();
  ASSERT_TRUE(WaitUntil([&] { return dialog->IsFinished(); }));
  EXPECT_EQ(test::ReadFile(Source("a.txt")), "a.txt\n");
  // The safety snapshot (of the changed file) and the record are on the timeline.
  ASSERT_TRUE(WaitUntil([&] { return Idle() && Document()->Snapshots().size() == 3; }));
  EXPECT_EQ(Document()->Snapshots()[1].label, "Before restore from s1");
  EXPECT_EQ(Document()->Snapshots()[0].label, "Restored from s1");
  // Clicking the same button on the finished dialog closes it, as Dialog() returning to null
  // shows.
  dialog->RestoreButton()->click();
  EXPECT_TRUE(WaitUntil([&] { return harness.app->Restores().Dialog() == nullptr; }));
}

TEST_F(RestoreCommandsTest, RestoreSelectedTakesTheFileListRows) {
  Trigger(command::kRestoreSelected);
  ASSERT_EQ(harness.prompts.informations.size(), 1u);
  EXPECT_EQ(harness.prompts.informations[0],
            "Select at least one file or folder in the snapshot browser first.");

  CFileListView* list = harness.app->MainFrame()->Workspace()->FileList();
  // The list fills after the plan loads, so rows are selected only once its placeholder message is
  // gone and rows exist.
  ASSERT_TRUE(WaitUntil([&] { return !list->IsMessageShown() && list->model()->rowCount() > 0; }));
  list->selectAll();
  ASSERT_FALSE(list->SelectedEntries().empty());
  harness.settings.WriteInteger("Restore", "UseOriginalLocations", 0);
  harness.settings.WriteText("Restore", "DestinationFolder", harness.folder.Path("out"));
  Trigger(command::kRestoreSelected);
  CRestoreDialog* dialog = WaitForDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->IsSelection());
  EXPECT_EQ(dialog->Summary().restoreCount, 2);
  dialog->RestoreButton()->click();
  ASSERT_TRUE(WaitUntil([&] { return dialog->IsFinished(); }));
  // With original locations off, files land in a per-root subfolder of the destination, here Root
  // 1.
  EXPECT_EQ(test::ReadFile(harness.folder.Path("out/Root 1/b.txt")), "b.txt\n");
}

TEST_F(RestoreCommandsTest, VerifyReportsACorruptedObject) {
  Trigger(command::kVerifyRepository);
  ASSERT_TRUE(WaitUntil([&] { return Idle() && !harness.prompts.informations.empty(); }));
  EXPECT_EQ(harness.prompts.informations[0], "Verified plan 'Home': 2 of 2 objects.");

  std::string corrupted;
  // Keeps the last regular file the walk yields; any stored object serves.
  for (const auto& item : std::filesystem::recursive_directory_iterator(ObjectsFolder())) {
    if (item.is_regular_file()) corrupted = item.path().string();
  }
  ASSERT_FALSE(corrupted.empty());
  // Write permission is added so the overwrite works even if the object file is read-only.
  std::filesystem::permissions(corrupted, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  test::WriteFile(corrupted, "not what it was");
  Trigger(command::kVerifyRepository);
  // Busy and the status text are set at once by the trigger, before the background verify ends.
  EXPECT_EQ(harness.app->Status().statusText, "Verifying repository...");
  EXPECT_TRUE(harness.app->Status().busy);
  ASSERT_TRUE(WaitUntil([&] { return Idle() && !harness.prompts.errors.empty(); }));
  EXPECT_TRUE(harness.Logged("Corrupted object: " + corrupted));
  // rfind at position 0 checks that the error begins with this summary; the corrupted path follows
  // later in the same text.
  EXPECT_EQ(
      harness.prompts.errors[0].rfind(
          "Verified plan 'Home': 1 of 2 objects. 1 corrupted, 0 missing, 0 unreadable. 1 file in "
          "1 snapshot cannot be restored.",
          0),
      0u);
  EXPECT_NE(harness.prompts.errors[0].find("Corrupted object: " + corrupted), std::string::npos);
}

TEST_F(RestoreCommandsTest, CompactAsksFirstAndReportsWhatItReclaimed) {
  // Named like a stored object, in the ab subfolder with 64 characters in all, but referenced by
  // no snapshot manifest.
  const std::string orphan = ObjectsFolder() + "/ab/ab" + std::string(62, '0');
  test::WriteFile(orphan, "nobody refers to this");

  harness.prompts.answerYes = false;
  Trigger(command::kCompactRepository);
  ASSERT_EQ(harness.prompts.questions.size(), 1u);
  EXPECT_EQ(harness.prompts.questions[0],
            "Compact Repository will permanently delete blobs that are not referenced by any "
            "snapshot manifest. This is safe under normal circumstances, but cannot be "
            "undone.\n\nProceed?");
  PumpEvents();
  // Answering no starts nothing: no compaction line is logged and the orphan remains.
  EXPECT_FALSE(harness.Logged("Compacting repository..."));
  EXPECT_TRUE(std::filesystem::exists(orphan));

  harness.prompts.answerYes = true;
  Trigger(command::kCompactRepository);
  EXPECT_TRUE(harness.app->Status().busy);
  ASSERT_TRUE(WaitUntil([&] { return Idle() && !harness.prompts.informations.empty(); }));
  const std::string summary =
      "Compact for plan 'Home' finished: 2 live blob(s); reclaimed 1 orphan blob(s) (21 bytes).";
  EXPECT_EQ(harness.prompts.informations[0], summary);
  EXPECT_EQ(harness.app->Status().statusText, summary);
  EXPECT_FALSE(std::filesystem::exists(orphan));
}

}  // namespace
}  // namespace razirov::testing
