/*
 * Drives the whole application through AppHarness, which starts it with a given command line. The
 * harness supplies recording settings, prompts and file watchers, plus a temp folder holding plans
 * and the catalog. The tests follow observable effects through start-up, command-line handling,
 * forwarding from another instance over the instance socket, and the open, import and remove plan
 * commands. Those effects are the autostart entry, stored settings, log texts, prompts, document
 * title and load state, watcher registrations and exit codes. Asynchronous results such as
 * document loads and snapshot completion are awaited with WaitUntil rather than assumed.
 */
#include "app/ui/zudazaro_app.h"

#include <gtest/gtest.h>

#include "app/start_at_logon.h"
#include "app/ui/gui_test_support.h"
#include "app/ui/main_frame.h"
#include "desktop/command_ids.h"
#include "desktop/zudazaro_doc.h"
#include "platform/instance_channel.h"

namespace razirov::testing {
namespace {

// True when a file exists where the start-at-logon code places its entry.
bool AutostartEntryExists() {
  return std::filesystem::exists(AutostartEntryPath());
}

TEST(Application, AFirstStartRegistersForLogonAndReadsTheStoredSettings) {
  // Removing any entry first means its presence after Start can only come from start-up, which
  // registers the program while the stored flag is absent.
  std::filesystem::remove(AutostartEntryPath());
  AppHarness harness;
  ASSERT_TRUE(harness.settings.WriteInteger("AiDebounce", "QuietMs", 1000));
  ASSERT_TRUE(harness.Start());
  EXPECT_TRUE(AutostartEntryExists());
  // The written entry must be current for the harness's program path.
  EXPECT_TRUE(IsRunEntryCurrent("/opt/razirov/razirov"));
  // Only QuietMs was stored, and the maximum wait still has its default, so each threshold falls
  // back independently.
  EXPECT_EQ(harness.app->DebounceThresholds().quietMs, 1000u);
  EXPECT_EQ(harness.app->DebounceThresholds().maxWaitMs, 600000u);
  // Start-up registers the entry without writing the flag to the store.
  EXPECT_FALSE(harness.settings.Contains("Startup", "StartWithWindows")) << "nothing written";
}

TEST(Application, StartWithWindowsTogglesAndRollsBackWithItsMessages) {
  AppHarness harness;
  ASSERT_TRUE(harness.Start());
  // The command starts checked because the absent flag reads as true.
  QAction* command = harness.app->MainFrame()->Command(command::kStartWithWindows);
  ASSERT_TRUE(command->isChecked());

  command->trigger();
  EXPECT_FALSE(command->isChecked());
  EXPECT_FALSE(AutostartEntryExists());
  EXPECT_EQ(harness.LogTexts().back(), "Start at Login disabled.");
  EXPECT_EQ(harness.settings.ReadInteger("Startup", "StartWithWindows", 1), 0);

  // With writes failing, re-enabling is rolled back. The check stays off, no entry appears, one
  // error prompt is shown, and the log keeps its previous last line.
  harness.settings.SetWritesFail(true);
  command->trigger();
  EXPECT_FALSE(command->isChecked()) << "rolled back";
  EXPECT_FALSE(AutostartEntryExists());
  EXPECT_EQ(harness.prompts.errors, std::vector<std::string>{"Could not enable Start at Login."});
  EXPECT_EQ(harness.LogTexts().back(), "Start at Login disabled.") << "nothing logged";

  harness.settings.SetWritesFail(false);
  command->trigger();
  EXPECT_TRUE(command->isChecked());
  EXPECT_TRUE(AutostartEntryExists());
  EXPECT_EQ(harness.LogTexts().back(), "Start at Login enabled.");
}

// A bare path is logged as unrecognized yet still opens the plan, and the command exit code stays
// 0.
TEST(Application, ALoneDefinitionPathOnTheCommandLineOpensThePlan) {
  AppHarness harness;
  const std::string path = harness.MakePlan("Site", {"a.txt"});
  ASSERT_TRUE(harness.Start({path}));
  EXPECT_EQ(harness.app->Document()->Title(), "Site");
  EXPECT_EQ(harness.LogTexts(),
            std::vector<std::string>{"Unrecognized command-line argument: " + path});
  EXPECT_EQ(harness.app->CommandExitCode(), 0);
}

TEST(Application, ADocumentThatCannotBeOpenedEndsTheStart) {
  AppHarness harness;
  // A missing definition makes Start return false after exactly one error prompt, and the instance
  // then exits with code 1.
  EXPECT_FALSE(harness.Start({harness.folder.Path("missing.vav.json")}));
  EXPECT_EQ(harness.prompts.errors.size(), 1u);
  EXPECT_EQ(harness.app->ExitInstance(), 1);
}

TEST(Application, ASilentStartWithNothingToDoEndsAtOnceWithSuccess) {
  AppHarness harness;
  // /silent with no command leaves the frame hidden and Start returns false, yet the exit code is
  // 0.
  EXPECT_FALSE(harness.Start({"/silent"}));
  EXPECT_FALSE(harness.app->MainFrame()->isVisible());
  EXPECT_EQ(harness.app->ExitInstance(), 0);
}

TEST(Application, OnlyRunningChangeTriggeredPlansGetAWatcherAtStart) {
  AppHarness harness;
  // Fixed ids let the catalog and the watcher registry be checked by key.
  const std::string running =
      harness.MakePlan("Running", {"a.txt"}, "AAAAAAAA-0000-4000-8000-000000000001");
  const std::string paused =
      harness.MakePlan("Paused", {"a.txt"}, "AAAAAAAA-0000-4000-8000-000000000002");
  const std::string timed =
      harness.MakePlan("Timed", {"a.txt"}, "AAAAAAAA-0000-4000-8000-000000000003");
  {
    // The catalog is edited and saved in its own scope before Start, so start-up reads it from
    // disk.
    CatalogList catalog(harness.folder.Path("catalog"));
    std::string error;
    ASSERT_TRUE(catalog.LoadCatalog(error)) << error;
    catalog.AddOrUpdatePlan(running, "Running", "AAAAAAAA-0000-4000-8000-000000000001");
    catalog.AddOrUpdatePlan(paused, "Paused", "AAAAAAAA-0000-4000-8000-000000000002");
    catalog.AddOrUpdatePlan(timed, "Timed", "AAAAAAAA-0000-4000-8000-000000000003");
    for (CatalogEntry& entry : catalog.MutableEntries()) {
      entry.schedule.exists = true;
      entry.schedule.mode =
          entry.name == "Timed" ? ScheduleMode::Interval : ScheduleMode::OnFileChange;
      entry.schedule.runState =
          entry.name == "Paused" ? ScheduleRunState::Paused : ScheduleRunState::Running;
    }
    ASSERT_TRUE(catalog.SaveCatalog(error)) << error;
  }
  ASSERT_TRUE(harness.Start());
  EXPECT_TRUE(harness.watchers.IsRegistered("AAAAAAAA-0000-4000-8000-000000000001"));
  EXPECT_FALSE(harness.watchers.IsRegistered("AAAAAAAA-0000-4000-8000-000000000002"));
  EXPECT_FALSE(harness.watchers.IsRegistered("AAAAAAAA-0000-4000-8000-000000000003"));
  // Status pane 2 counts both running plans, the change-triggered one and the interval one, while
  // only the former is watched.
  EXPECT_EQ(harness.app->MainFrame()->StatusPaneText(2).toStdString(), "Running: 2 plans");
  // The start-up check finds a plan without snapshots changed.
  ASSERT_TRUE(WaitUntil([&] {
    const DebounceRecord* record =
        harness.app->Debounce().Find("AAAAAAAA-0000-4000-8000-000000000001");
    return record != nullptr && record->firstChangeTick != 0;
  }));
  // Exiting unregisters the watcher.
  harness.app->ExitInstance();
  EXPECT_FALSE(harness.watchers.IsRegistered("AAAAAAAA-0000-4000-8000-000000000001"));
}

TEST(Application, ForwardedCommandsRunInTheRunningInstance) {
  AppHarness harness;
  const std::string path =
      harness.MakePlan("Site", {"a.txt"}, "BBBBBBBB-0000-4000-8000-000000000001");
  ASSERT_TRUE(harness.Start({"/startintray"}));
  CMainFrame* frame = harness.app->MainFrame();

  // A snapshot command neither ends the instance nor brings it to the front.
  harness.app->HandleForwardedCommandLine(
      {{"razirov", "/silent", "/snapshot", path, "nightly", "run"}, false});
  // The snapshot runs in the background; its finish is detected through the log text, whose counts
  // come from the single-file plan.
  ASSERT_TRUE(WaitUntil([&] {
    return harness.Logged(
        "Snapshot finished: nightly run, 1 file(s), 0 folder(s), 1 stored object(s).");
  }));
  EXPECT_FALSE(frame->isVisible());
  EXPECT_FALSE(frame->IsDestroyed());
  EXPECT_EQ(harness.app->CommandExitCode(), 0);
  EXPECT_TRUE(harness.prompts.presetLabels.empty()) << "no label dialog";

  // A lone definition path from another instance opens the plan.
  harness.app->Document()->OnNewDocument();
  // This message carries true, and the frame becomes visible after it.
  harness.app->HandleForwardedCommandLine({{"razirov", path}, true});
  EXPECT_EQ(harness.app->Document()->Title(), "Site");
  EXPECT_TRUE(frame->isVisible());

  // A failing forwarded command leaves its exit code for the end of the program.
  harness.app->HandleForwardedCommandLine({{"razirov", "/quicksnapshot", "Nowhere"}, false});
  EXPECT_EQ(harness.LogTexts().back(), "No cataloged backup plan matches subfolder 'Nowhere'.");
  // The code 1 is kept after later forwarded commands run and becomes ExitInstance's result.
  EXPECT_EQ(harness.app->CommandExitCode(), 1);
  harness.app->HandleForwardedCommandLine({{"razirov", "/open", path}, true});
  ASSERT_TRUE(WaitUntil(
      [&] { return harness.app->Document()->CurrentLoadState() == CZudazaroDoc::kLoaded; }));
  EXPECT_EQ(harness.app->ExitInstance(), 1);
}

TEST(Application, CommandLinesArriveThroughTheInstanceSocketOnceTheFrameExists) {
  AppHarness harness;
  const std::string path = harness.MakePlan("Site", {"a.txt"});
  harness.folder.MakeFolder("instance");
  std::filesystem::permissions(harness.folder.Path("instance"), std::filesystem::perms::owner_all);
  harness.app->SetInstanceFolder(harness.folder.Path("instance"));
  InstanceMessage message{{"razirov", "/open", path}, true};
  // A sender that stops waiting before the start-up is done withdraws its
  // command line, and it is not carried out later.
  EXPECT_EQ(SendToRunningInstance(harness.folder.Path("instance"), message, 200),
            ForwardResult::NotAccepted);
  // After start-up and 200 ms of events, the withdrawn message has not opened the plan and the
  // frame is still hidden.
  ASSERT_TRUE(harness.Start({"/startintray"}));
  PumpEvents(200);
  EXPECT_NE(harness.app->Document()->Title(), "Site");
  EXPECT_FALSE(harness.app->MainFrame()->isVisible());
  ASSERT_TRUE(harness.app->IsListeningForOtherInstances());

  ForwardResult result = ForwardResult::Failed;
  // The send blocks until delivery or 5000 ms, so it runs on its own thread while this thread
  // waits for the title to change.
  std::thread sender(
      [&] { result = SendToRunningInstance(harness.folder.Path("instance"), message, 5000); });
  ASSERT_TRUE(WaitUntil([&] { return harness.app->Document()->Title() == "Site"; }));
  sender.join();
  EXPECT_EQ(result, ForwardResult::Delivered);
  EXPECT_TRUE(harness.app->MainFrame()->isVisible()) << "activated";
  ASSERT_TRUE(WaitUntil(
      [&] { return harness.app->Document()->CurrentLoadState() == CZudazaroDoc::kLoaded; }));
}

TEST(Application, OpeningPlansByPathLogsWhatWentWrong) {
  AppHarness harness;
  ASSERT_TRUE(harness.Start());
  // Each failure is logged with its own text. A malformed file is logged at Error level, no error
  // box appears, and nothing is added to the catalog.
  EXPECT_FALSE(harness.app->OpenPlanByPath(""));
  EXPECT_EQ(harness.LogTexts().back(), "The selected backup plan path is empty.");
  const std::string missing = harness.folder.Path("none.vav.json");
  EXPECT_FALSE(harness.app->OpenPlanByPath(missing));
  EXPECT_EQ(harness.LogTexts().back(), "The backup definition was not found: " + missing);
  harness.folder.Write("bad/bad.vav.json", "{ not json");
  EXPECT_FALSE(harness.app->OpenPlanByPath(harness.folder.Path("bad/bad.vav.json")));
  EXPECT_EQ(harness.app->EventLogRef().Entries().back().level, LogLevel::Error);
  EXPECT_TRUE(harness.prompts.errors.empty()) << "errors go to the log, not to boxes";
  EXPECT_TRUE(harness.app->PlanCatalog().Entries().empty());
}

TEST(Application, ImportCatalogsADefinitionOnceAndQuickSnapshotsFindIt) {
  AppHarness harness;
  ASSERT_TRUE(harness.Start());
  const std::string path = harness.MakePlan("Notes", {"n.txt"});
  // The import prompt answers with the plan's path; importing catalogs the plan, confirms once and
  // opens it.
  harness.prompts.importAnswer = QString::fromStdString(path);
  harness.app->MainFrame()->Command(command::kImportDefinition)->trigger();
  EXPECT_EQ(harness.prompts.informations,
            std::vector<std::string>{"Backup plan imported into the catalog."});
  EXPECT_EQ(harness.app->Document()->Title(), "Notes");
  ASSERT_EQ(harness.prompts.importFolders.size(), 1u);
  ASSERT_TRUE(WaitUntil(
      [&] { return harness.app->Document()->CurrentLoadState() == CZudazaroDoc::kLoaded; }));

  // The same file is already cataloged, so no second confirmation appears.
  harness.app->MainFrame()->Command(command::kImportDefinition)->trigger();
  EXPECT_EQ(harness.prompts.informations.size(), 1u) << "already cataloged: no message";
  ASSERT_TRUE(WaitUntil(
      [&] { return harness.app->Document()->CurrentLoadState() == CZudazaroDoc::kLoaded; }));

  std::string found;
  // Surrounding spaces in the subfolder name are ignored when looking up the cataloged definition.
  EXPECT_TRUE(harness.app->FindDefinitionBySubfolder(" notes ", found));
  EXPECT_EQ(found, path);

  // A JSON array is not a definition: the import logs an error and shows no confirmation.
  harness.folder.Write("broken/broken.vav.json", "[]");
  harness.prompts.importAnswer =
      QString::fromStdString(harness.folder.Path("broken/broken.vav.json"));
  harness.app->OnImportBackupDefinition();
  EXPECT_EQ(harness.prompts.informations.size(), 1u);
  EXPECT_EQ(harness.app->EventLogRef().Entries().back().level, LogLevel::Error);
}

TEST(Application, RemovingAPlanAsksFirstAndKeepsTheRepository) {
  AppHarness harness;
  ASSERT_TRUE(harness.Start());
  // For the initial unsaved document, the remove command only explains that the plan is not
  // cataloged.
  harness.app->MainFrame()->Command(command::kRemovePlan)->trigger();
  EXPECT_EQ(
      harness.prompts.informations,
      std::vector<std::string>{"This plan has not been saved yet, so it is not in the catalog."});

  const std::string path =
      harness.MakePlan("Site", {"a.txt"}, "CCCCCCCC-0000-4000-8000-000000000001");
  ASSERT_TRUE(harness.app->OpenPlanByPath(path));
  ASSERT_TRUE(WaitUntil(
      [&] { return harness.app->Document()->CurrentLoadState() == CZudazaroDoc::kLoaded; }));
  // Answering no leaves the single catalog entry in place; the question names the plan and says
  // the backup itself is kept.
  harness.prompts.answerYes = false;
  harness.app->OnRemovePlan();
  ASSERT_EQ(harness.prompts.questions.size(), 1u);
  EXPECT_EQ(harness.prompts.questions[0],
            "Remove \"Site\" from the backup plan catalog?\n\nThis does not delete the backup "
            "itself and it can be imported again.");
  EXPECT_EQ(harness.app->PlanCatalog().Entries().size(), 1u);

  harness.prompts.answerYes = true;
  // With an empty name the question shows the path instead. Removal drops the catalog entry and
  // its per-plan catalog file but leaves the definition on disk.
  EXPECT_TRUE(harness.app->RemovePlanWithConfirmation(path, ""));
  EXPECT_NE(harness.prompts.questions.back().find(path), std::string::npos)
      << "the path stands in for an empty name";
  EXPECT_TRUE(harness.app->PlanCatalog().Entries().empty());
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(
      harness.folder.Path("catalog/CCCCCCCC-0000-4000-8000-000000000001.json")));

  // Removing again, or with an empty path, returns false; the repeat removal explains the plan is
  // not in the catalog.
  EXPECT_FALSE(harness.app->RemovePlanWithConfirmation(path, "Site"));
  EXPECT_EQ(harness.prompts.informations.back(), "That backup plan was not found in the catalog.");
  EXPECT_FALSE(harness.app->RemovePlanWithConfirmation("", "Site"));
}

}  // namespace
}  // namespace razirov::testing
