/*
 * Runs a snapshot or selection restore from a dialog. The user picks original locations or a
 * folder, then sees background counts for that choice, confirms, and follows the run. The
 * constructor builds the controls and reads the saved preference, and every change of choice calls
 * RequestCounts, which queues a count on the host's load tasks. Counts, throttled progress and the
 * final result come back as task-result events on m_sink; event() hands them to HandleCount,
 * HandleProgress and HandleFinished. The flags m_running and m_finished split the dialog's life
 * into choosing, running and finished, and UpdateRestoreControls enables the widgets for each
 * stage.
 */
#include "views/ui/restore_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <chrono>

#include "desktop/result_kinds.h"
#include "desktop/task_result_event.h"
#include "desktop/user_prompts.h"
#include "engine/restore_dialog_text.h"

namespace razirov {
namespace {

// A run reports every file; the dialog shows at most this many updates a
// second, so a large restore does not spend its time repainting.
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

// QString::fromStdString reads the bytes as UTF-8.
QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// rfind with a start of 0 can only match at position 0, so each test is a starts-with check. Any
// other text, such as a phase change, is never dropped by the throttle.
bool IsPerFileUpdate(const std::string& text) {
  return text.rfind("Restoring (", 0) == 0 || text.rfind("Already current (", 0) == 0 ||
         text.rfind("Deleting (", 0) == 0;
}

// Posts the run's updates to the dialog: phase changes always, the
// per-file ones no more often than kProgressInterval.
RestoreProgressSink ThrottledProgress(std::shared_ptr<ResultSink> sink, TaskResultKind kind) {
  // Shared so every copy of the returned callback sees the same last-post time. It starts at the
  // clock's epoch, so the first per-file update always passes.
  auto last = std::make_shared<std::chrono::steady_clock::time_point>();
  return [sink = std::move(sink), kind, last](std::unique_ptr<RestoreProgressUpdate> update) {
    const auto now = std::chrono::steady_clock::now();
    // An update is dropped only when all three hold: it is per-file, it is not the last one
    // (position < total), and it comes within 50 ms of the last one posted. Example: updates at 0,
    // 20 and 60 ms give post, drop, post, because the gap is measured from the 0 ms post. The
    // final update always gets through, so the bar reaches its end.
    if (IsPerFileUpdate(update->text) && update->position < update->total &&
        now - *last < kProgressInterval) {
      return;
    }
    *last = now;
    auto payload = std::make_unique<RestoreProgressPayload>();
    payload->update = std::move(*update);
    // Each posted update becomes its own payload, delivered to the dialog through the sink as the
    // given kind.
    PostTaskResult(sink.get(), kind, std::move(payload));
  };
}

}  // namespace

// Moves the strings and the shared job out of the preparation. m_sink is aimed at this dialog, so
// worker results arrive through event().
CRestoreDialog::CRestoreDialog(RestorePreparation preparation, bool isSelection,
                               RestoreDialogHost& host, QWidget* parent)
    : QDialog(parent),
      m_host(host),
      m_base(std::move(preparation.base)),
      m_snapshotId(std::move(preparation.snapshotId)),
      m_label(std::move(preparation.label)),
      m_description(std::move(preparation.description)),
      m_isSelection(isSelection),
      m_sink(std::make_shared<QueuedEventSink>(this)) {
  // Computed before Initialize, which puts it in front of the snapshot line, and before any
  // confirmation question uses it.
  if (m_isSelection) m_selectionText = RestoreSelectionText(m_base->selection);
  setWindowTitle(m_isSelection ? QStringLiteral("Restore Selected Items")
                               : QStringLiteral("Restore Snapshot"));
  // Controls must exist before Initialize fills them in.
  BuildControls();
  Initialize();
}

CRestoreDialog::~CRestoreDialog() {
  // Workers hold their own copies of the sink's shared pointer, so it is closed here rather than
  // simply dropped. A count still in progress is then told to stop.
  m_sink->Close();
  CancelCounting();
}

CRestoreAllDialog::CRestoreAllDialog(RestorePreparation preparation, RestoreDialogHost& host,
                                     QWidget* parent)
    : CRestoreDialog(std::move(preparation), false, host, parent) {}

CRestoreSelectionDialog::CRestoreSelectionDialog(RestorePreparation preparation,
                                                 RestoreDialogHost& host, QWidget* parent)
    : CRestoreDialog(std::move(preparation), true, host, parent) {}

void CRestoreDialog::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(10);

  auto* heading = new QLabel(m_isSelection ? QStringLiteral("Restoring from snapshot:")
                                           : QStringLiteral("Restoring snapshot:"),
                             this);
  m_snapshotLine = new QLabel(this);
  m_snapshotLine->setObjectName(QStringLiteral("snapshotLine"));
  m_snapshotLine->setWordWrap(true);
  m_snapshotLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont strong = m_snapshotLine->font();
  strong.setBold(true);
  m_snapshotLine->setFont(strong);
  auto* top = new QVBoxLayout;
  top->setSpacing(2);
  top->addWidget(heading);
  top->addWidget(m_snapshotLine);
  layout->addLayout(top);

  auto* destination = new QGroupBox(QStringLiteral("Destination"), this);
  auto* destinationLayout = new QVBoxLayout(destination);
  m_original = new QRadioButton(QStringLiteral("Restore to &original locations"), destination);
  m_elsewhere = new QRadioButton(QStringLiteral("Restore to a different &folder"), destination);
  m_destination = new QLineEdit(destination);
  m_destination->setObjectName(QStringLiteral("destinationFolder"));
  m_destination->setMinimumWidth(320);
  m_browse = new QPushButton(QStringLiteral("..."), destination);
  m_browse->setToolTip(QStringLiteral("Choose a folder"));
  // Wide enough for four dots plus 24 px of padding, so the button stays small next to the
  // stretching edit.
  m_browse->setFixedWidth(m_browse->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 24);
  auto* folderRow = new QHBoxLayout;
  // Indented 22 px on the left so the folder row sits under the second radio button's text.
  folderRow->setContentsMargins(22, 0, 0, 0);
  folderRow->addWidget(m_destination, 1);
  folderRow->addWidget(m_browse);
  destinationLayout->addWidget(m_original);
  destinationLayout->addWidget(m_elsewhere);
  destinationLayout->addLayout(folderRow);
  layout->addWidget(destination);

  auto* options = new QGroupBox(QStringLiteral("Options"), this);
  auto* optionsLayout = new QVBoxLayout(options);
  m_deleteRemoved = new QCheckBox(
      m_isSelection
          ? QStringLiteral("&Delete files added since this snapshot (only within the selected "
                           "items)")
          : QStringLiteral("&Delete files added since this snapshot (only files tracked by this "
                           "backup) Caution!"),
      options);
  optionsLayout->addWidget(m_deleteRemoved);
  layout->addWidget(options);

  auto* summary = new QGroupBox(QStringLiteral("Summary"), this);
  auto* summaryLayout = new QFormLayout(summary);
  summaryLayout->setLabelAlignment(Qt::AlignLeft);
  summaryLayout->setHorizontalSpacing(16);
  m_restoreValue = new QLabel(summary);
  m_overwriteValue = new QLabel(summary);
  m_deleteValue = new QLabel(summary);
  for (QLabel* value : {m_restoreValue, m_overwriteValue, m_deleteValue}) value->setWordWrap(true);
  summaryLayout->addRow(QStringLiteral("Files to restore:"), m_restoreValue);
  summaryLayout->addRow(QStringLiteral("Files that will be overwritten:"), m_overwriteValue);
  summaryLayout->addRow(QStringLiteral("Files that will be deleted:"), m_deleteValue);
  layout->addWidget(summary);

  auto* progress = new QGroupBox(QStringLiteral("Progress"), this);
  auto* progressLayout = new QVBoxLayout(progress);
  m_progress = new QProgressBar(progress);
  m_progress->setTextVisible(true);
  m_progress->setFormat(QStringLiteral("%p%"));
  m_status = new QLabel(progress);
  m_status->setObjectName(QStringLiteral("statusLine"));
  m_status->setWordWrap(true);
  m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_note = new QLabel(progress);
  m_note->setObjectName(QStringLiteral("noteLine"));
  m_note->setWordWrap(true);
  progressLayout->addWidget(m_progress);
  progressLayout->addWidget(m_status);
  progressLayout->addWidget(m_note);
  layout->addWidget(progress);

  m_help = new QPushButton(QStringLiteral("?"), this);
  m_help->setToolTip(QStringLiteral("Help (F1)"));
  m_help->setAutoDefault(false);
  // Width follows the button's height, which keeps the "?" button close to square.
  m_help->setFixedWidth(m_help->sizeHint().height() + 8);
  m_restore = new QPushButton(QStringLiteral("&Restore"), this);
  // Enter presses Restore. The other buttons are not auto-default, so focus on them does not steal
  // Enter.
  m_restore->setDefault(true);
  m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
  m_cancel->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_help);
  buttons->addStretch(1);
  buttons->addWidget(m_restore);
  buttons->addWidget(m_cancel);
  layout->addLayout(buttons);

  // clicked, not toggled: setChecked from code does not emit clicked. That is why Initialize and
  // OnBrowse do not trigger these handlers.
  connect(m_original, &QRadioButton::clicked, this, [this] { OnTargetChosen(true); });
  connect(m_elsewhere, &QRadioButton::clicked, this, [this] { OnTargetChosen(false); });
  connect(m_browse, &QPushButton::clicked, this, &CRestoreDialog::OnBrowse);
  connect(m_deleteRemoved, &QCheckBox::clicked, this, [this] {
    // The user's wish is kept apart from the box, which OnTargetChosen unchecks when a folder is
    // chosen.
    m_deleteRemovedChosen = m_deleteRemoved->isChecked();
    RequestCounts();
  });
  connect(m_destination, &QLineEdit::textChanged, this, [this] {
    // textChanged also fires for setText from code. The guard skips the setText in Initialize,
    // which runs before m_initialized is set. In original mode the folder does not affect the
    // count.
    if (!m_initialized || m_toOriginal) return;
    RequestCounts();
  });
  connect(m_help, &QPushButton::clicked, this, [this] { m_host.ShowHelp(HelpTopic(), this); });
  // Both buttons go through the overrides below, which decide whether the dialog may close.
  connect(m_restore, &QPushButton::clicked, this, &CRestoreDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &CRestoreDialog::reject);
}

std::string CRestoreDialog::HelpTopic() const {
  return m_isSelection ? "restore_selected" : "restore_all";
}

void CRestoreDialog::Initialize() {
  std::string line = RestoreSnapshotLine(m_label, m_description, m_snapshotId);
  if (m_isSelection) line = m_selectionText + "   -   " + line;
  m_snapshotLine->setText(Q(line));
  const RestorePreference preference = m_host.ReadPreference();
  // A whole snapshot goes back where it came from unless the user says
  // otherwise this time; the folder last chosen stays ready in the edit.
  m_toOriginal = m_isSelection ? preference.toOriginal : true;
  (m_toOriginal ? m_original : m_elsewhere)->setChecked(true);
  m_deleteRemoved->setChecked(false);
  // The saved folder is filled in even in original mode, ready if the user switches.
  m_destination->setText(Q(preference.destinationFolder));
  m_progress->setRange(0, 100);
  m_progress->setValue(0);
  m_status->setText(QStringLiteral("Ready."));
  // Set only after the setText above, so that change requested nothing. The single RequestCounts
  // below counts the initial choice.
  m_initialized = true;
  UpdateRestoreControls();
  RequestCounts();
}

RestoreTarget CRestoreDialog::CurrentTarget() const {
  RestoreTarget target;
  target.toOriginal = m_toOriginal;
  // Deletion applies only to original locations; a folder restore never deletes.
  target.deleteRemoved = m_toOriginal && m_deleteRemovedChosen;
  // Counted as the run will use it, so the figures shown are the run's.
  if (!m_toOriginal) target.destinationFolder = m_destination->text().trimmed().toStdString();
  return target;
}

void CRestoreDialog::OnTargetChosen(bool toOriginal) {
  m_toOriginal = toOriginal;
  if (!toOriginal) {
    // Switching to a folder clears the delete choice. Switching back does not bring it back.
    m_deleteRemoved->setChecked(false);
    m_deleteRemovedChosen = false;
  }
  UpdateRestoreControls();
  RequestCounts();
}

void CRestoreDialog::OnBrowse() {
  const std::optional<QString> folder = m_host.Prompts().AskFolder(
      this, m_isSelection
                ? QStringLiteral("Choose a destination folder for the restored items")
                : QStringLiteral("Choose a destination folder for the restored snapshot"));
  if (!folder) return;
  // Blocks textChanged so the handler does not count; OnTargetChosen(false) below asks once.
  const QSignalBlocker quiet(m_destination);
  m_destination->setText(*folder);
  // setChecked does not emit clicked, so the target change is applied explicitly on the next line.
  m_elsewhere->setChecked(true);
  OnTargetChosen(false);
}

void CRestoreDialog::UpdateRestoreControls() {
  const bool choosing = !m_running && !m_finished;
  m_original->setEnabled(choosing);
  m_elsewhere->setEnabled(choosing);
  m_destination->setEnabled(choosing && !m_toOriginal);
  m_browse->setEnabled(choosing && !m_toOriginal);
  m_deleteRemoved->setEnabled(choosing && m_toOriginal);
  // While the run goes on, Cancel stops it between two files.
  m_cancel->setEnabled(!m_running || !m_stopAsked);
  // A finished dialog has one way out, the Close button.
  m_cancel->setVisible(!m_finished);
  // While choosing, Restore waits for the current count. Outside that stage StartRun and
  // HandleFinished set it directly.
  if (choosing) m_restore->setEnabled(m_counted);
}

void CRestoreDialog::CancelCounting() {
  // Signals the queued count to stop, then drops the handle. With no count pending this does
  // nothing.
  if (m_countCancel) m_countCancel->Set();
  m_countCancel.reset();
}

void CRestoreDialog::RequestCounts() {
  if (!m_initialized || m_running || m_finished) return;
  CancelCounting();
  // Each request gets a new number, and HandleCount ignores any result carrying an older one.
  // Example: requests 3 and 4 go out quickly; if 3's result arrives last, m_countNumber is 4 and
  // it is discarded.
  const int32_t number = ++m_countNumber;
  // Restore is disabled and the summary shows counting until this request's answer arrives.
  m_counted = false;
  UpdateRestoreSummary();
  UpdateRestoreControls();
  m_countCancel =
      m_host.LoadTasks().Push([base = m_base, target = CurrentTarget(), selection = m_isSelection,
                               number, sink = m_sink](const CancelFlag& cancel) {
        if (cancel.IsSet()) return;
        std::optional<RestoreCount> count =
            CountRestoreChoice(*base, target, selection, [&cancel] { return cancel.IsSet(); });
        // A cancelled or failed count posts nothing. The dialog stays in the counting state until
        // a later request answers.
        if (!count || cancel.IsSet()) return;
        auto payload = std::make_unique<RestoreCountPayload>();
        payload->number = number;
        payload->count = std::move(*count);
        PostTaskResult(sink.get(), window_result::kRestoreCountReady, std::move(payload));
      });
}

void CRestoreDialog::HandleCount(const RestoreCountPayload& payload) {
  // Late answers are ignored once a run has started or finished, so they cannot reopen the
  // controls.
  if (payload.number != m_countNumber || m_running || m_finished) return;
  m_countCancel.reset();
  m_count = payload.count;
  m_summary = payload.count.summary;
  m_counted = true;
  UpdateRestoreSummary();
  UpdateRestoreControls();
}

void CRestoreDialog::UpdateRestoreSummary() {
  RestoreSummaryInput input;
  input.toOriginal = m_toOriginal;
  input.deleteRemoved = m_deleteRemovedChosen;
  // CurrentTarget leaves the folder empty in original mode, so this is false there.
  input.hasDestination = !CurrentTarget().destinationFolder.empty();
  input.counting = !m_counted;
  input.runningOrFinished = m_running || m_finished;
  input.summary = m_summary;
  const RestoreSummaryText text = DescribeRestoreSummary(input);
  m_restoreValue->setText(Q(text.restore));
  m_overwriteValue->setText(Q(text.overwrite));
  m_deleteValue->setText(Q(text.remove));
  // The engine's refusal of the chosen folder is shown before Restore is pressed.
  const bool refused = m_counted && !m_toOriginal && !m_count.destinationRefusal.empty() &&
                       input.hasDestination && !input.runningOrFinished;
  m_note->setStyleSheet(refused ? QStringLiteral("color: #b3261e;") : QString());
  m_note->setText(refused ? Q(m_count.destinationRefusal) : Q(text.note));
}

bool CRestoreDialog::ConfirmRestore(const RestoreTarget& chosen) {
  RestoreTarget target = chosen;
  // Takes the box's current state, limited to original mode.
  target.deleteRemoved = m_toOriginal && m_deleteRemoved->isChecked();
  UserPrompts& prompts = m_host.Prompts();
  // A selection with nothing to restore is refused unless it has deletions to do. Example:
  // restoreCount 0, delete chosen, deleteCount 2 goes on; with deleteCount 0 the user is told
  // there is nothing to do.
  if (m_isSelection && m_summary.restoreCount == 0 &&
      !(target.deleteRemoved && m_summary.deleteCount > 0)) {
    prompts.ShowInformation(
        this, QStringLiteral(
                  "Nothing to do - the selection contains no files present in this snapshot."));
    return false;
  }
  if (!target.toOriginal) {
    if (target.destinationFolder.empty()) {
      prompts.ShowWarning(this, QStringLiteral("Choose a destination folder, or switch to "
                                               "'Restore to original locations'."));
      return false;
    }
    if (!m_count.destinationRefusal.empty()) {
      prompts.ShowError(this, Q(m_count.destinationRefusal));
      return false;
    }
    if (m_count.destination == DestinationState::File) {
      prompts.ShowError(this,
                        QStringLiteral("The destination path is an existing file. Pick a folder "
                                       "instead."));
      return false;
    }
    // A folder restore never deletes, whatever the box held.
    target.deleteRemoved = false;
  }
  // One question: a missing destination folder is named in it.
  const bool missing = !target.toOriginal && m_count.destination == DestinationState::Missing;
  if (!prompts.AskYesNoWarning(
          this, Q(RestoreQuestion(m_selectionText, RestoreSnapshotName(m_label, m_snapshotId),
                                  target, m_summary, missing)))) {
    return false;
  }
  RestorePreference preference;
  preference.toOriginal = target.toOriginal;
  // Saved only after Yes. In original mode the edit's untrimmed text is kept, so the last folder
  // survives.
  preference.destinationFolder =
      target.toOriginal ? m_destination->text().toStdString() : target.destinationFolder;
  m_host.SavePreference(preference);
  // Kept for StartRun, RunTotal and the texts in HandleFinished.
  m_runTarget = target;
  return true;
}

void CRestoreDialog::accept() {
  // Enter during a run does nothing. After the run, the same button is Close and really closes the
  // dialog.
  if (m_running) return;
  if (m_finished) {
    QDialog::accept();
    return;
  }
  // Restore is disabled until counted; this also covers Enter reaching accept early.
  if (!m_counted) return;
  // Taken before asking, so that nobody is asked about a restore that
  // would be refused after Yes.
  std::shared_ptr<void> slot = m_host.TakeRestoreSlot(m_base->definition);
  if (!slot) {
    m_host.Prompts().ShowError(this, QString::fromUtf8(kRestoreAlreadyRunning));
    return;
  }
  if (!ConfirmRestore(CurrentTarget())) return;
  // The slot moves into the run's worker, which keeps it until the run ends.
  StartRun(m_runTarget, std::move(slot));
}

int32_t CRestoreDialog::RunTotal() const {
  const int32_t deletions =
      m_runTarget.toOriginal && m_runTarget.deleteRemoved ? m_summary.deleteCount : 0;
  // Example: 10 files to restore plus 3 deletions in original mode gives 13. With nothing to do it
  // gives 1, so the bar never gets the 0..0 range Qt shows as a busy indicator.
  return std::max<int32_t>(1, m_summary.restoreCount + deletions);
}

void CRestoreDialog::StartRun(const RestoreTarget& target, std::shared_ptr<void> slot) {
  CancelCounting();
  const std::string& planId = m_base->definition.planId;
  // The plan's watcher is paused only for restores into the original places. HandleFinished starts
  // it again.
  if (target.toOriginal && m_host.IsWatching(planId)) {
    m_host.StopWatcher(planId);
    m_watcherStopped = true;
  }
  m_running = true;
  // A fresh flag per run, so a stop from an earlier run cannot carry over.
  m_runStop = CancelFlag();
  m_stopAsked = false;
  UpdateRestoreControls();
  m_restore->setText(QStringLiteral("Restoring..."));
  m_restore->setEnabled(false);
  m_note->setStyleSheet(QString());
  m_note->clear();
  ShowStatus(QStringLiteral("Starting..."));
  m_last = RestoreFinishedUpdate();
  m_progress->setRange(0, RunTotal());
  m_progress->setValue(0);

  const TaskResultKind progressKind =
      m_isSelection ? window_result::kRestoreSelectionProgress : window_result::kRestoreAllProgress;
  const TaskResultKind doneKind =
      m_isSelection ? window_result::kRestoreSelectionDone : window_result::kRestoreAllDone;
  const CancelFlag queued = m_host.JobTasks().Push(
      [base = m_base, id = m_snapshotId, target, summary = m_summary, selection = m_isSelection,
       sink = m_sink, slot, progressKind, doneKind, stop = m_runStop](const CancelFlag&) mutable {
        const RestoreJob job = MakeRestoreJob(*base, id, target, summary);
        std::unique_ptr<RestoreFinishedUpdate> finished = RunRestoreJob(
            job, selection, ThrottledProgress(sink, progressKind), [stop] { return stop.IsSet(); });
        // Released before the done result is posted, so the slot is free by the time the dialog
        // hears of the end.
        slot.reset();
        auto payload = std::make_unique<RestoreFinishedPayload>();
        payload->finished = std::move(*finished);
        PostTaskResult(sink.get(), doneKind, std::move(payload));
      });
  if (queued.IsSet()) {
    // The queue refused the run (no worker could be started): nothing was
    // written, and nothing will report back.
    RestoreFinishedUpdate refused;
    refused.error = "The restore could not be started. Try again.";
    // m_running is already true here, so HandleFinished runs fully, including restarting a paused
    // watcher.
    HandleFinished(refused);
  }
}

void CRestoreDialog::ShowStatus(const QString& text) {
  m_status->setText(text);
  // Paints at once instead of waiting for the event loop, so the text shows even when the loop is
  // busy.
  m_status->repaint();
}

void CRestoreDialog::HandleProgress(const RestoreProgressUpdate& update) {
  // Progress that arrives after the finish is ignored.
  if (!m_running) return;
  m_last.restored = update.restored;
  m_last.overwritten = update.overwritten;
  m_last.deleted = update.deleted;
  m_last.deleteFailures = update.deleteFailures;
  // Clamped because a position can exceed the planned total.
  m_progress->setValue(std::min(update.position, m_progress->maximum()));
  // After Cancel, the "Cancelling" text stays instead of being overwritten by per-file lines.
  if (!m_stopAsked) ShowStatus(Q(update.text));
}

void CRestoreDialog::HandleFinished(const RestoreFinishedUpdate& finished) {
  // A second finish, or one without a run, changes nothing.
  if (!m_running) return;
  if (m_watcherStopped) {
    m_host.StartWatcher(m_base->definition.planId);
    m_watcherStopped = false;
  }
  m_last = finished;
  m_progress->setValue(m_progress->maximum());
  m_running = false;
  m_finished = true;
  UpdateRestoreControls();
  m_restore->setText(QStringLiteral("Close"));
  m_restore->setEnabled(true);
  // The host hears of every outcome (cancelled, failed or done) before the texts are set.
  m_host.RestoreEnded(m_base->definition, finished, m_runTarget.toOriginal);
  if (finished.cancelled) {
    ShowStatus(QStringLiteral("Cancelled: %1 file(s) restored, %2 not restored.")
                   .arg(finished.restored + finished.alreadyCurrent)
                   .arg(finished.notRestored.size()));
    m_note->setText(m_runTarget.toOriginal
                        ? QStringLiteral("Each file holds either its earlier content or the "
                                         "snapshot's; the safety snapshot keeps what was there.")
                        : QStringLiteral("Each file holds either its earlier content or the "
                                         "snapshot's."));
    return;
  }
  if (!finished.error.empty()) {
    ShowStatus(QStringLiteral("Error: ") + Q(finished.error));
    m_note->setText(QStringLiteral("Restore stopped before completing. See status above."));
    m_host.Prompts().ShowError(this, Q(finished.error));
    return;
  }
  ShowStatus(Q(RestoreDoneText(finished)));
  m_note->setText(QStringLiteral("Review the result above, then click Close."));
}

void CRestoreDialog::reject() {
  // Cancel, Escape and similar paths ask the run to stop rather than close the dialog.
  if (m_running) {
    RequestStop();
    return;
  }
  QDialog::reject();
}

void CRestoreDialog::RequestStop() {
  // Repeated Cancel presses send a single stop request.
  if (m_stopAsked) return;
  m_stopAsked = true;
  m_runStop.Set();
  m_cancel->setText(QStringLiteral("Cancelling..."));
  UpdateRestoreControls();
  ShowStatus(QStringLiteral("Cancelling after the current file..."));
}

void CRestoreDialog::closeEvent(QCloseEvent* event) {
  // The window's close button is ignored while a run goes on.
  if (m_running) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void CRestoreDialog::keyPressEvent(QKeyEvent* event) {
  // F1 opens the same topic as the "?" button.
  if (event->key() == Qt::Key_F1) {
    m_host.ShowHelp(HelpTopic(), this);
    return;
  }
  QDialog::keyPressEvent(event);
}

bool CRestoreDialog::event(QEvent* event) {
  if (event->type() != TaskResultEvent::EventType()) return QDialog::event(event);
  auto* result = static_cast<TaskResultEvent*>(event);
  TaskPayload* payload = result->Payload();
  // A result without a payload is consumed and dropped.
  if (payload == nullptr) return true;
  const TaskResultKind kind = result->Kind();
  // The kind decides which payload type the cast assumes; kinds not listed here are consumed
  // without effect.
  if (kind == window_result::kRestoreCountReady) {
    HandleCount(*static_cast<RestoreCountPayload*>(payload));
  } else if (kind == window_result::kRestoreAllProgress ||
             kind == window_result::kRestoreSelectionProgress) {
    HandleProgress(static_cast<RestoreProgressPayload*>(payload)->update);
  } else if (kind == window_result::kRestoreAllDone ||
             kind == window_result::kRestoreSelectionDone) {
    HandleFinished(static_cast<RestoreFinishedPayload*>(payload)->finished);
  }
  return true;
}

}  // namespace razirov
