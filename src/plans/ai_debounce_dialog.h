#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "automation/debounce.h"

class QLineEdit;

namespace razirov {

// The three AI debounce thresholds in whole seconds, with their explanations
// and Restore Defaults. OK keeps them sensible: a quiet window and cooldown
// of at least 1 s, a maximum wait no shorter than the quiet window.
class CAiDebounceDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CAiDebounceDialog(const DebounceSettings& settings, QWidget* parent = nullptr);

  // The thresholds as accepted by OK.
  const DebounceSettings& Settings() const { return m_settings; }

  void SetWarningHandler(std::function<void(const QString&)> warn) { m_warn = std::move(warn); }
  void SetHelpHandler(std::function<void(const std::string& topic)> help) {
    m_help = std::move(help);
  }

  QLineEdit* QuietEdit() const { return m_quiet; }
  QLineEdit* MaxWaitEdit() const { return m_maxWait; }
  QLineEdit* CooldownEdit() const { return m_cooldown; }

  void RestoreDefaults();
  void accept() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnHelp();

  DebounceSettings m_settings;
  std::function<void(const QString&)> m_warn;
  std::function<void(const std::string&)> m_help;
  QLineEdit* m_quiet = nullptr;
  QLineEdit* m_maxWait = nullptr;
  QLineEdit* m_cooldown = nullptr;
};

}  // namespace razirov
