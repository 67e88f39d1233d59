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

// Test lists the location on the worker and shows what it found.
TEST(OffsiteSection, TestListsTheLocationOnTheWorker) {
  GuiApplication();
  test::TempFolder folder;
  TaskQueue queue;
  COffsiteSection section(std::nullopt, &queue);
  section.LocationEdit()->setText(QString::fromStdString(":local:" + folder / "empty"));
  section.OnTest();
  ASSERT_TRUE(WaitUntil([&] { return !section.IsTesting(); }));
  EXPECT_EQ(section.TestLabel()->text().toStdString(), OffsiteTestText(true, 0, {}));

  section.LocationEdit()->setText(QStringLiteral(":nosuchbackend:x"));
  section.OnTest();
  ASSERT_TRUE(WaitUntil([&] { return !section.IsTesting(); }));
  EXPECT_TRUE(section.TestLabel()->text().startsWith(QStringLiteral("rclone lsf failed")))
      << section.TestLabel()->text().toStdString();
}

}  // namespace
}  // namespace razirov::testing
