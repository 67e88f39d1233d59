#pragma once

#include <QPointer>
#include <memory>

#include "app/restore_requests.h"

namespace razirov {

class CZudazaroApp;
class CRestoreDialog;
class ResultRoutes;
class RestoreDialogHost;
struct RestorePreparedPayload;

// Restoring from the window: the two restore commands, the preparation they
// queue, and the dialog the prepared result opens.
class RestoreCommands {
 public:
  explicit RestoreCommands(CZudazaroApp& app);
  ~RestoreCommands();

  void RouteResults(ResultRoutes& routes);

  void RequestRestoreAll();
  void RequestRestoreSelection();
  void HandleRestorePrepared(RestorePreparedPayload& payload);
  // The restore dialog now open, if any.
  CRestoreDialog* Dialog() const;
  // One restore per plan at a time in this program.
  PlanRestoreSlots& Slots() { return m_slots; }

 private:
  void PrepareRestore(bool selection);

  CZudazaroApp& m_app;
  PlanRestoreSlots m_slots;
  std::shared_ptr<RestoreDialogHost> m_host;
  QPointer<CRestoreDialog> m_dialog;
};

}  // namespace razirov
