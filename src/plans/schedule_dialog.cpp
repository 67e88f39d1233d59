/*
 * Builds a modal editor for one plan's schedule with three exclusive modes, each with its own
 * edits, and checks them on OK. SetMode records the chosen mode in m_values and, through
 * UpdateEnabling, enables only that mode's edits; the constructor and the radio clicks both go
 * through it. accept reads every edit, clamps bad numbers just outside their ranges, and puts back
 * the stored values for the modes not in use. It then lets ScheduleDialogProblem decide: a problem
 * goes to the replaceable warning handler and keeps the dialog open.
 */
#include "plans/schedule_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

namespace razirov {

namespace {

// Indexed by weekday bit: box d sets bit 1 << d of weekdayMask, so Sun is bit 0 and Sat is bit 6.
const char* const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// A whole number typed into an edit; anything else reads as a value no bound accepts.
int64_t NumberIn(const QLineEdit* edit) {
  bool ok = false;
  const qlonglong value = edit->text().trimmed().toLongLong(&ok);
  // The text is trimmed first, so " 15 " reads as 15, while empty text, letters or a number too
  // large for qlonglong all give -1.
  return ok ? value : -1;
}

}  // namespace

CScheduleDialog::CScheduleDialog(const ScheduleDialogValues& values, QWidget* parent)
    : QDialog(parent), m_values(values) {
  setObjectName(QStringLiteral("CScheduleDialog"));
  setWindowTitle(QStringLiteral("Schedule"));
  // The default warning is a modal message box; SetWarningHandler can replace it before OK is
  // pressed.
  m_warn = [this](const QString& text) {
    QMessageBox::warning(this, QStringLiteral("Schedule"), text);
  };

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(8);
  m_planName = new QLabel(QString::fromStdString(values.planName), this);
  QFont bold = m_planName->font();
  bold.setBold(true);
  m_planName->setFont(bold);
  layout->addWidget(m_planName);

  auto* modes = new QButtonGroup(this);
  m_interval = new QRadioButton(QStringLiteral("&Every"), this);
  m_minutes = new QLineEdit(QString::number(values.intervalMinutes), this);
  m_minutes->setObjectName(QStringLiteral("intervalEdit"));
  m_minutes->setMaximumWidth(70);
  auto* intervalRow = new QHBoxLayout;
  intervalRow->addWidget(m_interval);
  intervalRow->addWidget(m_minutes);
  intervalRow->addWidget(new QLabel(QStringLiteral("minutes"), this));
  intervalRow->addStretch(1);
  layout->addLayout(intervalRow);

  m_daily = new QRadioButton(QStringLiteral("&Daily Schedule"), this);
  layout->addWidget(m_daily);
  auto* daily = new QGridLayout;
  daily->setContentsMargins(24, 0, 0, 0);
  auto* dayRow = new QHBoxLayout;
  for (int day = 0; day < 7; ++day) {
    m_days[day] = new QCheckBox(QString::fromUtf8(kDayNames[day]), this);
    // Bit d of the mask checks box d; for example, mask 62 (bits 1 to 5) checks Mon through Fri.
    m_days[day]->setChecked((values.weekdayMask & (1 << day)) != 0);
    dayRow->addWidget(m_days[day]);
  }
  dayRow->addStretch(1);
  daily->addLayout(dayRow, 0, 0, 1, 2);
  auto* timeRow = new QHBoxLayout;
  m_hour = new QLineEdit(QString::number(values.hour), this);
  m_hour->setObjectName(QStringLiteral("hourEdit"));
  m_hour->setMaximumWidth(44);
  // The minute is shown with two digits, so 5 appears as 05.
  m_minute = new QLineEdit(QStringLiteral("%1").arg(values.minute, 2, 10, QLatin1Char('0')), this);
  m_minute->setObjectName(QStringLiteral("minuteEdit"));
  m_minute->setMaximumWidth(44);
  timeRow->addWidget(new QLabel(QStringLiteral("Time of day:"), this));
  timeRow->addWidget(m_hour);
  timeRow->addWidget(new QLabel(QStringLiteral(":"), this));
  timeRow->addWidget(m_minute);
  timeRow->addWidget(new QLabel(QStringLiteral("(24-hour, local time)"), this));
  timeRow->addStretch(1);
  daily->addLayout(timeRow, 1, 0, 1, 2);
  layout->addLayout(daily);

  m_fileChange = new QRadioButton(
      QStringLiteral("&Automatic - After File Changes + Cooldown and AI-Debounce"), this);
  layout->addWidget(m_fileChange);
  auto* note = new QLabel(QStringLiteral("(Finetune in menu Tools - AI Debounce)"), this);
  note->setContentsMargins(24, 0, 0, 0);
  QPalette grey = note->palette();
  grey.setColor(QPalette::WindowText, QColor(96, 108, 122));
  note->setPalette(grey);
  layout->addWidget(note);

  modes->addButton(m_interval);
  modes->addButton(m_daily);
  modes->addButton(m_fileChange);
  // The connections use clicked, not toggled, so only user clicks call SetMode; the setChecked
  // calls inside SetMode do not call it again.
  connect(m_interval, &QRadioButton::clicked, this, [this] { SetMode(ScheduleMode::Interval); });
  connect(m_daily, &QRadioButton::clicked, this, [this] { SetMode(ScheduleMode::Daily); });
  connect(m_fileChange, &QRadioButton::clicked, this,
          [this] { SetMode(ScheduleMode::OnFileChange); });

  layout->addSpacing(6);
  auto* buttons = new QHBoxLayout;
  m_disable = new QPushButton(QStringLiteral("Disable Schedule"), this);
  // The side buttons are not auto-default, so Enter in an edit presses OK.
  m_disable->setAutoDefault(false);
  m_disable->setEnabled(values.canDisable);
  auto* help = new QPushButton(QStringLiteral("?"), this);
  help->setAutoDefault(false);
  help->setFixedWidth(help->sizeHint().height() + 4);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setAutoDefault(false);
  buttons->addWidget(m_disable);
  buttons->addStretch(1);
  buttons->addWidget(help);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // done with kDisableResult closes the dialog without running accept, so the edits are not
  // checked.
  connect(m_disable, &QPushButton::clicked, this, [this] { done(kDisableResult); });
  connect(ok, &QPushButton::clicked, this, &CScheduleDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &CScheduleDialog::reject);
  connect(help, &QPushButton::clicked, this, &CScheduleDialog::OnHelp);

  // Checks the stored mode's radio and enables only its edits before the dialog is shown.
  SetMode(values.mode);
}

void CScheduleDialog::SetMode(ScheduleMode mode) {
  // The mode is kept in m_values so that UpdateEnabling and accept's fallback for unused modes
  // read the same mode.
  m_values.mode = mode;
  m_interval->setChecked(mode == ScheduleMode::Interval);
  m_daily->setChecked(mode == ScheduleMode::Daily);
  m_fileChange->setChecked(mode == ScheduleMode::OnFileChange);
  UpdateEnabling();
}

void CScheduleDialog::UpdateEnabling() {
  const bool interval = m_values.mode == ScheduleMode::Interval;
  const bool daily = m_values.mode == ScheduleMode::Daily;
  m_minutes->setEnabled(interval);
  m_hour->setEnabled(daily);
  m_minute->setEnabled(daily);
  // The file-change mode leaves every edit disabled, because it has no numbers of its own.
  for (QCheckBox* day : m_days) day->setEnabled(daily);
}

void CScheduleDialog::accept() {
  // Works on a copy, so a refused OK leaves the stored values other than the mode unchanged.
  ScheduleDialogValues values = m_values;
  // If no radio is checked, the copy keeps m_values.mode.
  if (m_interval->isChecked()) {
    values.mode = ScheduleMode::Interval;
  } else if (m_daily->isChecked()) {
    values.mode = ScheduleMode::Daily;
  } else if (m_fileChange->isChecked()) {
    values.mode = ScheduleMode::OnFileChange;
  }
  // Out-of-range numbers are clamped just past their bound, so they are
  // refused with the bound's message instead of wrapping into range.
  const int64_t minutes = NumberIn(m_minutes);
  const int64_t hour = NumberIn(m_hour);
  const int64_t minute = NumberIn(m_minute);
  values.intervalMinutes =
      static_cast<int32_t>(std::clamp<int64_t>(minutes, -1, kMaxIntervalMinutes + 1));
  // hour is unsigned, so a negative reading maps to 24 instead of wrapping; for example, -1 gives
  // 24, 30 gives 24 and 7 stays 7.
  values.hour = hour < 0 ? 24u : static_cast<uint32_t>(std::min<int64_t>(hour, 24));
  values.minute = static_cast<int32_t>(std::clamp<int64_t>(minute, -1, 60));
  // The edits of the other modes are disabled; what they hold must not keep
  // this mode's values from being stored.
  if (values.mode != ScheduleMode::Interval &&
      (values.intervalMinutes < 1 || values.intervalMinutes > kMaxIntervalMinutes)) {
    // An unused interval falls back to the stored one, or to 60 when the stored one is below 1.
    values.intervalMinutes = m_values.intervalMinutes >= 1 ? m_values.intervalMinutes : 60;
  }
  if (values.mode != ScheduleMode::Daily &&
      (values.hour > 23 || values.minute < 0 || values.minute > 59)) {
    // An unused daily time falls back to the stored hour and minute, or to 22 and 0 for any part
    // that is out of range; for example, a stored 25:70 becomes 22:00.
    values.hour = m_values.hour <= 23 ? m_values.hour : 22;
    values.minute = m_values.minute >= 0 && m_values.minute <= 59 ? m_values.minute : 0;
  }
  // The mask is always rebuilt from the boxes, whatever the mode, so what is stored matches what
  // was shown.
  values.weekdayMask = 0;
  for (int day = 0; day < 7; ++day) {
    if (m_days[day]->isChecked()) values.weekdayMask |= 1 << day;
  }
  // An empty string means the values are accepted; otherwise the dialog stays open with its edits
  // unchanged.
  const std::string problem = ScheduleDialogProblem(values);
  if (!problem.empty()) {
    m_warn(QString::fromStdString(problem));
    return;
  }
  m_values = values;
  QDialog::accept();
}

void CScheduleDialog::OnHelp() {
  // Without a help handler, the ? button and F1 do nothing.
  if (m_help) m_help("schedule_edit");
}

void CScheduleDialog::keyPressEvent(QKeyEvent* event) {
  // F1 is handled here before QDialog sees it; other keys keep QDialog's handling, such as Escape
  // rejecting.
  if (event->key() == Qt::Key_F1) {
    OnHelp();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace razirov
