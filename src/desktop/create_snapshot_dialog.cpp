/*
 * Builds the label dialog used to create snapshots and, after PrepareRenameDialog, to rename them.
 * The constructor lays out a prompt, an edit, a hint and a Create/Cancel button box, and the
 * setters only relabel those widgets or preload the edit. Label() returns whatever SetLabel last
 * stored until accept replaces it with the trimmed edit text, so a cancelled dialog still reports
 * the preloaded label.
 */
#include "desktop/create_snapshot_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace razirov {

CCreateSnapshotDialog::CCreateSnapshotDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CCreateSnapshotDialog"));
  setWindowTitle(QStringLiteral("Create Snapshot"));
  auto* layout = new QVBoxLayout(this);
  m_prompt = new QLabel(QStringLiteral("Snapshot label (optional):"), this);
  m_prompt->setWordWrap(true);
  m_edit = new QLineEdit(this);
  m_edit->setObjectName(QStringLiteral("labelEdit"));
  m_edit->setMinimumWidth(320);
  // The buddy lets a mnemonic in the prompt text, if a caller sets one, move focus straight to the
  // edit.
  m_prompt->setBuddy(m_edit);
  m_hint = new QLabel(QStringLiteral("Leave empty to create an unlabeled snapshot."), this);
  m_hint->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(this);
  m_ok = buttons->addButton(QStringLiteral("Create"), QDialogButtonBox::AcceptRole);
  // As the default button, Create is the one pressed by Enter in the edit.
  m_ok->setDefault(true);
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &CCreateSnapshotDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CCreateSnapshotDialog::reject);
  layout->addWidget(m_prompt);
  layout->addWidget(m_edit);
  layout->addWidget(m_hint);
  layout->addWidget(buttons);
}

void CCreateSnapshotDialog::SetLabel(const QString& label) {
  m_label = label;
  m_edit->setText(label);
  // With all the text selected, typing replaces a preloaded label at once.
  m_edit->selectAll();
}

void CCreateSnapshotDialog::SetTitle(const QString& title) {
  setWindowTitle(title);
}

void CCreateSnapshotDialog::SetOkText(const QString& okText) {
  if (!okText.isEmpty()) m_ok->setText(okText);
}

void CCreateSnapshotDialog::SetPrompt(const QString& prompt) {
  m_prompt->setText(prompt);
}

void CCreateSnapshotDialog::SetHint(const QString& hint) {
  m_hint->setText(hint);
}

void CCreateSnapshotDialog::accept() {
  // Trimming happens only here, so an answer of blanks becomes an empty label: an unlabeled
  // snapshot, or with the rename hint, a removed label.
  m_label = m_edit->text().trimmed();
  QDialog::accept();
}

void PrepareRenameDialog(CCreateSnapshotDialog& dialog, const QString& snapshotName) {
  dialog.SetTitle(QStringLiteral("Rename Snapshot"));
  dialog.SetOkText(QStringLiteral("Rename"));
  dialog.SetPrompt(QStringLiteral("New label for the snapshot \"%1\":").arg(snapshotName));
  dialog.SetHint(QStringLiteral("Leave empty to remove the label; the snapshot itself is kept."));
}

}  // namespace razirov
