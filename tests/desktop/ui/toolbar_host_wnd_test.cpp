/*
 * These tests cover CToolbarHostWnd, a Qt widget that lays out ToolbarItems in a row and asks a
 * ToolbarCommandOwner for each command's enabled and checked state. It sends commands to that
 * owner on a click, on Space or Return, or on an Alt mnemonic. Layout rules are checked by exact
 * pixel rectangles: padding, gaps beside separators, overflow when narrowed, collapsible groups
 * and hidden items. Painting is checked by sampling grabbed images, and icon caching by decode and
 * scale counters. The free icon helpers and the fallback to the window's QActions when no owner is
 * set are tested on their own.
 */
#include "desktop/toolbar_host_wnd.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFocusEvent>
#include <QSignalSpy>
#include <QTest>
#include <map>
#include <memory>

#include "app/ui/gui_test_support.h"
#include "automation/temp_tree.h"

namespace razirov::testing {
namespace {

// Answers the toolbar's state queries from a table and records every command.
class RecordingOwner : public ToolbarCommandOwner {
 public:
  // Command ids missing from the table get a default-constructed state. Tests that only set
  // entries for some ids rely on this.
  ToolbarCommandState QueryToolbarCommand(int commandId) override {
    const auto found = states.find(commandId);
    return found == states.end() ? ToolbarCommandState{} : found->second;
  }
  void OnToolbarCommand(int commandId, CToolbarHostWnd*) override { received.push_back(commandId); }

  std::map<int, ToolbarCommandState> states;
  std::vector<int> received;
};

// Index layout: 0 zoomall, 1 ten-pixel separator, 2 to 5 first/prev/next/last, 6 eighteen-pixel
// separator, 7 help. That makes six buttons with six distinct icon names.
std::vector<ToolbarItem> TimelineLikeItems() {
  return {
      ToolbarItem::MakeButton(101, "zoomall", "Full Range", "Show the full timeline range."),
      ToolbarItem::MakeSeparator(10),
      ToolbarItem::MakeButton(102, "first", "First Snapshot", "Jump to the oldest snapshot."),
      ToolbarItem::MakeButton(103, "prev", "Previous Snapshot", ""),
      ToolbarItem::MakeButton(104, "next", "Next Snapshot", ""),
      ToolbarItem::MakeButton(105, "last", "Last Snapshot", ""),
      ToolbarItem::MakeSeparator(18),
      ToolbarItem::MakeButton(106, "help", "Help", "Open help for the timeline view."),
  };
}

class ToolbarHostTest : public ::testing::Test {
 protected:
  // The widget is created with id 2001 and sized 600 by 36. Waiting until it is exposed makes sure
  // layout and painting have run before any rectangle or pixel is read.
  void SetUp() override {
    GuiApplication();
    toolbar = std::make_unique<CToolbarHostWnd>(nullptr, 2001);
    toolbar->SetOwner(&owner);
    toolbar->resize(600, 36);
    toolbar->SetItems(TimelineLikeItems());
    toolbar->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(toolbar.get()));
  }

  // Hidden items keep their slot in Items() with an empty rect, which is what Shown tests.
  QPoint CentreOf(int index) const {
    return toolbar->Items()[static_cast<size_t>(index)].rect.center();
  }
  bool Shown(int index) const {
    return !toolbar->Items()[static_cast<size_t>(index)].rect.isEmpty();
  }

  RecordingOwner owner;
  std::unique_ptr<CToolbarHostWnd> toolbar;
};

// Item 0's top is (36 - 26) / 2 = 5.
TEST_F(ToolbarHostTest, ItemsAreLaidOutLeftToRightWithSeparatorsInBetween) {
  const auto& items = toolbar->Items();
  EXPECT_EQ(items[0].rect.left(), 8);
  // Item height: 36 - 2 - 2 * 4 = 26, centred.
  EXPECT_EQ(items[0].rect.height(), 26);
  EXPECT_EQ(items[0].rect.top(), 5);
  // A 64-pixel square icon at 20 pixels plus 8 padding each side.
  EXPECT_EQ(items[0].rect.width(), 36);
  // QRect::right() is the last pixel, so right() + 1 is the next free pixel. A 2-pixel gap comes
  // before a separator, but the button after it starts right at the separator's edge.
  EXPECT_EQ(items[1].rect.left(), items[0].rect.right() + 1 + 2);
  EXPECT_EQ(items[1].rect.width(), 10);
  EXPECT_EQ(items[2].rect.left(), items[1].rect.right() + 1);
  EXPECT_FALSE(toolbar->HasOverflow());
}

TEST_F(ToolbarHostTest, ClickOnAnEnabledButtonSendsItsCommandOnce) {
  QSignalSpy sent(toolbar.get(), &CToolbarHostWnd::CommandSent);
  QTest::mouseClick(toolbar.get(), Qt::LeftButton, {}, CentreOf(2));
  EXPECT_EQ(owner.received, std::vector<int>{102});
  EXPECT_EQ(sent.count(), 1);
  // The press is cleared once the click completes, so no item stays drawn as pressed.
  EXPECT_EQ(toolbar->PressedItem(), -1);
}

TEST_F(ToolbarHostTest, PressingAndReleasingElsewhereSendsNothing) {
  QTest::mousePress(toolbar.get(), Qt::LeftButton, {}, CentreOf(2));
  EXPECT_EQ(toolbar->PressedItem(), 2);
  // A release over a different button sends nothing. The press is tracked per item and is still
  // cleared.
  QTest::mouseRelease(toolbar.get(), Qt::LeftButton, {}, CentreOf(3));
  EXPECT_TRUE(owner.received.empty());
  EXPECT_EQ(toolbar->PressedItem(), -1);
  // Neither on a separator nor beyond the last item.
  QTest::mouseClick(toolbar.get(), Qt::LeftButton, {}, CentreOf(1));
  // x = 590 lies past the help button, which ends well before the 600-pixel edge.
  QTest::mouseClick(toolbar.get(), Qt::LeftButton, {}, QPoint(590, 18));
  EXPECT_TRUE(owner.received.empty());
}

// Command 103 is disabled, so keyboard focus has to skip item 3 as well as the separator at item
// 1.
TEST_F(ToolbarHostTest, TheKeyboardMovesOverEnabledButtonsAndPressesThem) {
  owner.states[103] = {false, false};
  toolbar->UpdateCommandStates();
  auto focusIn = [&](Qt::FocusReason reason) {
    QFocusEvent event(QEvent::FocusIn, reason);
    QApplication::sendEvent(toolbar.get(), &event);
  };
  focusIn(Qt::TabFocusReason);
  EXPECT_EQ(toolbar->FocusItem(), 0) << "Tab lands on the first button";
  QTest::keyClick(toolbar.get(), Qt::Key_Left);
  EXPECT_EQ(toolbar->FocusItem(), 0) << "nothing before the first";
  QTest::keyClick(toolbar.get(), Qt::Key_Right);
  EXPECT_EQ(toolbar->FocusItem(), 2) << "separators are passed over";
  QTest::keyClick(toolbar.get(), Qt::Key_Right);
  EXPECT_EQ(toolbar->FocusItem(), 4) << "so are disabled buttons";
  // Space presses the focused item 4 (command 104). End then moves to help (item 7) and Return
  // presses 106.
  QTest::keyClick(toolbar.get(), Qt::Key_Space);
  QTest::keyClick(toolbar.get(), Qt::Key_End);
  QTest::keyClick(toolbar.get(), Qt::Key_Return);
  EXPECT_EQ(owner.received, (std::vector<int>{104, 106}));
  QTest::keyClick(toolbar.get(), Qt::Key_Home);
  EXPECT_EQ(toolbar->FocusItem(), 0);

  // SetItems again gives a clean start, so Shift+Tab can be checked from no focus.
  toolbar->SetItems(TimelineLikeItems());
  focusIn(Qt::BacktabFocusReason);
  EXPECT_EQ(toolbar->FocusItem(), 7) << "Shift+Tab lands on the last button";
}

// The caption's '&' marks C as the mnemonic. The plain copy has the same text without the marker,
// so only the first button answers Alt+C even though both captions start with C.
TEST_F(ToolbarHostTest, ACaptionsUnderlinedLetterPressesItsButtonWithAlt) {
  ToolbarItem compare = ToolbarItem::MakeButton(201, "diff", "Compare", "");
  compare.caption = QStringLiteral("Compare With &Current File");
  compare.labelMode = ToolbarLabelMode::IconAndCaption;
  ToolbarItem plain = compare;
  plain.commandId = 202;
  plain.caption = QStringLiteral("Compare With Current File");
  toolbar->SetItems({compare, plain});
  // The marker takes no room.
  EXPECT_EQ(toolbar->Items()[0].rect.width(), toolbar->Items()[1].rect.width());
  // Key events reach the widget only while its window is active.
  toolbar->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(toolbar.get()));
  QTest::keyClick(toolbar.get(), Qt::Key_C, Qt::AltModifier);
  EXPECT_EQ(owner.received, std::vector<int>{201});
}

TEST_F(ToolbarHostTest, StatesFollowTheOwnerAndADisabledButtonIgnoresClicks) {
  // States are initialised as {enabled, checked}: command 103 is disabled and 104 is enabled and
  // checked.
  owner.states[103] = {false, false};
  owner.states[104] = {true, true};
  toolbar->UpdateCommandStates();
  const auto& items = toolbar->Items();
  EXPECT_FALSE(items[3].currentEnabled);
  EXPECT_TRUE(items[4].checked);
  QTest::mouseClick(toolbar.get(), Qt::LeftButton, {}, CentreOf(3));
  EXPECT_TRUE(owner.received.empty());

  // A new state takes effect only after UpdateCommandStates asks the owner again.
  owner.states[103] = {true, false};
  toolbar->UpdateCommandStates();
  QTest::mouseClick(toolbar.get(), Qt::LeftButton, {}, CentreOf(3));
  EXPECT_EQ(owner.received, std::vector<int>{103});
}

TEST_F(ToolbarHostTest, DisabledIconsAreFadedAndCheckedButtonsFilled) {
  owner.states[102] = {false, false};
  owner.states[104] = {true, true};
  toolbar->UpdateCommandStates();
  const QImage image = toolbar->grab().toImage();
  // Returns the lowest grey value in the rectangle, that is, its darkest pixel.
  const auto darkest = [&](const QRect& area) {
    int value = 255;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x)
        value = std::min(value, qGray(image.pixel(x, y)));
    }
    return value;
  };
  // "First" (disabled) and "Last" (enabled) are mirror images of dark lines;
  // faded, the lines are far lighter.
  EXPECT_GT(darkest(toolbar->Items()[2].rect), darkest(toolbar->Items()[5].rect) + 40);
  EXPECT_GT(darkest(toolbar->Items()[2].rect), 120);
  const QRect checked = toolbar->Items()[4].rect;
  // Two pixels in from the corner lies inside the checked button's fill and clear of the icon, so
  // it must show theme 0's checkedFill.
  EXPECT_EQ(image.pixelColor(checked.left() + 2, checked.top() + 2),
            ToolbarThemeColours(0).checkedFill);
}

TEST_F(ToolbarHostTest, NarrowingHidesTheRightmostItemsAndWideningShowsThemAgain) {
  // Read at width 600, where everything fits. A width of helpRight + 9 would fit help exactly,
  // leaving the same 8-pixel right padding as the left.
  const int helpRight = toolbar->Items()[7].rect.right();
  toolbar->resize(helpRight + 8, 36);  // the help button ends one pixel too far
  EXPECT_FALSE(Shown(7));
  EXPECT_TRUE(Shown(5));
  EXPECT_TRUE(toolbar->HasOverflow());
  // This width fits exactly through item 4, so item 5 and everything after it hide, while
  // hit-testing on item 4 keeps working.
  toolbar->resize(toolbar->Items()[4].rect.right() + 9, 36);
  EXPECT_TRUE(Shown(4));
  EXPECT_FALSE(Shown(5));
  EXPECT_EQ(toolbar->ItemAt(CentreOf(4)), 4);
  toolbar->resize(600, 36);
  EXPECT_TRUE(Shown(7));
  EXPECT_FALSE(toolbar->HasOverflow());
}

TEST_F(ToolbarHostTest, CollapsingAGroupHidesWhatItGovernsAndShiftsTheRestLeft) {
  struct Case {
    const char* name;
    ToolbarItem group;
  };
  // A group given by ids governs commands 102 and 104, that is, items 2 and 4. A group given by
  // count 2 governs the two items after it, items 2 and 3.
  ToolbarItem byIds = ToolbarItem::MakeGroupToggle(200, "scale", "Compare", "", 0);
  byIds.groupCommandIds = {102, 104};
  for (const Case& test :
       {Case{"count", ToolbarItem::MakeGroupToggle(200, "scale", "Compare", "", 2)},
        Case{"ids", byIds}}) {
    SCOPED_TRACE(test.name);
    owner.received.clear();
    std::vector<ToolbarItem> items = TimelineLikeItems();
    items.erase(items.begin() + 1);  // zoomall, first, prev, next, last, gap, help
    items.insert(items.begin() + 1, test.group);
    toolbar->SetItems(items);
    const int lastLeft = toolbar->Items()[5].rect.left();
    // Clicking the group sends its command 200 and also collapses it. The last button then moves
    // left because hidden items take no room.
    QTest::mouseClick(toolbar.get(), Qt::LeftButton, {}, CentreOf(1));
    EXPECT_EQ(owner.received, std::vector<int>{200});
    EXPECT_FALSE(toolbar->Items()[1].expanded);
    const bool byCount = test.group.groupCommandIds.empty();
    EXPECT_FALSE(Shown(2));
    EXPECT_EQ(Shown(3), !byCount);
    EXPECT_EQ(Shown(4), byCount);
    EXPECT_LT(toolbar->Items()[5].rect.left(), lastLeft);
    // A second click expands the group and restores the original positions exactly.
    QTest::mouseClick(toolbar.get(), Qt::LeftButton, {}, CentreOf(1));
    EXPECT_TRUE(Shown(2) && Shown(3) && Shown(4));
    EXPECT_EQ(toolbar->Items()[5].rect.left(), lastLeft);
  }
}

TEST_F(ToolbarHostTest, HiddenCommandsAndInvisibleItemsTakeNoRoom) {
  std::vector<ToolbarItem> items = TimelineLikeItems();
  items[3].visible = false;
  toolbar->SetItems(items);
  EXPECT_FALSE(Shown(3));
  // With item 3 invisible, item 4 sits the standard 2-pixel gap after item 2, as if item 3 had
  // never been there.
  EXPECT_EQ(toolbar->Items()[4].rect.left(), toolbar->Items()[2].rect.right() + 1 + 2);
  // SetCommandHidden works by command id rather than by index, and it can be undone.
  toolbar->SetCommandHidden(104, true);
  EXPECT_FALSE(Shown(4));
  toolbar->SetCommandHidden(104, false);
  EXPECT_TRUE(Shown(4));
}

TEST_F(ToolbarHostTest, HoverMarksTheHotItemAndTheTooltipTakesTitleAndText) {
  QTest::mouseMove(toolbar.get(), CentreOf(2));
  EXPECT_EQ(toolbar->HotItem(), 2);
  EXPECT_EQ(toolbar->Items()[2].title, "First Snapshot");
  EXPECT_EQ(toolbar->Items()[2].tip, "Jump to the oldest snapshot.");
  // Item 1 is a separator, so hovering it clears the hot item rather than marking it.
  QTest::mouseMove(toolbar.get(), CentreOf(1));
  EXPECT_EQ(toolbar->HotItem(), -1);
}

TEST_F(ToolbarHostTest, IconsAreDecodedOncePerNameAndScaledOncePerHeight) {
  toolbar->grab();
  const int decoded = toolbar->IconDecodeCount();
  const int scaled = toolbar->IconScaleCount();
  // The first paint decodes and scales each of the six distinct icons once.
  EXPECT_EQ(decoded, 6);
  EXPECT_EQ(scaled, 6);
  toolbar->grab();
  QTest::mouseMove(toolbar.get(), CentreOf(2));
  toolbar->grab();
  EXPECT_EQ(toolbar->IconDecodeCount(), decoded);
  EXPECT_EQ(toolbar->IconScaleCount(), scaled);
  // A new height triggers one more scale per icon but no new decoding.
  toolbar->resize(600, 44);  // a taller toolbar needs one more size of each
  toolbar->grab();
  EXPECT_EQ(toolbar->IconDecodeCount(), decoded);
  EXPECT_EQ(toolbar->IconScaleCount(), 2 * scaled);
  // After the theme change the decode count doubles: every icon is decoded again.
  toolbar->SetTheme(1);  // a new theme starts both caches afresh
  toolbar->grab();
  EXPECT_EQ(toolbar->IconDecodeCount(), 2 * decoded);
}

TEST_F(ToolbarHostTest, AMissingIconDrawsThePlaceholderFrame) {
  toolbar->SetItems({ToolbarItem::MakeButton(101, "no-such-icon", "Nothing", "")});
  const QRect item = toolbar->Items()[0].rect;
  // With no icon found, the button is narrower than the 36 pixels of one with an icon, and a grey
  // placeholder frame is drawn inside it.
  EXPECT_EQ(item.width(), 28);
  const QImage image = toolbar->grab().toImage();
  EXPECT_EQ(image.pixelColor(item.left() + 10, item.center().y()), QColor(170, 170, 170));
}

TEST(ToolbarIcons, FileNamesGetPngAppendedUnlessTheyHaveAFullStop) {
  const std::pair<const char*, const char*> cases[] = {
      {"first", "/r/first.png"},
      {"  first  ", "/r/first.png"},
      {"first.png", "/r/first.png"},
      {"logo.v2", "/r/logo.v2"},
  };
  for (const auto& [name, expected] : cases) {
    // Names are trimmed, and ".png" is added only when the name has no full stop. That is why
    // "logo.v2" is kept as it is.
    EXPECT_EQ(IconFilePath("/r", name), expected) << name;
  }
}

TEST(ToolbarIcons, AFileBesideTheProgramWinsOverTheCompiledInCopy) {
  GuiApplication();
  TempTree folder;
  QImage red(8, 4, QImage::Format_ARGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString(folder.Path("first.png"))));
  folder.Write("broken.png", "not a picture");
  const QString resources = QString::fromStdString(folder.Path());

  // An image in the resources folder is used at its own 8 by 4 size instead of the 64 by 64
  // compiled-in one.
  EXPECT_EQ(LoadIconImage(kIconFromResourcesFolder, "first", resources).size(), QSize(8, 4));
  // Not in the folder, or not decodable there: the compiled-in copy.
  EXPECT_EQ(LoadIconImage(kIconFromResourcesFolder, "prev", resources).size(), QSize(64, 64));
  // A file with that name that does not decode gives a null image.
  EXPECT_TRUE(LoadIconImage(kIconFromResourcesFolder, "broken", resources).isNull());
  // kIconEmbedded ignores the folder's copy, and an empty name gives a null image.
  EXPECT_EQ(LoadIconImage(kIconEmbedded, "first", resources).size(), QSize(64, 64));
  EXPECT_TRUE(LoadIconImage(kIconEmbedded, "", resources).isNull());

  // Relative folders are taken from the program's folder, absolute ones as they are.
  EXPECT_EQ(ResolveResourcesFolder(resources, true), resources);
  EXPECT_TRUE(ResolveResourcesFolder("resources", true).endsWith("/resources"));
  EXPECT_TRUE(QDir::isAbsolutePath(ResolveResourcesFolder("resources", true)));
  EXPECT_EQ(ResolveResourcesFolder("resources", false), "resources");
}

TEST(ToolbarIcons, DarkThemesInvertIconsAndDisabledOnesFade) {
  // A neutral grey's brightness equals its channel value.
  EXPECT_EQ(ColourBrightness(QColor(32, 32, 32)), 32);
  QImage icon(1, 1, QImage::Format_ARGB32);
  icon.setPixel(0, 0, qRgba(10, 20, 30, 255));
  InvertIconColours(icon);
  // Inversion maps each colour channel c to 255 - c and leaves alpha alone: 10 becomes 245, 20
  // becomes 235 and 30 becomes 225.
  EXPECT_EQ(icon.pixel(0, 0), qRgba(245, 235, 225, 255));

  QImage black(1, 1, QImage::Format_ARGB32);
  black.setPixel(0, 0, qRgba(0, 0, 0, 255));
  const QImage faded =
      FadedIcon(black, QColor(150, 150, 150)).convertToFormat(QImage::Format_ARGB32);
  // (3 * 0 + 150) / 4 = 37 per channel, alpha 255 * 115 / 255 = 115.
  EXPECT_EQ(qAlpha(faded.pixel(0, 0)), 115);
  EXPECT_NEAR(qRed(faded.pixel(0, 0)), 37, 1);
}

// With no owner set, the toolbar looks up the window's QAction whose data equals the command id. A
// disabled action disables the button, a command with no matching action stays enabled, and a
// click triggers the action once.
TEST(ToolbarOwnerFallback, WithoutAnOwnerTheWindowsActionsDecide) {
  GuiApplication();
  QWidget window;
  auto* action = new QAction("Remove", &window);
  action->setData(32793);
  action->setEnabled(false);
  int triggered = 0;
  QObject::connect(action, &QAction::triggered, [&] { ++triggered; });
  // The window is the toolbar's parent and deletes it, so no owning pointer is kept here.
  auto* toolbar = new CToolbarHostWnd(&window);
  toolbar->resize(300, 36);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  toolbar->SetItems({ToolbarItem::MakeButton(32793, "delete", "Remove Plan", ""),
                     ToolbarItem::MakeButton(1, "help", "No action", "")});
  EXPECT_FALSE(toolbar->Items()[0].currentEnabled);
  EXPECT_TRUE(toolbar->Items()[1].currentEnabled);  // nobody to ask: enabled
  action->setEnabled(true);
  toolbar->UpdateCommandStates();
  QTest::mouseClick(toolbar, Qt::LeftButton, {}, toolbar->Items()[0].rect.center());
  EXPECT_EQ(triggered, 1);
}

}  // namespace
}  // namespace razirov::testing
