/*
 * Tests the desktop document object as it opens a backup plan, loads the snapshot list and one
 * snapshot's entries in the background, and drops results that a later request has superseded. The
 * fixture starts the app harness and saves a plan with three snapshots, each taken after a change
 * to the source. It then opens the plan and waits for the load state to reach kLoaded. Each test
 * drives requests, selections and switches on the document, then checks the shown snapshot, the
 * entries, the Updated hints the document emits and the lines in the event log. Each request
 * raises RequestNumber() by one, so tests derive the numbers expected in log lines from it.
 */
#include "desktop/zudazaro_doc.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/ui/gui_test_support.h"
#include "engine/snapshot_creation.h"
#include "repository/text.h"

namespace razirov::testing {
namespace {

// A started program with a plan of three snapshots open and loaded.
class DocumentTest : public ::testing::Test {
 protected:
  // The second snapshot follows a rewrite of a.txt and the third follows the removal of
  // docs/b.txt. So ids[1] differs from ids[0] in one modified file, and ids[2] holds one deleted
  // entry.
  void SetUp() override {
    ASSERT_TRUE(harness.Start());
    path = harness.MakePlan("Site", {"a.txt", "docs/b.txt"});
    std::string error;
    ASSERT_TRUE(LoadDefinition(path, definition, error)) << error;
    ASSERT_TRUE(SaveDefinition(definition, path, error)) << error;
    ids.push_back(Snapshot());
    harness.folder.Write("Site-source/a.txt", "more");
    ids.push_back(Snapshot());
    std::filesystem::remove(harness.folder.Path("Site-source/docs/b.txt"));
    ids.push_back(Snapshot());
    document = harness.app->Document();
    ASSERT_TRUE(harness.app->OpenPlanByPath(path));
    // Opening returns before the list and snapshot loads finish, so the fixture polls until the
    // state becomes kLoaded.
    ASSERT_TRUE(WaitUntil([&] { return Loaded(); }));
  }

  std::string Snapshot() {
    SnapshotResult result;
    std::string error;
    // EXPECT rather than ASSERT lets the test go on after a failed snapshot, with whatever id the
    // result holds.
    EXPECT_TRUE(CreateSnapshot(definition, "", result, error)) << error;
    return result.id;
  }

  bool Loaded() const { return document->CurrentLoadState() == CZudazaroDoc::kLoaded; }

  AppHarness harness;
  std::string path;
  BackupDefinition definition;
  std::vector<std::string> ids;  // oldest first
  CZudazaroDoc* document = nullptr;
};

TEST_F(DocumentTest, OpeningAPlanLoadsItsListAndShowsTheNewestSnapshot) {
  ASSERT_EQ(document->Snapshots().size(), 3u);
  EXPECT_EQ(document->ShownSnapshotId(), ids[2]);
  EXPECT_EQ(document->Title(), "Site");
  EXPECT_EQ(document->PathName(), path);
  ASSERT_EQ(document->DeletedEntries().size(), 1u);
  // Entry paths use backslash separators on every platform, as the expected "docs\\b.txt" shows.
  EXPECT_EQ(document->DeletedEntries()[0].relativePath, "docs\\b.txt");
  EXPECT_EQ(document->Selection().rootId, "root-01");
  // The open issued two requests, first the list and then the snapshot. The current number is
  // therefore the snapshot's, and the list's is one lower. The snapshot request names ids[1] as
  // the snapshot it is compared with.
  const int32_t number = document->RequestNumber();
  const std::vector<std::string> expected = {
      "Opening plan: Site",
      FormatText("Requesting catalog [req=%d] from %s", number - 1,
                 harness.folder.Path("Site").c_str()),
      FormatText("Catalog loaded [req=%d]: 3 snapshot(s).", number - 1),
      FormatText("Requesting snapshot [req=%d]: %s (vs %s)", number, ids[2].c_str(),
                 ids[1].c_str()),
      FormatText("Snapshot loaded [req=%d]: %s - 2 entries, 1 deleted.", number, ids[2].c_str()),
  };
  EXPECT_EQ(harness.LogTexts(), expected);
}

TEST_F(DocumentTest, TwoQuickSelectionsShowOnlyTheSecondAndLogTheFirstAsDiscarded) {
  // The spy records every Updated emission; argument 0 of each is the hint value.
  QSignalSpy hints(document, &CZudazaroDoc::Updated);
  document->RequestSnapshotEntries(ids[0]);
  const int32_t first = document->RequestNumber();
  {
    // The gate stops the load queue once the first result has been posted, so the second request
    // is made while that result is still unhandled. Leaving the scope releases the queue.
    QueueGate gate(harness.loadQueue);
    gate.WaitUntilReached();  // the first result is posted, not yet handled
    document->RequestSnapshotEntries(ids[1]);
  }
  const int32_t second = document->RequestNumber();
  ASSERT_TRUE(WaitUntil([&] { return Loaded(); }));
  EXPECT_TRUE(harness.Logged(
      FormatText("Snapshot result [req=%d] discarded - superseded by [req=%d].", first, second)));
  EXPECT_EQ(document->ShownSnapshotId(), ids[1]);
  ASSERT_FALSE(hints.isEmpty());
  EXPECT_EQ(hints.back().at(0).toInt(), CZudazaroDoc::kHintShownSnapshot);
  for (const ManifestEntry& entry : document->Entries()) {
    // Against ids[0], only a.txt changed in ids[1]; every other entry is unchanged.
    EXPECT_EQ(entry.status, entry.relativePath == "a.txt" ? "modified" : "unchanged");
  }
}

TEST_F(DocumentTest, ASnapshotSelectedWhileTheListLoadsSupersedesTheList) {
  {
    QueueGate gate(harness.loadQueue);
    document->RequestSnapshotList({});
    const int32_t listNumber = document->RequestNumber();
    // Both tasks wait behind the gate. The entries request raises the number, so the list task
    // finds itself superseded before it posts anything.
    document->RequestSnapshotEntries(ids[0]);
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return Loaded(); }));
    // The list task saw its flag set and never posted.
    EXPECT_FALSE(harness.Logged(FormatText("Catalog loaded [req=%d]: 3 snapshot(s).", listNumber)));
  }
  EXPECT_EQ(document->ShownSnapshotId(), ids[0]);
  // ids[0] is the oldest snapshot and has nothing before it, so every entry is new and none is
  // deleted.
  for (const ManifestEntry& entry : document->Entries()) EXPECT_EQ(entry.status, "new");
  EXPECT_TRUE(document->DeletedEntries().empty());
}

TEST_F(DocumentTest, ALateListResultIsLoggedAsDiscarded) {
  document->RequestSnapshotList({});
  const int32_t listNumber = document->RequestNumber();
  {
    QueueGate gate(harness.loadQueue);
    gate.WaitUntilReached();
    document->RequestSnapshotEntries(ids[1]);
  }
  ASSERT_TRUE(WaitUntil([&] { return Loaded(); }));
  EXPECT_TRUE(harness.Logged(FormatText(
      "Catalog result [req=%d] discarded - superseded by [req=%d].", listNumber, listNumber + 1)));
  EXPECT_EQ(document->ShownSnapshotId(), ids[1]);
}

TEST_F(DocumentTest, AReloadShowsTheAskedSnapshotOrTheNewestWhenItIsGone) {
  QSignalSpy hints(document, &CZudazaroDoc::Updated);
  // An id passed with the list request is shown once the list arrives. The first hint reports the
  // change of load state, and the last asks views to refresh everything.
  document->RequestSnapshotList(ids[0]);
  ASSERT_TRUE(WaitUntil([&] { return Loaded(); }));
  EXPECT_EQ(document->ShownSnapshotId(), ids[0]);
  EXPECT_EQ(hints.front().at(0).toInt(), CZudazaroDoc::kHintLoadState);
  EXPECT_EQ(hints.back().at(0).toInt(), CZudazaroDoc::kHintRefreshAll);

  // An id that matches no snapshot in the list falls back to the newest one, ids[2].
  document->RequestSnapshotList("2000-01-01T00-00-00.000Z");
  ASSERT_TRUE(WaitUntil([&] { return Loaded(); }));
  EXPECT_EQ(document->ShownSnapshotId(), ids[2]);

  // Without an id the shown snapshot stays.
  document->RequestSnapshotEntries(ids[1]);
  ASSERT_TRUE(WaitUntil([&] { return Loaded(); }));
  document->RequestSnapshotList({});
  ASSERT_TRUE(WaitUntil([&] { return Loaded(); }));
  EXPECT_EQ(document->ShownSnapshotId(), ids[1]);
}

TEST_F(DocumentTest, ARepositoryWithoutSnapshotsLoadsEmpty) {
  // With the snapshots folder gone, the reload finds no snapshots. It clears the shown id, the
  // entries and the folder chosen just before, and issues no snapshot request after the list.
  std::filesystem::remove_all(harness.folder.Path("Site/.razirov/snapshots"));
  QSignalSpy hints(document, &CZudazaroDoc::Updated);
  document->SelectFolder("root-01", "docs");
  document->RequestSnapshotList({});
  ASSERT_TRUE(WaitUntil([&] { return Loaded(); }));
  EXPECT_TRUE(document->Snapshots().empty());
  EXPECT_TRUE(document->ShownSnapshotId().empty());
  EXPECT_TRUE(document->Entries().empty());
  EXPECT_EQ(document->Selection().folderPath, "");
  EXPECT_EQ(hints.back().at(0).toInt(), CZudazaroDoc::kHintRefreshAll);
  EXPECT_FALSE(harness.LogTexts().back().rfind("Requesting snapshot", 0) == 0);
}

TEST_F(DocumentTest, AFailedLoadKeepsTheDataShownAndSaysWhy) {
  // With the stored data of ids[0] removed, its load fails. The state becomes kFailed, ids[2]
  // stays shown, and the last log entry is an error.
  std::filesystem::remove_all(harness.folder.Path("Site/.razirov/snapshots/" + ids[0]));
  document->RequestSnapshotEntries(ids[0]);
  ASSERT_TRUE(WaitUntil([&] { return document->CurrentLoadState() == CZudazaroDoc::kFailed; }));
  EXPECT_EQ(document->ShownSnapshotId(), ids[2]);
  EXPECT_EQ(harness.app->EventLogRef().Entries().back().level, LogLevel::Error);
}

TEST_F(DocumentTest, SelectionsAndFilterSwitches) {
  QSignalSpy hints(document, &CZudazaroDoc::Updated);
  document->SelectFolder("root-01", "docs");
  document->SelectFolder("root-01", "docs");
  // Choosing folder "" afterwards resets the current item set here to its default value.
  document->SetCurrentItem("root-01", "docs\\b.txt", "file");
  document->SelectFolder("root-01", "");
  EXPECT_EQ(document->Selection().currentItem, CurrentItem{});
  document->SetSelectedSnapshots({ids[0], ids[1]});
  document->SetSelectedSnapshots({ids[0], ids[1]});
  document->ToggleFilterSwitch(CZudazaroDoc::FilterSwitch::ChangesSincePrevious);
  // Turning on the comparison against the source turns off the comparison with the previous
  // snapshot.
  document->ToggleFilterSwitch(CZudazaroDoc::FilterSwitch::ChangesAgainstSource);
  EXPECT_FALSE(document->ChangesSincePrevious()) << "the two comparisons exclude each other";
  EXPECT_TRUE(document->ChangesAgainstSource());
  document->ToggleFilterSwitch(CZudazaroDoc::FilterSwitch::ShowDeleted);
  EXPECT_TRUE(document->ShowDeleted());
  std::vector<int> sent;
  for (const QList<QVariant>& hint : hints) sent.push_back(hint.at(0).toInt());
  // A repeat with identical values sends no hint. The two SelectFolder("docs") calls give one 2,
  // and the two SetSelectedSnapshots calls give one 1. Each of the three toggles sends 4,
  // including the one that also clears the other comparison.
  EXPECT_EQ(sent, (std::vector<int>{2, 3, 2, 1, 4, 4, 4}));

  // Picking a snapshot empties the set of selected snapshots.
  document->RequestSnapshotEntries(ids[1]);
  // The selected set is cleared when the request is made, before its load completes.
  EXPECT_TRUE(document->Selection().selectedSnapshots.empty());
  ASSERT_TRUE(WaitUntil([&] { return Loaded(); }));
}

TEST_F(DocumentTest, OpeningAndSavingSynchronously) {
  const std::string other = harness.MakePlan("Other", {"x.txt"});
  // A failed open raises exactly one error prompt and leaves the open plan in place.
  EXPECT_FALSE(document->OnOpenDocument(harness.folder.Path("missing.vav.json")));
  ASSERT_EQ(harness.prompts.errors.size(), 1u);
  EXPECT_EQ(document->Title(), "Site") << "a failed open changes nothing";

  // OnOpenDocument loads synchronously, so the state is kLoaded on return. The plan was never
  // snapshotted, so its list is empty.
  ASSERT_TRUE(document->OnOpenDocument(other));
  EXPECT_EQ(document->Title(), "Other");
  EXPECT_TRUE(document->Snapshots().empty());
  EXPECT_EQ(document->CurrentLoadState(), CZudazaroDoc::kLoaded);

  // Saving writes the definition and prepares its repository.
  ASSERT_TRUE(document->OnSaveDocument({}));
  EXPECT_TRUE(std::filesystem::exists(harness.folder.Path("Other/.razirov")));
  document->SetModified(true);
  // Saving a document marked as modified clears the mark.
  ASSERT_TRUE(document->OnSaveDocument({}));
  EXPECT_FALSE(document->IsModified());

  // A plan that was never saved has nowhere to be saved to.
  document->OnNewDocument();
  EXPECT_EQ(document->Title(), "Untitled Backup");
  EXPECT_EQ(document->Definition().includePatterns, "*.*");
  EXPECT_FALSE(document->OnSaveDocument({}));
  EXPECT_EQ(harness.prompts.errors.size(), 1u);
}

}  // namespace
}  // namespace razirov::testing
