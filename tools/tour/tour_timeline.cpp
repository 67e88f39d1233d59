// The timeline in each mode, with a multi-selection and a file's track, and
// the history edits' boxes.

#include <QMessageBox>

#include "app/history_edit_requests.h"
#include "app/ui/main_frame.h"
#include "app/ui/zudazaro_app.h"
#include "desktop/command_ids.h"
#include "desktop/zudazaro_doc.h"
#include "tour.h"
#include "views/ui/timeline_pane_view.h"

namespace razirov::tour {
namespace {

// A timeline of the open plan, tall enough for the calendar, on its own.
CTimelinePaneView* ShowTimeline(TourContext& context, TimelineMode mode) {
  CZudazaroDoc* document = context.app->Document();
  // The document must be fully loaded before a timeline is attached to it.
  context.WaitUntil([&] { return document->CurrentLoadState() == CZudazaroDoc::kLoaded; });
  auto* timeline = new CTimelinePaneView;
  timeline->setWindowTitle(QStringLiteral("Timeline"));
  timeline->resize(1200, 380);
  timeline->SetDocument(document);
  while (timeline->Mode() != mode) timeline->ExecuteCommand(command::kChangeView);
  timeline->show();
  context.Settle();
  return timeline;
}

void SelectIndex(TourContext& context, int index, const std::set<int>& others = {}) {
  CZudazaroDoc* document = context.app->Document();
  const auto& list = document->Snapshots();
  // An index past the end leaves the document untouched; indexes in `others` past the end are
  // skipped.
  if (index >= static_cast<int>(list.size())) return;
  // Loads the entries of snapshot `index` and marks only `others` as selected: SelectIndex(2, {3,
  // 4, 5}) shows snapshot 2's entries with snapshots 3, 4 and 5 selected.
  document->RequestSnapshotEntries(list[static_cast<size_t>(index)].id);
  std::set<std::string> ids;
  for (const int other : others) {
    if (other < static_cast<int>(list.size())) ids.insert(list[static_cast<size_t>(other)].id);
  }
  document->SetSelectedSnapshots(ids);
  context.WaitUntil([&] { return document->CurrentLoadState() == CZudazaroDoc::kLoaded; });
}

void CloseTimeline(TourContext& context, QWidget* widget) {
  delete widget;
  // Clears the multi-selection so the next step starts without it.
  context.app->Document()->SetSelectedSnapshots({});
}

QWidget* Box(TourContext& context, QMessageBox::Icon icon, const std::string& text,
             QMessageBox::StandardButtons buttons) {
  auto* box = new QMessageBox(icon, QStringLiteral("Razirov"), QString::fromStdString(text),
                              buttons, context.frame);
  // Where No is offered it becomes the default, so a question box never shows Yes highlighted.
  if (buttons.testFlag(QMessageBox::No)) box->setDefaultButton(QMessageBox::No);
  box->show();
  context.Settle();
  return box;
}

void DeleteWidget(TourContext&, QWidget* widget) {
  delete widget;
}

const TourRegistration kSteps({
    {"timeline", "events", 20,
     [](TourContext& context) -> QWidget* {
       SelectIndex(context, 3);
       return ShowTimeline(context, TimelineMode::Events);
     },
     CloseTimeline},
    {"timeline", "multi-selection", 21,
     [](TourContext& context) -> QWidget* {
       SelectIndex(context, 2, {3, 4, 5});
       return ShowTimeline(context, TimelineMode::Events);
     },
     CloseTimeline},
    {"timeline", "timescale", 22,
     [](TourContext& context) -> QWidget* {
       SelectIndex(context, 0);
       return ShowTimeline(context, TimelineMode::TimeScale);
     },
     CloseTimeline},
    {"timeline", "calendar", 23,
     [](TourContext& context) -> QWidget* {
       SelectIndex(context, 0);
       return ShowTimeline(context, TimelineMode::Calendar);
     },
     CloseTimeline},
    {"timeline", "filetrack", 24,
     [](TourContext& context) -> QWidget* {
       SelectIndex(context, 0);
       CZudazaroDoc* document = context.app->Document();
       // The file that changed most often in the shown snapshot's history.
       for (const ManifestEntry& entry : document->Entries()) {
         // Takes the first file entry marked modified; when there is none, no current item is set
         // and the timeline shows no file track.
         if (entry.type == kTypeFile && entry.status == "modified") {
           document->SetCurrentItem(entry.rootId, entry.relativePath, entry.type);
           break;
         }
       }
       CTimelinePaneView* timeline = ShowTimeline(context, TimelineMode::Events);
       // The file track loads after the timeline is shown, so the step waits for it and then
       // settles again.
       context.WaitUntil([&] { return !timeline->IsTrackLoading(); });
       context.Settle();
       return timeline;
     },
     [](TourContext& context, QWidget* widget) {
       CloseTimeline(context, widget);
       // Also drops the current item that the setup set, so later steps start without a file
       // track.
       context.app->Document()->ClearCurrentItem();
     }},
    {"snapshot-details", "default", 25,
     [](TourContext& context) -> QWidget* {
       const CZudazaroDoc* document = context.app->Document();
       // Skipped when the plan has no snapshots; otherwise shows the details of the first one in
       // the list.
       if (document->Snapshots().empty()) return nullptr;
       return Box(context, QMessageBox::Information,
                  SnapshotDetailsText(document->Snapshots().front(),
                                      document->Definition().repositoryPath),
                  QMessageBox::Ok);
     },
     DeleteWidget},
    {"remove-snapshots", "question", 26,
     [](TourContext& context) -> QWidget* {
       const CZudazaroDoc* document = context.app->Document();
       const auto& list = document->Snapshots();
       // At least four snapshots are needed because the plan names the ids of snapshots 1, 2 and
       // 3; only the plan's question text is shown.
       if (list.size() < 4) return nullptr;
       const RemovalPlan plan = PlanRemoval(list, {list[1].id, {list[2].id, list[3].id}}, "");
       return Box(context, QMessageBox::Question, plan.question,
                  QMessageBox::Yes | QMessageBox::No);
     },
     DeleteWidget},
});

}  // namespace
}  // namespace razirov::tour
