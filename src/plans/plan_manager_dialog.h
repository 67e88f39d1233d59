#pragma once

#include <QWidget>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "automation/task_queue.h"
#include "desktop/toolbar_host_wnd.h"
#include "plans/plan_card_model.h"

class QLabel;

namespace razirov {

class CPlanCardListCtrl;
class PlanManagerHost;

// The plan manager: a title with the number of plans, the plan toolbar and
// the card list. Cards are built from the catalog at once; each plan's status
// is worked out by a task of its own on the load worker and filled in as the
// tasks report.
class CPlanManagerDialog : public QWidget, public ToolbarCommandOwner {
  Q_OBJECT

 public:
  explicit CPlanManagerDialog(PlanManagerHost& host, QWidget* parent = nullptr);

  // Rebuilds every card from the catalog and starts their status tasks;
  // results of earlier refreshes are dropped from now on.
  void RefreshCards();
  // A status task's report (on the user-interface thread).
  void ApplyStatus(const PlanCardDataPayload& status);
  // The Queued and Snapshotting marks of a plan's card.
  void SetQueued(const std::string& key, bool on);
  void SetSnapshotting(const std::string& key, bool on);
  // The open plan's card follows the document's loading.
  void UpdateOpenPlanCard();

  // The toolbar's commands.
  void OnNewPlan();
  void OnEditPlan();
  void OnRemovePlan();
  void OnSnapshotNow();
  void OnEditSchedule();
  void OnHelp();

  CPlanCardListCtrl* CardList() const { return m_cards; }
  QString CountText() const;
  int32_t Generation() const { return m_generation; }
  bool IsCommandEnabled(int commandId) const;
  CToolbarHostWnd* Toolbar() const { return m_toolbar; }

  // ToolbarCommandOwner.
  ToolbarCommandState QueryToolbarCommand(int commandId) override;
  void OnToolbarCommand(int commandId, CToolbarHostWnd* sender) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct CachedStatus {
    std::string title;
    std::string pathLine;
    std::string lastRunLine;
    std::string badgeText;
    CardColor badgeColor;
    std::vector<int32_t> activity;
  };

  void CreateToolbar();
  void UpdateToolbar();
  void LayOut();
  void OnCardChosen(int index);
  void OnCardButton(int index, int button);
  // Makes the selected card's plan the open one; false (with the message) when it cannot be.
  bool OpenSelectedPlan();
  bool IsOpenPlan(const PlanCardItem& item) const;
  int CardIndexOf(const std::string& key) const;
  const CatalogEntry* CatalogEntryOf(const std::string& key) const;
  // The card's badge from the cache, the schedule and the snapshot marks.
  void ApplySettledStatus(PlanCardItem& item) const;
  void StartStatusTask(const CatalogEntry& entry);
  void RefreshCard(const std::string& key);

  PlanManagerHost& m_host;
  QLabel* m_title = nullptr;
  QLabel* m_count = nullptr;
  CToolbarHostWnd* m_toolbar = nullptr;
  CPlanCardListCtrl* m_cards = nullptr;

  int32_t m_generation = 0;
  std::map<std::string, CachedStatus> m_statusCache;
  std::set<std::string> m_queued;
  std::set<std::string> m_snapshotting;
  std::vector<CancelFlag> m_pendingTasks;
  bool m_refreshing = false;
};

}  // namespace razirov
