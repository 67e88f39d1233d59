// Taking snapshots on request and reporting how they ended.
#include <QString>

#include "app/desktop_notices.h"
#include "app/history_edit_requests.h"
#include "app/json_output.h"
#include "app/snapshot_task.h"
#include "app/ui/history_edit_commands.h"
#include "app/ui/main_frame.h"
#include "app/ui/maintenance_commands.h"
#include "app/ui/zudazaro_app.h"
#include "automation/progress_callback.h"
#include "desktop/user_prompts.h"
#include "desktop/zudazaro_doc.h"
#include "engine/snapshot_report.h"
#include "platform/local_time.h"
#include "repository/manifest.h"
#include "repository/text.h"

namespace razirov {

namespace {

// Zero-pads the year to four digits and each other field to two. It returns an empty string when
// UtcToLocal fails, which leaves the label prompt with no preset.
std::string LocalMinuteText(FileTime now) {
  LocalDateTime local;
  if (!UtcToLocal(now, local)) return {};
  return FormatText("%04u-%02u-%02u %02u:%02u", static_cast<unsigned>(local.year),
                    static_cast<unsigned>(local.month), static_cast<unsigned>(local.day),
                    static_cast<unsigned>(local.hour), static_cast<unsigned>(local.minute));
}

constexpr const char* kJobQueueRefused =
    "Could not queue the snapshot: the background worker could not be started.";

// The plan id decides whenever one is given; only without it does the definition path decide, and
// an empty path never matches.
bool IsSamePlan(const CZudazaroDoc& document, const std::string& planId,
                const std::string& definitionPath) {
  if (!planId.empty()) return document.Definition().planId == planId;
  return !definitionPath.empty() && document.Definition().definitionPath == definitionPath;
}

}  // namespace

// An interactive snapshot of the open document with no preset label, so the prompt offers the
// current local minute.
void CZudazaroApp::OnCreateSnapshot() {
  RequestSnapshot(m_document.get(), {}, true);
}

// Returns true when the request must be dropped. A plan with an empty id is never refused, since
// m_running only ever receives non-empty ids.
bool CZudazaroApp::RefuseBusyPlan(const std::string& planId, bool interactive) {
  if (planId.empty() || !m_running.Contains(planId)) return false;
  Log(LogLevel::Info, "Snapshot already in progress for this plan - request ignored.");
  if (interactive) {
    m_prompts->ShowInformation(DialogParent(),
                               QStringLiteral("A snapshot for this plan is already running. "
                                              "Wait for it to finish before starting another."));
  }
  return true;
}

// Returns true only once the job queue accepted the job. The outcome arrives later in
// HandleSnapshotFinished; a false return means nothing was queued.
bool CZudazaroApp::RequestSnapshot(CZudazaroDoc* document, const std::string& label,
                                   bool interactive) {
  if (document == nullptr || !document->HasPlan()) return false;
  if (RefuseBusyPlan(document->Definition().planId, interactive)) return false;
  // The plan is saved before the snapshot, and a failed save ends the request, so the job always
  // uses a saved definition.
  if (!document->OnSaveDocument({})) return false;
  Log(LogLevel::Info, "Snapshot requested.");

  // The plan is taken now: while the label dialog is open, forwarded commands
  // and the scheduler may open another plan or queue a snapshot of this one.
  SnapshotJob job;
  job.definition = document->Definition();
  job.label = label;
  job.planId = job.definition.planId;
  job.definitionPath = job.definition.definitionPath;
  // A sender waiting for this command learns how the snapshot ended.
  if (m_reportTo != nullptr && !interactive) job.requestNumber = ++m_lastRequestNumber;
  const uint64_t requestNumber = job.requestNumber;
  if (interactive) {
    // The caller's label wins; without one the current local minute is offered as the preset.
    const std::string preset = label.empty() ? LocalMinuteText(m_clock->NowUtc()) : label;
    const std::optional<QString> answer =
        m_prompts->AskSnapshotLabel(DialogParent(), QString::fromStdString(preset));
    if (!answer) {
      Log(LogLevel::Info, "Snapshot cancelled.");
      return false;
    }
    job.label = answer->trimmed().toStdString();
    // The busy check runs again because a scheduled or forwarded snapshot of this plan may have
    // started while the label dialog was open.
    if (RefuseBusyPlan(job.planId, interactive)) return false;
  }

  m_status.busy = true;
  m_status.percent = -1;
  m_status.statusText = "Creating snapshot...";
  RefreshActivityPane();

  // Copied out before the job is moved into the task below.
  const std::string planId = job.planId;
  if (!planId.empty()) {
    m_running.Add(planId);
    SetQueued(planId, true);
  }
  // Counts manual snapshots not yet finished. HandleSnapshotFinished decrements it on the manual
  // path, and the refusal branch below decrements it too.
  ++m_manualSnapshotsInFlight;
  std::shared_ptr<ResultSink> sink = m_frame->ResultSinkForWorkers();
  ProgressCallback callback(sink, *m_clock);
  // Push hands back a CancelFlag that is already set when the queue could not take the job.
  const CancelFlag queued =
      m_jobQueue->Push([job = std::move(job), sink, callback](const CancelFlag& cancel) {
        RunSnapshotJob(job, cancel, sink.get(),
                       [callback](int32_t done, int32_t total, const std::string& text) {
                         callback(done, total, text);
                       });
      });
  if (queued.IsSet()) {
    // The job queue refused it (no worker could be started): nothing will
    // ever report this snapshot's end, so end it here.
    if (!planId.empty() && m_scheduler != nullptr) m_scheduler->MarkSnapshotEnded(planId);
    --m_manualSnapshotsInFlight;
    m_status.busy = m_manualSnapshotsInFlight > 0;
    m_status.percent = -1;
    m_status.statusText = kJobQueueRefused;
    Log(LogLevel::Error, kJobQueueRefused);
    RefreshActivityPane();
    RefreshPlanManager();
    return false;
  }
  // Only a numbered request replaces m_queuedForReport; unnumbered ones leave the previous number.
  if (requestNumber != 0) m_queuedForReport = requestNumber;
  return true;
}

// Copies the entry's activity list, appends one count and gives the whole list back to the
// catalog. An empty or unknown plan id changes nothing.
void CZudazaroApp::AppendRecentActivity(const std::string& planId, int32_t changed) {
  if (planId.empty()) return;
  for (const CatalogEntry& entry : m_catalog.Entries()) {
    if (entry.planId != planId) continue;
    std::vector<int32_t> activity = entry.recentActivity;
    activity.push_back(changed);
    m_catalog.SetRecentActivity(planId, activity);
    return;
  }
}

// Scheduled outcomes update the timeline, scheduler, notices and thinning log, then return. Manual
// outcomes also settle the busy state, the status text, any waiting sender and the offer to
// relabel the newest snapshot.
void CZudazaroApp::HandleSnapshotFinished(const SnapshotOutcome& outcome) {
  if (!outcome.planId.empty() && m_scheduler != nullptr) {
    m_scheduler->MarkSnapshotEnded(outcome.planId);
  }
  // The plan's off-site copy follows on the job queue when it is due; a run
  // of the command line ends with its snapshot and copies with /copy.
  if (outcome.succeeded && !outcome.cancelled && !m_silentStart) {
    m_maintenance->QueueOffsiteCopy(outcome.definitionPath, false);
  }
  // The close is posted only by the snapshot whose end leaves m_running empty, so a pending exit
  // waits for all running snapshots.
  if (m_exitPending && m_running.Empty() && m_frame != nullptr) m_frame->PostCloseRequest();

  const SnapshotResult& result = outcome.result;
  const bool showsThisPlan =
      m_document != nullptr && IsSamePlan(*m_document, outcome.planId, outcome.definitionPath);
  // Thinning removes old snapshots, so the timeline changes even when no new snapshot was written.
  const bool thinned = outcome.thinning.removed > 0;
  if (outcome.scheduled) {
    if (!outcome.cancelled && outcome.succeeded) {
      if (result.written) AppendRecentActivity(outcome.planId, result.changed);
      // Reloads after a run that found changes, or after thinning; a run with no changes and no
      // thinning leaves the list alone.
      if (showsThisPlan && (!result.noChanges || thinned))
        m_document->RequestSnapshotList(result.id);
    }
    // What the run could not store is named before its one-line outcome.
    if (!outcome.cancelled && outcome.succeeded) {
      for (const auto& [level, text] : ItemsNotStoredLines(result)) Log(level, text);
    }
    if (m_scheduler != nullptr) {
      m_scheduler->HandleScheduledSnapshotFinished(ToScheduledRunOutcome(outcome));
    }
    if (const auto notice = NoticeForAutomaticSnapshot(outcome, NotifyEverySnapshot())) {
      Notify(*notice);
    }
    for (const auto& [level, text] : outcome.thinning.lines) Log(level, text);
    if (thinned) RefreshPlanManager();
    return;
  }

  // Another manual snapshot still queued keeps the window busy.
  if (m_manualSnapshotsInFlight > 0) --m_manualSnapshotsInFlight;
  // For example, with two manual snapshots in flight, the first to finish leaves the count at 1
  // and the window still busy.
  m_status.busy = m_manualSnapshotsInFlight > 0;
  m_status.percent = -1;
  // Falls back to the raw id unless a snapshot was actually written.
  std::string displayName = result.id;
  if (!outcome.cancelled && outcome.succeeded && result.written) {
    AppendRecentActivity(outcome.planId, result.changed);
    if (showsThisPlan) m_document->RequestSnapshotList(result.id);
    SnapshotSummary written;
    written.id = result.id;
    written.label = result.label;
    displayName = SnapshotDisplayName({written}, result.id);
  }
  const SnapshotReport report = ReportManualSnapshot(
      outcome.succeeded, outcome.cancelled, outcome.error, result, displayName, outcome.typedLabel);
  if (!report.statusText.empty()) m_status.statusText = report.statusText;
  std::unique_ptr<WaitingSender> sender;
  // The waiting sender is taken out of the map only for a nonzero number that is found. It is
  // owned here from then on and destroyed when this call returns.
  if (auto found = m_sendersAwaitingSnapshots.find(outcome.requestNumber);
      outcome.requestNumber != 0 && found != m_sendersAwaitingSnapshots.end()) {
    sender = std::move(found->second);
    m_sendersAwaitingSnapshots.erase(found);
  }
  if (showsThisPlan && thinned && !result.written) m_document->RequestSnapshotList(result.id);
  // m_reportTo points at the sender, or is null, only while the report and thinning lines are
  // logged.
  m_reportTo = sender.get();
  for (const auto& [level, text] : report.lines) Log(level, text);
  for (const auto& [level, text] : outcome.thinning.lines) Log(level, text);
  m_reportTo = nullptr;
  RefreshActivityPane();
  RefreshPlanManager();
  // The relabel offer is made only for a run that nobody waits on, on the plan on screen, that
  // succeeded without finding changes.
  if (sender == nullptr && showsThisPlan && !outcome.cancelled && outcome.succeeded &&
      result.noChanges) {
    OfferLabelForNewest(outcome.typedLabel, result.id);
  }
  // A cancelled job did not run: the sender, let go without a result, takes
  // the snapshot itself.
  if (sender != nullptr && !outcome.cancelled) {
    // A document command gets a document built from the outcome. Otherwise a successful run with
    // an id gets just the id line, and a failed one gets only the exit code.
    const int exitCode = SnapshotExitCode(outcome.succeeded, result);
    if (!sender->documentCommand.empty()) {
      AddDocument(*sender, SnapshotDocument(sender->documentCommand, outcome.succeeded,
                                            outcome.error, result, exitCode));
    } else if (outcome.succeeded && !result.id.empty()) {
      // The id alone on standard output, as a run without an instance prints it.
      sender->result.lines.push_back({false, result.id});
    }
    AnswerSender(*sender, exitCode);
  }
}

void CZudazaroApp::OfferLabelForNewest(const std::string& typedLabel, const std::string& newestId) {
  const std::string label = TrimWhitespace(typedLabel);
  // Nothing is offered for a blank trimmed label, an empty id or no document, nor (below) when the
  // newest id is not listed or already has this label.
  if (label.empty() || newestId.empty() || m_document == nullptr) return;
  const SnapshotSummary* newest = FindSnapshot(m_document->Snapshots(), newestId);
  if (newest == nullptr || newest->label == label) return;
  const std::string question = FormatText(
      "Nothing changed since the newest snapshot, so no new snapshot was taken.\n\nGive the "
      "label '%s' to the newest snapshot (%s)?",
      label.c_str(), SnapshotDisplayName(m_document->Snapshots(), newestId).c_str());
  if (!m_prompts->AskYesNo(DialogParent(), QString::fromStdString(question))) return;
  // The rename is only queued; the snapshot keeps its old label until the history edit runs.
  m_historyEdits->QueueRename(m_document->Definition(), newestId, label);
}

}  // namespace razirov
