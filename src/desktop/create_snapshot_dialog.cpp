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
  auto* prompt = new QLabel(QStringLiteral("Snapshot label (optional):"), this);
  m_edit = new QLineEdit(this);
  m_edit->setObjectName(QStringLiteral("labelEdit"));
  m_edit->setMinimumWidth(320);
  prompt->setBuddy(m_edit);
  auto* hint = new QLabel(QStringLiteral("Leave empty to create an unlabeled snapshot."), this);
  auto* buttons = new QDialogButtonBox(this);
  m_ok = buttons->addButton(QStringLiteral("Create"), QDialogButtonBox::AcceptRole);
  m_ok->setDefault(true);
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &CCreateSnapshotDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CCreateSnapshotDialog::reject);
  layout->addWidget(prompt);
  layout->addWidget(m_edit);
  layout->addWidget(hint);
  layout->addWidget(buttons);
}

void CCreateSnapshotDialog::SetLabel(const QString& label) {
  m_label = label;
  m_edit->setText(label);
  m_edit->selectAll();
}

void CCreateSnapshotDialog::SetTitle(const QString& title) {
  setWindowTitle(title);
}

void CCreateSnapshotDialog::SetOkText(const QString& okText) {
  if (!okText.isEmpty()) m_ok->setText(okText);
}

void CCreateSnapshotDialog::accept() {
  m_label = m_edit->text().trimmed();
  QDialog::accept();
}

}  // namespace razirov
