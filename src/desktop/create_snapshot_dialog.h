#pragma once

#include <QDialog>
#include <QString>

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

  QLineEdit* LabelEdit() const { return m_edit; }
  QPushButton* OkButton() const { return m_ok; }

 public slots:
  void accept() override;

 private:
  QString m_label;
  QLineEdit* m_edit = nullptr;
  QPushButton* m_ok = nullptr;
};

}  // namespace razirov
