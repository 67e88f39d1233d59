/*
 * Tests the restore dialogs, both whole-snapshot and selection, against a fake host. The host
 * records prompts, help requests, watcher stops and starts, the saved preference and each finished
 * run. The fixture builds a plan with two snapshots. Open turns a request made from the plan's
 * listing into a prepared restore and shows a dialog built on it. Counting runs on the host's load
 * queue and the restore itself on its job queue. A QueueGate holds one of these queues so a test
 * can inspect the dialog mid-run or mid-count. Counted and Finished wait for the dialog to reach
 * those states before the checks read it.
 */
#include "views/ui/restore_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>

#include "app/restore_requests.h"
#include "app/ui/gui_test_support.h"
#include "desktop/result_kinds.h"
#include "desktop/task_result_event.h"
#include "engine/plan_fixture.h"
#include "engine/restore_dialog_text.h"
#include "repository/manifest.h"

namespace razirov::testing {
namespace {

using test::PlanFixture;
using test::ReadFile;

// The program around a restore dialog, answering as a test tells it.
class FakeRestoreHost final : public RestoreDialogHost {
 public:
  // Every override hands back or records a public member, so tests set answers beforehand and read
  // outcomes afterwards.
  UserPrompts& Prompts() override { return prompts; }
  TaskQueue& LoadTasks() override { return loadQueue; }
  TaskQueue& JobTasks() override { return jobQueue; }
  void ShowHelp(const std::string& topic, QWidget*) override { helpTopics.push_back(topic); }
  RestorePreference ReadPreference() override { return preference; }
  void SavePreference(const RestorePreference& saved) override { preference = saved; }
  // The watcher flag flips and the counters grow on each call. Tests can therefore check that a
  // restore to original locations pauses the watcher exactly once and resumes it exactly once.
  bool IsWatching(const std::string&) override { return watching; }
  void StopWatcher(const std::string&) override {
    watching = false;
    ++stops;
  }
  void StartWatcher(const std::string&) override {
    watching = true;
    ++starts;
  }
  // Slots come from one shared PlanRestoreSlots, keyed by the plan. Two dialogs on the same plan
  // therefore compete for the same slot, which is what the refused-second-restore test relies on.
  std::shared_ptr<void> TakeRestoreSlot(const BackupDefinition& definition) override {
    return restoreSlots.Take(RestorePlanKey(definition));
  }
  // Only the finished update is kept; the final flag is ignored.
  void RestoreEnded(const BackupDefinition&, const RestoreFinishedUpdate& finished, bool) override {
    ended.push_back(finished);
  }

  FakePrompts prompts;
  TaskQueue loadQueue;
  TaskQueue jobQueue;
  RestorePreference preference;
  // Starts true so that a restore to original locations has a running watcher to stop.
  bool watching = true;
  int stops = 0;
  int starts = 0;
  PlanRestoreSlots restoreSlots;
  std::vector<std::string> helpTopics;
  std::vector<RestoreFinishedUpdate> ended;
};

std::string Text(const QLabel* label) {
  return label->text().toStdString();
}

// A plan with two snapshots: "first" holds a.txt, b.txt and sub/c.txt; in
// the newest, a.txt changed, b.txt is gone and new.txt came.
class RestoreDialogTest : public ::testing::Test {
 protected:
  // After SetUp, first holds three files in one subfolder. Newest differs in all three ways: a.txt
  // modified, b.txt deleted, new.txt added.
  void SetUp() override {
    GuiApplication();
    plan.Write("a.txt", "a one");
    plan.Write("b.txt", "b");
    plan.Write("sub/c.txt", "c");
    first = plan.TakeSnapshot("first").id;
    plan.Write("a.txt", "a two, longer");
    std::filesystem::remove(plan.Root() + "/b.txt");
    plan.Write("new.txt", "new");
    newest = plan.TakeSnapshot("second").id;
  }

  template <typename Dialog>
  std::unique_ptr<Dialog> Open(const std::string& id,
                               std::vector<RestoreSelectionItem> selection = {}) {
    // An empty selection leaves isSelection false, so the request covers the whole snapshot. A
    // failed preparation is reported with its error text, but the dialog is still built.
    RestoreRequest request = MakeRestoreRequest(plan.definition, plan.List(), id);
    request.selection = std::move(selection);
    request.isSelection = !request.selection.empty();
    RestorePreparation preparation = PrepareRestore(std::move(request));
    EXPECT_TRUE(preparation.ok) << preparation.errorText;
    auto dialog = std::make_unique<Dialog>(std::move(preparation), host);
    dialog->show();
    return dialog;
  }
  // Counting runs on the load queue, so the summary values are only meaningful once IsCounted
  // turns true.
  static bool Counted(const CRestoreDialog& dialog) {
    return WaitUntil([&] { return dialog.IsCounted(); });
  }
  static bool Finished(const CRestoreDialog& dialog) {
    return WaitUntil([&] { return dialog.IsFinished(); });
  }

  PlanFixture plan;
  FakeRestoreHost host;
  std::string first;
  std::string newest;
};

TEST_F(RestoreDialogTest, InitialStateAndCountsForEachChoice) {
  // A copy of a.txt already sits in the other folder, so restoring there overwrites one file.
  test::WriteFile(plan.temp / "out/Root 1/a.txt", "already there");
  struct Case {
    const char* name;
    bool elsewhere;
    bool deleteRemoved;
    const char* restore;
    const char* overwrite;
    const char* remove;
  };
  // Counts traced from the fixture, for the original locations. On disk a.txt and sub/c.txt exist,
  // so 2 files are replaced. b.txt is missing and gets written. new.txt is tracked but absent from
  // first, so deleting removed files removes 1. Elsewhere, only out/Root 1/a.txt exists, so 1 file
  // is replaced.
  const Case cases[] = {
      {"original", false, false, "3 file(s)", "2 file(s) will be replaced at the destination",
       "none (option is unchecked)"},
      {"original, deleting", false, true, "3 file(s)",
       "2 file(s) will be replaced at the destination",
       "1 tracked file(s) will be deleted on disk"},
      {"elsewhere", true, false, "3 file(s)", "1 file(s) will be replaced at the destination",
       "(only available when restoring to original locations)"},
  };
  for (const Case& c : cases) {
    // The preference points at the case's side; only the elsewhere case gets the out folder.
    host.preference = {!c.elsewhere, c.elsewhere ? plan.temp / "out" : ""};
    auto dialog = Open<CRestoreAllDialog>(first);
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Restore Snapshot") << c.name;
    EXPECT_EQ(Text(dialog->SnapshotLine()), "first    3 files, 1 dirs    (" + first + ")");
    // A whole snapshot always starts with its original locations; the folder
    // chosen last time waits in the edit.
    EXPECT_TRUE(dialog->OriginalButton()->isChecked()) << c.name;
    EXPECT_EQ(dialog->DestinationEdit()->text().toStdString(), host.preference.destinationFolder);
    // Switching to another folder enables the folder edit and disables the delete option, which
    // only applies in place.
    if (c.elsewhere) dialog->ElsewhereButton()->click();
    EXPECT_EQ(dialog->DestinationEdit()->isEnabled(), c.elsewhere) << c.name;
    EXPECT_EQ(dialog->DeleteOption()->isEnabled(), !c.elsewhere) << c.name;
    EXPECT_FALSE(dialog->DeleteOption()->isChecked());
    EXPECT_EQ(Text(dialog->StatusLine()), "Ready.");
    ASSERT_TRUE(Counted(*dialog)) << c.name;
    if (c.deleteRemoved) {
      // Toggling the delete option starts a recount, and Restore stays disabled until that count
      // is done.
      dialog->DeleteOption()->click();
      EXPECT_FALSE(dialog->RestoreButton()->isEnabled()) << "waits for the new count";
      ASSERT_TRUE(Counted(*dialog));
    }
    EXPECT_TRUE(dialog->RestoreButton()->isEnabled()) << c.name;
    EXPECT_EQ(Text(dialog->RestoreValue()), c.restore) << c.name;
    EXPECT_EQ(Text(dialog->OverwriteValue()), c.overwrite) << c.name;
    EXPECT_EQ(Text(dialog->DeleteValue()), c.remove) << c.name;
    EXPECT_EQ(Text(dialog->NoteLine()),
              c.elsewhere ? "" : "Restoring to original locations overwrites existing files.");
  }
}

TEST_F(RestoreDialogTest, RestoreToOriginalPausesTheWatcherAndReportsTheResult) {
  // The delete option is turned on, so the run also removes new.txt.
  auto dialog = Open<CRestoreAllDialog>(first);
  ASSERT_TRUE(Counted(*dialog));
  dialog->DeleteOption()->click();
  ASSERT_TRUE(Counted(*dialog));
  {
    // Held back, so the dialog is seen while its run waits and cannot be closed.
    QueueGate gate(host.jobQueue);
    dialog->RestoreButton()->click();
    ASSERT_EQ(host.prompts.questions.size(), 1u);
    // Named as people know it, by its label and time.
    EXPECT_EQ(host.prompts.questions[0].rfind("You are about to restore snapshot 'first, " +
                                                  SnapshotDisplayName({}, first) +
                                                  "' to its ORIGINAL locations on disk.",
                                              0),
              0u);
    EXPECT_TRUE(dialog->IsRunning());
    EXPECT_EQ(host.stops, 1);
    EXPECT_FALSE(host.watching);
    EXPECT_EQ(dialog->RestoreButton()->text().toStdString(), "Restoring...");
    EXPECT_FALSE(dialog->RestoreButton()->isEnabled());
    EXPECT_TRUE(dialog->CancelButton()->isEnabled()) << "a running restore can be cancelled";
    EXPECT_TRUE(dialog->Progress()->isTextVisible()) << "with its percentage";
    EXPECT_FALSE(dialog->OriginalButton()->isEnabled());
    EXPECT_EQ(Text(dialog->StatusLine()), "Starting...");
    // The close attempt is ignored while the restore is running.
    dialog->close();
    EXPECT_TRUE(dialog->isVisible()) << "a running restore cannot be closed";
  }
  ASSERT_TRUE(Finished(*dialog));
  // The watcher stopped before the run is started again once it ends.
  EXPECT_EQ(host.starts, 1);
  EXPECT_TRUE(host.watching);
  // sub/c.txt already matched the snapshot, so it is counted, not rewritten.
  EXPECT_EQ(Text(dialog->StatusLine()),
            "Done. Restored 2 file(s), overwrote 1, deleted 1.  1 file(s) were already current.");
  EXPECT_EQ(Text(dialog->NoteLine()), "Review the result above, then click Close.");
  EXPECT_EQ(dialog->RestoreButton()->text().toStdString(), "Close");
  EXPECT_TRUE(dialog->CancelButton()->isHidden()) << "finished: Close alone";
  // The source tree is back to the first snapshot's content.
  EXPECT_EQ(ReadFile(plan.Root() + "/a.txt"), "a one");
  EXPECT_EQ(ReadFile(plan.Root() + "/b.txt"), "b");
  EXPECT_FALSE(std::filesystem::exists(plan.Root() + "/new.txt"));
  EXPECT_EQ(dialog->Progress()->value(), dialog->Progress()->maximum());
  // A run to original locations saves that choice as the preference.
  EXPECT_TRUE(host.preference.toOriginal);
  // The disk matched the newest snapshot, which now carries the safety
  // label; the restored state was recorded after it.
  const std::vector<SnapshotSummary> list = plan.List();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].label, "Restored from first");
  EXPECT_EQ(list[1].label, "second");
  // Once the run is finished, the Restore button reads Close and hides the dialog.
  dialog->RestoreButton()->click();
  EXPECT_FALSE(dialog->isVisible());
}

// Counts the run's progress results that reach a dialog.
class ProgressCounter final : public QObject {
 public:
  // Counts only progress results of the whole-snapshot restore. Returning false lets the dialog
  // still handle every event.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == TaskResultEvent::EventType() &&
        static_cast<TaskResultEvent*>(event)->Kind() == window_result::kRestoreAllProgress) {
      ++count;
    }
    return false;
  }
  int count = 0;
};

TEST_F(RestoreDialogTest, FilesAlreadyCurrentReachTheDialogThrottledLikeRestoredOnes) {
  // Restoring in place where nothing changed: every file is already current.
  constexpr int kFiles = 2000;
  // Two thousand identical files, then a snapshot of them. Restoring that snapshot in place finds
  // every file already current.
  for (int i = 0; i < kFiles; ++i) plan.Write("many/f" + std::to_string(i) + ".txt", "same");
  const std::string many = plan.TakeSnapshot("many").id;
  auto dialog = Open<CRestoreAllDialog>(many);
  ASSERT_TRUE(Counted(*dialog));
  ProgressCounter counter;
  // The filter is installed after counting, so only the run's own progress results are counted.
  dialog->installEventFilter(&counter);
  dialog->RestoreButton()->click();
  ASSERT_TRUE(Finished(*dialog));
  EXPECT_NE(Text(dialog->StatusLine()).find("were already current"), std::string::npos)
      << Text(dialog->StatusLine());
  // One update per file would repaint the dialog for each; the run's phases
  // and one update per interval are all it needs.
  EXPECT_LT(counter.count, kFiles / 4);
}

TEST_F(RestoreDialogTest, CancelStopsTheRunBetweenFilesAndSaysWhatItDid) {
  // Cancel is pressed while the gate holds the run, so it takes effect before any file is written.
  auto dialog = Open<CRestoreAllDialog>(first);
  ASSERT_TRUE(Counted(*dialog));
  const std::string before = ReadFile(plan.Root() + "/a.txt");
  {
    QueueGate gate(host.jobQueue);
    dialog->RestoreButton()->click();
    ASSERT_TRUE(dialog->IsRunning());
    dialog->CancelButton()->click();
    EXPECT_EQ(Text(dialog->StatusLine()), "Cancelling after the current file...");
    EXPECT_EQ(dialog->CancelButton()->text().toStdString(), "Cancelling...");
    EXPECT_FALSE(dialog->CancelButton()->isEnabled());
    EXPECT_TRUE(dialog->isVisible()) << "it waits for the run to stop";
  }
  ASSERT_TRUE(Finished(*dialog));
  // The status starts with 0 restored, because the cancel landed before the first file.
  EXPECT_EQ(Text(dialog->StatusLine()).rfind("Cancelled: 0 file(s) restored, ", 0), 0u)
      << Text(dialog->StatusLine());
  EXPECT_EQ(Text(dialog->NoteLine()),
            "Each file holds either its earlier content or the snapshot's; the safety snapshot "
            "keeps what was there.");
  EXPECT_TRUE(host.prompts.errors.empty()) << "a cancel the user asked for is no error";
  // a.txt keeps the content it had before the run.
  EXPECT_EQ(ReadFile(plan.Root() + "/a.txt"), before);
  EXPECT_EQ(host.starts, 1) << "the watcher runs again";
  EXPECT_EQ(dialog->RestoreButton()->text().toStdString(), "Close");
}

TEST_F(RestoreDialogTest, FailedRunRestartsTheWatcherAndShowsTheError) {
  // The object of a.txt's first version is lost.
  const ManifestEntry* a = nullptr;
  const std::vector<ManifestEntry> entries = plan.Entries(first);
  for (const ManifestEntry& entry : entries) {
    if (entry.relativePath == "a.txt") a = &entry;
  }
  ASSERT_NE(a, nullptr);
  // Deleting the stored object makes the run fail when it reaches a.txt.
  std::filesystem::remove(plan.ObjectFile(a->hash));
  auto dialog = Open<CRestoreAllDialog>(first);
  ASSERT_TRUE(Counted(*dialog));
  dialog->RestoreButton()->click();
  ASSERT_TRUE(Finished(*dialog));
  // A failed run still resumes the watcher it paused.
  EXPECT_EQ(host.stops, 1);
  EXPECT_EQ(host.starts, 1);
  ASSERT_EQ(host.prompts.errors.size(), 1u);
  EXPECT_NE(host.prompts.errors[0].find("not found in the repository"), std::string::npos);
  // The status line repeats the same text as the error box, after "Error: ".
  EXPECT_EQ(Text(dialog->StatusLine()), "Error: " + host.prompts.errors[0]);
  EXPECT_EQ(Text(dialog->NoteLine()), "Restore stopped before completing. See status above.");
  EXPECT_FALSE(dialog->OriginalButton()->isEnabled()) << "finished: no way back";
  EXPECT_TRUE(dialog->CancelButton()->isHidden()) << "one way out: Close";
}

TEST_F(RestoreDialogTest, AnotherFolderTypedQuicklyCountsOnlyTheLastChoice) {
  // Starting with no saved folder leaves the edit empty. The first count then asks for a
  // destination.
  host.preference = {false, ""};
  auto dialog = Open<CRestoreAllDialog>(first);
  dialog->ElsewhereButton()->click();
  ASSERT_TRUE(Counted(*dialog));
  EXPECT_EQ(Text(dialog->OverwriteValue()), "(pick a destination folder)");
  // One file already exists in the target folder. Only a count for the full path finds it.
  test::WriteFile(plan.temp / "restored/Root 1/sub/c.txt", "old c");
  {
    // While the load queue is held, each typed letter requests a count that cannot run yet.
    QueueGate gate(host.loadQueue);
    const std::string typed = plan.temp / "restored";
    dialog->DestinationEdit()->clear();
    // One insert per character gives one edit, and one count request, per letter.
    for (const char letter : typed) dialog->DestinationEdit()->insert(QString(QChar(letter)));
    EXPECT_FALSE(dialog->RestoreButton()->isEnabled());
    EXPECT_EQ(Text(dialog->RestoreValue()), kCountingText);
  }
  // Only the count for the last path is shown, so it sees the single existing file.
  ASSERT_TRUE(Counted(*dialog));
  EXPECT_EQ(Text(dialog->OverwriteValue()), "1 file(s) will be replaced at the destination");
  // Blanks around the folder are not part of it.
  dialog->DestinationEdit()->setText(QString::fromStdString("  " + plan.temp / "restored" + " "));
  ASSERT_TRUE(Counted(*dialog));
  dialog->RestoreButton()->click();
  ASSERT_EQ(host.prompts.questions.size(), 1u);
  // Three files are written to the new folder, and one of them overwrites the file placed there
  // earlier.
  EXPECT_EQ(host.prompts.questions[0],
            "You are about to restore snapshot 'first, " + SnapshotDisplayName({}, first) +
                "' to:\n" + plan.temp / "restored" +
                "\n\n3 file(s) will be written.\n1 existing file(s) will be OVERWRITTEN in the "
                "chosen folder.\n\nNo files on your original backup source will be modified. "
                "Continue?");
  ASSERT_TRUE(Finished(*dialog));
  EXPECT_EQ(host.stops, 0) << "a restore elsewhere leaves the watcher running";
  EXPECT_EQ(ReadFile(plan.temp / "restored/Root 1/sub/c.txt"), "c");
  // The source keeps the newest snapshot's content, because only the chosen folder was written.
  EXPECT_EQ(ReadFile(plan.Root() + "/a.txt"), "a two, longer");
  // Both the folder and the other-folder choice are saved as the preference.
  EXPECT_EQ(host.preference.destinationFolder, plan.temp / "restored");
  EXPECT_FALSE(host.preference.toOriginal);
}

TEST_F(RestoreDialogTest, RefusedDestinations) {
  // All three cases go to another folder, starting from an empty edit.
  host.preference = {false, ""};
  test::WriteFile(plan.temp / "a-file", "x");
  struct Case {
    const char* name;
    std::string folder;
    bool answerCreate;
    std::string error;    // the error box, when refused with one
    std::string warning;  // the warning box
    bool asked;           // "does not exist yet" was asked
  };
  // Whitespace alone counts as empty and gets a warning. An existing file gets an error. A missing
  // folder asks whether to create it; answering no stops the restore there.
  const Case cases[] = {
      {"empty", "   ", true, "",
       "Choose a destination folder, or switch to 'Restore to original locations'.", false},
      {"a file", plan.temp / "a-file", true,
       "The destination path is an existing file. Pick a folder instead.", "", false},
      {"missing, not created", plan.temp / "missing", false, "", "", true},
  };
  for (const Case& c : cases) {
    // Fresh prompts per case, so each case's error, warning and question counts start at zero.
    host.prompts = FakePrompts();
    host.prompts.answerYes = c.answerCreate;
    auto dialog = Open<CRestoreAllDialog>(first);
    dialog->ElsewhereButton()->click();
    dialog->DestinationEdit()->setText(QString::fromStdString(c.folder));
    ASSERT_TRUE(Counted(*dialog)) << c.name;
    dialog->RestoreButton()->click();
    EXPECT_FALSE(dialog->IsRunning()) << c.name;
    EXPECT_EQ(host.prompts.errors.empty() ? "" : host.prompts.errors[0], c.error) << c.name;
    EXPECT_EQ(host.prompts.warnings.empty() ? "" : host.prompts.warnings[0], c.warning) << c.name;
    EXPECT_EQ(host.prompts.questions.size(), c.asked ? 1u : 0u) << c.name;
  }

  // Inside a watched folder: the engine's rule, shown before Restore is pressed.
  host.prompts = FakePrompts();
  auto dialog = Open<CRestoreAllDialog>(first);
  dialog->ElsewhereButton()->click();
  // The sub folder lies inside the watched root, so the engine refuses it as a destination.
  dialog->DestinationEdit()->setText(QString::fromStdString(plan.Root() + "/sub"));
  ASSERT_TRUE(Counted(*dialog));
  EXPECT_NE(Text(dialog->NoteLine()).find("lies inside a watched folder"), std::string::npos);
  dialog->RestoreButton()->click();
  ASSERT_EQ(host.prompts.errors.size(), 1u);
  // The refusal shown on Restore is the same text that the note line already showed.
  EXPECT_EQ(host.prompts.errors[0], Text(dialog->NoteLine()));
  EXPECT_TRUE(host.prompts.questions.empty());
  EXPECT_FALSE(dialog->IsRunning());
}

// Selecting the sub folder restores only its one file. Selecting two files restores both,
// including b.txt, which the source has since lost.
TEST_F(RestoreDialogTest, SelectionOfAFolderAndOfSingleFiles) {
  struct Case {
    const char* name;
    std::vector<RestoreSelectionItem> selection;
    const char* line;
    std::vector<std::string> restored;
  };
  const Case cases[] = {
      {"folder", {{"root-01", "sub", "directory"}}, "1 selected folder", {"Root 1/sub/c.txt"}},
      {"files",
       {{"root-01", "a.txt", "file"}, {"root-01", "b.txt", "file"}},
       "2 selected item(s): 2 file(s), 0 folder(s)",
       {"Root 1/a.txt", "Root 1/b.txt"}},
  };
  // Each case writes to its own new folder, selection1 then selection2. The prompts are not reset
  // between cases, so after case n there are n questions.
  int run = 0;
  for (const Case& c : cases) {
    const std::string out = plan.temp / ("selection" + std::to_string(++run));
    host.preference = {false, out};
    auto dialog = Open<CRestoreSelectionDialog>(first, c.selection);
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Restore Selected Items");
    EXPECT_EQ(Text(dialog->SnapshotLine()).rfind(std::string(c.line) + "   -   first", 0), 0u)
        << c.name;
    ASSERT_TRUE(Counted(*dialog));
    EXPECT_EQ(Text(dialog->RestoreValue()), std::to_string(c.restored.size()) + " file(s)")
        << c.name;
    dialog->RestoreButton()->click();
    // One question for a new folder, which says that it will be created.
    ASSERT_EQ(host.prompts.questions.size(), static_cast<size_t>(run)) << c.name;
    EXPECT_EQ(host.prompts.questions.back().rfind(
                  "You are about to restore " + std::string(c.line) + " from snapshot", 0),
              0u);
    EXPECT_NE(host.prompts.questions.back().find(
                  "\nThis folder does not exist yet; it will be created.\n"),
              std::string::npos);
    ASSERT_TRUE(Finished(*dialog));
    std::vector<std::string> files;
    // Paths are made relative to the output folder, for example Root 1/sub/c.txt, then sorted so
    // the comparison does not depend on directory order.
    for (const auto& item : std::filesystem::recursive_directory_iterator(out)) {
      if (item.is_regular_file()) files.push_back(item.path().lexically_relative(out).string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.restored) << c.name;
  }

  // Folders without files in the snapshot: nothing to do.
  host.prompts = FakePrompts();
  // A folder with no files in the snapshot gets an information message, and no run starts.
  auto dialog = Open<CRestoreSelectionDialog>(first, {{"root-01", "nowhere", "directory"}});
  ASSERT_TRUE(Counted(*dialog));
  dialog->RestoreButton()->click();
  ASSERT_EQ(host.prompts.informations.size(), 1u);
  EXPECT_EQ(host.prompts.informations[0],
            "Nothing to do - the selection contains no files present in this snapshot.");
  EXPECT_FALSE(dialog->IsRunning());
}

TEST_F(RestoreDialogTest, ASecondRestoreOfThePlanIsRefusedNotQueued) {
  // Both dialogs restore the same plan, so they compete for its single restore slot.
  auto running = Open<CRestoreAllDialog>(first);
  auto second = Open<CRestoreAllDialog>(first);
  ASSERT_TRUE(Counted(*running));
  ASSERT_TRUE(Counted(*second));
  {
    // The first run is held on the job queue, so it still owns the slot when the second dialog's
    // Restore is pressed.
    QueueGate gate(host.jobQueue);
    running->RestoreButton()->click();
    ASSERT_TRUE(running->IsRunning());
    second->RestoreButton()->click();
    EXPECT_FALSE(second->IsRunning());
    ASSERT_EQ(host.prompts.errors.size(), 1u);
    EXPECT_EQ(host.prompts.errors[0], kRestoreAlreadyRunning);
    // The one question asked is the first run's confirmation.
    EXPECT_EQ(host.prompts.questions.size(), 1u) << "the refused one asks nothing";
  }
  ASSERT_TRUE(Finished(*running));
  // left(5) checks only the start of the status text.
  EXPECT_EQ(running->StatusLine()->text().left(5).toStdString(), "Done.");
  // Free again once the first has ended.
  second->RestoreButton()->click();
  ASSERT_TRUE(Finished(*second));
}

TEST_F(RestoreDialogTest, HelpFromTheButtonAndF1AndTheFolderPicker) {
  auto dialog = Open<CRestoreSelectionDialog>(first, {{"root-01", "a.txt", "file"}});
  ASSERT_TRUE(Counted(*dialog));
  // The help button and F1 both ask for the selection dialog's topic.
  dialog->HelpButton()->click();
  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  QCoreApplication::sendEvent(dialog.get(), &f1);
  EXPECT_EQ(host.helpTopics, (std::vector<std::string>{"restore_selected", "restore_selected"}));

  dialog->DeleteOption()->click();
  host.prompts.folderAnswer = QString::fromStdString(plan.temp / "picked");
  // Browse is enabled by hand because Original is checked when it is clicked. Picking a folder
  // switches to another folder and turns the delete option off and disables it.
  dialog->ElsewhereButton()->setChecked(true);
  dialog->OriginalButton()->click();
  dialog->BrowseButton()->setEnabled(true);
  dialog->BrowseButton()->click();
  EXPECT_EQ(host.prompts.folderTitles,
            (std::vector<std::string>{"Choose a destination folder for the restored items"}));
  EXPECT_TRUE(dialog->ElsewhereButton()->isChecked());
  EXPECT_FALSE(dialog->DeleteOption()->isChecked());
  EXPECT_FALSE(dialog->DeleteOption()->isEnabled());
  EXPECT_EQ(dialog->DestinationEdit()->text().toStdString(), plan.temp / "picked");
  ASSERT_TRUE(Counted(*dialog));
  EXPECT_EQ(Text(dialog->DeleteValue()), "(only available when restoring to original locations)");
}

}  // namespace
}  // namespace razirov::testing
