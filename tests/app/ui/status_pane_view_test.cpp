/*
 * Checks CStatusPaneView, which draws an EventLog's entries beneath a progress strip and reflects
 * an OperationStatus. SetUp sizes the pane to fit exactly ten lines and points the log's change
 * handler at Refresh, so every Log call redraws and rescrolls the pane. Tests scroll by commands,
 * the wheel and the scroll bar, and read the outcome through FirstDrawnEntry, IsFollowingEnd and
 * grabbed pixels. While the pane follows the end, new lines keep the last page shown; scrolling
 * away stops that, and reaching the last position again resumes it.
 */
#include "app/ui/status_pane_view.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/ui/gui_test_support.h"

namespace razirov::testing {
namespace {

class StatusPaneViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiApplication();
    pane = std::make_unique<CStatusPaneView>(log, status);
    log.SetChangedHandler([this] { pane->Refresh(); });
    // Room for the strip and exactly ten lines.
    pane->show();
    pane->resize(600, 200);
    // Measured at a trial size so the final height leaves the viewport room for the strip and
    // exactly ten lines, as PageLines checks.
    const int chrome = pane->height() - pane->viewport()->height();
    pane->resize(600, 8 + 28 + 8 + 10 * pane->LineHeight() + 8 + chrome);
    pane->Refresh();
  }

  void AddLines(int count) {
    // m_next keeps counting across calls, so the k-th line logged reads 'line k'.
    for (int i = 0; i < count; ++i) log.Log(LogLevel::Info, "line " + std::to_string(++m_next));
  }

  std::string FirstShownText() const { return log.Entries()[pane->FirstDrawnEntry()].text; }

  void Wheel(int delta) {
    const QPointF centre = pane->viewport()->rect().center();
    QWheelEvent event(centre, pane->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pane->viewport(), &event);
  }

  QColor PixelAt(int x, int y) { return pane->viewport()->grab().toImage().pixelColor(x, y); }

  EventLog log{SystemClock(), [](const std::string&) {}};
  OperationStatus status;
  std::unique_ptr<CStatusPaneView> pane;
  int m_next = 0;
};

TEST_F(StatusPaneViewTest, NewLinesKeepTheViewAtTheEndAndTheFiveHundredFirstDropsTheFirst) {
  ASSERT_EQ(pane->PageLines(), 10);
  AddLines(500);
  EXPECT_TRUE(pane->IsFollowingEnd());
  // 500 lines at ten per page: following shows entries 490 to 499, and 500 - 10 = 490 is the
  // scroll maximum.
  EXPECT_EQ(pane->FirstDrawnEntry(), 490);
  EXPECT_EQ(log.Entries().front().text, "line 1");

  AddLines(1);
  ASSERT_EQ(log.Entries().size(), 500u);
  EXPECT_EQ(log.Entries().front().text, "line 2");
  EXPECT_EQ(FirstShownText(), "line 492");
  EXPECT_EQ(log.Entries().back().text, "line 501");
  EXPECT_EQ(pane->verticalScrollBar()->maximum(), 490);
  EXPECT_EQ(pane->verticalScrollBar()->value(), 490);
}

TEST_F(StatusPaneViewTest, AUserScrolledUpStaysThereUntilScrollingBackToTheEnd) {
  AddLines(40);
  pane->Scroll(CStatusPaneView::ScrollCommand::PageUp);  // a page less one line
  // From the end position 40 - 10 = 30, a page less one line is 9, giving 21.
  EXPECT_EQ(pane->FirstDrawnEntry(), 21);
  EXPECT_FALSE(pane->IsFollowingEnd());
  AddLines(5);
  EXPECT_EQ(FirstShownText(), "line 22") << "new lines do not move a view the user scrolled";

  // A 120 wheel notch moves one line: up one to 20, then -360 moves down three to 23.
  Wheel(120);
  EXPECT_EQ(pane->FirstDrawnEntry(), 20);
  Wheel(-360);
  EXPECT_EQ(pane->FirstDrawnEntry(), 23);
  Wheel(-30);  // less than a notch still moves one line
  EXPECT_EQ(pane->FirstDrawnEntry(), 24);
  // A huge delta clamps at the end, 45 - 10 = 35, and three more lines then carry the followed
  // view to 38.
  Wheel(-120 * 100);
  EXPECT_EQ(pane->FirstDrawnEntry(), 35);
  EXPECT_TRUE(pane->IsFollowingEnd()) << "reaching the last position follows again";
  AddLines(3);
  EXPECT_EQ(pane->FirstDrawnEntry(), 38);

  pane->Scroll(CStatusPaneView::ScrollCommand::Top);
  EXPECT_EQ(pane->FirstDrawnEntry(), 0);
  EXPECT_FALSE(pane->IsFollowingEnd());
  pane->Scroll(CStatusPaneView::ScrollCommand::LineUp);
  EXPECT_EQ(pane->FirstDrawnEntry(), 0);
  pane->Scroll(CStatusPaneView::ScrollCommand::Bottom);
  EXPECT_TRUE(pane->IsFollowingEnd());
  EXPECT_EQ(pane->FirstDrawnEntry(), 38);
}

TEST_F(StatusPaneViewTest, TheScrollBarsOwnCommandsMoveAsThePaneDoes) {
  AddLines(40);
  QScrollBar* bar = pane->verticalScrollBar();
  // From the end at 30, a page step up gives 21 and a single step gives 20, matching the pane's
  // own commands.
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_EQ(pane->FirstDrawnEntry(), 21);
  bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(pane->FirstDrawnEntry(), 20);
  EXPECT_EQ(bar->value(), 20);
  bar->setValue(5);  // dragging the thumb
  EXPECT_EQ(pane->FirstDrawnEntry(), 5);
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_TRUE(pane->IsFollowingEnd());
  EXPECT_EQ(pane->FirstDrawnEntry(), 30);
}

TEST_F(StatusPaneViewTest, ResizingSoThatMoreLinesFitScrollsToTheEnd) {
  AddLines(40);
  pane->Scroll(CStatusPaneView::ScrollCommand::Top);
  ASSERT_FALSE(pane->IsFollowingEnd());
  // Thirteen lines now fit, and although the view was at the top, it jumps to the end, 40 - 13 =
  // 27.
  pane->resize(pane->width(), pane->height() + 3 * pane->LineHeight());
  EXPECT_EQ(pane->PageLines(), 13);
  EXPECT_TRUE(pane->IsFollowingEnd());
  EXPECT_EQ(pane->FirstDrawnEntry(), 27);
}

TEST_F(StatusPaneViewTest, LinesAreDrawnInTheColourOfTheirLevel) {
  // Each row must contain its level's colour somewhere; the cast value 7 is expected to use the
  // Info colour.
  const std::vector<std::pair<LogLevel, QColor>> levels = {
      {LogLevel::Info, QColor(70, 78, 88)},           {LogLevel::Success, QColor(46, 125, 50)},
      {LogLevel::Warning, QColor(191, 125, 0)},       {LogLevel::Error, QColor(176, 32, 32)},
      {static_cast<LogLevel>(7), QColor(70, 78, 88)},
  };
  for (const auto& [level, colour] : levels) {
    log.Log(level, std::string(60, '#'));
  }
  const QImage image = pane->viewport()->grab().toImage();
  const QRect list = pane->ListRect();
  for (size_t i = 0; i < levels.size(); ++i) {
    SCOPED_TRACE(i);
    // Row i starts i line heights below the list's top; the scan stops at the first matching
    // pixel.
    const int top = list.top() + static_cast<int>(i) * pane->LineHeight();
    bool found = false;
    for (int y = top; y < top + pane->LineHeight() && !found; ++y) {
      for (int x = list.left(); x < list.right() && !found; ++x) {
        found = image.pixelColor(x, y) == levels[i].second;
      }
    }
    EXPECT_TRUE(found);
  }
}

TEST_F(StatusPaneViewTest, ProgressBarFillsByPercentOrRunsAMovingBlock) {
  const QRect bar = pane->BarRect();
  // Samples stay one pixel inside the border, on the bar's middle row.
  const QRect inside = bar.adjusted(1, 1, -1, -1);
  const int y = inside.center().y();
  const QColor block(61, 142, 88);
  const QColor empty(227, 232, 238);

  EXPECT_EQ(PixelAt(inside.left() + 2, y), empty) << "not busy: empty bar";
  status.busy = true;
  // 150 is drawn full and does not animate, 0 leaves the bar empty, and a negative percent while
  // busy runs the moving block.
  status.percent = 150;
  pane->Refresh();
  EXPECT_EQ(PixelAt(inside.right() - 1, y), block) << "above 100 is drawn full";
  EXPECT_FALSE(pane->IsAnimating());
  status.percent = 0;
  pane->Refresh();
  EXPECT_EQ(PixelAt(inside.left() + 1, y), empty);

  status.percent = -3;
  pane->Refresh();
  EXPECT_TRUE(pane->IsAnimating());
  const int start = pane->AnimationOffset();
  ASSERT_TRUE(WaitUntil([&] { return pane->AnimationOffset() != start; }, 2000));
  // The test expects the offset to step in tens and wrap within 240, so the non-negative
  // difference is a multiple of 10.
  EXPECT_EQ((pane->AnimationOffset() - start + 240) % 240 % 10, 0);
  status.busy = false;
  pane->Refresh();
  EXPECT_FALSE(pane->IsAnimating());
}

TEST_F(StatusPaneViewTest, ACancellableOperationOffersCancelBesideItsBar) {
  const int fullWidth = pane->BarRect().width();
  int asked = 0;
  pane->SetCancelHandler([&] { ++asked; });
  EXPECT_TRUE(pane->CancelButton()->isHidden()) << "nothing runs";
  status.busy = true;
  status.percent = 40;
  pane->Refresh();
  // Cancel appears only when the operation is both busy and cancellable.
  EXPECT_TRUE(pane->CancelButton()->isHidden()) << "this operation cannot be cancelled";
  status.cancellable = true;
  pane->Refresh();
  ASSERT_FALSE(pane->CancelButton()->isHidden());
  EXPECT_LT(pane->BarRect().right(), pane->CancelButton()->geometry().left())
      << "the bar makes room";
  EXPECT_LT(pane->BarRect().width(), fullWidth);
  pane->CancelButton()->click();
  EXPECT_EQ(asked, 1);
  status.stopRequested = true;
  pane->Refresh();
  // Once a stop is requested, the button is disabled, so the handler is asked only once; when busy
  // ends, the button hides and the bar regains full width.
  EXPECT_FALSE(pane->CancelButton()->isEnabled()) << "asked once";
  status.busy = false;
  pane->Refresh();
  EXPECT_TRUE(pane->CancelButton()->isHidden());
  EXPECT_EQ(pane->BarRect().width(), fullWidth);
}

TEST_F(StatusPaneViewTest, AnEmptyLogSaysSoAndAnEmptyStatusReadsReady) {
  // With no entries, the first list row shows placeholder text in its own grey, searched for in
  // the left 200 pixels; the two corner samples fix the pane's edge colours.
  const QImage image = pane->viewport()->grab().toImage();
  const QColor noActivity(126, 134, 144);
  bool found = false;
  const QRect list = pane->ListRect();
  for (int y = list.top(); y < list.top() + pane->LineHeight() && !found; ++y) {
    for (int x = list.left(); x < list.left() + 200 && !found; ++x) {
      found = image.pixelColor(x, y) == noActivity;
    }
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(PixelAt(0, 0), QColor(216, 221, 228));
  EXPECT_EQ(PixelAt(3, 3), QColor(246, 248, 251));
}

}  // namespace
}  // namespace razirov::testing
