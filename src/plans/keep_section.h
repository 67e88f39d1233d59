#pragma once

#include <QGroupBox>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "automation/task_queue.h"
#include "repository/backup_definition.h"
#include "repository/manifest.h"
#include "repository/thinning_rule.h"

class QComboBox;
class QLabel;
class QSpinBox;

namespace razirov {

class QueuedEventSink;
class SnapshotObjectIndex;

// The presets of the Keep section, in the order its list shows them.
enum class KeepPreset { Everything, CodingSessions, Custom };

// The preset a rule is shown as: none keeps everything; the coding-sessions
// figures are that preset; anything else is custom.
KeepPreset KeepPresetOf(const std::optional<ThinningRule>& rule);

// What a rule would do to the plan's history now, in the section's words:
// how many of `total` snapshots go and, once known, the space that frees.
std::string ThinningPreviewText(int toRemove, int total, std::optional<uint64_t> bytesFreed);

// The "Keep" part of the plan dialogs: which snapshots the plan keeps as they
// age, as a preset or five figures of its own. For an open plan it shows what
// the rule would remove now and lets the timeline dim those snapshots while
// the dialog is open; the space they hold alone is worked out on a worker.
class CKeepSection : public QGroupBox {
  Q_OBJECT

 public:
  struct Preview {
    BackupDefinition definition;
    std::vector<SnapshotSummary> snapshots;  // newest first; none for a new plan
    TaskQueue* queue = nullptr;              // where the manifests are read
    // Shows the snapshots the rule would remove; called with none when the
    // section goes, so that the timeline is itself again.
    std::function<void(const std::set<std::string>& removed, const QString& text)> show;
  };

  CKeepSection(const std::optional<ThinningRule>& rule, Preview preview, QWidget* parent = nullptr);
  ~CKeepSection() override;

  // The rule chosen: none for "Keep everything" (or custom figures all 0).
  std::optional<ThinningRule> Rule() const;

  QComboBox* PresetCombo() const { return m_presets; }
  QSpinBox* Figure(int tier) const { return m_figures[static_cast<size_t>(tier)]; }
  QLabel* PreviewLabel() const { return m_previewLabel; }

 protected:
  bool event(QEvent* event) override;

 private:
  void ShowRule(const ThinningRule& rule);
  void OnPresetChosen(int index);
  void OnFigureEdited();
  void UpdatePreview();

  Preview m_preview;
  QComboBox* m_presets = nullptr;
  std::array<QSpinBox*, 5> m_figures{};
  QLabel* m_previewLabel = nullptr;
  bool m_showing = false;  // figures being set by the program, not the user

  std::shared_ptr<QueuedEventSink> m_sink;
  std::optional<CancelFlag> m_indexCancel;
  std::unique_ptr<SnapshotObjectIndex> m_index;  // once the manifests are read
};

}  // namespace razirov
