// The repository's maintenance from the window: verify, compact and off-site
// copies, and the handlers of their results.
#include "app/ui/maintenance_commands.h"

#include <QString>

#include "app/desktop_notices.h"
#include "app/restore_requests.h"
#include "app/ui/main_frame.h"
#include "app/ui/result_routes.h"
#include "app/ui/zudazaro_app.h"
#include "automation/progress_callback.h"
#include "desktop/user_prompts.h"
#include "desktop/zudazaro_doc.h"
#include "offsite/offsite_job.h"
#include "repository/text.h"

namespace razirov {

// The handlers capture this, so this object has to outlive every dispatch through these routes.
void MaintenanceCommands::RouteResults(ResultRoutes& routes) {
  routes.Route<VerifyFinishedPayload>(
      TaskResultKind::VerifyFinished,
      [this](const VerifyFinishedPayload& payload) { HandleVerifyFinished(payload); });
  routes.Route<CompactFinishedPayload>(
      TaskResultKind::CompactFinished,
      [this](const CompactFinishedPayload& payload) { HandleCompactFinished(payload); });
  routes.Route<OffsiteCopyFinishedPayload>(
      TaskResultKind::OffsiteCopyFinished,
      [this](const OffsiteCopyFinishedPayload& payload) { HandleOffsiteCopyFinished(payload); });
}

// Checks for an open plan with a repository folder, marks the status busy and cancellable, then
// pushes a job that runs the verify off the window thread and posts a VerifyFinished payload to
// the frame's sink, from where HandleVerifyFinished receives it.
void MaintenanceCommands::RequestVerify() {
  if (m_app.Document() == nullptr || !m_app.Document()->HasPlan()) {
    m_app.Log(LogLevel::Warning, "Verify: no backup is open.");
    return;
  }
  const BackupDefinition definition = m_app.Document()->Definition();
  if (definition.repositoryPath.empty()) {
    m_app.Log(LogLevel::Warning, "Verify: this backup has no repository folder configured.");
    return;
  }
  BeginCancellableOperation("Verifying repository...");
  m_app.Log(LogLevel::Info, "Verifying repository objects...");
  // The job holds its own reference to the sink, so a verify that ends after the frame has closed
  // its sink gets its post refused.
  auto sink = m_app.MainFrame()->ResultSinkForWorkers();
  ProgressCallback callback(sink, m_app.AppClock());
  // The queue's CancelFlag argument is not used; the stop test reads the captured m_operationStop,
  // which RequestStopOperation sets.
  m_app.JobTasks()->Push([definition, sink, callback, stop = m_operationStop](const CancelFlag&) {
    auto payload = std::make_unique<VerifyFinishedPayload>();
    // Progress reports go through callback, which was built with the same sink and the
    // application's clock.
    payload->outcome = std::move(*RunVerifyTask(
        definition, definition.planId, definition.name,
        [callback](int32_t done, int32_t total, const std::string& text) {
          callback(done, total, text);
        },
        [stop] { return stop.IsSet(); }));
    PostTaskResult(sink.get(), TaskResultKind::VerifyFinished, std::move(payload));
  });
}

// EndOperation comes first, so the activity pane stops offering Cancel before the outcome is
// logged: each problem line at its own level, then the status line.
void MaintenanceCommands::HandleVerifyFinished(const VerifyFinishedPayload& payload) {
  EndOperation();
  const VerifyOutcomeText text = DescribeVerifyOutcome(payload.outcome);
  for (const auto& [level, line] : text.problemLines) m_app.Log(level, line);
  m_app.Status().statusText = text.status;
  m_app.Log(text.statusLevel, text.status);
  m_app.RefreshActivityPane();
  if (payload.outcome.report.cancelled) return;  // asked for; no box about it
  const QString box = QString::fromStdString(VerifyResultBoxText(text));
  // The box follows the status level: Success gives an information box, Error an error box, and
  // any other level a warning box.
  switch (text.statusLevel) {
    case LogLevel::Success:
      m_app.Prompts().ShowInformation(m_app.DialogParent(), box);
      break;
    case LogLevel::Error:
      m_app.Prompts().ShowError(m_app.DialogParent(), box);
      break;
    default:
      m_app.Prompts().ShowWarning(m_app.DialogParent(), box);
      break;
  }
}

// Same path as RequestVerify, with a yes/no confirmation first; declining returns before the
// status is touched or a job is pushed.
void MaintenanceCommands::RequestCompact() {
  if (m_app.Document() == nullptr || !m_app.Document()->HasPlan()) {
    m_app.Log(LogLevel::Warning, "Compact: no backup is open.");
    return;
  }
  const BackupDefinition definition = m_app.Document()->Definition();
  if (definition.repositoryPath.empty()) {
    m_app.Log(LogLevel::Warning, "Compact: this backup has no repository folder configured.");
    return;
  }
  if (!m_app.Prompts().AskYesNo(m_app.DialogParent(),
                                QString::fromStdString(CompactConfirmationText()))) {
    return;
  }
  BeginCancellableOperation("Compacting repository...");
  // Logs the status text BeginCancellableOperation has just set, "Compacting repository...".
  m_app.Log(LogLevel::Info, m_app.Status().statusText);
  auto sink = m_app.MainFrame()->ResultSinkForWorkers();
  ProgressCallback callback(sink, m_app.AppClock());
  m_app.JobTasks()->Push([definition, sink, callback, stop = m_operationStop](const CancelFlag&) {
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

// The log level is Success on success, Warning when the compact failed because it was cancelled,
// and Error otherwise. An empty description leaves the status and log untouched, and the error box
// then shows outcome.error instead.
void MaintenanceCommands::HandleCompactFinished(const CompactFinishedPayload& payload) {
  EndOperation();
  const std::string text = DescribeCompactOutcome(payload.outcome);
  const bool cancelled = payload.outcome.stats.cancelled;
  if (!text.empty()) {
    m_app.Status().statusText = text;
    m_app.Log(payload.outcome.success ? LogLevel::Success
                                      : (cancelled ? LogLevel::Warning : LogLevel::Error),
              text);
  }
  m_app.RefreshActivityPane();
  if (cancelled) return;  // asked for; no box about it
  if (payload.outcome.success) {
    m_app.Prompts().ShowInformation(m_app.DialogParent(), QString::fromStdString(text));
  } else {
    m_app.Prompts().ShowError(m_app.DialogParent(),
                              QString::fromStdString(text.empty() ? payload.outcome.error : text));
  }
}

// A fresh flag, so a stop set for an earlier operation does not end this one at once.
void MaintenanceCommands::BeginCancellableOperation(const std::string& text) {
  m_operationStop = CancelFlag();
  m_app.Status().busy = true;
  m_app.Status().percent = -1;
  m_app.Status().statusText = text;
  m_app.Status().cancellable = true;
  m_app.Status().stopRequested = false;
  m_app.RefreshActivityPane();
}

void MaintenanceCommands::RequestStopOperation() {
  // Ignored unless a cancellable operation is busy and no stop is pending yet, so repeated clicks
  // set the flag and log "Cancelling..." only once.
  if (!m_app.Status().busy || !m_app.Status().cancellable || m_app.Status().stopRequested) return;
  m_operationStop.Set();
  m_app.Status().stopRequested = true;
  m_app.Status().statusText = "Cancelling...";
  m_app.Log(LogLevel::Info, m_app.Status().statusText);
  m_app.RefreshActivityPane();
}

// The status text and the activity pane are left alone here; both handlers write the outcome text
// and refresh the pane after calling this.
void MaintenanceCommands::EndOperation() {
  m_app.Status().busy = false;
  m_app.Status().percent = -1;
  m_app.Status().cancellable = false;
  m_app.Status().stopRequested = false;
}

void MaintenanceCommands::RequestOffsiteCopy() {
  if (m_app.Document() == nullptr || !m_app.Document()->HasPlan()) {
    m_app.Log(LogLevel::Warning, "Off-site copy: no backup is open.");
    return;
  }
  // A reference is enough here, since QueueOffsiteCopy takes a copy of the path into its job.
  const BackupDefinition& definition = m_app.Document()->Definition();
  if (!definition.offsiteCopy) {
    m_app.Log(LogLevel::Warning,
              "Off-site copy: plan '" + definition.name +
                  "' has no off-site copy; choose its location in Backup Properties.");
    return;
  }
  m_app.Log(LogLevel::Info, "Copying plan '" + definition.name + "' off-site...");
  QueueOffsiteCopy(definition.definitionPath, true);
}

// Does nothing for an empty path or when there is no job queue or frame. Unlike verify and
// compact, the copy obeys the queue's own CancelFlag: it is checked once before starting and then
// polled by the job through a reference while the job runs.
void MaintenanceCommands::QueueOffsiteCopy(const std::string& definitionPath, bool byHand) {
  if (definitionPath.empty() || m_app.JobTasks() == nullptr || m_app.MainFrame() == nullptr) return;
  auto sink = m_app.MainFrame()->ResultSinkForWorkers();
  m_app.JobTasks()->Push([definitionPath, byHand, sink](const CancelFlag& cancel) {
    if (cancel.IsSet()) return;
    PostTaskResult(sink.get(), TaskResultKind::OffsiteCopyFinished,
                   RunOffsiteCopyJob(definitionPath, byHand, CurrentFileTime(), {},
                                     [&cancel] { return cancel.IsSet(); }));
  });
}

void MaintenanceCommands::HandleOffsiteCopyFinished(const OffsiteCopyFinishedPayload& payload) {
  // A payload whose copy did not run is dropped whole: no log lines, no notice and no plan manager
  // refresh.
  if (!payload.ran) return;
  for (const std::string& warning : payload.warnings) m_app.Log(LogLevel::Warning, warning);
  // Warnings are logged first, then the status at Error or Success, then a desktop notice when
  // NoticeForOffsiteCopy gives one.
  m_app.Log(payload.failed ? LogLevel::Error : LogLevel::Success, payload.status);
  if (const auto notice = NoticeForOffsiteCopy(payload)) m_app.Notify(*notice);
  m_app.RefreshPlanManager();
}

}  // namespace razirov
