#pragma once

#include <functional>
#include <memory>
#include <string>

namespace razirov {

class CZudazaroApp;
class ResultRoutes;
struct BackupDefinition;
struct HistoryEditOutcome;
struct HistoryEditedPayload;
struct RenameFinishedPayload;

// Editing the open plan's history from the timeline's selection: rename,
// details, remove, squash and combine. Their results come back here.
class HistoryEditCommands {
 public:
  explicit HistoryEditCommands(CZudazaroApp& app) : m_app(app) {}

  void RouteResults(ResultRoutes& routes);

  void RequestRename();
  void ShowSnapshotDetails();
  void RequestRemoveSnapshots();
  void RequestSquash();
  void RequestCombine();
  void HandleHistoryEdited(const HistoryEditedPayload& payload);
  void HandleRenameFinished(const RenameFinishedPayload& payload);
  // Gives snapshot `id` of the plan `label` on the job worker (the rename task).
  void QueueRename(const BackupDefinition& definition, const std::string& id,
                   const std::string& label);

 private:
  bool RefuseHistoryCommand(int command);
  void BeginHistoryJob(const std::string& busyText);
  void QueueHistoryEdit(std::function<std::unique_ptr<HistoryEditOutcome>()> work);

  CZudazaroApp& m_app;
};

}  // namespace razirov
