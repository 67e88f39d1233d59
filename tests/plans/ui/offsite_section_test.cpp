/*
 * Tests the offsite-copy section and its dialog. The section turns its location edit and "when"
 * combo into an optional OffsiteCopySetting. The dialog refuses locations that carry remote
 * options inline. The section's Test button lists the location on a TaskQueue worker. The
 * asynchronous test polls IsTesting until the worker's result has reached the label.
 */
#include "plans/offsite_section.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "app/ui/gui_test_support.h"
#include "support/temp_folder.h"

namespace razirov::testing {
namespace {

TEST(OffsiteSection, ShowsAndReadsTheSetting) {
  GuiApplication();
  // With no setting and no queue, the section starts empty. Setting() trims the location and maps
  // combo index 2 to ByHand and index 1 to Daily. An empty location reads back as no setting.
  COffsiteSection empty(std::nullopt, nullptr);
  EXPECT_EQ(empty.Setting(), std::nullopt);
  empty.LocationEdit()->setText(QStringLiteral("  my nas:backups/Site "));
  empty.WhenCombo()->setCurrentIndex(2);
  EXPECT_EQ(empty.Setting(), (OffsiteCopySetting{"my nas:backups/Site", OffsiteCopyWhen::ByHand}));

  const OffsiteCopySetting daily{"nas:b", OffsiteCopyWhen::Daily};
  COffsiteSection shown(daily, nullptr);
  EXPECT_EQ(shown.WhenCombo()->currentIndex(), 1);
  EXPECT_EQ(shown.Setting(), daily);
  shown.LocationEdit()->clear();
  EXPECT_EQ(shown.Setting(), std::nullopt);
}

// A location that carries its remote's options (a password) is not kept in
// the plan; a configured remote's name is.
TEST(OffsiteDialog, KeepsNoRemoteOptionsInThePlan) {
  GuiApplication();
  struct Case {
    const char* location;
    bool accepted;
  };
  // Options after a comma following the remote name, or in a leading ':' backend, are refused. The
  // label then points the user to rclone config. A plain remote path or a local path is accepted.
  const Case cases[] = {
      {":webdav,url='http://127.0.0.1:8080',user=me,pass=SECRET:backups", false},
      {"nas,pass=SECRET:backups", false},
      {"nas:backups/Site", true},
      {"/mnt/usb/backups", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    COffsiteDialog dialog(OffsiteCopySetting{c.location, OffsiteCopyWhen::ByHand}, nullptr);
    // The dialog's result and the section's label are both checked, so a refusal must leave the
    // dialog open and explain why.
    dialog.AcceptUnlessInlineOptions();
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    EXPECT_EQ(dialog.Section()->TestLabel()->text().contains(QStringLiteral("rclone config")),
              !c.accepted);
  }
}

// Test lists the location on the worker and shows what it found.
TEST(OffsiteSection, TestListsTheLocationOnTheWorker) {
  GuiApplication();
  test::TempFolder folder;
  TaskQueue queue;
  COffsiteSection section(std::nullopt, &queue);
  // The "empty" child is never created. Listing it still counts as success with no entries, so the
  // expected text is the success form with count 0.
  section.LocationEdit()->setText(QString::fromStdString(":local:" + folder / "empty"));
  section.OnTest();
  // OnTest returns at once and the work runs on the queue, so the label can only be read after
  // IsTesting turns false.
  ASSERT_TRUE(WaitUntil([&] { return !section.IsTesting(); }));
  EXPECT_EQ(section.TestLabel()->text().toStdString(), OffsiteTestText(true, 0, {}));

  // An unknown backend makes the listing command fail. The label then starts with the failure
  // prefix and not with the success text.
  section.LocationEdit()->setText(QStringLiteral(":nosuchbackend:x"));
  section.OnTest();
  ASSERT_TRUE(WaitUntil([&] { return !section.IsTesting(); }));
  EXPECT_TRUE(section.TestLabel()->text().startsWith(QStringLiteral("rclone lsf failed")))
      << section.TestLabel()->text().toStdString();
}

}  // namespace
}  // namespace razirov::testing
