/*
 * Turns a chosen snapshot item into an export plan, then carries that plan out. PlanItemExport
 * asks for a destination and, when something is already there, whether to replace it. It talks to
 * the user only through the ExportDialogs and UserPrompts it is handed; FileDialogExportDialogs
 * answers with Qt's file dialogs. The finished ItemExportPlan holds everything RunItemExport
 * needs. RunItemExport passes it to the engine's folder or file export and turns a success into
 * the message to show.
 */
#include "views/ui/item_export.h"

#include <QFileDialog>

#include "desktop/user_prompts.h"
#include "engine/snapshot_export.h"
#include "platform/file_system.h"
#include "repository/stored_name.h"
#include "repository/text.h"
#include "views/browser_model.h"

namespace razirov {

std::optional<std::string> FileDialogExportDialogs::PickFolder(QWidget* parent,
                                                               const QString& title) {
  // An empty string from the dialog means the user cancelled, and it becomes nullopt so that
  // planning stops without further prompts.
  const QString folder = QFileDialog::getExistingDirectory(parent, title);
  if (folder.isEmpty()) return std::nullopt;
  return folder.toStdString();
}

std::optional<std::string> FileDialogExportDialogs::PickSaveFile(QWidget* parent,
                                                                 const QString& title,
                                                                 const QString& initialName) {
  // The replace question comes afterwards, with the snapshot named in it.
  const QString file =
      QFileDialog::getSaveFileName(parent, title, initialName, QStringLiteral("All Files (*)"),
                                   nullptr, QFileDialog::DontConfirmOverwrite);
  // The overwrite check is left out of the dialog. PlanItemExport asks its own replace question
  // afterwards.
  if (file.isEmpty()) return std::nullopt;
  return file.toStdString();
}

std::optional<ItemExportPlan> PlanItemExport(QWidget* parent, const ManifestEntry* entry,
                                             const BackupDefinition& definition,
                                             const std::vector<ManifestEntry>& entries,
                                             const std::vector<ManifestEntry>& deletedEntries,
                                             const std::string& snapshotName, UserPrompts& prompts,
                                             ExportDialogs& dialogs) {
  // A null entry means nothing is selected, so the user is told and no plan is made.
  if (entry == nullptr) {
    prompts.ShowInformation(parent, QStringLiteral("Select a snapshot item first."));
    return std::nullopt;
  }
  ItemExportPlan plan;
  plan.definition = definition;
  plan.entry = *entry;
  // An entry whose status is "deleted" is restored rather than exported. This choice picks the
  // dialog titles, the replace questions, the entries handed over and the success message.
  plan.restoresDeleted = entry->status == "deleted";
  // The note is appended to every replace question and to the success message. For snapshot
  // "Daily" it is "\nSnapshot: Daily"; with no name it is empty and adds nothing.
  plan.snapshotNote = snapshotName.empty() ? std::string() : "\nSnapshot: " + snapshotName;
  const QString note = QString::fromStdString(plan.snapshotNote);
  // The last component of the item's path, turned from its stored form into a name for disk. It
  // becomes the new folder's name, or the save dialog's suggested file name.
  const std::string name = DiskNameOfStoredName(NameOfRelativePath(entry->relativePath));

  if (entry->type == kTypeDirectory) {
    const auto folder = dialogs.PickFolder(
        parent,
        plan.restoresDeleted
            ? QStringLiteral("Choose a destination folder for the restored deleted directory")
            : QStringLiteral("Choose a destination folder for the exported snapshot directory"));
    if (!folder) return std::nullopt;
    // Joins the folder and the name with exactly one slash: "/tmp" or "/tmp/" with "docs" both
    // give "/tmp/docs". An empty folder yields the bare name.
    plan.target = folder->empty() || folder->back() == '/' ? *folder + name : *folder + "/" + name;
    FileInfo info;
    int errorCode = 0;
    // Only an existing target needs checking. When the query fails, the path is taken as free and
    // nothing is asked.
    if (QueryFileInfo(plan.target, info, errorCode)) {
      // A file sitting where the folder would go cannot be merged into, so the plan is refused.
      if (!info.isDirectory) {
        prompts.ShowError(parent, QStringLiteral("The target export path already exists as a file. "
                                                 "Choose a different destination folder."));
        return std::nullopt;
      }
      const QString question =
          plan.restoresDeleted
              ? QStringLiteral(
                    "The target folder already exists.\n\nRestoring will merge the "
                    "deleted snapshot folder into that location and replace "
                    "conflicting files.\n\nDo you want to continue?")
              : QStringLiteral(
                    "The target folder already exists.\n\nExporting will merge the "
                    "snapshot folder into that location and replace conflicting "
                    "files.\n\nDo you want to continue?");
      if (!prompts.AskYesNo(parent, question + note)) return std::nullopt;
      // The user agreed, so the engine may replace conflicting files inside the existing folder.
      plan.overwrite = true;
    }
    // A folder plan carries the entries to copy from, and deleted folders take theirs from the
    // deleted list. File plans leave entries empty.
    plan.entries = plan.restoresDeleted ? deletedEntries : entries;
    return plan;
  }
  if (entry->type == kTypeFile) {
    const auto file = dialogs.PickSaveFile(parent,
                                           plan.restoresDeleted
                                               ? QStringLiteral("Restore Deleted Snapshot File To")
                                               : QStringLiteral("Export Snapshot File To"),
                                           QString::fromStdString(name));
    if (!file) return std::nullopt;
    plan.target = *file;
    FileInfo info;
    int errorCode = 0;
    // The save dialog was told not to confirm overwriting, so an existing file needs consent here.
    // An existing folder is refused outright.
    if (QueryFileInfo(plan.target, info, errorCode)) {
      if (info.isDirectory) {
        prompts.ShowError(parent, QStringLiteral("The selected target path is an existing "
                                                 "folder. Choose a file path instead."));
        return std::nullopt;
      }
      const QString question =
          plan.restoresDeleted ? QStringLiteral(
                                     "The target file already exists.\n\nDo you want to replace it "
                                     "with the restored deleted version?")
                               : QStringLiteral(
                                     "The target file already exists.\n\nDo you want to replace it "
                                     "with the exported snapshot version?");
      if (!prompts.AskYesNo(parent, question + note)) return std::nullopt;
      plan.overwrite = true;
    }
    return plan;
  }
  // Entries of any type other than directory or file get no plan.
  prompts.ShowInformation(
      parent,
      QStringLiteral("This snapshot item type cannot be exported or restored with this action."));
  return std::nullopt;
}

bool RunItemExport(const ItemExportPlan& plan, std::string& message) {
  // The readable form of the name is used for the message, whereas the on-disk form was used to
  // build the target.
  const std::string name = ReadableStoredPath(NameOfRelativePath(plan.entry.relativePath));
  const bool isFolder = plan.entry.type == kTypeDirectory;
  // Folders are exported from the plan's entries, under the entry's root id and relative path; a
  // file needs only its own entry.
  const bool exported =
      isFolder
          ? ExportSnapshotFolder(plan.definition, plan.entries, plan.entry.rootId,
                                 plan.entry.relativePath, plan.target, plan.overwrite, message)
          : ExportSnapshotFile(plan.definition, plan.entry, plan.target, plan.overwrite, message);
  // On failure, `message` keeps the engine's error text, untouched by the formatting below.
  if (!exported) return false;
  const char* format = isFolder ? (plan.restoresDeleted ? "Restored deleted folder '%s' to:\n%s%s"
                                                        : "Exported snapshot folder '%s' to:\n%s%s")
                                : (plan.restoresDeleted ? "Restored deleted file '%s' to:\n%s%s"
                                                        : "Exported snapshot file '%s' to:\n%s%s");
  // Fills name, target and note in that order. For example: "Exported snapshot file 'a.txt'
  // to:\n/tmp/a.txt\nSnapshot: Daily".
  message = FormatText(format, name.c_str(), plan.target.c_str(), plan.snapshotNote.c_str());
  return true;
}

}  // namespace razirov
