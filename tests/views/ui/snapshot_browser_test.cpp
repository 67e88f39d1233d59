/*
 * Tests the snapshot browser inside a running application: folder tree, file list, change modes,
 * diff window, minimap, drag data, export and recovery of deleted items. SetUp makes a plan with
 * three source files and takes a snapshot. It then changes the source and takes a second snapshot,
 * connects fake export dialogs and opens the plan, waiting until the document is loaded. Tests act
 * through the frame's commands, the list's selection and document requests, and read the tree and
 * list models. Holding the load queue with a QueueGate lets a test supersede a request and check
 * that the late result is dropped.
 */
#include "views/ui/snapshot_browser.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/ui/gui_test_support.h"
#include "app/ui/main_frame.h"
#include "app/ui/workspace_host_view.h"
#include "desktop/command_ids.h"
#include "desktop/zudazaro_doc.h"
#include "engine/snapshot_creation.h"
#include "platform/private_temp.h"
#include "repository/object_hash.h"
#include "repository/object_store.h"
#include "repository/paths.h"
#include "views/browser_builds.h"
#include "views/drag_staging.h"
#include "views/ui/diff_minimap_ctrl.h"
#include "views/ui/diff_window.h"
#include "views/ui/file_list_model.h"
#include "views/ui/file_list_view.h"
#include "views/ui/folder_tree_model.h"
#include "views/ui/folder_tree_view.h"
#include "views/ui/markdown_text_ctrl.h"
#include "views/ui/snapshot_drag.h"

namespace razirov::testing {
namespace {

std::string ReadAll(const std::string& path) {
  // Binary mode returns the bytes exactly as stored.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& text) {
  // Missing parent folders are created first. Binary mode keeps "\n" line endings unchanged.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Records every title and suggested file name it is given. Each pick returns the answer the test
// preset.
class FakeExportDialogs final : public ExportDialogs {
 public:
  std::optional<std::string> PickFolder(QWidget*, const QString& title) override {
    titles.push_back(title.toStdString());
    return folder;
  }
  std::optional<std::string> PickSaveFile(QWidget*, const QString& title,
                                          const QString& initialName) override {
    titles.push_back(title.toStdString());
    initialNames.push_back(initialName.toStdString());
    return file;
  }
  std::optional<std::string> folder;
  std::optional<std::string> file;
  std::vector<std::string> titles;
  std::vector<std::string> initialNames;
};

// A running program with a plan of two snapshots open: the first holds
// a.txt, docs/b.txt and docs/deep/c.txt; the second changed a.txt, deleted
// docs/b.txt and added docs/new.txt.
class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The harness has to start before the plan exists, and the source tree is changed between the
    // two snapshots.
    ASSERT_TRUE(harness.Start());
    path = harness.MakePlan("Site", {"a.txt", "docs/b.txt", "docs/deep/c.txt"});
    std::string error;
    ASSERT_TRUE(LoadDefinition(path, definition, error)) << error;
    ASSERT_TRUE(SaveDefinition(definition, path, error)) << error;
    Snapshot();
    WriteAll(harness.folder.Path("Site-source/a.txt"), "one\ntwo changed\nthree\n");
    std::filesystem::remove(harness.folder.Path("Site-source/docs/b.txt"));
    WriteAll(harness.folder.Path("Site-source/docs/new.txt"), "fresh\n");
    Snapshot();
    document = harness.app->Document();
    frame = harness.app->MainFrame();
    browser = frame->SnapshotBrowser();
    list = frame->Workspace()->FileList();
    tree = frame->Workspace()->FolderTree();
    browser->SetExportDialogs(&dialogs);
    ASSERT_TRUE(harness.app->OpenPlanByPath(path));
    ASSERT_TRUE(WaitUntil([&] { return document->CurrentLoadState() == CZudazaroDoc::kLoaded; }));
  }

  // Takes a snapshot with an empty label and returns its id.
  std::string Snapshot() {
    SnapshotResult result;
    std::string error;
    EXPECT_TRUE(CreateSnapshot(definition, "", result, error)) << error;
    // Snapshot ids have one-millisecond resolution.
    QThread::msleep(5);
    return result.id;
  }

  // Lists the new snapshot and waits until the document shows it, so later checks read its rows.
  void ShowNewSnapshot() {
    const std::string id = Snapshot();
    document->RequestSnapshotList(id);
    ASSERT_TRUE(WaitUntil([&] { return document->CurrentLoadState() == CZudazaroDoc::kLoaded; }));
    ASSERT_EQ(document->ShownSnapshotId(), id);
  }

  // Returns one column of the list for every row. Column 0 holds names, column 3 status text, and
  // column 1 the folder in the change listing.
  std::vector<std::string> ListRows(int column = 0) const {
    std::vector<std::string> rows;
    FileListModel* model = list->Model();
    for (int row = 0; row < model->rowCount(); ++row) {
      rows.push_back(model->index(row, column).data().toString().toStdString());
    }
    return rows;
  }

  void Trigger(int id) { frame->Command(id)->trigger(); }

  // Makes the first row with this name current and selected, which also moves the document's
  // selection to it. A missing row records a failure.
  void SelectRow(const std::string& name) {
    for (int row = 0; row < list->Model()->rowCount(); ++row) {
      if (list->Model()->index(row, 0).data().toString().toStdString() == name) {
        list->selectionModel()->setCurrentIndex(
            list->Model()->index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return;
      }
    }
    ADD_FAILURE() << "no row " << name;
  }

  AppHarness harness;
  FakeExportDialogs dialogs;
  std::string path;
  BackupDefinition definition;
  CZudazaroDoc* document = nullptr;
  CMainFrame* frame = nullptr;
  CSnapshotBrowser* browser = nullptr;
  CFileListView* list = nullptr;
  CFolderTreeView* tree = nullptr;
};

TEST_F(BrowserTest, TreeAndListShowTheSnapshotsFoldersAndFiles) {
  FolderTreeModel* model = tree->Model();
  // Tree layout: plan, then Root 1, then docs, then deep. Root 1 has only docs as a subfolder.
  const QModelIndex plan = model->index(0, 0);
  EXPECT_EQ(plan.data().toString(), "Site");
  const QModelIndex root = model->index(0, 0, plan);
  EXPECT_EQ(root.data().toString(), "Root 1");
  ASSERT_EQ(model->rowCount(root), 1);
  const QModelIndex docs = model->index(0, 0, root);
  EXPECT_EQ(docs.data().toString(), "docs");
  EXPECT_EQ(model->index(0, 0, docs).data().toString(), "deep");

  // Folders come before files in the list.
  EXPECT_EQ(ListRows(), (std::vector<std::string>{"docs", "a.txt"}));
  // docs lost b.txt and gained new.txt.
  EXPECT_EQ(ListRows(3), (std::vector<std::string>{"contains changes", "modified"}));

  // Into docs through the tree; the ".." row leads back.
  tree->selectionModel()->setCurrentIndex(docs, QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(document->Selection().folderPath, "docs");
  EXPECT_EQ(ListRows(), (std::vector<std::string>{"..", "deep", "new.txt"}));
  // Showing deleted items brings back b.txt, which only the first snapshot holds.
  Trigger(command::kShowDeletedItems);
  EXPECT_EQ(ListRows(), (std::vector<std::string>{"..", "deep", "b.txt", "new.txt"}));
  EXPECT_EQ(ListRows(3), (std::vector<std::string>{"", "unchanged", "deleted", "new"}));
  SelectRow("..");
  // Double-clicking ".." goes up to the root, and the tree's current item follows.
  emit list->doubleClicked(list->currentIndex());
  EXPECT_EQ(document->Selection().folderPath, "");
  EXPECT_EQ(tree->currentIndex(), root);
}

TEST_F(BrowserTest, ExpandedFoldersStayOpenAcrossSnapshots) {
  FolderTreeModel* model = tree->Model();
  const QModelIndex root = model->index(0, 0, model->index(0, 0));
  tree->expand(model->index(0, 0, root));
  // Expanded folders are keyed as root id and path joined by "|".
  EXPECT_EQ(tree->ExpandedFolders().count("root-01|docs"), 1u);
  document->SelectFolder("root-01", "docs");
  // Built at once, and built on the load queue as a large snapshot's are.
  const std::string ids[] = {document->Snapshots().back().id, document->Snapshots().front().id};
  const std::vector<std::string> rows[] = {{"..", "deep", "b.txt"}, {"..", "deep", "new.txt"}};
  // With kBackgroundBuildEntries this small plan is built at once. With 0, every build goes to the
  // load queue. Both paths must keep docs expanded and current.
  for (const size_t threshold : {kBackgroundBuildEntries, size_t{0}}) {
    SCOPED_TRACE(threshold);
    tree->SetBackgroundBuildThreshold(threshold);
    list->SetBackgroundBuildThreshold(threshold);
    for (int shown = 0; shown < 2; ++shown) {
      document->RequestSnapshotEntries(ids[shown]);
      ASSERT_TRUE(WaitUntil([&] {
        return document->CurrentLoadState() == CZudazaroDoc::kLoaded && !model->IsMessageShown() &&
               !list->IsMessageShown();
      }));
      const QModelIndex docs = model->IndexOf("root-01", "docs");
      ASSERT_TRUE(docs.isValid());
      EXPECT_TRUE(tree->isExpanded(docs));
      EXPECT_EQ(tree->currentIndex(), docs);
      EXPECT_EQ(model->index(0, 0, docs).data().toString(), "deep");
      EXPECT_EQ(ListRows(), rows[shown]);
    }
  }
}

// A build on the load queue for entries the document no longer shows must
// not land: its folders are gone and its rows point into freed entries.
TEST_F(BrowserTest, ALateTreeAndListBuildForEntriesNoLongerShownIsDropped) {
  // A copy of the shown entries plus a folder and a file that the real snapshot lacks. If a build
  // of these landed, the ghost folder would show.
  std::vector<ManifestEntry> left = document->Entries();
  ManifestEntry ghost = left.front();
  ghost.relativePath = "ghost";
  ghost.type = std::string(kTypeDirectory);
  left.push_back(ghost);
  ghost.relativePath = "ghost\\gone.txt";
  ghost.type = std::string(kTypeFile);
  left.push_back(ghost);
  // The payload carries the document's current request number and shown id, so the document
  // accepts it as a fresh load.
  auto loaded = [&](std::vector<ManifestEntry> entries) {
    SnapshotLoadedPayload result;
    result.requestNumber = document->RequestNumber();
    result.snapshotId = document->ShownSnapshotId();
    result.succeeded = true;
    result.entries = std::move(entries);
    return result;
  };
  const std::vector<ManifestEntry> kept = document->Entries();
  // The builds for the entries left still queued, or done with their results
  // waiting in the event queue, when the user moves on.
  for (const bool finished : {false, true}) {
    SCOPED_TRACE(finished ? "finished" : "queued");
    // Kept in a unique_ptr so it can be released partway through an iteration. The later reset
    // does nothing when it is already released.
    auto gate = std::make_unique<QueueGate>(harness.loadQueue);
    gate->WaitUntilReached();
    // A threshold of 0 sends the build of left onto the held queue, so only the loading message
    // shows.
    tree->SetBackgroundBuildThreshold(0);
    list->SetBackgroundBuildThreshold(0);
    document->HandleSnapshotLoaded(loaded(left));
    EXPECT_TRUE(tree->Model()->IsMessageShown());
    EXPECT_EQ(list->MessageText(), "Loading snapshot...");
    if (finished) {
      gate.reset();
      // Reaching a second gate means the earlier build has run, and its result is waiting in the
      // event queue.
      QueueGate after(harness.loadQueue);
      after.WaitUntilReached();
    }
    tree->SetBackgroundBuildThreshold(kBackgroundBuildEntries);
    list->SetBackgroundBuildThreshold(kBackgroundBuildEntries);
    // Back at the normal threshold, the real entries are built at once while the older build is
    // still pending.
    document->HandleSnapshotLoaded(loaded(kept));  // shown at once
    EXPECT_EQ(ListRows(), (std::vector<std::string>{"docs", "a.txt"}));
    gate.reset();
    // Gives the stale build time to run and deliver. Its result must then be dropped.
    PumpEvents(300);
    EXPECT_FALSE(tree->Model()->IndexOf("root-01", "ghost").isValid());
    EXPECT_TRUE(tree->Model()->IndexOf("root-01", "docs").isValid());
    EXPECT_EQ(ListRows(), (std::vector<std::string>{"docs", "a.txt"}));
  }
}

TEST_F(BrowserTest, SwitchesListChangesAndExcludeEachOther) {
  // Changes since the previous snapshot list changed files flat, with their folder in column 1.
  Trigger(command::kChangesSincePrevious);
  EXPECT_TRUE(frame->Command(command::kChangesSincePrevious)->isChecked());
  EXPECT_EQ(ListRows(1), (std::vector<std::string>{"", "docs", "docs"}));
  EXPECT_EQ(ListRows(), (std::vector<std::string>{"a.txt", "b.txt", "new.txt"}));

  // The disk now differs from the newest snapshot by one modified file and one added file.
  WriteAll(harness.folder.Path("Site-source/docs/new.txt"), "changed on disk, longer\n");
  WriteAll(harness.folder.Path("Site-source/added.txt"), "x");
  Trigger(command::kChangesAgainstSource);
  // Turning on the comparison with the source turns the change listing off.
  EXPECT_FALSE(document->ChangesSincePrevious());
  EXPECT_FALSE(frame->Command(command::kChangesSincePrevious)->isChecked());
  EXPECT_EQ(list->MessageText(), "Comparing with current source...");
  ASSERT_TRUE(WaitUntil([&] { return !list->IsMessageShown(); }));
  EXPECT_EQ(ListRows(), (std::vector<std::string>{"added.txt", "new.txt"}));
  EXPECT_EQ(ListRows(3),
            (std::vector<std::string>{"added since snapshot", "modified since snapshot"}));
}

TEST_F(BrowserTest, AComparisonResultOfASupersededRequestIsDropped) {
  WriteAll(harness.folder.Path("Site-source/added.txt"), "x");
  {
    QueueGate gate(harness.loadQueue);
    gate.WaitUntilReached();
    // The comparison waits behind the gate. Triggering again turns it off and shows the plain
    // listing at once.
    Trigger(command::kChangesAgainstSource);  // queued behind the gate
    Trigger(command::kChangesAgainstSource);  // off again: plain listing
    EXPECT_EQ(ListRows(), (std::vector<std::string>{"docs", "a.txt"}));
  }
  // The released comparison finishes, but its result belongs to a request that has since been
  // replaced.
  PumpEvents(300);
  EXPECT_EQ(ListRows(), (std::vector<std::string>{"docs", "a.txt"}));
}

TEST_F(BrowserTest, LongChangeListsShowTheirCount) {
  // 1001 files are one more than the list shows, so a message with the count is shown instead.
  for (int i = 0; i < 1001; ++i)
    WriteAll(harness.folder.Path("Site-source/many/f" + std::to_string(i)), "x");
  ShowNewSnapshot();
  Trigger(command::kChangesSincePrevious);
  ASSERT_TRUE(list->IsMessageShown());
  EXPECT_EQ(
      list->MessageText(),
      "1001 changed files - too many to list. Pick a smaller folder, or refine your filters.");
  Trigger(command::kChangesAgainstSource);
  for (int i = 0; i < 1001; ++i)
    WriteAll(harness.folder.Path("Site-source/more/g" + std::to_string(i)), "y");
  document->SelectFolder("root-01", "");
  Trigger(command::kShowDeletedItems);  // any rebuild compares again
  // With 1001 more files added on disk, the comparison reports only a lower bound.
  ASSERT_TRUE(WaitUntil([&] { return list->MessageText().startsWith("More than"); }));
}

TEST_F(BrowserTest, SortingByAColumnTogglesItsDirection) {
  // The list already sorts by name ascending, so sorting by it again reverses the order. Folders
  // still stay first.
  list->SortByColumn(0);
  EXPECT_FALSE(list->SortAscending());
  EXPECT_EQ(ListRows(), (std::vector<std::string>{"docs", "a.txt"}));  // folders stay first
  // Sorting by a new column starts ascending.
  list->SortByColumn(3);
  EXPECT_TRUE(list->SortAscending());
  EXPECT_EQ(ListRows(), (std::vector<std::string>{"a.txt", "docs"}));
}

TEST_F(BrowserTest, DiffWindowShowsColouredLinesAndFollowsThePickedFile) {
  // The disk copy differs from the newest snapshot in the middle line, which gives one line added
  // and one removed.
  WriteAll(harness.folder.Path("Site-source/a.txt"), "one\ntwo on disk\nthree\n");
  SelectRow("a.txt");
  EXPECT_EQ(document->Selection().currentItem.relativePath, "a.txt");
  emit list->doubleClicked(list->currentIndex());
  CDiffWindow* window = browser->DiffWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return window->Result().hasData; }));
  EXPECT_TRUE(window->isVisible());
  const std::string header = window->Result().header;
  EXPECT_NE(header.find("<->  current disk version - 1 added, 1 removed"), std::string::npos);
  EXPECT_TRUE(window->HeaderMarkdown().startsWith("**"));
  // All three lines of the header show (the disk path is the third), and the
  // text starts below them.
  auto* headerText = static_cast<CMarkdownTextCtrl*>(window->Header());
  EXPECT_GE(headerText->height(), headerText->Layout().contentHeight);
  EXPECT_EQ(window->Editor()->geometry().top(), headerText->geometry().bottom() + 1);
  const QString text = window->Editor()->toPlainText();
  // Each line has a two-character prefix: two spaces for equal lines, "- " for removed and "+ "
  // for added.
  EXPECT_EQ(text, "  one\n- two changed\n+ two on disk\n  three\n  \n  ");
  // The colour of the first format range in a block. An empty QColor means the block has no
  // formatting.
  auto colour = [&](int block) {
    const QTextBlock line = window->Editor()->document()->findBlockByNumber(block);
    const QList<QTextLayout::FormatRange> formats = line.layout()->formats();
    return formats.isEmpty() ? QColor() : formats[0].format.foreground().color();
  };
  EXPECT_EQ(colour(0), QColor(220, 220, 220));
  EXPECT_EQ(colour(1), QColor(224, 108, 117));
  EXPECT_EQ(colour(2), QColor(152, 195, 121));

  // The previous-snapshot mode from inside the window keeps the file.
  browser->OnDiffWindowCommand(DiffMode::AgainstPrevious);
  ASSERT_TRUE(WaitUntil([&] { return window->Result().mode == DiffMode::AgainstPrevious; }));
  EXPECT_NE(window->Result().header.find(" added, "), std::string::npos);

  // Picking a folder row resets the window to its placeholder.
  SelectRow("docs");
  EXPECT_EQ(window->Result().message, "Select a snapshot file to update the diff.");
  EXPECT_FALSE(browser->HasDiffTarget());
}

TEST_F(BrowserTest, EnterOpensAFolderOrTheDiffAndEscClosesTheDiff) {
  SelectRow("docs");
  // Return on a folder row opens that folder.
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(document->Selection().folderPath, "docs");

  SelectRow("..");
  // Enter on the ".." row also goes up.
  QTest::keyClick(list, Qt::Key_Enter);
  EXPECT_EQ(document->Selection().folderPath, "");
  SelectRow("a.txt");
  QTest::keyClick(list, Qt::Key_Return);
  CDiffWindow* window = browser->DiffWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return window->Result().hasData; }));
  EXPECT_TRUE(window->isVisible());
  // Escape hides the diff window but keeps the browser's window.
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(BrowserTest, ALateDiffOfAFileTheUserLeftIsDropped) {
  SelectRow("a.txt");
  {
    QueueGate gate(harness.loadQueue);
    gate.WaitUntilReached();
    // Both diffs queue behind the gate. The second replaces the first, so only its result may be
    // shown.
    browser->OnDiffCommand(DiffMode::AgainstDisk);
    browser->OnDiffCommand(DiffMode::AgainstPrevious);
  }
  CDiffWindow* window = browser->DiffWindow();
  ASSERT_TRUE(WaitUntil([&] { return window->Result().hasData; }));
  PumpEvents(200);
  EXPECT_EQ(window->Result().mode, DiffMode::AgainstPrevious);
}

TEST_F(BrowserTest, MinimapBandFollowsTheEditor) {
  // 600 lines is far more than the editor shows at once, so there is room to scroll.
  std::string big;
  for (int i = 0; i < 600; ++i) big += "line " + std::to_string(i) + "\n";
  WriteAll(harness.folder.Path("Site-source/a.txt"), big);
  SelectRow("a.txt");
  browser->OnDiffCommand(DiffMode::AgainstDisk);
  CDiffWindow* window = browser->DiffWindow();
  ASSERT_TRUE(WaitUntil([&] { return window->Result().lines.size() > 500; }));
  window->resize(800, 600);
  PumpEvents(50);
  CDiffMinimapCtrl* minimap = window->Minimap();
  const MinimapViewport start = minimap->Viewport();
  EXPECT_EQ(start.first, 0);
  EXPECT_EQ(start.total, window->Editor()->document()->blockCount());
  EXPECT_EQ(minimap->Box().top, 0);
  // The largest first line is total minus visible. Scrolled there, the minimap box reaches its
  // lowest top, freeHeight.
  const int scrollable = start.total - start.visible;
  window->Editor()->verticalScrollBar()->setValue(scrollable);
  EXPECT_EQ(minimap->Viewport().first, scrollable);
  EXPECT_EQ(minimap->Box().top, minimap->Box().freeHeight);
  // A narrow window hides the minimap.
  window->resize(190, 600);
  EXPECT_FALSE(minimap->isVisibleTo(window));
}

TEST_F(BrowserTest, DragDataIsExportedOnlyWhenAskedAndOnlyVerified) {
  const ManifestEntry* a = nullptr;
  for (const ManifestEntry& entry : document->Entries()) {
    if (entry.relativePath == "a.txt") a = &entry;
  }
  ASSERT_NE(a, nullptr);
  const std::string dataFolder = RepositoryDataFolder(document->Definition().repositoryPath);
  // The second item names a hash the store does not hold, so it cannot be verified.
  std::vector<DragItem> items = {{"a.txt", a->hash, a->size, false, a->lastWriteUtc},
                                 {"bad.txt", "sha256:" + std::string(64, 'c'), 3, false, ""}};
  // The staging name includes the process id, so separate test processes do not share a folder.
  DragStaging staging("razirov-drag-guitest-" + std::to_string(CurrentProcessId()));
  std::string dragFolder;
  {
    SnapshotMimeData data(items, dataFolder, staging);
    EXPECT_TRUE(data.hasUrls());
    EXPECT_FALSE(data.IsExported());
    // Files are written only when urls() is called. Only the verifiable a.txt is exported, and the
    // failure for bad.txt goes to the staging log.
    const QList<QUrl> urls = data.urls();
    EXPECT_TRUE(data.IsExported());
    ASSERT_EQ(urls.size(), 1);
    const std::string file = urls[0].toLocalFile().toStdString();
    dragFolder = std::filesystem::path(file).parent_path();
    EXPECT_EQ(ReadAll(file), "one\ntwo changed\nthree\n");
    EXPECT_NE(ReadAll(staging.LogPath()).find("CreateFile FAILED"), std::string::npos);
  }
  std::string next, error;
  // Preparing the next drag folder removes the previous one.
  ASSERT_TRUE(staging.PrepareDragFolder(next, error));
  EXPECT_FALSE(std::filesystem::exists(dragFolder));
  // Removes the current drag folder and then its parent, so nothing is left on disk.
  staging.RemoveCurrent();
  std::filesystem::remove_all(std::filesystem::path(next).parent_path());
}

TEST_F(BrowserTest, ExportWritesTheFileAndAsksBeforeReplacing) {
  SelectRow("a.txt");
  dialogs.file = harness.folder.Path("out/a-copy.txt");
  std::filesystem::create_directories(harness.folder.Path("out"));
  // The save dialog is offered the item's own name, and the snapshot content is written to the
  // preset path.
  Trigger(command::kExportItem);
  ASSERT_TRUE(WaitUntil([&] { return !harness.prompts.informations.empty(); }));
  EXPECT_EQ(ReadAll(*dialogs.file), "one\ntwo changed\nthree\n");
  EXPECT_EQ(dialogs.initialNames.back(), "a.txt");
  EXPECT_EQ(harness.prompts.informations.back().rfind("Exported snapshot file 'a.txt' to:\n", 0),
            0u);

  // The file now exists, so the user is asked before it is replaced. Answering no leaves it as it
  // is.
  harness.prompts.answerYes = false;
  WriteAll(*dialogs.file, "mine");
  Trigger(command::kExportItem);
  PumpEvents(100);
  ASSERT_FALSE(harness.prompts.questions.empty());
  EXPECT_EQ(harness.prompts.questions.back().rfind(
                "The target file already exists.\n\nDo you want to replace it with the exported "
                "snapshot version?\nSnapshot: ",
                0),
            0u);
  EXPECT_EQ(ReadAll(*dialogs.file), "mine");
}

TEST_F(BrowserTest, ADeletedFolderIsRestoredByDoubleClick) {
  // The whole docs folder is gone on disk, and the new snapshot records that.
  std::filesystem::remove_all(harness.folder.Path("Site-source/docs"));
  ShowNewSnapshot();
  Trigger(command::kShowDeletedItems);
  SelectRow("docs");
  dialogs.folder = harness.folder.Path("restored");
  // Double-clicking a deleted folder asks for a destination and writes the folder's last stored
  // files there.
  emit list->doubleClicked(list->currentIndex());
  ASSERT_TRUE(WaitUntil([&] { return !harness.prompts.informations.empty(); }));
  EXPECT_EQ(dialogs.titles.back(),
            "Choose a destination folder for the restored deleted directory");
  EXPECT_EQ(ReadAll(harness.folder.Path("restored/docs/new.txt")), "fresh\n");
  // The plan's source files were created with their own relative path as content, so this is c.txt
  // as stored.
  EXPECT_EQ(ReadAll(harness.folder.Path("restored/docs/deep/c.txt")), "docs/deep/c.txt\n");
}

TEST_F(BrowserTest, ADeletedFileOffersItsLastStoredContentOnDoubleClick) {
  Trigger(command::kShowDeletedItems);
  document->SelectFolder(document->Definition().watchedRoots.front().id, "docs");
  SelectRow("b.txt");
  dialogs.file = harness.folder.Path("out/b.txt");
  std::filesystem::create_directories(harness.folder.Path("out"));
  // A deleted file offers a save dialog with its name. The file written has its content from the
  // first snapshot.
  emit list->doubleClicked(list->currentIndex());
  ASSERT_TRUE(WaitUntil([&] { return !harness.prompts.informations.empty(); }));
  EXPECT_EQ(dialogs.initialNames.back(), "b.txt");
  EXPECT_EQ(ReadAll(*dialogs.file), "docs/b.txt\n");
}

TEST_F(BrowserTest, AFolderHoldingChangesSaysSoInTheList) {
  // The newest snapshot added docs/new.txt and deleted docs/b.txt.
  const std::vector<std::string> names = ListRows(0);
  const std::vector<std::string> statuses = ListRows(3);
  const auto docs = std::find(names.begin(), names.end(), "docs");
  ASSERT_NE(docs, names.end());
  EXPECT_EQ(statuses[static_cast<size_t>(docs - names.begin())], "contains changes");
  // Inside it, deep/ holds nothing that changed.
  document->SelectFolder(document->Definition().watchedRoots.front().id, "docs");
  // The selection change can rebuild the list later, so the test waits for the folder's rows.
  ASSERT_TRUE(WaitUntil([&] { return ListRows(0).size() > 1; }));
  const std::vector<std::string> inner = ListRows(0);
  const auto deep = std::find(inner.begin(), inner.end(), "deep");
  ASSERT_NE(deep, inner.end());
  // Nothing under deep changed between the snapshots.
  EXPECT_EQ(ListRows(3)[static_cast<size_t>(deep - inner.begin())], "unchanged");
}

}  // namespace
}  // namespace razirov::testing
