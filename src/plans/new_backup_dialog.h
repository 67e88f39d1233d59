#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/task_queue.h"
#include "plans/keep_section.h"
#include "plans/offsite_section.h"
#include "platform/log_level.h"
#include "repository/backup_definition.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace razirov {

class QueuedEventSink;
struct FileCountReport;

// What the new backup dialog edits.
struct NewBackupValues {
  std::string name = "New Backup";
  std::string planName;
  std::vector<std::string> roots;
  bool recursive = true;
  bool excludeMode = false;
  std::string includePatterns = "*.*";
  std::string excludePatterns;
  bool skipLargeFiles = false;
  std::string sizeText;
  int64_t sizeLimitBytes = 0;  // set by OK when the size cap is on
  bool trustUnchangedFiles = false;
  // Proposed for new plans: source code and documents shrink to a third.
  bool compressObjects = true;
  std::optional<ThinningRule> thinning;           // none keeps every snapshot
  std::optional<OffsiteCopySetting> offsiteCopy;  // none: no off-site copy
  std::string destination;
  std::string preview;
};

// The values Backup Properties starts with for an open plan.
NewBackupValues ValuesForProperties(const BackupDefinition& definition);

// Copies what the dialog edits into `definition` (name, patterns, large-file
// limit, trust mode, compression, roots, thinning rule); its places and id stay as they
// are, and so does a thinning member that could not be read while the rule
// was left as it was.
void ApplyNewBackupValues(const NewBackupValues& chosen, BackupDefinition& definition);

// Creates a backup plan ("New Backup") or edits the open one ("Backup
// Properties"): name, watched folders, patterns with presets, a size cap and
// the destination, with the plan folder it will get and the destination's
// free space. Count Files counts on the load worker while the dialog stays
// usable.
class CNewBackupDialog : public QDialog {
  Q_OBJECT

 public:
  struct Services {
    TaskQueue* countQueue = nullptr;
    std::function<void(LogLevel, const std::string&)> log;
    // The status area: busy with a text, or idle (text empty).
    std::function<void(bool busy, const std::string& text)> setStatus;
    std::function<void(const QString&)> warn;
    std::function<bool(const QString&)> askWarningYesNo;  // No is the default
    std::function<void(const QString&)> showError;
    std::function<std::optional<QString>(const QString& title, const QString& start)> pickFolder;
    std::function<void(const std::string& topic)> showHelp;
    // What the Keep section previews against (the open plan's history).
    CKeepSection::Preview keepPreview;
  };

  CNewBackupDialog(bool editing, NewBackupValues values, Services services,
                   QWidget* parent = nullptr);
  ~CNewBackupDialog() override;

  const NewBackupValues& Values() const { return m_values; }
  bool Editing() const { return m_editing; }

  // The controls, for the screenshots and the tests.
  QLineEdit* NameEdit() const { return m_name; }
  QLineEdit* PlanNameEdit() const { return m_planName; }
  QListWidget* RootList() const { return m_roots; }
  QLineEdit* IncludeEdit() const { return m_include; }
  QLineEdit* ExcludeEdit() const { return m_exclude; }
  QComboBox* IncludePresetCombo() const { return m_includePresets; }
  QComboBox* ExcludePresetCombo() const { return m_excludePresets; }
  QRadioButton* ExcludeRadio() const { return m_excludeMode; }
  QCheckBox* SkipLargeCheck() const { return m_skipLarge; }
  QCheckBox* TrustUnchangedCheck() const { return m_trustUnchanged; }
  QCheckBox* CompressCheck() const { return m_compress; }
  CKeepSection* KeepSection() const { return m_keep; }
  // The off-site copy chosen so far (the dialog's OK keeps it).
  const std::optional<OffsiteCopySetting>& OffsiteSetting() const { return m_offsiteSetting; }
  // Opens "Off-site Copy" to choose where and when the plan is copied.
  void OnOffsiteCopy();
  QLineEdit* SizeEdit() const { return m_size; }
  QLineEdit* DestinationEdit() const { return m_destination; }
  QLabel* PreviewLabel() const { return m_preview; }
  QLabel* FreeSpaceLabel() const { return m_freeSpace; }
  QLabel* CountLabel() const { return m_countStatus; }
  bool IsCounting() const { return m_countCancel.has_value(); }

  void AddRoot(const QString& path);
  void RemoveSelectedRoot();
  void AddIncludePreset();
  void AddExcludePreset();
  void ClearIncludePatterns();
  void ClearExcludePatterns();
  void SetExcludeMode(bool exclude);
  // Starts the count, or stops the one running.
  void OnCountFiles();
  void OnBrowseDestination();
  void OnBrowseRoot();
  void OnHelp();

  void accept() override;
  void reject() override;

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildControls();
  void ShowValues();
  void UpdatePlanName();
  void UpdateFreeSpace();
  void UpdateModeEnabling();
  void UpdateOffsiteButton();
  // Reads the controls into `values`; the pattern rules of OK applied in new
  // mode or when `bothModes`. Returns the first problem, empty when none.
  std::string ReadControls(NewBackupValues& values, bool bothModes, bool checkPatterns) const;
  void HandleCountReport(const FileCountReport& report);
  void StopCount();
  void FinishCountUi();

  bool m_editing;
  NewBackupValues m_values;
  Services m_services;

  QLineEdit* m_name = nullptr;
  QLineEdit* m_planName = nullptr;
  QListWidget* m_roots = nullptr;
  QCheckBox* m_recursive = nullptr;
  QRadioButton* m_includeMode = nullptr;
  QRadioButton* m_excludeMode = nullptr;
  QComboBox* m_includePresets = nullptr;
  QLineEdit* m_include = nullptr;
  QPushButton* m_includeAdd = nullptr;
  QPushButton* m_includeClear = nullptr;
  QComboBox* m_excludePresets = nullptr;
  QLineEdit* m_exclude = nullptr;
  QPushButton* m_excludeAdd = nullptr;
  QPushButton* m_excludeClear = nullptr;
  QCheckBox* m_skipLarge = nullptr;
  QCheckBox* m_trustUnchanged = nullptr;
  QCheckBox* m_compress = nullptr;
  CKeepSection* m_keep = nullptr;
  QPushButton* m_offsiteButton = nullptr;
  std::optional<OffsiteCopySetting> m_offsiteSetting;
  QLineEdit* m_size = nullptr;
  QLabel* m_destinationLabel = nullptr;
  QLineEdit* m_destination = nullptr;
  QPushButton* m_browse = nullptr;
  QLabel* m_preview = nullptr;
  QLabel* m_freeSpace = nullptr;
  QPushButton* m_count = nullptr;
  QLabel* m_countStatus = nullptr;

  std::shared_ptr<QueuedEventSink> m_sink;
  std::optional<CancelFlag> m_countCancel;
  int32_t m_countRequest = 0;
};

}  // namespace razirov
