/*
 * Tests the schedule dialog and the AI debounce dialog without message boxes. Each dialog takes a
 * warning handler that records the text it would show. accept() either validates and closes the
 * dialog or records a warning and leaves it open. The schedule dialog validates only the fields of
 * its selected mode and enables edits to match. The debounce dialog shows seconds, stores
 * milliseconds and clamps values on OK.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/ui/gui_test_support.h"
#include "plans/ai_debounce_dialog.h"
#include "plans/schedule_dialog.h"

namespace razirov::testing {
namespace {

// One validation row. days is a bitmask where bit d checks day box d, so 127 checks all seven and
// 2 checks only box 1.
struct ScheduleCase {
  ScheduleMode mode;
  const char* interval;
  const char* hour;
  const char* minute;
  int days;
  const char* warning;  // empty: accepted
};

TEST(ScheduleDialogTest, EachModeWithItsBounds) {
  GuiApplication();
  // Interval mode accepts 1 to 43200 minutes, which is 30 days. Fields of other modes are not
  // validated: interval mode ignores hour 99 and an empty day set, daily mode ignores interval
  // "0", and file-change mode accepts any text.
  const ScheduleCase cases[] = {
      {ScheduleMode::Interval, "0", "22", "0", 127,
       "Interval must be between 1 minute and 30 days."},
      {ScheduleMode::Interval, "43201", "22", "0", 127,
       "Interval must be between 1 minute and 30 days."},
      {ScheduleMode::Interval, "abc", "22", "0", 127,
       "Interval must be between 1 minute and 30 days."},
      {ScheduleMode::Interval, "43200", "99", "0", 0, ""},
      {ScheduleMode::Daily, "60", "24", "0", 127, "Time must be hour 0-23 and minute 0-59."},
      {ScheduleMode::Daily, "60", "-1", "0", 127, "Time must be hour 0-23 and minute 0-59."},
      {ScheduleMode::Daily, "60", "7", "60", 127, "Time must be hour 0-23 and minute 0-59."},
      {ScheduleMode::Daily, "60", "7", "30", 0,
       "Select at least one day for the schedule to fire."},
      {ScheduleMode::Daily, "0", "23", "59", 2, ""},
      {ScheduleMode::OnFileChange, "0", "x", "y", 0, ""},
  };
  for (const ScheduleCase& test : cases) {
    CScheduleDialog dialog(ScheduleDialogValues{});
    std::vector<std::string> warnings;
    dialog.SetWarningHandler([&](const QString& text) { warnings.push_back(text.toStdString()); });
    dialog.SetMode(test.mode);
    dialog.IntervalEdit()->setText(QString::fromUtf8(test.interval));
    dialog.HourEdit()->setText(QString::fromUtf8(test.hour));
    dialog.MinuteEdit()->setText(QString::fromUtf8(test.minute));
    for (int day = 0; day < 7; ++day) dialog.DayBox(day)->setChecked((test.days & (1 << day)) != 0);
    dialog.accept();
    const std::string where = std::string(test.interval) + " " + test.hour + ":" + test.minute;
    // An empty warning means the case must be accepted and the values consistent. Any other
    // warning must be the only warning recorded, and the dialog must stay unaccepted.
    if (*test.warning == '\0') {
      EXPECT_TRUE(warnings.empty()) << where << ": " << (warnings.empty() ? "" : warnings[0]);
      EXPECT_EQ(dialog.result(), QDialog::Accepted) << where;
      EXPECT_TRUE(AreScheduleValuesConsistent(dialog.Values())) << where;
      EXPECT_EQ(dialog.Values().mode, test.mode);
      EXPECT_EQ(dialog.Values().weekdayMask, test.days) << "the day boxes are kept in every mode";
    } else {
      EXPECT_EQ(warnings, std::vector<std::string>{test.warning}) << where;
      EXPECT_NE(dialog.result(), QDialog::Accepted) << where;
    }
  }
}

TEST(ScheduleDialogTest, EnablingFollowsTheModeAndDisableNeedsASchedule) {
  GuiApplication();
  ScheduleDialogValues values;
  values.mode = ScheduleMode::Daily;
  values.canDisable = false;
  CScheduleDialog dialog(values);
  // The initial mode selects its radio button. Only that mode's edits are enabled, and Disable
  // needs an existing schedule.
  EXPECT_TRUE(dialog.DailyRadio()->isChecked());
  EXPECT_TRUE(dialog.HourEdit()->isEnabled());
  EXPECT_FALSE(dialog.IntervalEdit()->isEnabled());
  EXPECT_FALSE(dialog.DisableButton()->isEnabled());
  dialog.IntervalRadio()->click();
  EXPECT_TRUE(dialog.IntervalEdit()->isEnabled());
  // Day boxes belong to daily mode only, so they turn off with the interval radio.
  EXPECT_FALSE(dialog.DayBox(3)->isEnabled());
  dialog.FileChangeRadio()->click();
  EXPECT_FALSE(dialog.IntervalEdit()->isEnabled());
  EXPECT_FALSE(dialog.MinuteEdit()->isEnabled());

  values.canDisable = true;
  CScheduleDialog existing(values);
  std::vector<std::string> topics;
  existing.SetHelpHandler([&](const std::string& topic) { topics.push_back(topic); });
  EXPECT_TRUE(existing.DisableButton()->isEnabled());
  // Disable closes the dialog with its own result code, distinct from Accepted.
  existing.DisableButton()->click();
  EXPECT_EQ(existing.result(), CScheduleDialog::kDisableResult);
}

TEST(AiDebounceDialogTest, ClampsOnOkAndRestoresDefaults) {
  GuiApplication();
  CAiDebounceDialog dialog(DebounceSettings{10000, 20000, 30000});
  // Stored milliseconds appear as seconds: 10000 becomes "10".
  EXPECT_EQ(dialog.QuietEdit()->text(), QStringLiteral("10"));
  dialog.QuietEdit()->setText(QStringLiteral("100"));
  dialog.MaxWaitEdit()->setText(QStringLiteral("50"));
  dialog.CooldownEdit()->setText(QStringLiteral("0"));
  dialog.accept();
  // Quiet 100 s becomes 100000 ms. A max wait of 50 s is raised to the quiet time, and a cooldown
  // of 0 rises to 1 s.
  EXPECT_EQ(dialog.Settings(), (DebounceSettings{100000, 100000, 1000}));

  CAiDebounceDialog other(DebounceSettings{10000, 20000, 30000});
  std::vector<std::string> warnings;
  other.SetWarningHandler([&](const QString& text) { warnings.push_back(text.toStdString()); });
  other.QuietEdit()->setText(QStringLiteral("soon"));
  other.accept();
  // Non-numeric text records one warning and keeps the dialog open.
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_NE(other.result(), QDialog::Accepted);
  other.RestoreDefaults();
  EXPECT_EQ(other.QuietEdit()->text(), QStringLiteral("45"));
  EXPECT_EQ(other.MaxWaitEdit()->text(), QStringLiteral("600"));
  EXPECT_EQ(other.CooldownEdit()->text(), QStringLiteral("180"));
  other.QuietEdit()->setText(QStringLiteral("-5"));
  other.accept();
  // The -5 s quiet time is raised to 1000 ms, and the restored defaults convert to 600000 and
  // 180000 ms.
  EXPECT_EQ(other.Settings(), (DebounceSettings{1000, 600000, 180000}));
}

}  // namespace
}  // namespace razirov::testing
