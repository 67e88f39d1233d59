#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace razirov {

// Asks for a snapshot's label. Also used, with another caption and button
// text, to rename a snapshot.
class CCreateSnapshotDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CCreateSnapshotDialog(QWidget* parent = nullptr);

  // Shown in the edit when the dialog opens; after OK, the trimmed answer.
  void SetLabel(const QString& label);
  QString Label() const { return m_label; }

  // The caption ("Create Snapshot" unless set) and the OK button's text
  // ("Create" unless set; an empty text keeps the current one).
  void SetTitle(const QString& title);
  void SetOkText(const QString& okText);
  // The text above the edit and the hint below it.
  void SetPrompt(const QString& prompt);
  void SetHint(const QString& hint);

 public slots:
  void accept() override;

 private:
  QString m_label;
  QLineEdit* m_edit = nullptr;
  QLabel* m_prompt = nullptr;
  QLabel* m_hint = nullptr;
  QPushButton* m_ok = nullptr;
};

// Makes the dialog the Rename Snapshot dialog: its caption and button, the
// snapshot it renames by name, and what an empty label does.
void PrepareRenameDialog(CCreateSnapshotDialog& dialog, const QString& snapshotName);

}  // namespace razirov
