#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "repository/backup_definition.h"
#include "repository/manifest.h"

class QWidget;

namespace razirov {

class UserPrompts;

// The pickers an export asks with. The desktop program shows the real
// dialogs; tests answer without a person.
class ExportDialogs {
 public:
  virtual ~ExportDialogs() = default;
  // A destination folder; nothing when cancelled.
  virtual std::optional<std::string> PickFolder(QWidget* parent, const QString& title) = 0;
  // A file to write, starting with `initialName`; nothing when cancelled.
  virtual std::optional<std::string> PickSaveFile(QWidget* parent, const QString& title,
                                                  const QString& initialName) = 0;
};

class FileDialogExportDialogs final : public ExportDialogs {
 public:
  std::optional<std::string> PickFolder(QWidget* parent, const QString& title) override;
  std::optional<std::string> PickSaveFile(QWidget* parent, const QString& title,
                                          const QString& initialName) override;
};

// An export the user agreed to: what to write where. Made on the
// user-interface thread, carried out on a worker.
struct ItemExportPlan {
  BackupDefinition definition;
  ManifestEntry entry;
  std::vector<ManifestEntry> entries;  // the folder's snapshot entries (folders only)
  std::string target;
  bool overwrite = false;
  bool restoresDeleted = false;
  std::string snapshotNote;  // "\nSnapshot: <name>" or empty
};

// Asks where to export `entry` (or restore it, when deleted) and whether to
// replace what is there. Nothing when the user stopped or a refusal was shown.
std::optional<ItemExportPlan> PlanItemExport(QWidget* parent, const ManifestEntry* entry,
                                             const BackupDefinition& definition,
                                             const std::vector<ManifestEntry>& entries,
                                             const std::vector<ManifestEntry>& deletedEntries,
                                             const std::string& snapshotName, UserPrompts& prompts,
                                             ExportDialogs& dialogs);

// Writes the planned export; on success `message` is the text to show, on
// failure the engine's error.
bool RunItemExport(const ItemExportPlan& plan, std::string& message);

}  // namespace razirov
