/*
 * Tests the help window and the markdown control that renders its text. Each help test writes two
 * topic files into a temporary folder and points the help window class at it. TearDown deletes
 * whatever window is current and clears the folder, so every test starts with no help window.
 * ShownHelp waits until the current window has loaded the requested topic before any test reads
 * its text. The markdown tests build a fresh control only after the GUI application exists, give
 * it fixed colours, base size and size, then check its drawn pixels and its scroll limits.
 */
#include "views/ui/help_window.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <memory>

#include "app/ui/gui_test_support.h"
#include "app/ui/main_frame.h"
#include "automation/temp_tree.h"
#include "desktop/command_ids.h"
#include "views/ui/markdown_text_ctrl.h"

namespace razirov::testing {
namespace {

class HelpWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application object has to exist before any widget is made, so this comes first in SetUp.
    GuiApplication();
    folder.Write("user_guide.md", "# User Guide\n\nSome **text**.");
    folder.Write("new_backup.md", "# New Backup\n");
    CHelpWindow::SetHelpFolder(QString::fromStdString(folder.Path()));
  }
  void TearDown() override {
    // Deleting the current window here stops a window left by one test from being returned by
    // Current() in the next.
    delete CHelpWindow::Current();
    CHelpWindow::SetHelpFolder({});
  }

  // Returns null when no window exists. Otherwise it waits until loading has ended and the shown
  // topic matches. A timeout records a failure but still returns the window.
  static CHelpWindow* ShownHelp(const QString& topic) {
    CHelpWindow* help = CHelpWindow::Current();
    if (help == nullptr) return nullptr;
    EXPECT_TRUE(WaitUntil([&] { return !help->IsLoading() && help->Topic() == topic; }));
    return help;
  }

  TempTree folder;
};

TEST_F(HelpWindowTest, ShowsTheTopicAndReusesTheOneWindow) {
  QWidget anchor;
  anchor.setGeometry(40, 40, 300, 400);
  anchor.show();
  // The first request creates the window beside the anchor widget.
  ShowHelpTopic("user_guide", &anchor);
  CHelpWindow* help = ShownHelp("user_guide");
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  EXPECT_EQ(help->windowTitle(), "Razirov Help - user_guide");
  EXPECT_TRUE(help->TextCtrl()->Text().startsWith("# User Guide"));

  // An unknown topic does not open a second window. The same window shows a generated page that
  // names the missing file, here no_such_topic.md.
  ShowHelpTopic("no_such_topic", &anchor);
  EXPECT_EQ(CHelpWindow::Current(), help);
  // Called only to wait for the load; the window is already held in help.
  ShownHelp("no_such_topic");
  EXPECT_TRUE(
      help->TextCtrl()->Text().startsWith("# Help topic \"no_such_topic\" is not available"));
  EXPECT_TRUE(help->TextCtrl()->Text().contains("no_such_topic.md"));
}

TEST_F(HelpWindowTest, EscapeDestroysTheWindowAndTheNextRequestMakesANewOne) {
  ShowHelpTopic("user_guide");
  QPointer<CHelpWindow> first = ShownHelp("user_guide");
  ASSERT_TRUE(first);
  // Escape destroys the window rather than hiding it. The QPointer turns null once the object is
  // deleted, and WaitUntil watches for that.
  QTest::keyClick(first, Qt::Key_Escape);
  ASSERT_TRUE(WaitUntil([&] { return first.isNull(); }));
  EXPECT_EQ(CHelpWindow::Current(), nullptr);
  ShowHelpTopic("user_guide");
  EXPECT_NE(ShownHelp("user_guide"), nullptr);
}

TEST_F(HelpWindowTest, HelpBesideADialogTakesItsHeightAndClosesWithIt) {
  QDialog dialog;
  dialog.setGeometry(60, 50, 300, 320);
  dialog.show();
  // With a dialog as anchor, the help window becomes the dialog's child and takes its frame
  // height.
  ShowHelpTopic("new_backup", &dialog);
  QPointer<CHelpWindow> help = ShownHelp("new_backup");
  ASSERT_TRUE(help);
  EXPECT_EQ(help->Anchor(), &dialog);
  EXPECT_EQ(help->parentWidget(), &dialog);
  EXPECT_EQ(help->frameGeometry().height(), dialog.frameGeometry().height());
  dialog.reject();
  // Rejecting the dialog may delete the help window or only hide it; both outcomes pass.
  ASSERT_TRUE(WaitUntil([&] { return help.isNull() || !help->isVisible(); }));
}

TEST_F(HelpWindowTest, TheUserGuideCommandOpensItBesideTheMainWindow) {
  AppHarness harness;
  ASSERT_TRUE(harness.Start());
  CMainFrame* frame = harness.app->MainFrame();
  frame->setGeometry(20, 20, 400, 300);
  frame->show();
  // The same help window is reached through the main frame's command rather than ShowHelpTopic.
  frame->Command(command::kUserGuide)->trigger();
  CHelpWindow* help = ShownHelp("user_guide");
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->parentWidget(), frame);
  EXPECT_EQ(help->Anchor(), nullptr);  // the main window served
  EXPECT_EQ(help->frameGeometry().height(), frame->frameGeometry().height());
  // The shown text is exactly the file that SetUp wrote, with nothing added.
  EXPECT_EQ(help->TextCtrl()->Text(), "# User Guide\n\nSome **text**.");
  delete help;
}

class MarkdownTextCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiApplication();
    owner = std::make_unique<CMarkdownTextCtrl>();
    owner->SetColours(Qt::black, Qt::white);
    owner->SetBaseSize(15);
    owner->resize(400, 300);
  }
  std::unique_ptr<CMarkdownTextCtrl> owner;  // made once the application exists
};

TEST_F(MarkdownTextCtrlTest, DrawsTheQuoteBarAndTheTableHeaderInTheirColours) {
  CMarkdownTextCtrl& ctrl = *owner;
  // The markdown has a quote, a blank line, a table header, a separator row and one data row. The
  // layout reports four lines; index 0 is the quote, 2 the header and 3 the data row.
  ctrl.SetText("> A quoted line\n\n| Key | Action |\n|---|---:|\n| F1 | Help |");
  const MarkdownLayout& layout = ctrl.Layout();
  ASSERT_EQ(layout.lines.size(), 4u);
  // Pixels come from a grab of the viewport. Their y positions are taken from the layout's line
  // tops and heights, so the checks follow the layout's own geometry.
  const QImage image = ctrl.viewport()->grab().toImage();
  const MarkdownLine& quote = layout.lines[0];
  EXPECT_EQ(image.pixelColor(14 + 3, quote.top + quote.height / 2), QColor(99, 137, 196));
  const MarkdownLine& header = layout.lines[2];
  EXPECT_EQ(image.pixelColor(14 + 2, header.top + 2), QColor(245, 247, 251));
  // The data row keeps the white background set in SetUp, unlike the header's fill.
  EXPECT_EQ(image.pixelColor(14 + 2, layout.lines[3].top + 2), QColor(Qt::white));
  // Borders: the header's top edge and the table's left edge.
  EXPECT_EQ(image.pixelColor(14 + 4, header.top), QColor(212, 221, 236));
  EXPECT_EQ(image.pixelColor(14, layout.lines[3].top + 4), QColor(212, 221, 236));
}

TEST_F(MarkdownTextCtrlTest, ScrollsByWheelKeysAndBarWithinTheContent) {
  CMarkdownTextCtrl& ctrl = *owner;
  ctrl.SetText("short");
  ctrl.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&ctrl));
  // Text that fits in the viewport leaves nothing to scroll, so the maximum is 0.
  EXPECT_EQ(ctrl.verticalScrollBar()->maximum(), 0);

  QString text;
  for (int i = 0; i < 200; ++i) text += QStringLiteral("Line %1\n").arg(i);
  ctrl.SetText(text);
  const MarkdownLayout& layout = ctrl.Layout();
  const int page = ctrl.viewport()->height();
  // The scroll range is the content height minus one viewport. For example, 4000 pixels of content
  // in a 280-pixel viewport gives a maximum of 3720.
  EXPECT_EQ(ctrl.verticalScrollBar()->maximum(), layout.contentHeight - page);
  EXPECT_TRUE(WaitUntil([&] { return ctrl.verticalScrollBar()->isVisible(); }));

  // A vertical angle delta of -120 is one standard wheel notch downward. The control moves three
  // line heights for it.
  QWheelEvent down(QPointF(50, 50), ctrl.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(ctrl.viewport(), &down);
  EXPECT_EQ(ctrl.ScrollPosition(), 3 * layout.lineHeight);
  QTest::keyClick(&ctrl, Qt::Key_End);
  EXPECT_EQ(ctrl.ScrollPosition(), layout.contentHeight - page);
  QTest::keyClick(&ctrl, Qt::Key_PageUp);
  // PageUp from the end moves back one viewport height. In the example above that is 3720 - 280 =
  // 3440.
  EXPECT_EQ(ctrl.ScrollPosition(), layout.contentHeight - 2 * page);
  QTest::keyClick(&ctrl, Qt::Key_Home);
  EXPECT_EQ(ctrl.ScrollPosition(), 0);
  // SetScrollPosition clamps to the range 0 to contentHeight - page. A negative value gives 0, and
  // 1 << 20 (1048576) gives the maximum.
  ctrl.SetScrollPosition(-50);
  EXPECT_EQ(ctrl.ScrollPosition(), 0);
  ctrl.SetScrollPosition(1 << 20);
  EXPECT_EQ(ctrl.ScrollPosition(), layout.contentHeight - page);
  // New text starts at the top.
  ctrl.SetText(text + "more");
  EXPECT_EQ(ctrl.ScrollPosition(), 0);
}

}  // namespace
}  // namespace razirov::testing
