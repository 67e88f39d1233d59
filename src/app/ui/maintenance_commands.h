#pragma once

#include <string>

#include "automation/task_queue.h"

namespace razirov {

class CZudazaroApp;
class ResultRoutes;
struct VerifyFinishedPayload;
struct CompactFinishedPayload;
struct OffsiteCopyFinishedPayload;

// The repository's maintenance from the window: verify and compact of the open
// plan, which the activity pane can cancel, and off-site copies, after
// snapshots when due or now from the Backup menu. Their results come back here.
class MaintenanceCommands {
 public:
  explicit MaintenanceCommands(CZudazaroApp& app) : m_app(app) {}

  void RouteResults(ResultRoutes& routes);

  void RequestVerify();
  void RequestCompact();
  // The activity pane's Cancel: asks a running verify or compact to stop.
  void RequestStopOperation();
  void HandleVerifyFinished(const VerifyFinishedPayload& payload);
  void HandleCompactFinished(const CompactFinishedPayload& payload);

  // Off-site copies run on the job queue; failures are logged and notified.
  void RequestOffsiteCopy();
  void QueueOffsiteCopy(const std::string& definitionPath, bool byHand);
  void HandleOffsiteCopyFinished(const OffsiteCopyFinishedPayload& payload);

 private:
  // A verify or compact: busy with `text`, and the activity pane offers Cancel.
  void BeginCancellableOperation(const std::string& text);
  void EndOperation();

  CZudazaroApp& m_app;
  CancelFlag m_operationStop;  // of the running verify or compact
};

}  // namespace razirov
