#pragma once

#include <QDialog>
#include <QGroupBox>
#include <memory>
#include <optional>
#include <string>

#include "automation/task_queue.h"
#include "repository/offsite_setting.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace razirov {

class QueuedEventSink;

// What a test of an off-site location found, in the section's words.
std::string OffsiteTestText(bool reached, int snapshots, const std::string& error);

// The "Off-site copy" part of the plan dialogs: an rclone location, a Test
// button that lists it on a worker, and when the copy runs.
class COffsiteSection : public QGroupBox {
  Q_OBJECT

 public:
  COffsiteSection(const std::optional<OffsiteCopySetting>& setting, TaskQueue* testQueue,
                  QWidget* parent = nullptr);
  ~COffsiteSection() override;

  // The setting chosen: none when the location is empty.
  std::optional<OffsiteCopySetting> Setting() const;

  QLineEdit* LocationEdit() const { return m_location; }
  QComboBox* WhenCombo() const { return m_when; }
  QLabel* TestLabel() const { return m_result; }
  bool IsTesting() const { return m_testCancel.has_value(); }

  void OnTest();

 protected:
  bool event(QEvent* event) override;

 private:
  TaskQueue* m_testQueue;
  QLineEdit* m_location = nullptr;
  QComboBox* m_when = nullptr;
  QPushButton* m_test = nullptr;
  QLabel* m_result = nullptr;
  std::shared_ptr<QueuedEventSink> m_sink;
  std::optional<CancelFlag> m_testCancel;
  int32_t m_testRequest = 0;
};

// "Off-site copy", opened from the plan dialogs' Off-site Copy button: the
// section with OK and Cancel.
class COffsiteDialog : public QDialog {
  Q_OBJECT

 public:
  COffsiteDialog(const std::optional<OffsiteCopySetting>& setting, TaskQueue* testQueue,
                 QWidget* parent = nullptr);

  COffsiteSection* Section() const { return m_section; }
  // OK: refused, with the reason shown, for a location that carries its
  // remote's options (":webdav,url=…,pass=…:dir").
  void AcceptUnlessInlineOptions();

 private:
  COffsiteSection* m_section = nullptr;
};

}  // namespace razirov
