// Off-site copies from the window: after snapshots when the plan's setting
// says so, or now from the Backup menu; their outcome goes to the event log,
// a failure also to a notice and the plan's card.
#include "app/desktop_notices.h"
#include "app/ui/main_frame.h"
#include "app/ui/zudazaro_app.h"
#include "desktop/zudazaro_doc.h"
#include "offsite/offsite_job.h"

namespace razirov {

void CZudazaroApp::RequestOffsiteCopy() {
  if (m_document == nullptr || !m_document->HasPlan()) {
    Log(LogLevel::Warning, "Off-site copy: no backup is open.");
    return;
  }
  const BackupDefinition& definition = m_document->Definition();
  if (!definition.offsiteCopy) {
    Log(LogLevel::Warning, "Off-site copy: plan '" + definition.name +
                               "' has no off-site copy; choose its location in Backup Properties.");
    return;
  }
  Log(LogLevel::Info, "Copying plan '" + definition.name + "' off-site...");
  QueueOffsiteCopy(definition.definitionPath, true);
}

void CZudazaroApp::QueueOffsiteCopy(const std::string& definitionPath, bool byHand) {
  if (definitionPath.empty() || m_jobQueue == nullptr || m_frame == nullptr) return;
  auto sink = m_frame->ResultSinkForWorkers();
  m_jobQueue->Push([definitionPath, byHand, sink](const CancelFlag& cancel) {
    if (cancel.IsSet()) return;
    PostTaskResult(sink.get(), TaskResultKind::OffsiteCopyFinished,
                   RunOffsiteCopyJob(definitionPath, byHand, CurrentFileTime(), {},
                                     [&cancel] { return cancel.IsSet(); }));
  });
}

void CZudazaroApp::HandleOffsiteCopyFinished(const OffsiteCopyFinishedPayload& payload) {
  if (!payload.ran) return;
  for (const std::string& warning : payload.warnings) Log(LogLevel::Warning, warning);
  Log(payload.failed ? LogLevel::Error : LogLevel::Success, payload.status);
  if (const auto notice = NoticeForOffsiteCopy(payload)) Notify(*notice);
  RefreshPlanManager();
}

}  // namespace razirov
