#pragma once

#include <QDialog>
#include <memory>
#include <optional>
#include <string>

#include "automation/result_sink.h"
#include "automation/task_queue.h"
#include "engine/restore_preparation.h"
#include "views/ui/restore_dialog_host.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace razirov {

class QueuedEventSink;

// The results a restore dialog receives from its workers.
struct RestoreCountPayload : TaskPayload {
  int32_t number = 0;  // the count request it answers
  RestoreCount count;
};
struct RestoreProgressPayload : TaskPayload {
  RestoreProgressUpdate update;
};
struct RestoreFinishedPayload : TaskPayload {
  RestoreFinishedUpdate finished;
};

// Restores a snapshot, or the rows picked in the file list, to the original
// places or into another folder: the user chooses, sees what it will do
// (counted in the background, the Restore button waiting for the count of
// the current choice), confirms, and follows the run to its result. One run
// per dialog; the dialog cannot be closed while it runs.
class CRestoreDialog : public QDialog {
  Q_OBJECT

 public:
  ~CRestoreDialog() override;

  bool IsSelection() const { return m_isSelection; }
  bool IsRunning() const { return m_running; }
  bool IsFinished() const { return m_finished; }
  bool IsCounted() const { return m_counted; }
  const RestoreSummary& Summary() const { return m_summary; }

  QRadioButton* OriginalButton() const { return m_original; }
  QRadioButton* ElsewhereButton() const { return m_elsewhere; }
  QLineEdit* DestinationEdit() const { return m_destination; }
  QPushButton* BrowseButton() const { return m_browse; }
  QCheckBox* DeleteOption() const { return m_deleteRemoved; }
  QLabel* SnapshotLine() const { return m_snapshotLine; }
  QLabel* RestoreValue() const { return m_restoreValue; }
  QLabel* OverwriteValue() const { return m_overwriteValue; }
  QLabel* DeleteValue() const { return m_deleteValue; }
  QLabel* StatusLine() const { return m_status; }
  QLabel* NoteLine() const { return m_note; }
  QProgressBar* Progress() const { return m_progress; }
  QPushButton* RestoreButton() const { return m_restore; }
  QPushButton* CancelButton() const { return m_cancel; }
  QPushButton* HelpButton() const { return m_help; }

 public slots:
  void accept() override;
  void reject() override;

 protected:
  CRestoreDialog(RestorePreparation preparation, bool isSelection, RestoreDialogHost& host,
                 QWidget* parent);

  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildControls();
  void Initialize();
  RestoreTarget CurrentTarget() const;
  std::string HelpTopic() const;
  void OnTargetChosen(bool toOriginal);
  void OnBrowse();
  void UpdateRestoreControls();
  // Cancel while the run goes on: asks it to stop before its next file.
  void RequestStop();
  void RequestCounts();
  void CancelCounting();
  void UpdateRestoreSummary();
  bool ConfirmRestore(const RestoreTarget& target);
  void StartRun(const RestoreTarget& target, std::shared_ptr<void> slot);
  void HandleCount(const RestoreCountPayload& payload);
  void HandleProgress(const RestoreProgressUpdate& update);
  void HandleFinished(const RestoreFinishedUpdate& finished);
  void ShowStatus(const QString& text);
  int32_t RunTotal() const;

  RestoreDialogHost& m_host;
  std::shared_ptr<const RestoreJob> m_base;
  std::string m_snapshotId;
  std::string m_label;
  std::string m_description;
  bool m_isSelection = false;
  std::string m_selectionText;

  bool m_toOriginal = true;
  bool m_deleteRemovedChosen = false;
  bool m_initialized = false;
  RestoreTarget m_runTarget;

  // The counts of the choice last counted, and which request they answer.
  RestoreCount m_count;
  RestoreSummary m_summary;
  int32_t m_countNumber = 0;
  bool m_counted = false;
  std::optional<CancelFlag> m_countCancel;
  // Set by Cancel while the run goes on; the run stops before its next file.
  CancelFlag m_runStop;
  bool m_stopAsked = false;

  bool m_running = false;
  bool m_finished = false;
  bool m_watcherStopped = false;
  RestoreFinishedUpdate m_last;

  std::shared_ptr<QueuedEventSink> m_sink;

  QLabel* m_snapshotLine = nullptr;
  QRadioButton* m_original = nullptr;
  QRadioButton* m_elsewhere = nullptr;
  QLineEdit* m_destination = nullptr;
  QPushButton* m_browse = nullptr;
  QCheckBox* m_deleteRemoved = nullptr;
  QLabel* m_restoreValue = nullptr;
  QLabel* m_overwriteValue = nullptr;
  QLabel* m_deleteValue = nullptr;
  QProgressBar* m_progress = nullptr;
  QLabel* m_status = nullptr;
  QLabel* m_note = nullptr;
  QPushButton* m_restore = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_help = nullptr;
};

// "Restore Snapshot": the whole snapshot.
class CRestoreAllDialog final : public CRestoreDialog {
  Q_OBJECT

 public:
  CRestoreAllDialog(RestorePreparation preparation, RestoreDialogHost& host,
                    QWidget* parent = nullptr);
};

// "Restore Selected Items": the rows picked in the file list.
class CRestoreSelectionDialog final : public CRestoreDialog {
  Q_OBJECT

 public:
  CRestoreSelectionDialog(RestorePreparation preparation, RestoreDialogHost& host,
                          QWidget* parent = nullptr);
};

}  // namespace razirov
