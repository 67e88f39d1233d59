/*
 * Answers the program's questions with modal Qt dialogs. These are message boxes that share one
 * window caption, a folder picker, the snapshot label dialog used for both creating and renaming,
 * and a file picker for importing a definition. Each call blocks until the user closes its dialog.
 * A cancelled picker or label dialog comes back as an empty optional, and a Yes/No question is
 * true only when Yes was chosen.
 */
#include "desktop/user_prompts.h"

#include <QFileDialog>
#include <QMessageBox>

#include "desktop/create_snapshot_dialog.h"

namespace razirov {

namespace {

const QString kCaption = QStringLiteral("Razirov");

}  // namespace

void DialogPrompts::ShowError(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, kCaption, text);
}

void DialogPrompts::ShowInformation(QWidget* parent, const QString& text) {
  QMessageBox::information(parent, kCaption, text);
}

bool DialogPrompts::AskYesNo(QWidget* parent, const QString& text) {
  // No is passed as the default button, so pressing Enter without choosing answers no; any result
  // other than Yes gives false.
  return QMessageBox::question(parent, kCaption, text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

void DialogPrompts::ShowWarning(QWidget* parent, const QString& text) {
  QMessageBox::warning(parent, kCaption, text);
}

bool DialogPrompts::AskYesNoWarning(QWidget* parent, const QString& text) {
  // Same rule as AskYesNo, with No the default and only Yes giving true, but shown with the
  // warning icon.
  return QMessageBox::warning(parent, kCaption, text, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> DialogPrompts::AskFolder(QWidget* parent, const QString& title) {
  const QString folder = QFileDialog::getExistingDirectory(parent, title);
  // getExistingDirectory returns an empty string when the user cancels, and that becomes no answer
  // rather than a blank path.
  if (folder.isEmpty()) return std::nullopt;
  return folder;
}

std::optional<QString> DialogPrompts::AskSnapshotLabel(QWidget* parent, const QString& label) {
  CCreateSnapshotDialog dialog(parent);
  dialog.SetLabel(label);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Label();
}

std::optional<QString> DialogPrompts::AskRenameLabel(QWidget* parent, const QString& label,
                                                     const QString& snapshotName) {
  CCreateSnapshotDialog dialog(parent);
  // This is the same dialog as for a new snapshot, adapted by PrepareRenameDialog with the
  // snapshot's name before the current label is filled in.
  PrepareRenameDialog(dialog, snapshotName);
  dialog.SetLabel(label);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Label();
}

std::optional<QString> DialogPrompts::AskDefinitionToImport(QWidget* parent,
                                                            const QString& startFolder) {
  QFileDialog dialog(parent, QStringLiteral("Import Backup Definition"), startFolder);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({QStringLiteral("Zudazaro Definitions (*.vav.json)"),
                         QStringLiteral("JSON Files (*.json)"), QStringLiteral("All Files (*)")});
  dialog.setDefaultSuffix(QStringLiteral("json"));
  // selectedFiles is checked as well as the result, so an accepted dialog with nothing chosen
  // still gives no answer; ExistingFile mode allows one file, and the first entry is returned.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front();
}

}  // namespace razirov
