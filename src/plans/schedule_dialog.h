#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "automation/schedule_dialog_values.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace razirov {

// The schedule editor of one plan: every N minutes, daily at a local time on
// chosen weekdays, or after its files change. Ends with OK (1), Cancel (2) or
// Disable Schedule (kDisableResult).
class CScheduleDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kDisableResult = 1040;

  explicit CScheduleDialog(const ScheduleDialogValues& values, QWidget* parent = nullptr);

  // The values, as accepted by OK.
  const ScheduleDialogValues& Values() const { return m_values; }

  // Where the warnings of OK go; a message box unless replaced.
  void SetWarningHandler(std::function<void(const QString&)> warn) { m_warn = std::move(warn); }
  void SetHelpHandler(std::function<void(const std::string& topic)> help) {
    m_help = std::move(help);
  }

  QRadioButton* IntervalRadio() const { return m_interval; }
  QRadioButton* DailyRadio() const { return m_daily; }
  QRadioButton* FileChangeRadio() const { return m_fileChange; }
  QLineEdit* IntervalEdit() const { return m_minutes; }
  QLineEdit* HourEdit() const { return m_hour; }
  QLineEdit* MinuteEdit() const { return m_minute; }
  QCheckBox* DayBox(int weekday) const { return m_days[weekday]; }
  QPushButton* DisableButton() const { return m_disable; }

  void SetMode(ScheduleMode mode);
  void accept() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void UpdateEnabling();
  void OnHelp();

  ScheduleDialogValues m_values;
  std::function<void(const QString&)> m_warn;
  std::function<void(const std::string&)> m_help;
  QLabel* m_planName = nullptr;
  QRadioButton* m_interval = nullptr;
  QRadioButton* m_daily = nullptr;
  QRadioButton* m_fileChange = nullptr;
  QLineEdit* m_minutes = nullptr;
  QLineEdit* m_hour = nullptr;
  QLineEdit* m_minute = nullptr;
  QCheckBox* m_days[7] = {};
  QPushButton* m_disable = nullptr;
};

}  // namespace razirov
