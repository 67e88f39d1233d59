#pragma once

namespace razirov {

class CZudazaroApp;
struct CatalogEntry;

// Creating and editing plans from the window: New Backup, Backup Properties,
// a plan's schedule and the file-change trigger's thresholds.
class PlanEditCommands {
 public:
  explicit PlanEditCommands(CZudazaroApp& app) : m_app(app) {}

  void OnNewBackup();
  void OnBackupProperties();
  bool CanEditOpenPlan() const;
  // The catalog entry of the open plan; null when it is not cataloged.
  const CatalogEntry* OpenPlanEntry() const;
  void EditSchedule(const CatalogEntry& entry);
  void OnAiDebounceSettings();

 private:
  CZudazaroApp& m_app;
};

}  // namespace razirov
