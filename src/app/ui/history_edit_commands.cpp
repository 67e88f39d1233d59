// Editing the open plan's history from the timeline's selection: rename,
// details, remove, squash and combine, and the handlers of their results.
#include "app/ui/history_edit_commands.h"

#include <QString>

#include "app/history_edit_requests.h"
#include "app/ui/main_frame.h"
#include "app/ui/result_routes.h"
#include "app/ui/zudazaro_app.h"
#include "desktop/user_prompts.h"
#include "desktop/zudazaro_doc.h"

namespace razirov {

namespace {

// Pairs the timeline's focused snapshot with the whole multi-selection, which is the form the
// refusal and planning helpers take.
HistorySelection SelectionOf(const CZudazaroDoc& document) {
  return {document.SelectedSnapshotId(), document.Selection().selectedSnapshots};
}

// Decides whether a finished job belongs to the plan that is open now, so that its result may
// reload the timeline. A known plan id decides alone; only without one is the definition path
// compared, and an empty path never matches, so a result with neither matches nothing.
bool ShowsPlan(const CZudazaroDoc* document, const std::string& planId,
               const std::string& definitionPath) {
  if (document == nullptr) return false;
  if (!planId.empty()) return document->Definition().planId == planId;
  return !definitionPath.empty() && document->Definition().definitionPath == definitionPath;
}

}  // namespace

// Registers handlers for the two payload kinds the job worker posts back. Each handler touches
// status and the document, so they are delivered through the frame's result routes, not on the
// worker.
void HistoryEditCommands::RouteResults(ResultRoutes& routes) {
  routes.Route<HistoryEditedPayload>(
      TaskResultKind::HistoryEdited,
      [this](const HistoryEditedPayload& payload) { HandleHistoryEdited(payload); });
  routes.Route<RenameFinishedPayload>(
      TaskResultKind::RenameFinished,
      [this](const RenameFinishedPayload& payload) { HandleRenameFinished(payload); });
}

// Returns true when the command must not run. With no document or no plan it refuses without a
// message. Otherwise HistoryCommandRefusal judges the command against the snapshot list and the
// selection, and only a refusal it returns is shown as information. The int is cast back to
// HistoryCommand.
bool HistoryEditCommands::RefuseHistoryCommand(int command) {
  if (m_app.Document() == nullptr || !m_app.Document()->HasPlan()) return true;
  const std::optional<std::string> refusal =
      HistoryCommandRefusal(static_cast<HistoryCommand>(command), m_app.Document()->Snapshots(),
                            SelectionOf(*m_app.Document()));
  if (!refusal) return false;
  m_app.Prompts().ShowInformation(m_app.DialogParent(), QString::fromStdString(*refusal));
  return true;
}

// Percent -1 means no known progress. Busy is cleared only by the result handlers, and each caller
// here queues a job right after this call.
void HistoryEditCommands::BeginHistoryJob(const std::string& busyText) {
  m_app.Status().busy = true;
  m_app.Status().percent = -1;
  m_app.Status().statusText = busyText;
  m_app.RefreshActivityPane();
}

// Runs the work on the job queue and posts its outcome as HistoryEdited. The definition path is
// read now, on the window's thread, so the handler can still match the result to its plan if
// another plan has been opened meanwhile. The pointer the work returns is dereferenced to move the
// outcome out.
void HistoryEditCommands::QueueHistoryEdit(
    std::function<std::unique_ptr<HistoryEditOutcome>()> work) {
  auto sink = m_app.MainFrame()->ResultSinkForWorkers();
  const std::string definitionPath = m_app.Document()->Definition().definitionPath;
  m_app.JobTasks()->Push([work = std::move(work), sink, definitionPath](const CancelFlag&) {
    auto payload = std::make_unique<HistoryEditedPayload>();
    payload->outcome = std::move(*work());
    payload->definitionPath = definitionPath;
    PostTaskResult(sink.get(), TaskResultKind::HistoryEdited, std::move(payload));
  });
}

// Shows nothing if the focused snapshot is no longer in the list.
void HistoryEditCommands::ShowSnapshotDetails() {
  if (RefuseHistoryCommand(static_cast<int>(HistoryCommand::Details))) return;
  const SnapshotSummary* summary =
      FindSnapshot(m_app.Document()->Snapshots(), m_app.Document()->SelectedSnapshotId());
  if (summary == nullptr) return;
  m_app.Prompts().ShowInformation(m_app.DialogParent(),
                                  QString::fromStdString(SnapshotDetailsText(
                                      *summary, m_app.Document()->Definition().repositoryPath)));
}

// The current label fills the prompt; a snapshot that cannot be found gives an empty field. A
// cancelled prompt queues nothing, and the accepted text is trimmed before it is queued.
void HistoryEditCommands::RequestRename() {
  if (RefuseHistoryCommand(static_cast<int>(HistoryCommand::Rename))) return;
  const std::string id = m_app.Document()->SelectedSnapshotId();
  const SnapshotSummary* summary = FindSnapshot(m_app.Document()->Snapshots(), id);
  const std::string current = summary != nullptr ? summary->label : std::string();
  const std::optional<QString> answer = m_app.Prompts().AskRenameLabel(
      m_app.DialogParent(), QString::fromStdString(current),
      QString::fromStdString(SnapshotDisplayName(m_app.Document()->Snapshots(), id)));
  if (!answer) return;
  QueueRename(m_app.Document()->Definition(), id, answer->trimmed().toStdString());
}

// The definition, id and label are copied into the task, so the worker never reads the document,
// which may change while the rename runs.
void HistoryEditCommands::QueueRename(const BackupDefinition& definition, const std::string& id,
                                      const std::string& label) {
  BeginHistoryJob("Renaming snapshot...");
  auto sink = m_app.MainFrame()->ResultSinkForWorkers();
  m_app.JobTasks()->Push([definition, id, label, sink](const CancelFlag&) {
    auto payload = std::make_unique<RenameFinishedPayload>();
    payload->outcome = std::move(*RunRenameTask(definition, definition.planId, id, label));
    payload->definitionPath = definition.definitionPath;
    PostTaskResult(sink.get(), TaskResultKind::RenameFinished, std::move(payload));
  });
}

void HistoryEditCommands::RequestRemoveSnapshots() {
  if (RefuseHistoryCommand(static_cast<int>(HistoryCommand::Remove))) return;
  // Taken by value, because the job lambda carries it to the worker thread.
  const BackupDefinition definition = m_app.Document()->Definition();
  // PlanRemoval builds the question, the busy text and the request from the selection. The request
  // is moved into the job only after the user answers yes.
  RemovalPlan plan =
      PlanRemoval(m_app.Document()->Snapshots(), SelectionOf(*m_app.Document()), definition.planId);
  if (!m_app.Prompts().AskYesNo(m_app.DialogParent(), QString::fromStdString(plan.question)))
    return;
  BeginHistoryJob(plan.busyText);
  QueueHistoryEdit([definition, request = std::move(plan.request)] {
    return RunRemoveSnapshotsTask(definition, request);
  });
}

void HistoryEditCommands::RequestSquash() {
  if (RefuseHistoryCommand(static_cast<int>(HistoryCommand::Squash))) return;
  SquashPlan plan = PlanSquash(m_app.Document()->Snapshots(), SelectionOf(*m_app.Document()));
  // An empty removal list means there is nothing to squash, and no question is asked.
  if (plan.toRemove.empty()) return;
  if (!m_app.Prompts().AskYesNo(m_app.DialogParent(), QString::fromStdString(plan.question)))
    return;
  BeginHistoryJob("Squashing snapshots...");
  QueueHistoryEdit([definition = m_app.Document()->Definition(), plan = std::move(plan)] {
    return RunSquashTask(definition, definition.planId, plan.keptId, plan.toRemove);
  });
}

void HistoryEditCommands::RequestCombine() {
  if (RefuseHistoryCommand(static_cast<int>(HistoryCommand::Combine))) return;
  CombinePlan plan = PlanCombine(m_app.Document()->Snapshots(), SelectionOf(*m_app.Document()));
  // Combining needs at least two sources; with fewer the command ends without a question.
  if (plan.sources.size() < 2) return;
  if (!m_app.Prompts().AskYesNo(m_app.DialogParent(), QString::fromStdString(plan.question)))
    return;
  BeginHistoryJob("Building combined snapshot...");
  QueueHistoryEdit(
      [definition = m_app.Document()->Definition(), sources = std::move(plan.sources)] {
        return RunCombineTask(definition, definition.planId, sources);
      });
}

void HistoryEditCommands::HandleHistoryEdited(const HistoryEditedPayload& payload) {
  const HistoryEditOutcome& outcome = payload.outcome;
  m_app.Status().busy = false;
  m_app.Status().percent = -1;
  const bool showsPlan = ShowsPlan(m_app.Document(), outcome.planId, payload.definitionPath);
  // The error becomes the status line and is logged only when it has text; an empty error leaves
  // the previous status text in place.
  if (!outcome.success) {
    if (!outcome.error.empty()) {
      m_app.Status().statusText = outcome.error;
      m_app.Log(LogLevel::Error, outcome.error);
    }
    // Part of the history may be gone already; the timeline must not go on
    // offering snapshots that no longer exist.
    if (showsPlan) m_app.Document()->RequestSnapshotList(m_app.Document()->SelectedSnapshotId());
    m_app.RefreshActivityPane();
    return;
  }
  // On success the list is reloaded with the outcome's chosen snapshot selected. The plan manager
  // is refreshed as well, as its cards show data about the plans.
  if (showsPlan) m_app.Document()->RequestSnapshotList(outcome.selectAfter);
  m_app.Status().statusText = HistoryEditedStatusText(outcome);
  m_app.Log(LogLevel::Success, m_app.Status().statusText);
  m_app.RefreshActivityPane();
  m_app.RefreshPlanManager();
}

// Unlike the history edits, a failed rename also shows an error dialog and does not reload the
// list. On success the list is reloaded with the renamed snapshot selected, if its plan is still
// the open one.
void HistoryEditCommands::HandleRenameFinished(const RenameFinishedPayload& payload) {
  const RenameOutcome& outcome = payload.outcome;
  m_app.Status().busy = false;
  m_app.Status().percent = -1;
  if (!outcome.success) {
    m_app.Status().statusText = outcome.error;
    m_app.Log(LogLevel::Error, outcome.error);
    m_app.RefreshActivityPane();
    m_app.Prompts().ShowError(m_app.DialogParent(), QString::fromStdString(outcome.error));
    return;
  }
  m_app.Status().statusText = "Snapshot renamed.";
  m_app.Log(LogLevel::Success, m_app.Status().statusText);
  if (ShowsPlan(m_app.Document(), outcome.planId, payload.definitionPath)) {
    m_app.Document()->RequestSnapshotList(outcome.id);
  }
  m_app.RefreshActivityPane();
}

}  // namespace razirov
