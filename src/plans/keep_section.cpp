/*
 * Edits a plan's optional thinning rule in a "Keep" box: a preset combo whose index is cast to
 * KeepPreset, one spin box per tier, and a preview line. Rule() reads the figures back, or returns
 * nothing for keeping everything. Every change goes through UpdatePreview, which runs
 * DecideThinning over the preview's snapshots. The space those removals free appears only once a
 * queued task has loaded a SnapshotObjectIndex and posted it through m_sink to event().
 * m_preview.show hears the removed ids and the text, and gets an empty pair when the section is
 * destroyed.
 */
#include "plans/keep_section.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>

#include "desktop/task_result_event.h"
#include "engine/removal_space.h"
#include "engine/thinning.h"
#include "repository/text.h"

namespace razirov {

namespace {

// The manifests of an open plan, read for the preview.
struct ObjectIndexLoaded : TaskPayload {
  std::unique_ptr<SnapshotObjectIndex> index;
};

struct Tier {
  const char* before;  // the text in front of the figure
  const char* unit;
  // A pointer to the rule's member, so one loop can read and write any tier.
  int32_t ThinningRule::*field;
  int maximum;
};

// What each figure means, in the order of the rule's tiers.
constexpr std::array<Tier, 5> kTiers = {{
    {"All for", "hours", &ThinningRule::keepAllHours, 876600},
    {"then hourly for", "days", &ThinningRule::hourlyDays, 36525},
    {"daily for", "days", &ThinningRule::dailyDays, 36525},
    {"weekly for", "weeks", &ThinningRule::weeklyWeeks, 5218},
    {"monthly for", "months", &ThinningRule::monthlyMonths, 1200},
}};

}  // namespace

// No rule means Everything, exactly the coding-sessions rule means CodingSessions, and any other
// rule means Custom.
KeepPreset KeepPresetOf(const std::optional<ThinningRule>& rule) {
  if (!rule) return KeepPreset::Everything;
  return *rule == CodingSessionsThinningRule() ? KeepPreset::CodingSessions : KeepPreset::Custom;
}

// The cases, in order: no snapshots, none removed, space not yet known, space known. For example,
// 3 of 10 with 2048 bytes known ends in ", freeing " followed by the size text.
std::string ThinningPreviewText(int toRemove, int total, std::optional<uint64_t> bytesFreed) {
  if (total == 0) return "Snapshots the rule lets go are removed after each snapshot.";
  if (toRemove == 0) {
    return FormatText("Now this rule removes none of the %s.",
                      CountText(total, "snapshot", "snapshots").c_str());
  }
  const std::string removes = FormatText("Now this rule removes %d of %s", toRemove,
                                         CountText(total, "snapshot", "snapshots").c_str());
  if (!bytesFreed) return removes + " (working out the space they free...).";
  return removes + FormatText(", freeing %s.", ByteSizeText(*bytesFreed).c_str());
}

CKeepSection::CKeepSection(const std::optional<ThinningRule>& rule, Preview preview,
                           QWidget* parent)
    : QGroupBox(QStringLiteral("Keep"), parent),
      m_preview(std::move(preview)),
      m_sink(std::make_shared<QueuedEventSink>(this)) {
  setObjectName(QStringLiteral("keepSection"));
  auto* layout = new QGridLayout(this);
  layout->setHorizontalSpacing(6);
  m_presets = new QComboBox(this);
  m_presets->setObjectName(QStringLiteral("keepPresetCombo"));
  m_presets->addItem(QStringLiteral("Keep everything"));
  m_presets->addItem(QStringLiteral(
      "Coding sessions: all for a day, hourly for a week, daily for a month, weekly for a year"));
  m_presets->addItem(QStringLiteral("Custom"));
  m_presets->setToolTip(
      QStringLiteral("Which snapshots the plan keeps as they age. Snapshots you labelled, the "
                     "first one and the newest one are always kept."));
  auto* presetLabel = new QLabel(QStringLiteral("&Rule:"), this);
  presetLabel->setBuddy(m_presets);
  layout->addWidget(presetLabel, 0, 0);
  layout->addWidget(m_presets, 0, 1, 1, 10);

  for (size_t i = 0; i < kTiers.size(); ++i) {
    const int column = static_cast<int>(i) * 2;
    auto* figure = new QSpinBox(this);
    figure->setObjectName(QStringLiteral("keepFigure%1").arg(i));
    figure->setRange(0, kTiers[i].maximum);
    figure->setSuffix(QStringLiteral(" ") + QString::fromUtf8(kTiers[i].unit));
    figure->setToolTip(QStringLiteral("0 turns this step off."));
    auto* label = new QLabel(QString::fromUtf8(kTiers[i].before), this);
    label->setBuddy(figure);
    // Each tier takes two columns and three tiers fit on a row. For i = 3, column 6 % 6 = 0 on row
    // 2, so tiers 0-2 fill row 1 and tiers 3-4 fill row 2.
    layout->addWidget(label, 1 + static_cast<int>(i) / 3, column % 6);
    layout->addWidget(figure, 1 + static_cast<int>(i) / 3, column % 6 + 1);
    m_figures[i] = figure;
    // This fires for programmatic changes too; m_showing tells OnFigureEdited to ignore those.
    connect(figure, &QSpinBox::valueChanged, this, [this] { OnFigureEdited(); });
  }
  layout->setColumnStretch(6, 1);

  m_previewLabel = new QLabel(this);
  m_previewLabel->setObjectName(QStringLiteral("keepPreviewLabel"));
  m_previewLabel->setWordWrap(true);
  QPalette palette = m_previewLabel->palette();
  palette.setColor(QPalette::WindowText, QColor(96, 108, 122));
  m_previewLabel->setPalette(palette);
  layout->addWidget(m_previewLabel, 3, 0, 1, 11);

  const KeepPreset preset = KeepPresetOf(rule);
  // With no rule, the figures still show the coding-sessions rule, so picking Custom starts from
  // it. The combo is set afterwards, and the figures are disabled for Everything.
  ShowRule(rule.value_or(CodingSessionsThinningRule()));
  m_presets->setCurrentIndex(static_cast<int>(preset));
  for (QSpinBox* figure : m_figures) figure->setEnabled(preset != KeepPreset::Everything);
  // activated is emitted only for the user's choice, not for setCurrentIndex, so OnFigureEdited's
  // index changes do not call OnPresetChosen.
  connect(m_presets, &QComboBox::activated, this, &CKeepSection::OnPresetChosen);

  if (!m_preview.snapshots.empty() && m_preview.queue != nullptr) {
    // The task captures copies of the definition and snapshots and a shared pointer to the sink,
    // not the section itself. Push's cancel handle is kept so the destructor can stop the task.
    m_indexCancel =
        m_preview.queue->Push([definition = m_preview.definition, snapshots = m_preview.snapshots,
                               sink = m_sink](const CancelFlag& cancel) {
          auto loaded = std::make_unique<ObjectIndexLoaded>();
          loaded->index = std::make_unique<SnapshotObjectIndex>();
          // A load that fails or is cancelled posts nothing, and the preview keeps saying the
          // space is being worked out.
          if (!loaded->index->Load(definition, snapshots, [&] { return cancel.IsSet(); })) return;
          sink->Post(TaskResultKind::Progress, std::move(loaded));
        });
  }
  UpdatePreview();
}

CKeepSection::~CKeepSection() {
  // The sink is closed and the load's flag set before the preview is cleared with an empty set and
  // empty text.
  m_sink->Close();
  if (m_indexCancel) m_indexCancel->Set();
  if (m_preview.show) m_preview.show({}, {});
}

std::optional<ThinningRule> CKeepSection::Rule() const {
  // Keep everything gives no rule, whatever the figures say.
  if (m_presets->currentIndex() == static_cast<int>(KeepPreset::Everything)) return std::nullopt;
  ThinningRule rule;
  bool anyTier = false;
  for (size_t i = 0; i < kTiers.size(); ++i) {
    rule.*kTiers[i].field = m_figures[i]->value();
    anyTier = anyTier || m_figures[i]->value() > 0;
  }
  // A rule of no step would keep only what is always kept: never meant.
  if (!anyTier) return std::nullopt;
  return rule;
}

void CKeepSection::ShowRule(const ThinningRule& rule) {
  m_showing = true;
  // m_showing stays true across all five setValue calls, so the combo is not recomputed from a
  // half-written rule.
  for (size_t i = 0; i < kTiers.size(); ++i) m_figures[i]->setValue(rule.*kTiers[i].field);
  m_showing = false;
}

void CKeepSection::OnPresetChosen(int index) {
  const auto preset = static_cast<KeepPreset>(index);
  // Custom keeps the current figures; only the coding-sessions preset rewrites them.
  if (preset == KeepPreset::CodingSessions) ShowRule(CodingSessionsThinningRule());
  for (QSpinBox* figure : m_figures) figure->setEnabled(preset != KeepPreset::Everything);
  UpdatePreview();
}

void CKeepSection::OnFigureEdited() {
  if (m_showing) return;
  m_presets->setCurrentIndex(static_cast<int>(KeepPresetOf(Rule())));
  if (!Rule()) {
    // Every figure at 0 keeps everything: the figures stay editable.
    for (QSpinBox* figure : m_figures) figure->setEnabled(true);
  }
  UpdatePreview();
}

void CKeepSection::UpdatePreview() {
  const std::optional<ThinningRule> rule = Rule();
  std::set<std::string> removed;
  if (rule && !m_preview.snapshots.empty()) {
    for (const ThinningDecision& decision :
         DecideThinning(m_preview.snapshots, *rule, CurrentFileTime())) {
      // Collects the snapshots the rule would not keep, judged at the current time.
      if (!decision.keep) removed.insert(decision.id);
    }
  }
  if (!rule) {
    m_previewLabel->setText(QStringLiteral("Every snapshot is kept until you remove it."));
  } else {
    std::optional<uint64_t> bytes;
    if (m_index) bytes = m_index->BytesOnlyIn(removed);
    m_previewLabel->setText(QString::fromStdString(ThinningPreviewText(
        static_cast<int>(removed.size()), static_cast<int>(m_preview.snapshots.size()), bytes)));
  }
  if (m_preview.show && !m_preview.snapshots.empty()) {
    // The text is passed only when something would be removed.
    m_preview.show(removed, removed.empty() ? QString() : m_previewLabel->text());
  }
}

bool CKeepSection::event(QEvent* event) {
  if (event->type() == TaskResultEvent::EventType()) {
    auto* result = static_cast<TaskResultEvent*>(event);
    if (auto* loaded = dynamic_cast<ObjectIndexLoaded*>(result->Payload())) {
      m_index = std::move(loaded->index);
      // The load has ended, so its cancel handle is dropped.
      m_indexCancel.reset();
      UpdatePreview();
    }
    // Every task result event is treated as handled, whatever its payload.
    return true;
  }
  return QGroupBox::event(event);
}

}  // namespace razirov
