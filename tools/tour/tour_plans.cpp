// The plan manager's cards and the dialogs that create plans and set their
// schedules and debounce.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "app/ui/main_frame.h"
#include "app/ui/workspace_host_view.h"
#include "app/ui/zudazaro_app.h"
#include "desktop/zudazaro_doc.h"
#include "plans/ai_debounce_dialog.h"
#include "plans/keep_section.h"
#include "plans/new_backup_dialog.h"
#include "plans/offsite_section.h"
#include "plans/plan_card_list_ctrl.h"
#include "plans/plan_card_model.h"
#include "plans/schedule_dialog.h"
#include "platform/file_time.h"
#include "repository/utc_time.h"
#include "tour.h"
#include "views/ui/timeline_pane_view.h"

namespace razirov::tour {
namespace {

// Deletes the dialog or list a step created, so it does not appear in later pictures.
void DeleteWidget(TourContext&, QWidget* widget) {
  delete widget;
}

// One minute in FileTime ticks, used to place each card's times relative to now.
constexpr FileTime kMinute = 60 * kTicksPerSecond;

// One card per state a plan can be in, as the pane shows them.
std::vector<PlanCardItem> CardsInEveryState(FileTime now) {
  // key is set to the title. The debounce source in the cards step matches on it, so "Sandbox" is
  // shown settling.
  auto card = [](const char* title, const char* path, const char* lastRun, const CardBadge& shown,
                 std::vector<int32_t> activity) {
    PlanCardItem item;
    item.key = title;
    item.title = title;
    item.pathLine = path;
    item.lastRunLine = lastRun;
    item.SetBadge(shown);
    item.activity = std::move(activity);
    return item;
  };
  std::vector<PlanCardItem> items;
  // A copy two hours old that succeeded. OffsiteCardLineFor turns the record and now into the text
  // shown after the file counts.
  const OffsiteCopyRecord copied{now - 2 * 60 * kMinute, true, "nas:backups/Thesis", ""};
  items.push_back(card(
      "Thesis", "/home/ada/Razirov/Repositories/Thesis",
      ("Last run: 212 files, 14 dirs  \u00b7  " + OffsiteCardLineFor(copied, now).text).c_str(),
      badge::kReady, {3, 8, 2, 0, 5, 12, 4}));
  // Its snapshots are sound, but the copy on the NAS is behind.
  const OffsiteCopyRecord failed{now - 35 * kMinute, false, "nas:backups/Novel", ""};
  items.push_back(
      card("Novel", "/home/ada/Razirov/Repositories/Novel",
           ("Last run: 48 files, 3 dirs  \u00b7  " + OffsiteCardLineFor(failed, now).text).c_str(),
           badge::kCopyFailed, {1, 0, 2, 4, 1}));
  // An interval schedule of 15 minutes that last fired 5 minutes ago, drawn at animation frame 3.
  PlanCardItem running = card("Website", "/home/ada/Razirov/Repositories/Website",
                              "Last run: 64 files, 9 dirs", badge::kRunning, {2, 6, 1, 9, 3, 4});
  running.hasSchedule = true;
  running.schedule.exists = true;
  running.schedule.runState = ScheduleRunState::Running;
  running.schedule.intervalMinutes = 15;
  running.schedule.lastFireUtc = FormatUtcTimestamp(now - 5 * kMinute);
  running.animationFrame = 3;
  items.push_back(running);
  // A daily schedule that is paused and last fired 26 hours ago.
  PlanCardItem paused = card("Photos", "/home/ada/Razirov/Repositories/Photos",
                             "Last run: 1840 files, 31 dirs", badge::kReady, {40, 12, 0, 7});
  paused.hasSchedule = true;
  paused.schedule.exists = true;
  paused.schedule.runState = ScheduleRunState::Paused;
  paused.schedule.mode = ScheduleMode::Daily;
  paused.schedule.lastFireUtc = FormatUtcTimestamp(now - 26 * 60 * kMinute);
  items.push_back(paused);
  // Watches file changes. Its key "Sandbox" makes the debounce source report Settling.
  PlanCardItem watched = card("Sandbox", "/home/ada/Razirov/Repositories/Sandbox",
                              "Last run: 318 files, 42 dirs", badge::kRunning, {5, 9, 14, 6, 2});
  watched.hasSchedule = true;
  watched.schedule.exists = true;
  watched.schedule.runState = ScheduleRunState::Running;
  watched.schedule.mode = ScheduleMode::OnFileChange;
  watched.schedule.lastFireUtc = FormatUtcTimestamp(now - 12 * kMinute);
  items.push_back(watched);
  // The last three cards carry no schedule except Scans, which has one that exists but was never
  // started.
  items.push_back(card("Invoices", "/home/ada/Razirov/Repositories/Invoices", "Last run: Never",
                       badge::kSnapshotting, {0}));
  items.push_back(card("Old Laptop", "/media/ada/backup/Old_Laptop/Old_Laptop.vav.json",
                       "Last run: -", badge::kMissing, {0}));
  PlanCardItem stopped = card("Scans", "/home/ada/Razirov/Repositories/Scans", "Last run: Never",
                              badge::kNeverRun, {0});
  stopped.hasSchedule = true;  // a new schedule, not started yet
  stopped.schedule.exists = true;
  items.push_back(stopped);
  return items;
}

CNewBackupDialog::Services QuietServices() {
  // Only showHelp is set, to a callback that does nothing. The other services keep their defaults.
  CNewBackupDialog::Services services;
  services.showHelp = [](const std::string&) {};
  return services;
}

// The open plan's history as the Keep section previews it, on the main
// window's timeline.
CKeepSection::Preview TimelinePreview(TourContext& context) {
  CKeepSection::Preview preview;
  // Copies the open document's definition and snapshots. The queue is a pointer to the
  // application's load queue.
  preview.definition = context.app->Document()->Definition();
  preview.snapshots = context.app->Document()->Snapshots();
  preview.queue = &context.app->LoadQueueRef();
  CMainFrame* frame = context.frame;
  // Captures the frame pointer and not the context, so the callback stays usable after this
  // function returns.
  preview.show = [frame](const std::set<std::string>& removed, const QString& text) {
    frame->Workspace()->Timeline()->SetThinningPreview(removed, text);
  };
  return preview;
}

// Chooses the coding-sessions preset and waits for the space it frees.
void PreviewCodingSessions(TourContext& context, CKeepSection& section) {
  section.PresetCombo()->setCurrentIndex(static_cast<int>(KeepPreset::CodingSessions));
  // Qt emits activated only for a user's choice, not for setCurrentIndex, so it is emitted here to
  // make the section react as it would to a click.
  emit section.PresetCombo()->activated(static_cast<int>(KeepPreset::CodingSessions));
  // Waits until the preview label mentions "freeing", up to 15000 ms.
  context.WaitUntil(
      [&section] { return section.PreviewLabel()->text().contains(QStringLiteral("freeing")); });
  context.Settle();
}

ScheduleDialogValues ScheduleValues(ScheduleMode mode) {
  // All three schedule pictures use these values. Only the mode changes between them.
  ScheduleDialogValues values;
  values.planName = "Website";
  values.mode = mode;
  values.intervalMinutes = 15;
  values.hour = 22;
  values.minute = 30;
  values.weekdayMask = 0b0111110;  // Monday to Friday
  values.canDisable = true;
  return values;
}

QWidget* ShowSchedule(TourContext& context, ScheduleMode mode) {
  // The dialog is parented to the frame, and the step's done handler deletes it.
  auto* dialog = new CScheduleDialog(ScheduleValues(mode), context.frame);
  dialog->show();
  return dialog;
}

// Four steps share order 52 and run in the order they are listed.
const TourRegistration kSteps({
    {"plans", "cards", 50,
     [](TourContext& context) -> QWidget* {
       // The list has no parent and is captured on its own as a top-level widget.
       auto* list = new CPlanCardListCtrl;
       const FileTime now = CurrentFileTime();
       // The clock is frozen at the same now used to build the cards, so their relative times stay
       // as written.
       list->SetClock([now] { return now; });
       // The Sandbox plan waits for its writes to settle.
       list->SetDebounceStateSource([](const std::string& key) {
         return key == "Sandbox" ? DebounceState::Settling : DebounceState::NotWatching;
       });
       list->SetItems(CardsInEveryState(now));
       // Index 2 selects the running Website card.
       list->SetSelected(2);
       list->resize(380, 1160);
       list->show();
       context.Settle();
       return list;
     },
     DeleteWidget},
    {"new-backup", "default", 51,
     [](TourContext& context) -> QWidget* {
       NewBackupValues values;
       values.destination = context.demoFolder + "/Backups";
       // The first argument is false here and true in the two properties steps, which open the
       // dialog on the existing plan.
       auto* dialog = new CNewBackupDialog(false, values, QuietServices(), context.frame);
       dialog->NameEdit()->setText(QStringLiteral("Thesis Drafts"));
       dialog->AddRoot(QString::fromStdString(context.demoFolder));
       dialog->show();
       return dialog;
     },
     DeleteWidget},
    {"backup-properties", "default", 52,
     [](TourContext& context) -> QWidget* {
       const BackupDefinition& open = context.app->Document()->Definition();
       auto* dialog =
           new CNewBackupDialog(true, ValuesForProperties(open), QuietServices(), context.frame);
       dialog->show();
       return dialog;
     },
     DeleteWidget},
    {"offsite-copy", "tested", 52,
     [](TourContext& context) -> QWidget* {
       const OffsiteCopySetting setting{"nas:backups/Website", OffsiteCopyWhen::Daily};
       auto* dialog = new COffsiteDialog(setting, nullptr, context.frame);
       dialog->show();
       // What Test shows once the NAS answered.
       dialog->Section()->TestLabel()->setText(
           QString::fromStdString(OffsiteTestText(true, 12, {})));
       return dialog;
     },
     DeleteWidget},
    {"backup-properties", "keep-preview", 52,
     [](TourContext& context) -> QWidget* {
       const BackupDefinition& open = context.app->Document()->Definition();
       CNewBackupDialog::Services services = QuietServices();
       services.keepPreview = TimelinePreview(context);
       auto* dialog = new CNewBackupDialog(true, ValuesForProperties(open), std::move(services),
                                           context.frame);
       dialog->show();
       // The dialog is shown before the preset is chosen and the preview awaited.
       PreviewCodingSessions(context, *dialog->KeepSection());
       return dialog;
     },
     DeleteWidget},
    {"main", "thinning-preview", 52,
     [](TourContext& context) -> QWidget* {
       // The section alone, unseen: the picture is the timeline it dims.
       auto* section = new CKeepSection(std::nullopt, TimelinePreview(context));
       // The section is never shown. Its pointer is stored as a property on the frame because the
       // done handler receives only the captured widget, which here is the frame.
       section->setObjectName(QStringLiteral("tourKeepPreview"));
       context.frame->resize(1240, 820);
       context.frame->raise();
       PreviewCodingSessions(context, *section);
       context.frame->setProperty("tourKeepPreview", QVariant::fromValue<QObject*>(section));
       return context.frame;
     },
     [](TourContext& context, QWidget*) {
       // Deletes the hidden section and clears the property, so a later step finds nothing left
       // behind.
       delete context.frame->property("tourKeepPreview").value<QObject*>();
       context.frame->setProperty("tourKeepPreview", QVariant());
     }},
    {"schedule", "interval", 53,
     [](TourContext& context) { return ShowSchedule(context, ScheduleMode::Interval); },
     DeleteWidget},
    {"schedule", "daily", 54,
     [](TourContext& context) { return ShowSchedule(context, ScheduleMode::Daily); }, DeleteWidget},
    {"schedule", "filechange", 55,
     [](TourContext& context) { return ShowSchedule(context, ScheduleMode::OnFileChange); },
     DeleteWidget},
    {"ai-debounce", "default", 56,
     [](TourContext& context) -> QWidget* {
       // Opens with default debounce settings.
       auto* dialog = new CAiDebounceDialog(DebounceSettings{}, context.frame);
       dialog->show();
       return dialog;
     },
     DeleteWidget},
});

}  // namespace
}  // namespace razirov::tour
