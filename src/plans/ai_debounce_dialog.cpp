/*
 * Shows the three debounce thresholds as whole seconds, filled by dividing milliseconds by 1000,
 * so fractions are dropped (2500 ms shows 2). OK parses each field and passes the three numbers to
 * DebounceSettingsFromSeconds; until then Settings() holds the constructor's values. Warnings go
 * through m_warn, a message box unless SetWarningHandler replaces it. Help goes through m_help,
 * which does nothing until SetHelpHandler sets it.
 */
#include "plans/ai_debounce_dialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace razirov {

namespace {

QLabel* WrappedLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

}  // namespace

CAiDebounceDialog::CAiDebounceDialog(const DebounceSettings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings) {
  setObjectName(QStringLiteral("CAiDebounceDialog"));
  setWindowTitle(QStringLiteral("AI Debounce Settings"));
  m_warn = [this](const QString& text) {
    QMessageBox::warning(this, QStringLiteral("AI Debounce Settings"), text);
  };
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(10);
  layout->addWidget(WrappedLabel(
      QStringLiteral("These thresholds control how the OnFileChange schedule coalesces rapid "
                     "file writes into snapshots. Defaults are tuned for AI-assisted coding "
                     "workflows."),
      this));
  // Adds one captioned row and returns its edit. The object name lets the edit be found by name.
  auto addGroup = [&](const QString& caption, const QString& explanation, uint32_t ms,
                      const char* name) {
    auto* group = new QGroupBox(caption, this);
    auto* row = new QHBoxLayout(group);
    auto* edit = new QLineEdit(QString::number(ms / 1000), group);
    edit->setObjectName(QLatin1String(name));
    edit->setFixedWidth(80);
    edit->setAlignment(Qt::AlignRight);
    row->addWidget(edit, 0, Qt::AlignTop);
    row->addWidget(WrappedLabel(explanation, group), 1);
    layout->addWidget(group);
    return edit;
  };
  m_quiet = addGroup(
      QStringLiteral("Quiet window (seconds)"),
      QStringLiteral("How long to wait after the last write before firing a snapshot. Bigger = "
                     "bundle longer mid-edit pauses (tool calls, thinking) into one snapshot."),
      settings.quietMs, "quietEdit");
  m_maxWait = addGroup(
      QStringLiteral("Maximum wait (seconds)"),
      QStringLiteral("If editing never quiets down, force a snapshot after this much sustained "
                     "activity. Cap on indefinite deferral during long agent runs."),
      settings.maxWaitMs, "maxWaitEdit");
  m_cooldown = addGroup(
      QStringLiteral("Cooldown between snapshots (seconds)"),
      QStringLiteral("Minimum gap between two automatic snapshots, even if both other conditions "
                     "are met sooner. Prevents rapid re-firing during bursty edits."),
      settings.cooldownMs, "cooldownEdit");

  auto* buttons = new QHBoxLayout;
  auto* defaults = new QPushButton(QStringLiteral("Restore Defaults"), this);
  // Only OK is a default button, so pressing Enter in any field presses OK rather than a button
  // that merely had focus.
  defaults->setAutoDefault(false);
  auto* help = new QPushButton(QStringLiteral("?"), this);
  help->setAutoDefault(false);
  // Tying the width to the button's height keeps the "?" button near square.
  help->setFixedWidth(help->sizeHint().height() + 4);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setAutoDefault(false);
  buttons->addWidget(defaults);
  buttons->addStretch(1);
  buttons->addWidget(help);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(defaults, &QPushButton::clicked, this, &CAiDebounceDialog::RestoreDefaults);
  connect(help, &QPushButton::clicked, this, &CAiDebounceDialog::OnHelp);
  // OK goes through the accept override below, which validates first.
  connect(ok, &QPushButton::clicked, this, &CAiDebounceDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &CAiDebounceDialog::reject);
  setMinimumWidth(460);
}

void CAiDebounceDialog::RestoreDefaults() {
  const DebounceSettings defaults;
  m_quiet->setText(QString::number(defaults.quietMs / 1000));
  m_maxWait->setText(QString::number(defaults.maxWaitMs / 1000));
  m_cooldown->setText(QString::number(defaults.cooldownMs / 1000));
}

void CAiDebounceDialog::accept() {
  // Each field must parse as a whole number after trimming, so " 5 " passes. "5.5" or an empty
  // field stops at that field: it warns, selects the field's text and leaves the dialog open with
  // m_settings unchanged.
  int64_t seconds[3] = {};
  QLineEdit* edits[3] = {m_quiet, m_maxWait, m_cooldown};
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    seconds[i] = edits[i]->text().trimmed().toLongLong(&ok);
    if (!ok) {
      m_warn(QStringLiteral("Please enter an integer."));
      edits[i]->setFocus();
      edits[i]->selectAll();
      return;
    }
  }
  // The settings are replaced and the dialog closed only once all three fields parse.
  m_settings = DebounceSettingsFromSeconds(seconds[0], seconds[1], seconds[2]);
  QDialog::accept();
}

void CAiDebounceDialog::OnHelp() {
  // The topic is "ai_debounce"; with no handler set, help does nothing.
  if (m_help) m_help("ai_debounce");
}

void CAiDebounceDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    OnHelp();
    return;
  }
  // Every other key goes to QDialog, so Escape and Enter keep their usual roles.
  QDialog::keyPressEvent(event);
}

}  // namespace razirov
