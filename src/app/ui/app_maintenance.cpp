// The repository's maintenance from the window: verify and compact, and the
// handlers of their results.
#include <QString>

#include "app/restore_requests.h"
#include "app/ui/main_frame.h"
#include "app/ui/zudazaro_app.h"
#include "automation/progress_callback.h"
#include "desktop/user_prompts.h"
#include "desktop/zudazaro_doc.h"
#include "repository/text.h"

namespace razirov {

// Checks that a plan with a repository folder is open; otherwise it only logs a warning and shows
// no dialog. It then runs the verification as a cancellable operation on the job queue.
void CZudazaroApp::RequestVerify() {
  if (m_document == nullptr || !m_document->HasPlan()) {
    Log(LogLevel::Warning, "Verify: no backup is open.");
    return;
  }
  const BackupDefinition definition = m_document->Definition();
  if (definition.repositoryPath.empty()) {
    Log(LogLevel::Warning, "Verify: this backup has no repository folder configured.");
    return;
  }
  BeginCancellableOperation("Verifying repository...");
  Log(LogLevel::Info, "Verifying repository objects...");
  auto sink = m_frame->ResultSinkForWorkers();
  // Built on the UI thread from the frame's sink and the clock, then copied into the worker, where
  // each done/total/text report is passed through to it.
  ProgressCallback callback(sink, *m_clock);
  // The task polls stop, which is taken from m_operationStop when the job is queued; the queue's
  // own CancelFlag argument is ignored.
  m_jobQueue->Push([definition, sink, callback, stop = m_operationStop](const CancelFlag&) {
    auto payload = std::make_unique<VerifyFinishedPayload>();
    payload->outcome = std::move(*RunVerifyTask(
        definition, definition.planId, definition.name,
        [callback](int32_t done, int32_t total, const std::string& text) {
          callback(done, total, text);
        },
        [stop] { return stop.IsSet(); }));
    PostTaskResult(sink.get(), TaskResultKind::VerifyFinished, std::move(payload));
  });
}

// Clears the operation state first, then logs each problem line before the summary. A cancelled
// run gets no box. Otherwise the box follows the status level: Success gives information, Error
// gives an error, and any other level gives a warning.
void CZudazaroApp::HandleVerifyFinished(const VerifyFinishedPayload& payload) {
  EndOperation();
  const VerifyOutcomeText text = DescribeVerifyOutcome(payload.outcome);
  for (const auto& [level, line] : text.problemLines) Log(level, line);
  m_status.statusText = text.status;
  Log(text.statusLevel, text.status);
  RefreshActivityPane();
  if (payload.outcome.report.cancelled) return;  // asked for; no box about it
  const QString box = QString::fromStdString(VerifyResultBoxText(text));
  switch (text.statusLevel) {
    case LogLevel::Success:
      m_prompts->ShowInformation(DialogParent(), box);
      break;
    case LogLevel::Error:
      m_prompts->ShowError(DialogParent(), box);
      break;
    default:
      m_prompts->ShowWarning(DialogParent(), box);
      break;
  }
}

void CZudazaroApp::RequestCompact() {
  if (m_document == nullptr || !m_document->HasPlan()) {
    Log(LogLevel::Warning, "Compact: no backup is open.");
    return;
  }
  const BackupDefinition definition = m_document->Definition();
  if (definition.repositoryPath.empty()) {
    Log(LogLevel::Warning, "Compact: this backup has no repository folder configured.");
    return;
  }
  // Compaction asks for confirmation first; declining leaves no busy state to undo.
  if (!m_prompts->AskYesNo(DialogParent(), QString::fromStdString(CompactConfirmationText()))) {
    return;
  }
  BeginCancellableOperation("Compacting repository...");
  // Logs the busy text that BeginCancellableOperation has just stored.
  Log(LogLevel::Info, m_status.statusText);
  auto sink = m_frame->ResultSinkForWorkers();
  ProgressCallback callback(sink, *m_clock);
  m_jobQueue->Push([definition, sink, callback, stop = m_operationStop](const CancelFlag&) {
    auto payload = std::make_unique<CompactFinishedPayload>();
    payload->outcome = std::move(*RunCompactTask(
        definition, definition.planId, definition.name,
        [callback](int32_t done, int32_t total, const std::string& text) {
          callback(done, total, text);
        },
        [stop] { return stop.IsSet(); }));
    PostTaskResult(sink.get(), TaskResultKind::CompactFinished, std::move(payload));
  });
}

// The log level is Success on success, Warning when cancelled and Error otherwise. An empty
// description leaves the status unchanged, and the error box then falls back to outcome.error.
void CZudazaroApp::HandleCompactFinished(const CompactFinishedPayload& payload) {
  EndOperation();
  const std::string text = DescribeCompactOutcome(payload.outcome);
  const bool cancelled = payload.outcome.stats.cancelled;
  if (!text.empty()) {
    m_status.statusText = text;
    Log(payload.outcome.success ? LogLevel::Success
                                : (cancelled ? LogLevel::Warning : LogLevel::Error),
        text);
  }
  RefreshActivityPane();
  if (cancelled) return;  // asked for; no box about it
  if (payload.outcome.success) {
    m_prompts->ShowInformation(DialogParent(), QString::fromStdString(text));
  } else {
    m_prompts->ShowError(DialogParent(),
                         QString::fromStdString(text.empty() ? payload.outcome.error : text));
  }
}

// Replaces the flag that an earlier operation may have set, so a past stop request does not reach
// the new job.
void CZudazaroApp::BeginCancellableOperation(const std::string& text) {
  m_operationStop = CancelFlag();
  m_status.busy = true;
  m_status.percent = -1;
  m_status.statusText = text;
  m_status.cancellable = true;
  m_status.stopRequested = false;
  RefreshActivityPane();
}

void CZudazaroApp::RequestStopOperation() {
  // Ignored unless a cancellable operation is running and no stop has been asked for yet, so
  // repeated clicks log "Cancelling..." once. Busy stays set until the finished handler calls
  // EndOperation.
  if (!m_status.busy || !m_status.cancellable || m_status.stopRequested) return;
  m_operationStop.Set();
  m_status.stopRequested = true;
  m_status.statusText = "Cancelling...";
  Log(LogLevel::Info, m_status.statusText);
  RefreshActivityPane();
}

// Does not refresh the activity pane; each caller refreshes after setting its final status text.
void CZudazaroApp::EndOperation() {
  m_status.busy = false;
  m_status.percent = -1;
  m_status.cancellable = false;
  m_status.stopRequested = false;
}

}  // namespace razirov
