// Editing the open plan's history from the timeline's selection: rename,
// details, remove, squash and combine, and the handlers of their results.
#include <QString>

#include "app/history_edit_requests.h"
#include "app/ui/main_frame.h"
#include "app/ui/zudazaro_app.h"
#include "desktop/user_prompts.h"
#include "desktop/zudazaro_doc.h"

namespace razirov {

namespace {

// Pairs the focused snapshot id with the whole multi-selection, the form that the refusal check
// and the removal, squash and combine planners all take.
HistorySelection SelectionOf(const CZudazaroDoc& document) {
  return {document.SelectedSnapshotId(), document.Selection().selectedSnapshots};
}

// Decides whether a finished edit belongs to the plan on screen. A non-empty plan id decides
// alone; otherwise the definition paths must match, and an empty path never matches, so a result
// for another plan does not reload this timeline.
bool ShowsPlan(const CZudazaroDoc* document, const std::string& planId,
               const std::string& definitionPath) {
  if (document == nullptr) return false;
  if (!planId.empty()) return document->Definition().planId == planId;
  return !definitionPath.empty() && document->Definition().definitionPath == definitionPath;
}

}  // namespace

// Returns true when the command must not run. With no plan open it refuses silently; when
// HistoryCommandRefusal gives a reason, that reason is shown in an information box first. The
// command comes in as an int and is cast back to HistoryCommand.
bool CZudazaroApp::RefuseHistoryCommand(int command) {
  if (m_document == nullptr || !m_document->HasPlan()) return true;
  const std::optional<std::string> refusal = HistoryCommandRefusal(
      static_cast<HistoryCommand>(command), m_document->Snapshots(), SelectionOf(*m_document));
  if (!refusal) return false;
  m_prompts->ShowInformation(DialogParent(), QString::fromStdString(*refusal));
  return true;
}

// Puts the activity pane into an indeterminate busy state (percent -1); HandleHistoryEdited or
// HandleRenameFinished clears busy when the result arrives.
void CZudazaroApp::BeginHistoryJob(const std::string& busyText) {
  m_status.busy = true;
  m_status.percent = -1;
  m_status.statusText = busyText;
  RefreshActivityPane();
}

// The definition path is read here on the UI thread, so the result names the plan that was open
// when the edit was queued, even if another plan is opened meanwhile. The worker moves from the
// outcome that work returns, so work must return a non-null pointer.
void CZudazaroApp::QueueHistoryEdit(std::function<std::unique_ptr<HistoryEditOutcome>()> work) {
  auto sink = m_frame->ResultSinkForWorkers();
  const std::string definitionPath = m_document->Definition().definitionPath;
  // The queue's cancel flag is not consulted; a queued history edit runs to the end.
  m_jobQueue->Push([work = std::move(work), sink, definitionPath](const CancelFlag&) {
    auto payload = std::make_unique<HistoryEditedPayload>();
    payload->outcome = std::move(*work());
    payload->definitionPath = definitionPath;
    PostTaskResult(sink.get(), TaskResultKind::HistoryEdited, std::move(payload));
  });
}

// Details run no job and set no busy state; if the selected id is not in the snapshot list,
// nothing is shown.
void CZudazaroApp::ShowSnapshotDetails() {
  if (RefuseHistoryCommand(static_cast<int>(HistoryCommand::Details))) return;
  const SnapshotSummary* summary =
      FindSnapshot(m_document->Snapshots(), m_document->SelectedSnapshotId());
  if (summary == nullptr) return;
  m_prompts->ShowInformation(
      DialogParent(), QString::fromStdString(
                          SnapshotDetailsText(*summary, m_document->Definition().repositoryPath)));
}

void CZudazaroApp::RequestRename() {
  if (RefuseHistoryCommand(static_cast<int>(HistoryCommand::Rename))) return;
  const std::string id = m_document->SelectedSnapshotId();
  const SnapshotSummary* summary = FindSnapshot(m_document->Snapshots(), id);
  // When the selected snapshot is not found, the prompt starts with an empty label.
  const std::string current = summary != nullptr ? summary->label : std::string();
  const std::optional<QString> answer = m_prompts->AskRenameLabel(
      DialogParent(), QString::fromStdString(current),
      QString::fromStdString(SnapshotDisplayName(m_document->Snapshots(), id)));
  if (!answer) return;
  // Surrounding whitespace is trimmed from the answer before it is queued.
  QueueRename(m_document->Definition(), id, answer->trimmed().toStdString());
}

// Rename posts its own payload kind, so HandleRenameFinished can show a failure in an error box.
// The definition is captured by value, so the worker does not depend on the document after
// queuing.
void CZudazaroApp::QueueRename(const BackupDefinition& definition, const std::string& id,
                               const std::string& label) {
  BeginHistoryJob("Renaming snapshot...");
  auto sink = m_frame->ResultSinkForWorkers();
  m_jobQueue->Push([definition, id, label, sink](const CancelFlag&) {
    auto payload = std::make_unique<RenameFinishedPayload>();
    payload->outcome = std::move(*RunRenameTask(definition, definition.planId, id, label));
    payload->definitionPath = definition.definitionPath;
    PostTaskResult(sink.get(), TaskResultKind::RenameFinished, std::move(payload));
  });
}

void CZudazaroApp::RequestRemoveSnapshots() {
  if (RefuseHistoryCommand(static_cast<int>(HistoryCommand::Remove))) return;
  // This is a copy rather than a reference, because the lambda runs later on a worker thread.
  const BackupDefinition definition = m_document->Definition();
  RemovalPlan plan =
      PlanRemoval(m_document->Snapshots(), SelectionOf(*m_document), definition.planId);
  // Declining the question leaves the status untouched, because BeginHistoryJob has not run yet.
  if (!m_prompts->AskYesNo(DialogParent(), QString::fromStdString(plan.question))) return;
  BeginHistoryJob(plan.busyText);
  QueueHistoryEdit([definition, request = std::move(plan.request)] {
    return RunRemoveSnapshotsTask(definition, request);
  });
}

void CZudazaroApp::RequestSquash() {
  if (RefuseHistoryCommand(static_cast<int>(HistoryCommand::Squash))) return;
  SquashPlan plan = PlanSquash(m_document->Snapshots(), SelectionOf(*m_document));
  // An empty removal list means there is nothing to squash; the user is not asked anything.
  if (plan.toRemove.empty()) return;
  if (!m_prompts->AskYesNo(DialogParent(), QString::fromStdString(plan.question))) return;
  BeginHistoryJob("Squashing snapshots...");
  QueueHistoryEdit([definition = m_document->Definition(), plan = std::move(plan)] {
    return RunSquashTask(definition, definition.planId, plan.keptId, plan.toRemove);
  });
}

void CZudazaroApp::RequestCombine() {
  if (RefuseHistoryCommand(static_cast<int>(HistoryCommand::Combine))) return;
  CombinePlan plan = PlanCombine(m_document->Snapshots(), SelectionOf(*m_document));
  // Fewer than two sources cannot be combined, so the command ends without a prompt.
  if (plan.sources.size() < 2) return;
  if (!m_prompts->AskYesNo(DialogParent(), QString::fromStdString(plan.question))) return;
  BeginHistoryJob("Building combined snapshot...");
  QueueHistoryEdit([definition = m_document->Definition(), sources = std::move(plan.sources)] {
    return RunCombineTask(definition, definition.planId, sources);
  });
}

// Ends the busy state for removal, squash and combine. On failure an empty error message leaves
// the old status text in place. On success the list is reloaded with outcome.selectAfter selected,
// and the plan manager is refreshed as well.
void CZudazaroApp::HandleHistoryEdited(const HistoryEditedPayload& payload) {
  const HistoryEditOutcome& outcome = payload.outcome;
  m_status.busy = false;
  m_status.percent = -1;
  const bool showsPlan = ShowsPlan(m_document.get(), outcome.planId, payload.definitionPath);
  if (!outcome.success) {
    if (!outcome.error.empty()) {
      m_status.statusText = outcome.error;
      Log(LogLevel::Error, outcome.error);
    }
    // Part of the history may be gone already; the timeline must not go on
    // offering snapshots that no longer exist.
    if (showsPlan) m_document->RequestSnapshotList(m_document->SelectedSnapshotId());
    RefreshActivityPane();
    return;
  }
  if (showsPlan) m_document->RequestSnapshotList(outcome.selectAfter);
  m_status.statusText = HistoryEditedStatusText(outcome);
  Log(LogLevel::Success, m_status.statusText);
  RefreshActivityPane();
  RefreshPlanManager();
}

// On failure the error goes to the status, the log and an error box, and the snapshot list is not
// reloaded. On success the list is reloaded with the renamed snapshot selected.
void CZudazaroApp::HandleRenameFinished(const RenameFinishedPayload& payload) {
  const RenameOutcome& outcome = payload.outcome;
  m_status.busy = false;
  m_status.percent = -1;
  if (!outcome.success) {
    m_status.statusText = outcome.error;
    Log(LogLevel::Error, outcome.error);
    RefreshActivityPane();
    m_prompts->ShowError(DialogParent(), QString::fromStdString(outcome.error));
    return;
  }
  m_status.statusText = "Snapshot renamed.";
  Log(LogLevel::Success, m_status.statusText);
  if (ShowsPlan(m_document.get(), outcome.planId, payload.definitionPath)) {
    m_document->RequestSnapshotList(outcome.id);
  }
  RefreshActivityPane();
}

}  // namespace razirov
