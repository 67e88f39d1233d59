/*
 * Drives a timeline pane against a document opened from generated snapshot manifests, checking
 * selection by mouse, keyboard and marquee, the focus frame, summary tooltips, context menus, view
 * modes, marker colours and the per-file track. The fixture writes the manifests, opens the
 * document on a task queue, attaches a shown pane and pumps events. Load results come back through
 * a sink that queues them onto the application thread. Each test must call Open first, since
 * document and pane stay null until then. TearDown stops the queue and closes the sink so that
 * deliveries still pending do nothing.
 */
#include "views/ui/timeline_pane_view.h"
#include "desktop/command_ids.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "app/ui/gui_test_support.h"
#include "desktop/zudazaro_doc.h"
#include "engine/plan_fixture.h"

namespace razirov::testing {
namespace {

using test::FileEntry;

// Repeats one character 64 times after the prefix, so the digit gives each snapshot's a.txt its
// own digest; '3' yields the prefix followed by sixty-four threes.
std::string Hash(char digit) {
  return "sha256:" + std::string(64, digit);
}

// A plan of `count` snapshots a minute apart (the oldest first on disk),
// opened in a document, and a 1600 x 320 timeline showing it.
class TimelinePaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiApplication();
    // Pins the process time zone so that local times formed from the ids do not depend on the
    // machine, which the tooltip's and calendar's date checks rely on.
    setenv("TZ", "UTC", 1);
  }

  // Only the last manifest written, the newest, gets newestLabel. In the document, index 0 is that
  // newest snapshot and index count-1 is the oldest.
  void Open(int count, const std::string& newestLabel = {}) {
    for (int i = 0; i < count; ++i) {
      char id[64];
      // The loop index fills the minutes field, so i = 3 gives 10-03-00 and every id sorts in
      // writing order.
      std::snprintf(id, sizeof id, "2024-05-01T10-%02d-00.000Z", i);
      // a.txt changes in every snapshot; b.txt only exists in the first two.
      std::vector<ManifestEntry> entries = {FileEntry("root-01", "a.txt", Hash('0' + i % 10))};
      // With the same digest in snapshots 0 and 1, b.txt is added in the oldest, unchanged in the
      // next and gone from the third on, which the file-track test reads back.
      if (i < 2) entries.push_back(FileEntry("root-01", "b.txt", Hash('b')));
      plan.WriteManifest(id, entries, i == count - 1 ? newestLabel : std::string());
    }
    CZudazaroDoc::Services services;
    services.loadQueue = &queue;
    document = std::make_unique<CZudazaroDoc>(services);
    // The sink is set before opening, so loads started by OnOpenDocument already have somewhere to
    // post.
    document->SetResultSink(sink);
    ASSERT_TRUE(document->OnOpenDocument(plan.definition.definitionPath));
    pane = std::make_unique<CTimelinePaneView>();
    // The pane shares the document's queue, so a QueueGate on it also holds back the pane's track
    // loads.
    pane->SetLoadQueue(&queue);
    pane->resize(1600, 320);
    pane->SetDocument(document.get());
    pane->show();
    // Lets queued load results and the first layout and paint run before a test reads markers.
    PumpEvents(20);
  }

  // The results still on their way belong to a test that has ended.
  void TearDown() override {
    // Stopping the queue first keeps new results from being posted; closing the sink then makes
    // lambdas already queued return without touching the document.
    queue.Stop();
    sink->Close();
  }

  // Results of the document's loads go straight back to it, while the test runs.
  class DocumentSink final : public ResultSink {
   public:
    explicit DocumentSink(TimelinePaneTest& test) : m_test(test) {}
    // Wraps the payload in a shared pointer that the queued lambda owns until it runs on the
    // application thread. It captures the open flag by value so the flag outlives the sink, and it
    // always reports the post as accepted.
    bool Post(TaskResultKind kind, std::unique_ptr<TaskPayload> payload) override {
      QMetaObject::invokeMethod(
          qApp,
          [test = &m_test, open = m_open, kind,
           shared = std::shared_ptr<TaskPayload>(std::move(payload))] {
            // Results that arrive after Close, or before Open has created a document, are dropped
            // here.
            if (!*open || !test->document) return;
            if (kind == TaskResultKind::SnapshotLoaded) {
              test->document->HandleSnapshotLoaded(
                  static_cast<const SnapshotLoadedPayload&>(*shared));
            }
            if (kind == TaskResultKind::CatalogLoaded) {
              test->document->HandleCatalogLoaded(
                  static_cast<const CatalogLoadedPayload&>(*shared));
            }
          },
          Qt::QueuedConnection);
      return true;
    }
    // On the user-interface thread, as the delivery is.
    void Close() { *m_open = false; }

   private:
    TimelinePaneTest& m_test;
    // Shared with every pending delivery, so clearing it once silences all of them.
    std::shared_ptr<bool> m_open = std::make_shared<bool>(true);
  };

  int Count() const { return static_cast<int>(document->Snapshots().size()); }
  std::string IdAt(int index) const { return document->Snapshots()[static_cast<size_t>(index)].id; }
  QPoint MarkerPoint(int index) const {
    const std::optional<int> x = pane->MarkerX(index);
    EXPECT_TRUE(x.has_value()) << index;
    // Four pixels above the axis is where a marker's bar is painted, as the colour test reads
    // there too.
    return QPoint(x.value_or(0), pane->CurrentLayout().axisY - 4);
  }
  bool Loaded() const { return document->CurrentLoadState() == CZudazaroDoc::kLoaded; }
  QColor PixelAt(const QPoint& point) {
    // grab renders the widget afresh, so the colour reflects the current selection and focus.
    const QImage image = pane->grab().toImage();
    return image.pixelColor(point);
  }

  test::PlanFixture plan;
  TaskQueue queue;
  // Holds a reference to this fixture; document is still null here and only Open sets it.
  std::shared_ptr<DocumentSink> sink = std::make_shared<DocumentSink>(*this);
  std::unique_ptr<CZudazaroDoc> document;
  std::unique_ptr<CTimelinePaneView> pane;
};

// Shift-clicks put the clicked marker and those between it and the primary into the set, leaving
// the primary out. From primary 2, shift-clicking 0 gives {0, 1}.
TEST_F(TimelinePaneTest, ClicksShiftClicksAndTheKeyboardSelect) {
  Open(6);
  EXPECT_EQ(document->SelectedSnapshotId(), IdAt(0));  // the newest is shown first
  QTest::mouseClick(pane.get(), Qt::LeftButton, Qt::NoModifier, MarkerPoint(2));
  EXPECT_EQ(document->SelectedSnapshotId(), IdAt(2));
  QTest::mouseClick(pane.get(), Qt::LeftButton, Qt::ShiftModifier, MarkerPoint(0));
  EXPECT_EQ(document->SelectedSnapshotId(), IdAt(2));
  EXPECT_EQ(document->Selection().selectedSnapshots, (std::set<std::string>{IdAt(0), IdAt(1)}));
  // A shift-click on the oldest stops one short of it.
  QTest::mouseClick(pane.get(), Qt::LeftButton, Qt::ShiftModifier, MarkerPoint(5));
  EXPECT_EQ(document->Selection().selectedSnapshots, (std::set<std::string>{IdAt(3), IdAt(4)}));
  // A plain click clears the multi-selection.
  QTest::mouseClick(pane.get(), Qt::LeftButton, Qt::NoModifier, MarkerPoint(5));
  EXPECT_EQ(document->SelectedSnapshotId(), IdAt(5));
  EXPECT_TRUE(document->Selection().selectedSnapshots.empty());

  // Right moves toward newer snapshots, i.e. lower indices; End jumps to the newest and Home to
  // the oldest.
  QTest::keyClick(pane.get(), Qt::Key_Right);
  EXPECT_EQ(document->SelectedSnapshotId(), IdAt(4));
  QTest::keyClick(pane.get(), Qt::Key_End);
  EXPECT_EQ(document->SelectedSnapshotId(), IdAt(0));
  QTest::keyClick(pane.get(), Qt::Key_Right);  // nothing newer
  EXPECT_EQ(document->SelectedSnapshotId(), IdAt(0));
  QTest::keyClick(pane.get(), Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(document->Selection().selectedSnapshots, (std::set<std::string>{IdAt(1)}));
  QTest::keyClick(pane.get(), Qt::Key_Home);
  EXPECT_EQ(document->SelectedSnapshotId(), IdAt(5));
  // A snapshot is loaded on the queue after it is selected, so the shown id is checked only once
  // loading finishes.
  ASSERT_TRUE(WaitUntil([&] { return Loaded(); }));
  EXPECT_EQ(document->ShownSnapshotId(), IdAt(5));
}

TEST_F(TimelinePaneTest, AFocusFrameShowsWhereTheKeyboardIs) {
  Open(2);
  // One pixel in from the left edge and below the toolbar lies on the focus frame, which is drawn
  // in the palette highlight only while the pane has focus.
  const QPoint frame(1, kToolbarHeight + 40);
  const QColor highlight = pane->palette().color(QPalette::Highlight);
  EXPECT_NE(PixelAt(frame), highlight);
  pane->activateWindow();
  // The window is made active first, since setFocus gives focus only to a widget in the active
  // window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(pane.get()));
  pane->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(pane->hasFocus());
  EXPECT_EQ(PixelAt(frame), highlight);
  // Tab goes on to the toolbar, whose first button then shows the focus.
  QTest::keyClick(pane.get(), Qt::Key_Tab);
  EXPECT_TRUE(pane->Toolbar()->hasFocus());
  EXPECT_EQ(pane->Toolbar()->FocusItem(), 0);
  EXPECT_NE(PixelAt(frame), highlight);
}

TEST_F(TimelinePaneTest, ALongLabelGivesWayToTheTimeAndCountsAndShowsWholeOnHover) {
  Open(2, std::string(300, 'x') + " the end");
  ASSERT_TRUE(WaitUntil([&] { return Loaded(); }));
  // The tooltip is read after a paint, which the grab forces; it is empty when the label fits.
  pane->grab();
  const QString whole = pane->SummaryToolTip();
  ASSERT_FALSE(whole.isEmpty()) << "the label does not fit the pill";
  EXPECT_TRUE(whole.contains(QStringLiteral(" the end)  2024-05-01")));
  // The counts are the snapshot's own, as Snapshot Details shows them.
  EXPECT_TRUE(whole.endsWith(QStringLiteral("2 changed  (2 new, 0 mod, 0 del)")))
      << whole.toStdString();

  // At a narrower width the long label still does not fit, and the tooltip text stays the same.
  pane->resize(900, 320);
  pane->grab();
  EXPECT_EQ(pane->SummaryToolTip(), whole);
}

TEST_F(TimelinePaneTest, AShortLabelShowsWholeWithoutATooltip) {
  Open(2, "before lunch");
  ASSERT_TRUE(WaitUntil([&] { return Loaded(); }));
  pane->grab();
  EXPECT_TRUE(pane->SummaryToolTip().isEmpty());
}

TEST_F(TimelinePaneTest, AMarqueeSelectsTheSnapshotsUnderIt) {
  Open(6);
  const int axis = pane->CurrentLayout().axisY;
  // Older markers lie to the left, so the band runs from 8 pixels left of marker 3 to 8 pixels
  // right of marker 1 and covers markers 3, 2 and 1.
  const QPoint from(*pane->MarkerX(3) - 8, axis - 60);
  const QPoint to(*pane->MarkerX(1) + 8, axis + 1);
  QTest::mousePress(pane.get(), Qt::LeftButton, Qt::NoModifier, from);
  // An intermediate move starts the drag before it reaches the far corner.
  QTest::mouseMove(pane.get(), QPoint(from.x() + 20, from.y() + 10));
  QTest::mouseMove(pane.get(), to);
  QTest::mouseRelease(pane.get(), Qt::LeftButton, Qt::NoModifier, to);
  // The primary (the newest) lies outside: the band's newest becomes primary.
  EXPECT_EQ(document->SelectedSnapshotId(), IdAt(1));
  EXPECT_EQ(document->Selection().selectedSnapshots, (std::set<std::string>{IdAt(2), IdAt(3)}));
}

TEST_F(TimelinePaneTest, TheContextMenuNamesTheSelection) {
  Open(4);
  auto texts = [](const std::vector<CTimelinePaneView::MenuItem>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) result.push_back(item.text.toStdString());
    return result;
  };
  // Empty texts are separators; the first entry is a disabled heading naming the selection.
  auto items = pane->PrepareContextMenu(MarkerPoint(1), false);
  EXPECT_EQ(document->SelectedSnapshotId(), IdAt(1));  // a right click selects first
  EXPECT_EQ(texts(items),
            (std::vector<std::string>{"Selected snapshot", "", "Rename Snapshot...",
                                      "Snapshot Details...", "Open Snapshot Folder", "",
                                      "Restore Entire Snapshot...", "", "Remove Snapshot..."}));
  EXPECT_FALSE(items[0].enabled);
  EXPECT_TRUE(items[2].enabled);

  QTest::mouseClick(pane.get(), Qt::LeftButton, Qt::ShiftModifier, MarkerPoint(0));
  // Right-clicking inside the multi-selection keeps the primary and the set as they are.
  items = pane->PrepareContextMenu(MarkerPoint(0), false);  // in the set: stays
  EXPECT_EQ(document->SelectedSnapshotId(), IdAt(1));
  const auto multi = texts(items);
  EXPECT_EQ(multi.front(), "(multiple snapshots)");
  EXPECT_EQ(std::vector<std::string>(multi.end() - 3, multi.end()),
            (std::vector<std::string>{"Squash 2 Snapshots to Latest...", "Combine 2 Snapshots...",
                                      "Remove 2 Snapshots..."}));
  EXPECT_FALSE(items[2].enabled);  // no rename of several

  QSignalSpy commands(pane.get(), &CTimelinePaneView::CommandRequested);
  // Delete emits the remove command just once, for the whole selection.
  QTest::keyClick(pane.get(), Qt::Key_Delete);
  ASSERT_EQ(commands.size(), 1);
  EXPECT_EQ(commands[0][0].toInt(), command::kRemoveSnapshot);
}

TEST_F(TimelinePaneTest, NoMenuWithoutASelection) {
  Open(0);
  // With no snapshots there is nothing selected, so no menu is built even though the second
  // argument is true.
  EXPECT_TRUE(pane->PrepareContextMenu(QPoint(16, 16), true).empty());
}

TEST_F(TimelinePaneTest, ModesCycleAndTheCalendarSelectsByChip) {
  Open(3);
  QTest::mouseClick(pane.get(), Qt::LeftButton, Qt::NoModifier, MarkerPoint(2));
  // Each kChangeView steps Events, TimeScale, Calendar and back to Events.
  pane->ExecuteCommand(command::kChangeView);
  EXPECT_EQ(pane->Mode(), TimelineMode::TimeScale);
  EXPECT_TRUE(pane->ViewState().range.valid);
  // A point a few minutes apart would cluster at a wide range; the fitted
  // range shows them apart.
  EXPECT_NE(*pane->MarkerX(0), *pane->MarkerX(2));
  QTest::mouseClick(pane.get(), Qt::LeftButton, Qt::NoModifier, MarkerPoint(0));
  EXPECT_EQ(document->SelectedSnapshotId(), IdAt(0));

  pane->resize(1600, 480);  // the calendar needs 120 pixels of height below the lanes
  pane->ExecuteCommand(command::kChangeView);
  EXPECT_EQ(pane->Mode(), TimelineMode::Calendar);
  // The shown month carries day 0, while the picked day is a full date.
  EXPECT_EQ(pane->ShownMonth(), (CalendarDate{2024, 5, 0}));
  EXPECT_EQ(pane->PickedDay(), (CalendarDate{2024, 5, 1}));
  pane->grab();  // paints and stores the chips
  ASSERT_EQ(pane->CalendarChips().size(), 3u);
  const CalendarChip& chip = pane->CalendarChips().back();
  QTest::mouseClick(pane.get(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(chip.rect.left + 2, chip.rect.top + 2));
  // Clicking inside a chip's rectangle selects the snapshot whose index the chip holds.
  EXPECT_EQ(document->SelectedSnapshotId(), IdAt(chip.index));
  // A day of the month before switches the grid to it.
  const CalendarCell first = pane->CalendarCells().front();
  ASSERT_FALSE(first.inShownMonth);
  QTest::mouseClick(pane.get(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(first.rect.left + 3, first.rect.top + 3));
  EXPECT_EQ(pane->ShownMonth(), (CalendarDate{2024, 4, 0}));
  EXPECT_EQ(pane->PickedDay(), first.date);

  pane->ExecuteCommand(command::kChangeView);
  EXPECT_EQ(pane->Mode(), TimelineMode::Events);
}

TEST_F(TimelinePaneTest, MarkersAreColouredBySelectionAndBaseline) {
  Open(5);
  const int axis = pane->CurrentLayout().axisY;
  // The newest is selected (green), the oldest is the baseline (red), the
  // others plain blue.
  EXPECT_EQ(PixelAt(QPoint(*pane->MarkerX(0), axis - 4)), QColor(22, 118, 84));
  EXPECT_EQ(PixelAt(QPoint(*pane->MarkerX(4), axis - 4)), QColor(188, 68, 52));
  EXPECT_EQ(PixelAt(QPoint(*pane->MarkerX(2), axis - 4)), QColor(119, 146, 194));
  // The selection ring stands beside the selected bar.
  const QColor halo = PixelAt(QPoint(*pane->MarkerX(0) + 11, axis - 4));
  EXPECT_GT(halo.green(), halo.red());
  EXPECT_NE(halo, QColor(250, 251, 253));
  QTest::mouseClick(pane.get(), Qt::LeftButton, Qt::ShiftModifier, MarkerPoint(2));
  // Shift-clicking 2 with 0 as primary puts 1 and 2 in the set; marker 1 then shows the set's
  // lighter green.
  EXPECT_EQ(PixelAt(QPoint(*pane->MarkerX(1), axis - 4)), QColor(168, 214, 192));
}

TEST_F(TimelinePaneTest, TheFileTrackFollowsThePickedFileAndDropsLateResults) {
  Open(4);
  {
    // While the gate is closed no track result can land, so picking b.txt right after a.txt leaves
    // the a.txt request late, and only b.txt's track may be kept.
    QueueGate gate(queue);
    document->SetCurrentItem("root-01", "a.txt", "file");
    EXPECT_TRUE(pane->IsTrackLoading());
    document->SetCurrentItem("root-01", "b.txt", "file");
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return !pane->IsTrackLoading(); }));
  }
  PumpEvents(50);
  // Track rows run oldest first, the reverse of the document's indices, so row 3 is the newest
  // snapshot.
  ASSERT_EQ(pane->FileTrack().size(), 4u);
  const auto& rows = pane->FileTrack();
  EXPECT_TRUE(rows[0].added && rows[0].present);
  EXPECT_TRUE(rows[1].present && !rows[1].modified);
  EXPECT_TRUE(rows[2].deleted && !rows[2].present);
  EXPECT_FALSE(rows[3].present);
  // Another file of the plan comes from the cache at once.
  document->SetCurrentItem("root-01", "a.txt", "file");
  EXPECT_FALSE(pane->IsTrackLoading());
  EXPECT_TRUE(pane->FileTrack()[3].modified);
  EXPECT_GT(pane->TrackCacheBytes(), 0u);
  // A folder has no track.
  document->SetCurrentItem("root-01", "docs", "directory");
  EXPECT_TRUE(pane->FileTrack().empty());
}

}  // namespace
}  // namespace razirov::testing
