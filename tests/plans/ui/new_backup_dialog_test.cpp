/*
 * Tests the new backup and properties dialog through its widgets and injected services: the
 * fixture gives it a task queue for counting and callbacks that record logs, warnings, errors and
 * help topics instead of showing them. The tests cover naming and the plan folder preview,
 * patterns, modes and the order of checks on OK, the background file count, properties mode, and a
 * full edit of an open plan through the main frame command.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTimer>

#include "app/ui/gui_test_support.h"
#include "app/ui/main_frame.h"
#include "desktop/command_ids.h"
#include "desktop/zudazaro_doc.h"
#include "plans/new_backup_dialog.h"
#include "plans/new_backup_values.h"
#include "repository/backup_definition.h"

namespace razirov::testing {
namespace {

class NewBackupDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { GuiApplication(); }

  // Every service only records what it is given, and askWarningYesNo records the question and
  // answers no; an empty destination becomes the tree's dest folder so the preview and free space
  // refer to a real place.
  std::unique_ptr<CNewBackupDialog> Make(bool editing, NewBackupValues values = {}) {
    CNewBackupDialog::Services services;
    services.countQueue = &queue;
    services.log = [this](LogLevel, const std::string& text) { logged.push_back(text); };
    services.warn = [this](const QString& text) { warnings.push_back(text.toStdString()); };
    services.askWarningYesNo = [this](const QString& text) {
      warnings.push_back(text.toStdString());
      return false;
    };
    services.showError = [this](const QString& text) { errors.push_back(text.toStdString()); };
    services.showHelp = [this](const std::string& topic) { helpTopics.push_back(topic); };
    if (values.destination.empty()) values.destination = tree.Path("dest");
    return std::make_unique<CNewBackupDialog>(editing, values, services);
  }

  TempTree tree;
  TaskQueue queue;
  std::vector<std::string> logged;
  std::vector<std::string> warnings;
  std::vector<std::string> errors;
  std::vector<std::string> helpTopics;
};

// With dest/Photos already present, the name Photos gives the plan folder Photos-2; a name of only
// dots gives UntitledBackup, and the free space label shows a figure for the existing destination.
TEST_F(NewBackupDialogTest, NameDerivesThePlanFolderAndItsPreview) {
  tree.MakeFolder("dest/Photos");
  auto dialog = Make(false);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("New Backup"));
  EXPECT_EQ(dialog->PlanNameEdit()->text(), QStringLiteral("New_Backup"));
  dialog->NameEdit()->setText(QStringLiteral("Photos"));
  EXPECT_EQ(dialog->PlanNameEdit()->text(), QStringLiteral("Photos-2"));
  EXPECT_EQ(dialog->PreviewLabel()->text(),
            QStringLiteral("Plan folder: ") + QString::fromStdString(tree.Path("dest/Photos-2")));
  dialog->NameEdit()->setText(QStringLiteral("..."));
  EXPECT_EQ(dialog->PlanNameEdit()->text(), QStringLiteral("UntitledBackup"));
  EXPECT_TRUE(dialog->FreeSpaceLabel()->text().startsWith(QStringLiteral("Free: ")));
  EXPECT_NE(dialog->FreeSpaceLabel()->text(), QStringLiteral("Free: ---"));
}

// Adding the Images preset twice leaves its patterns in once, include mode disables the exclude
// field, and clearing sets the include back to *.*.
TEST_F(NewBackupDialogTest, PresetsModesAndValidation) {
  auto dialog = Make(false);
  dialog->IncludePresetCombo()->setCurrentText(QStringLiteral("Images"));
  dialog->AddIncludePreset();
  dialog->AddIncludePreset();
  EXPECT_EQ(dialog->IncludeEdit()->text(),
            QStringLiteral("*.jpg;*.jpeg;*.png;*.bmp;*.gif;*.tif;*.tiff;*.webp;*.svg"));
  EXPECT_FALSE(dialog->ExcludeEdit()->isEnabled());
  dialog->ClearIncludePatterns();
  EXPECT_EQ(dialog->IncludeEdit()->text(), QStringLiteral("*.*"));

  dialog->SetExcludeMode(true);
  EXPECT_TRUE(dialog->ExcludeEdit()->isEnabled());
  EXPECT_FALSE(dialog->IncludeEdit()->isEnabled());

  // OK checks in order and keeps the dialog open.
  dialog->NameEdit()->clear();
  // Each accept that finds a problem records one warning and leaves the dialog open, so the four
  // warnings come in the order the fields are checked.
  dialog->accept();
  dialog->NameEdit()->setText(QStringLiteral("Work"));
  dialog->accept();
  dialog->AddRoot(QString::fromStdString(tree.Path("src")));
  dialog->AddRoot(QString::fromStdString(tree.Path("SRC")));  // the same folder ignoring case
  EXPECT_EQ(dialog->RootList()->count(), 1);
  dialog->accept();
  dialog->ExcludePresetCombo()->setCurrentText(QStringLiteral("Logs / Dumps"));
  dialog->AddExcludePreset();
  dialog->SkipLargeCheck()->setChecked(true);
  // PB is not an accepted unit, so this accept stops at the size once the three earlier checks
  // pass.
  dialog->SizeEdit()->setText(QStringLiteral("2 PB"));
  dialog->accept();
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "Backup name is required.",
                          "At least one watched folder is required.",
                          "Exclude patterns are required when Exclude Only is selected.",
                          "Unknown size unit 'PB'. Use B, KB, MB, GB, or TB (or no unit for MB).",
                      }));
  // Units step by 1024: 1.5 × 1,073,741,824 gives 1,610,612,736 bytes.
  dialog->SizeEdit()->setText(QStringLiteral("1.5 GB"));
  dialog->accept();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  const NewBackupValues& values = dialog->Values();
  EXPECT_EQ(values.name, "Work");
  EXPECT_EQ(values.includePatterns, "*.*");
  EXPECT_EQ(values.excludePatterns, "*.log;*.dmp;*.stackdump;*.crash;*.trace");
  EXPECT_EQ(values.sizeLimitBytes, 1610612736);
  EXPECT_EQ(values.roots, std::vector<std::string>{tree.Path("src")});
}

TEST_F(NewBackupDialogTest, CountFilesRunsInTheBackgroundAndCanBeStopped) {
  for (int i = 0; i < 30; ++i)
    tree.Write("src/d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt");
  tree.Write("src/skip.log");
  auto dialog = Make(false);
  dialog->AddRoot(QString::fromStdString(tree.Path("src")));
  dialog->IncludeEdit()->setText(QStringLiteral("*.txt"));

  {
    // Within the gate's scope the count is still running after the first click, so the second
    // click stops it and the label says so.
    QueueGate gate(queue);
    dialog->OnCountFiles();
    EXPECT_TRUE(dialog->IsCounting()) << "the count waits on the worker, not on this thread";
    dialog->OnCountFiles();  // stop
    EXPECT_FALSE(dialog->IsCounting());
    EXPECT_EQ(dialog->CountLabel()->text(), QStringLiteral("Count stopped."));
  }
  // Pumping events after the gate is gone checks that a late result from the stopped count does
  // not overwrite the label.
  PumpEvents(100);
  EXPECT_EQ(dialog->CountLabel()->text(), QStringLiteral("Count stopped."));

  dialog->OnCountFiles();
  ASSERT_TRUE(WaitUntil([&] { return !dialog->IsCounting(); }));
  EXPECT_EQ(dialog->CountLabel()->text(), QStringLiteral("30 file(s) in 3 folder(s)"));
  EXPECT_NE(std::find(logged.begin(), logged.end(),
                      "This backup will include 30 file(s) across 3 folder(s)."),
            logged.end());
  EXPECT_EQ(logged.back(), "Count files preview finished.");

  // A root that is gone: the error is shown.
  dialog->AddRoot(QString::fromStdString(tree.Path("gone")));
  dialog->OnCountFiles();
  ASSERT_TRUE(WaitUntil([&] { return !dialog->IsCounting(); }));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Watched root '" + tree.Path("gone") + "' does not exist.");
}

// Properties mode shows an empty include as *.*, checks Exclude Only from the exclude patterns,
// and shows 104,857,600 bytes as 100 because a bare number means MB; the destination is locked,
// the preview hidden, and the plan name is the definition's folder, repo.
TEST_F(NewBackupDialogTest, PropertiesModeShowsThePlanAndLocksItsFolder) {
  BackupDefinition definition;
  definition.name = "Docs";
  definition.definitionPath = tree.Path("repo/Docs.vav.json");
  definition.includePatterns = "";
  definition.excludePatterns = "*.tmp";
  definition.skipLargeFilesEnabled = true;
  definition.skipLargeFilesThresholdBytes = 104857600;
  definition.trustUnchangedFiles = true;
  definition.watchedRoots =
      BuildWatchedRoots({tree.Path("a"), tree.Path("b"), tree.Path("c")}, true);
  auto dialog = Make(true, ValuesForProperties(definition));
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Backup Properties"));
  EXPECT_EQ(dialog->IncludeEdit()->text(), QStringLiteral("*.*"));
  EXPECT_TRUE(dialog->ExcludeRadio()->isChecked());
  EXPECT_TRUE(dialog->IncludeEdit()->isEnabled());
  EXPECT_TRUE(dialog->ExcludeEdit()->isEnabled());
  EXPECT_FALSE(dialog->DestinationEdit()->isEnabled());
  EXPECT_TRUE(dialog->PreviewLabel()->isHidden());
  EXPECT_EQ(dialog->SizeEdit()->text(), QStringLiteral("100"));
  EXPECT_EQ(dialog->PlanNameEdit()->text(), QStringLiteral("repo"));
  EXPECT_EQ(dialog->RootList()->count(), 3);
  EXPECT_TRUE(dialog->TrustUnchangedCheck()->isChecked());
  // A plan that never chose compression keeps storing as it did; a new one
  // is offered it.
  EXPECT_FALSE(dialog->CompressCheck()->isChecked());
  EXPECT_TRUE(Make(false, NewBackupValues{})->CompressCheck()->isChecked());
}

// Each pass queues a zero-delay timer before triggering the command, so the timer fills and
// accepts the modal dialog once it is open.
TEST(BackupPropertiesTest, EditsTheOpenPlanInPlace) {
  AppHarness harness;
  ASSERT_TRUE(harness.Start());
  const std::string path = harness.MakePlan("Site", {"a.txt"});
  harness.folder.MakeFolder("second");
  harness.folder.MakeFolder("third");
  ASSERT_TRUE(harness.app->OpenPlanByPath(path));
  EXPECT_TRUE(harness.app->MainFrame()->Command(command::kBackupProperties)->isEnabled());
  // Three roots first, then the first one removed.
  for (const char* step : {"add", "remove"}) {
    const std::string what = step;
    QTimer::singleShot(0, [&harness, what] {
      auto* dialog = qobject_cast<CNewBackupDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      if (what == "add") {
        dialog->AddRoot(QString::fromStdString(harness.folder.Path("second")));
        dialog->AddRoot(QString::fromStdString(harness.folder.Path("third")));
        dialog->NameEdit()->setText(QStringLiteral("Site Renamed"));
        dialog->TrustUnchangedCheck()->setChecked(true);
        dialog->CompressCheck()->setChecked(true);
      } else {
        dialog->RootList()->setCurrentRow(0);
        dialog->RemoveSelectedRoot();
      }
      dialog->accept();
    });
    harness.app->MainFrame()->Command(command::kBackupProperties)->trigger();
  }
  BackupDefinition saved;
  std::string error;
  ASSERT_TRUE(LoadDefinition(path, saved, error)) << error;
  EXPECT_EQ(saved.name, "Site Renamed");
  EXPECT_TRUE(saved.trustUnchangedFiles);
  EXPECT_TRUE(saved.compressObjects);
  // After adding two roots and removing row 0, second and third remain, numbered root-01 and
  // root-02; the same plan id, one renamed catalog entry and an unmodified document show the edit
  // happened in place.
  ASSERT_EQ(saved.watchedRoots.size(), 2u);
  EXPECT_EQ(saved.watchedRoots[0].id, "root-01");
  EXPECT_EQ(saved.watchedRoots[0].path, harness.folder.Path("second"));
  EXPECT_EQ(saved.watchedRoots[1].id, "root-02");
  EXPECT_EQ(saved.planId, harness.app->Document()->Definition().planId);
  EXPECT_EQ(harness.app->PlanCatalog().Entries().size(), 1u);
  EXPECT_EQ(harness.app->PlanCatalog().Entries()[0].name, "Site Renamed");
  EXPECT_FALSE(harness.app->Document()->IsModified());
}

}  // namespace
}  // namespace razirov::testing
