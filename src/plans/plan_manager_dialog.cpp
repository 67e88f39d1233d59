/*
 * Shows the plan catalog as a title, a card count, a command toolbar and a list of plan cards that
 * a host object feeds. Each refresh rebuilds the cards from the host's catalog, then queues one
 * background status task per plan, stamped with a new generation. ApplyStatus keeps only results
 * of the current generation and caches them per card key. A card's badge layers transient states
 * on that cached status: running schedules, queued and snapshotting plans, and the open plan's
 * loading or failed state. Toolbar commands are routed by id and act on the selected card, and
 * most are disabled without one.
 */
#include "plans/plan_manager_dialog.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <algorithm>

#include "desktop/command_ids.h"
#include "desktop/zudazaro_doc.h"
#include "plans/plan_card_list_ctrl.h"
#include "plans/plan_manager_host.h"
#include "repository/text.h"

namespace razirov {

namespace {

// The plan toolbar's commands, by the ids the menus use for them.

struct ToolbarCommand {
  int id;
  const char* icon;
  const char* text;
  const char* tooltip;
  // Commands with needsSelection are disabled while no card is selected.
  bool needsSelection;
};

// Listed in toolbar order; CreateToolbar puts a separator before Help.
constexpr ToolbarCommand kToolbarCommands[] = {
    {command::kNewBackup, "add_snapshot.png", "New Backup Plan", "Create a new backup plan.",
     false},
    {command::kEditPlan, "edit.png", "Edit Plan", "Edit the currently loaded backup plan.", true},
    {command::kRemovePlan, "delete.png", "Remove Plan",
     "Remove the selected plan from the catalog.", true},
    {command::kCreateSnapshot, "backupnow.png", "Create Snapshot Now",
     "Create a manual snapshot for the current plan.", true},
    {command::kEditSchedule, "schedule.png", "Schedule",
     "Configure automatic snapshots for the selected plan.", true},
    {command::kPlanManagerHelp, "help.png", "Help", "Open help for the plan manager.", false},
};

constexpr int kPlanManagerTheme = 1;

// The list is placed 6 pixels below the toolbar and fills the rest of the dialog.
constexpr int kOuterMargin = 10;
constexpr int kToolbarTop = 28;
constexpr int kToolbarHeight = 40;

}  // namespace

// Both labels, the toolbar and the card list must exist before RefreshCards fills the count and
// cards, and LayOut positions all of them. The document's Updated signal is only connected when
// the host has a document at construction.
CPlanManagerDialog::CPlanManagerDialog(PlanManagerHost& host, QWidget* parent)
    : QWidget(parent), m_host(host) {
  setObjectName(QStringLiteral("CPlanManagerDialog"));
  m_title = new QLabel(QStringLiteral("Backup Plans"), this);
  m_title->setObjectName(QStringLiteral("planManagerTitle"));
  QFont titleFont = m_title->font();
  titleFont.setBold(true);
  titleFont.setPointSizeF(titleFont.pointSizeF() + 1);
  m_title->setFont(titleFont);
  m_count = new QLabel(QStringLiteral("0"), this);
  m_count->setObjectName(QStringLiteral("planManagerCount"));
  m_count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  CreateToolbar();
  m_cards = new CPlanCardListCtrl(this);
  // The list asks these callbacks at paint time, so watcher state and the clock always come from
  // the host.
  m_cards->SetDebounceStateSource(
      [this](const std::string& key) { return m_host.PlanDebounceState(key); });
  m_cards->SetClock([this] { return m_host.NowUtc(); });
  connect(m_cards, &CPlanCardListCtrl::CardChosen, this, &CPlanManagerDialog::OnCardChosen);
  connect(m_cards, &CPlanCardListCtrl::CardButtonClicked, this, &CPlanManagerDialog::OnCardButton);
  if (CZudazaroDoc* document = m_host.Document()) {
    connect(document, &CZudazaroDoc::Updated, this, [this](int) { UpdateOpenPlanCard(); });
  }
  RefreshCards();
  LayOut();
}

void CPlanManagerDialog::CreateToolbar() {
  m_toolbar = new CToolbarHostWnd(this);
  m_toolbar->setObjectName(QStringLiteral("planManagerToolbar"));
  m_toolbar->SetTheme(kPlanManagerTheme);
  m_toolbar->SetOwner(this);
  std::vector<ToolbarItem> items;
  for (const ToolbarCommand& command : kToolbarCommands) {
    if (command.id == command::kPlanManagerHelp) items.push_back(ToolbarItem::MakeSeparator());
    items.push_back(ToolbarItem::MakeButton(command.id, QString::fromUtf8(command.icon),
                                            QString::fromUtf8(command.text),
                                            QString::fromUtf8(command.tooltip)));
  }
  m_toolbar->SetItems(std::move(items));
}

// Only the enabled flag is filled; it comes from the same rule OnToolbarCommand checks.
ToolbarCommandState CPlanManagerDialog::QueryToolbarCommand(int commandId) {
  ToolbarCommandState state;
  state.enabled = IsCommandEnabled(commandId);
  return state;
}

// The enabled check is repeated here, so a command that needs a selection never runs without one.
void CPlanManagerDialog::OnToolbarCommand(int commandId, CToolbarHostWnd*) {
  if (!IsCommandEnabled(commandId)) return;
  switch (commandId) {
    case command::kNewBackup:
      OnNewPlan();
      break;
    case command::kEditPlan:
      OnEditPlan();
      break;
    case command::kRemovePlan:
      OnRemovePlan();
      break;
    case command::kCreateSnapshot:
      OnSnapshotNow();
      break;
    case command::kEditSchedule:
      OnEditSchedule();
      break;
    case command::kPlanManagerHelp:
      OnHelp();
      break;
  }
}

// m_cards is tested because the toolbar is built before the card list is created. Ids not in the
// command table are reported disabled.
bool CPlanManagerDialog::IsCommandEnabled(int commandId) const {
  const bool selected = m_cards != nullptr && m_cards->Selected() >= 0;
  for (const ToolbarCommand& command : kToolbarCommands) {
    if (command.id == commandId) return !command.needsSelection || selected;
  }
  return false;
}

void CPlanManagerDialog::UpdateToolbar() {
  if (m_toolbar != nullptr) m_toolbar->UpdateCommandStates();
}

// RefreshCards sets this label to the number of cards.
QString CPlanManagerDialog::CountText() const {
  return m_count->text();
}

// For a 400 by 500 dialog, the list starts at 28 + 40 + 6 = 74 and is 380 wide and 416 tall. Every
// width and height is clamped at 0, and the title is at least 90 wide.
void CPlanManagerDialog::LayOut() {
  const int width = this->width();
  m_title->setGeometry(kOuterMargin, 8, std::max(90, width - 70), 18);
  m_count->setGeometry(width - 44, 10, 34, 14);
  m_toolbar->setGeometry(kOuterMargin, kToolbarTop, std::max(0, width - 2 * kOuterMargin),
                         kToolbarHeight);
  const int listTop = kToolbarTop + kToolbarHeight + 6;
  m_cards->setGeometry(kOuterMargin, listTop, std::max(0, width - 2 * kOuterMargin),
                       std::max(0, height() - listTop - kOuterMargin));
}

void CPlanManagerDialog::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void CPlanManagerDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(245, 247, 250));
}

// F1 opens the plan manager's help; other keys go to the base widget.
void CPlanManagerDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    OnHelp();
    return;
  }
  QWidget::keyPressEvent(event);
}

// --- Cards ---------------------------------------------------------------

bool CPlanManagerDialog::IsOpenPlan(const PlanCardItem& item) const {
  // Cards are matched to the open document by definition path with an ASCII case-insensitive
  // compare, not by key.
  const CZudazaroDoc* document = m_host.Document();
  return document != nullptr && document->HasPlan() &&
         EqualsIgnoreCaseAscii(document->Definition().definitionPath, item.definitionPath);
}

int CPlanManagerDialog::CardIndexOf(const std::string& key) const {
  const std::vector<PlanCardItem>& items = m_cards->Items();
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].key == key) return static_cast<int>(i);
  }
  return -1;
}

// The pointer points into the host's catalog and is only good until that catalog changes.
const CatalogEntry* CPlanManagerDialog::CatalogEntryOf(const std::string& key) const {
  for (const CatalogEntry& entry : m_host.CatalogEntries()) {
    if (CardKey(entry) == key) return &entry;
  }
  return nullptr;
}

// Precedence, lowest first: cached task result, then Running for a running schedule unless the
// plan is missing, then Queued, and Snapshotting above all. A cached empty title means the
// definition did not load, so the catalog name is kept.
void CPlanManagerDialog::ApplySettledStatus(PlanCardItem& item) const {
  const auto cached = m_statusCache.find(item.key);
  if (cached != m_statusCache.end()) {
    const CachedStatus& status = cached->second;
    if (!status.title.empty()) item.title = status.title;
    item.pathLine = status.pathLine;
    item.lastRunLine = status.lastRunLine;
    item.badgeText = status.badgeText;
    item.badgeColor = status.badgeColor;
    item.activity = status.activity;
  }
  if (item.badgeText != badge::kMissing.text && item.ScheduleRunning()) {
    item.SetBadge(badge::kRunning);
  }
  if (m_snapshotting.count(item.key) != 0) {
    item.SetBadge(badge::kSnapshotting);
  } else if (m_queued.count(item.key) != 0) {
    item.SetBadge(badge::kQueued);
  }
}

// m_refreshing makes OnCardChosen ignore choices raised while the list is rebuilt. The new
// generation, together with the cancelled pending tasks, makes ApplyStatus drop late results from
// earlier refreshes. Cached status is pruned to plans still in the catalog, so the remaining cards
// show their last known status until new results arrive.
void CPlanManagerDialog::RefreshCards() {
  m_refreshing = true;
  ++m_generation;
  for (const CancelFlag& pending : m_pendingTasks) pending.Set();
  m_pendingTasks.clear();

  const std::vector<CatalogEntry>& catalog = m_host.CatalogEntries();
  std::set<std::string> keys;
  for (const CatalogEntry& entry : catalog) keys.insert(CardKey(entry));
  std::erase_if(m_statusCache, [&](const auto& cached) { return keys.count(cached.first) == 0; });

  std::vector<PlanCardItem> items;
  items.reserve(catalog.size());
  int candidate = -1;
  for (const CatalogEntry& entry : catalog) {
    PlanCardItem item;
    item.key = CardKey(entry);
    item.title = entry.name;
    item.pathLine = entry.definitionPath;
    item.definitionPath = entry.definitionPath;
    item.lastRunLine = "Last run: -";
    item.SetBadge(badge::kIdle);
    // A plan with no recorded activity gets a single zero bar.
    item.activity = entry.recentActivity.empty() ? std::vector<int32_t>{0} : entry.recentActivity;
    item.hasSchedule = entry.schedule.exists;
    item.schedule = entry.schedule;
    ApplySettledStatus(item);
    // The first card matching the open plan is selected and scrolled into view after the list is
    // set.
    if (candidate < 0 && IsOpenPlan(item)) candidate = static_cast<int>(items.size());
    items.push_back(std::move(item));
  }
  for (const CatalogEntry& entry : catalog) StartStatusTask(entry);

  m_count->setText(QString::number(items.size()));
  m_cards->SetItems(std::move(items));
  if (candidate >= 0) {
    m_cards->SetSelected(candidate);
    m_cards->EnsureVisible(candidate);
  }
  m_refreshing = false;
  UpdateToolbar();
  UpdateOpenPlanCard();
}

// The task captures the key, path, generation and result sink by value and never touches the
// dialog. A cancelled or null result is not posted.
void CPlanManagerDialog::StartStatusTask(const CatalogEntry& entry) {
  m_pendingTasks.push_back(m_host.StatusQueue().Push(
      [key = CardKey(entry), path = entry.definitionPath, generation = m_generation,
       sink = m_host.StatusResultSink()](const CancelFlag& cancel) {
        std::unique_ptr<PlanCardDataPayload> status =
            ComputePlanCardStatus(key, path, generation, cancel);
        if (status == nullptr || cancel.IsSet()) return;
        PostTaskResult(sink.get(), TaskResultKind::PlanCardData, std::move(status));
      }));
}

// The result is cached even when the card is left alone below. The host's recent activity is only
// updated for a plan whose definition loaded.
void CPlanManagerDialog::ApplyStatus(const PlanCardDataPayload& status) {
  if (status.generation != m_generation) return;
  m_statusCache[status.key] = CachedStatus{status.title,     status.pathLine,   status.lastRunLine,
                                           status.badgeText, status.badgeColor, status.activity};
  if (!status.missing) m_host.SetRecentActivity(status.key, status.activity);
  const int index = CardIndexOf(status.key);
  if (index < 0) return;
  PlanCardItem item = m_cards->Items()[index];
  const CZudazaroDoc* document = m_host.Document();
  const bool openPlanLoading = IsOpenPlan(item) && document != nullptr &&
                               (document->CurrentLoadState() == CZudazaroDoc::kListRequested ||
                                document->CurrentLoadState() == CZudazaroDoc::kSnapshotRequested);
  // While the open plan loads, or the plan is queued or snapshotting, its transient badge stays.
  // The cached result shows once RefreshCard or UpdateOpenPlanCard reapplies the settled status.
  if (openPlanLoading || m_queued.count(item.key) != 0 || m_snapshotting.count(item.key) != 0) {
    return;
  }
  ApplySettledStatus(item);
  m_cards->SetItem(index, std::move(item));
}

void CPlanManagerDialog::RefreshCard(const std::string& key) {
  const int index = CardIndexOf(key);
  if (index < 0) return;
  PlanCardItem item = m_cards->Items()[index];
  ApplySettledStatus(item);
  m_cards->SetItem(index, std::move(item));
}

// The card is repainted from the settled status, so turning the flag off reveals the cached badge.
void CPlanManagerDialog::SetQueued(const std::string& key, bool on) {
  if (on) {
    m_queued.insert(key);
  } else {
    m_queued.erase(key);
  }
  RefreshCard(key);
}

void CPlanManagerDialog::SetSnapshotting(const std::string& key, bool on) {
  if (on) {
    m_snapshotting.insert(key);
  } else {
    m_snapshotting.erase(key);
  }
  RefreshCard(key);
}

// Only the first card of the open plan is handled; a queued or snapshotting card keeps its badge.
// The document is not null here, since IsOpenPlan checked it. The card is only replaced when its
// badge text or colour changes.
void CPlanManagerDialog::UpdateOpenPlanCard() {
  const std::vector<PlanCardItem>& items = m_cards->Items();
  for (size_t i = 0; i < items.size(); ++i) {
    if (!IsOpenPlan(items[i])) continue;
    if (m_queued.count(items[i].key) != 0 || m_snapshotting.count(items[i].key) != 0) return;
    PlanCardItem item = items[i];
    const int32_t state = m_host.Document()->CurrentLoadState();
    if (state == CZudazaroDoc::kListRequested || state == CZudazaroDoc::kSnapshotRequested) {
      item.SetBadge(badge::kLoading);
    } else if (state == CZudazaroDoc::kFailed) {
      item.SetBadge(badge::kFailed);
    } else {
      ApplySettledStatus(item);
    }
    if (item.badgeText != items[i].badgeText || !(item.badgeColor == items[i].badgeColor)) {
      m_cards->SetItem(static_cast<int>(i), std::move(item));
    }
    return;
  }
}

// A card whose definition file is gone triggers a full rebuild instead of an open. The path is
// copied before the host call, because the reference into the card list does not survive a
// rebuild. The rebuild after opening moves the selection to the newly open plan.
void CPlanManagerDialog::OnCardChosen(int index) {
  UpdateToolbar();
  if (m_refreshing || index < 0 || index >= static_cast<int>(m_cards->Items().size())) return;
  const PlanCardItem& item = m_cards->Items()[index];
  if (!QFileInfo::exists(QString::fromStdString(item.definitionPath))) {
    RefreshCards();
    return;
  }
  if (IsOpenPlan(item)) return;
  const std::string path = item.definitionPath;
  m_host.OpenPlanByPath(path);
  RefreshCards();
}

// Button 0 starts, 1 toggles pause and 2 stops the schedule of the card's key; an empty key is
// ignored.
void CPlanManagerDialog::OnCardButton(int index, int button) {
  UpdateToolbar();
  if (index < 0 || index >= static_cast<int>(m_cards->Items().size())) return;
  const std::string key = m_cards->Items()[index].key;
  if (key.empty()) return;
  if (button == 0) {
    m_host.StartSchedule(key);
  } else if (button == 1) {
    m_host.TogglePauseSchedule(key);
  } else if (button == 2) {
    m_host.StopSchedule(key);
  }
}

// --- Toolbar commands ------------------------------------------------------

bool CPlanManagerDialog::OpenSelectedPlan() {
  const int index = m_cards->Selected();
  if (index < 0) return false;
  const PlanCardItem& item = m_cards->Items()[index];
  if (IsOpenPlan(item)) return true;
  const std::string path = item.definitionPath;
  if (m_host.OpenPlanByPath(path)) return true;
  m_host.ShowError(QStringLiteral("Failed to open the selected plan."));
  return false;
}

void CPlanManagerDialog::OnNewPlan() {
  m_host.NewBackup();
}

// The editor acts on the open plan, so the selection is opened first.
void CPlanManagerDialog::OnEditPlan() {
  if (m_cards->Selected() < 0) return;
  if (OpenSelectedPlan()) m_host.BackupProperties();
}

// The snapshot is taken of the open plan, so the selection is opened first.
void CPlanManagerDialog::OnSnapshotNow() {
  if (m_cards->Selected() < 0) return;
  if (OpenSelectedPlan()) m_host.CreateSnapshotOfOpenPlan();
}

// The card is copied, since the removal and rebuild replace the list it lives in. The list is only
// rebuilt when the host reports the plan removed.
void CPlanManagerDialog::OnRemovePlan() {
  const int index = m_cards->Selected();
  if (index < 0) return;
  const PlanCardItem item = m_cards->Items()[index];
  if (m_host.RemovePlanWithConfirmation(item.definitionPath, item.title)) RefreshCards();
}

void CPlanManagerDialog::OnEditSchedule() {
  const int index = m_cards->Selected();
  if (index < 0) return;
  const CatalogEntry* entry = CatalogEntryOf(m_cards->Items()[index].key);
  if (entry == nullptr) return;
  const CatalogEntry copy = *entry;  // the editor may change the catalog under it
  m_host.EditSchedule(copy);
}

void CPlanManagerDialog::OnHelp() {
  m_host.ShowHelpTopic("plan_manager");
}

}  // namespace razirov
