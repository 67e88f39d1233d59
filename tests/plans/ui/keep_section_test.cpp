/*
 * Tests the keep section of the plan dialogs: how the preset combo and five figures map to a
 * thinning rule, the preview sentence, the live preview that works out on the task queue which
 * snapshots a rule removes and the space freed, and how properties values keep an unreadable rule
 * untouched.
 */
#include "plans/keep_section.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QSpinBox>

#include "app/ui/gui_test_support.h"
#include "engine/plan_fixture.h"
#include "plans/new_backup_dialog.h"
#include "repository/snapshot_id.h"

namespace razirov::testing {
namespace {

// Durations are built from kTicksPerSecond so snapshot ids can be placed at exact minutes and
// hours.
constexpr FileTime kMinute = 60 * kTicksPerSecond;
constexpr FileTime kHour = 60 * kMinute;
constexpr FileTime kDay = 24 * kHour;

// Sets the index and emits activated by hand, because Qt emits activated only for user choices;
// the KeepPreset order must match the combo rows.
void Choose(CKeepSection& section, KeepPreset preset) {
  section.PresetCombo()->setCurrentIndex(static_cast<int>(preset));
  emit section.PresetCombo()->activated(static_cast<int>(preset));
}

// A figure that departs from a preset's values turns the combo to Custom and back once they match
// again, e.g. keepAllHours 48 then 24; all five figures at zero give no rule and show Everything
// while the figures stay enabled.
TEST(KeepSection, PresetsAndFiguresShowOneRule) {
  GuiApplication();
  CKeepSection section(std::nullopt, {});
  EXPECT_EQ(section.PresetCombo()->currentIndex(), static_cast<int>(KeepPreset::Everything));
  EXPECT_FALSE(section.Figure(0)->isEnabled());
  EXPECT_EQ(section.Rule(), std::nullopt);

  Choose(section, KeepPreset::CodingSessions);
  EXPECT_EQ(section.Rule(), CodingSessionsThinningRule());
  EXPECT_TRUE(section.Figure(0)->isEnabled());

  section.Figure(0)->setValue(48);
  EXPECT_EQ(section.PresetCombo()->currentIndex(), static_cast<int>(KeepPreset::Custom));
  ThinningRule custom = CodingSessionsThinningRule();
  custom.keepAllHours = 48;
  EXPECT_EQ(section.Rule(), custom);
  section.Figure(0)->setValue(24);
  EXPECT_EQ(section.PresetCombo()->currentIndex(), static_cast<int>(KeepPreset::CodingSessions));

  // No step left keeps everything; the figures stay to be set again.
  for (int tier = 0; tier < 5; ++tier) section.Figure(tier)->setValue(0);
  EXPECT_EQ(section.Rule(), std::nullopt);
  EXPECT_EQ(section.PresetCombo()->currentIndex(), static_cast<int>(KeepPreset::Everything));
  EXPECT_TRUE(section.Figure(0)->isEnabled());

  CKeepSection opened(custom, {});
  EXPECT_EQ(opened.PresetCombo()->currentIndex(), static_cast<int>(KeepPreset::Custom));
  EXPECT_EQ(opened.Rule(), custom);
}

// A total of zero gives a general sentence, a missing byte count says the space is still being
// worked out, and 3 << 20 bytes shows as 3.0 MiB.
TEST(KeepSection, PreviewText) {
  struct Case {
    int toRemove;
    int total;
    std::optional<uint64_t> bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, std::nullopt, "Snapshots the rule lets go are removed after each snapshot."},
      {0, 1, 0, "Now this rule removes none of the 1 snapshot."},
      {3, 40, std::nullopt,
       "Now this rule removes 3 of 40 snapshots (working out the space they free...)."},
      {3, 40, 3u << 20, "Now this rule removes 3 of 40 snapshots, freeing 3.0 MiB."},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(ThinningPreviewText(item.toRemove, item.total, item.bytes), item.text);
  }
}

// An open plan's history: the first snapshot (always kept), two in one hour
// three days ago (hourly keeps the later one) and one a minute ago.
TEST(KeepSection, PreviewsWhatTheRuleRemovesAndTheSpaceItFrees) {
  GuiApplication();
  test::PlanFixture plan;
  const FileTime now = CurrentFileTime();
  // Rounds down to the start of an hour three days back, so the snapshots at +10 and +20 minutes
  // share one hour.
  const FileTime hour = (now - 3 * kDay) / kHour * kHour;
  const std::string first = FormatSnapshotId(now - 30 * kDay);
  const std::string earlier = FormatSnapshotId(hour + 10 * kMinute);
  const std::string later = FormatSnapshotId(hour + 20 * kMinute);
  const std::string newest = FormatSnapshotId(now - kMinute);
  // Object b is stored only in the earlier snapshot, so removing that snapshot frees its 9 bytes,
  // while a is shared by all four and frees nothing.
  const std::string kept = plan.Store("kept everywhere");
  plan.WriteManifest(first, {test::FileEntry("root-01", "a", kept, 15)});
  plan.WriteManifest(earlier, {test::FileEntry("root-01", "a", kept, 15),
                               test::FileEntry("root-01", "b", plan.Store("only here"), 9)});
  plan.WriteManifest(later, {test::FileEntry("root-01", "a", kept, 15)});
  plan.WriteManifest(newest, {test::FileEntry("root-01", "a", kept, 15)});

  TaskQueue queue;
  std::set<std::string> shown;
  QString note;
  CKeepSection::Preview preview;
  preview.definition = plan.definition;
  preview.snapshots = plan.List();
  preview.queue = &queue;
  // show gets the snapshot ids to mark as removed and the note; the test records both to check
  // what is shown and that closing clears them.
  preview.show = [&](const std::set<std::string>& removed, const QString& text) {
    shown = removed;
    note = text;
  };
  {
    CKeepSection section(std::nullopt, preview);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(section.PreviewLabel()->text(),
              QStringLiteral("Every snapshot is kept until you remove it."));

    Choose(section, KeepPreset::CodingSessions);
    EXPECT_EQ(shown, std::set<std::string>{earlier});
    // The freed size arrives only after the queued work finishes, so the test waits until the note
    // mentions freeing.
    ASSERT_TRUE(WaitUntil([&] { return note.contains(QStringLiteral("freeing")); }));
    EXPECT_EQ(note, QStringLiteral("Now this rule removes 1 of 4 snapshots, freeing 9 bytes."));
    EXPECT_EQ(section.PreviewLabel()->text(), note);
  }
  EXPECT_TRUE(shown.empty()) << "closing the section ends the preview";
  EXPECT_TRUE(note.isEmpty());
}

// Properties values carry no rule when the definition's rule could not be read; applying them
// unchanged keeps the problem text, while choosing a rule replaces it and clears the problem.
TEST(KeepSection, PropertiesKeepAnUnreadableRuleThatWasLeftAlone) {
  BackupDefinition definition;
  definition.thinningProblem = "bad rule";
  NewBackupValues values = ValuesForProperties(definition);
  EXPECT_EQ(values.thinning, std::nullopt);
  ApplyNewBackupValues(values, definition);
  EXPECT_EQ(definition.thinningProblem, "bad rule");

  values.thinning = CodingSessionsThinningRule();
  ApplyNewBackupValues(values, definition);
  EXPECT_EQ(definition.thinning, CodingSessionsThinningRule());
  EXPECT_EQ(definition.thinningProblem, "");
}

}  // namespace
}  // namespace razirov::testing
