#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/result_sink.h"
#include "automation/task_queue.h"
#include "offsite/offsite_job.h"
#include "platform/file_time.h"
#include "repository/plan_catalog.h"

namespace razirov {

struct CardColor {
  int red = 0;
  int green = 0;
  int blue = 0;

  bool operator==(const CardColor&) const = default;
};

// A status word of a plan card and the colour of its badge.
struct CardBadge {
  const char* text;
  CardColor color;
};

namespace badge {
inline constexpr CardBadge kIdle{"Idle", {136, 149, 165}};
inline constexpr CardBadge kReady{"Ready", {80, 166, 110}};
inline constexpr CardBadge kNeverRun{"Never Run", {136, 149, 165}};
inline constexpr CardBadge kMissing{"Missing", {198, 122, 71}};
inline constexpr CardBadge kRunning{"Running", {212, 56, 56}};
inline constexpr CardBadge kQueued{"Queued", {112, 126, 154}};
inline constexpr CardBadge kSnapshotting{"Snapshotting", {80, 130, 200}};
inline constexpr CardBadge kLoading{"Loading", {120, 135, 165}};
inline constexpr CardBadge kFailed{"Failed", {198, 71, 71}};
inline constexpr CardBadge kWatching{"Watching", {70, 150, 170}};
inline constexpr CardBadge kSettling{"Settling", {220, 145, 60}};
inline constexpr CardBadge kCooldown{"Cooldown", {118, 132, 158}};
inline constexpr CardBadge kNotWatching{"Not watching", {198, 71, 71}};
// The snapshots are sound but the off-site copy failed: a warning, not a failure.
inline constexpr CardBadge kCopyFailed{"Copy failed", {214, 140, 40}};
}  // namespace badge

// What a card shows of one cataloged plan.
struct PlanCardItem {
  std::string key;  // plan id, or the definition path when the id is empty
  std::string title;
  std::string pathLine;
  std::string lastRunLine;
  std::string badgeText;
  CardColor badgeColor;
  std::vector<int32_t> activity;  // recent "changed" counts, oldest first
  int32_t animationFrame = 0;
  bool hasSchedule = false;
  PlanSchedule schedule;
  std::string definitionPath;  // what a click opens; the path line may show the repository

  void SetBadge(const CardBadge& shown) {
    badgeText = shown.text;
    badgeColor = shown.color;
  }
  bool ScheduleRunning() const {
    return hasSchedule && schedule.runState == ScheduleRunState::Running;
  }
};

// The card key of a catalog entry.
std::string CardKey(const CatalogEntry& entry);

// What a card's status task found out, posted as a PlanCardData result.
struct PlanCardDataPayload : TaskPayload {
  std::string key;
  int32_t generation = 0;
  std::string title;
  std::string pathLine;
  std::string lastRunLine;
  std::string badgeText;
  CardColor badgeColor;
  std::vector<int32_t> activity;
  bool missing = false;
};

// The status task of one card, run on the load worker: loads the definition
// and lists its snapshots. Null when cancelled before it could report.
std::unique_ptr<PlanCardDataPayload> ComputePlanCardStatus(const std::string& key,
                                                           const std::string& definitionPath,
                                                           int32_t generation,
                                                           const CancelFlag& cancel);

// What a card adds to its last-run line for a plan with an off-site copy:
// "Off-site: 2 hr ago", "Off-site: never", "Off-site: failed 5 min ago".
// `failed` tells the card to show its warning badge.
struct OffsiteCardLine {
  std::string text;
  bool failed = false;
};
OffsiteCardLine OffsiteCardLineFor(const std::optional<OffsiteCopyRecord>& last, FileTime now);

// "now", "in 5 min", "2 d ago": the seconds in their largest whole unit.
std::string RelativeTimeText(int64_t seconds);

// The schedule line of a card: "Last: 5 min ago  -  Next: in 10 min".
std::string ScheduleStatusText(const PlanSchedule& schedule, FileTime now);

// The tray icon's tooltip: the program's name, then each plan whose
// automatic snapshots run, with its schedule line.
std::string TrayToolTipText(const std::vector<CatalogEntry>& entries, FileTime now);

// The two parts of that line, for a card too narrow to show them on one line.
struct ScheduleStatus {
  std::string last;   // "Last: 5 min ago"
  std::string state;  // "Next: in 10 min", "Paused", ...
};
ScheduleStatus ScheduleStatusParts(const PlanSchedule& schedule, FileTime now);

// The card list's geometry in device-independent pixels.
namespace card_layout {
inline constexpr int kMargin = 10;
inline constexpr int kCardHeight = 104;
inline constexpr int kStripHeight = 48;
inline constexpr int kGap = 8;
inline constexpr int kRadius = 12;
inline constexpr int kButtonSize = 32;
inline constexpr int kButtonGap = 8;
inline constexpr int kFirstButtonLeft = 14;
}  // namespace card_layout

struct CardRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;

  bool Contains(int x, int y) const {
    return x >= left && x < left + width && y >= top && y < top + height;
  }
  bool operator==(const CardRect&) const = default;
};

int CardHeight(const PlanCardItem& item);
// The scrolled content's full height for these cards.
int ContentHeight(const std::vector<PlanCardItem>& items);
// Card `index` in a list `clientWidth` wide scrolled by `scroll` pixels.
CardRect CardRectAt(const std::vector<PlanCardItem>& items, int index, int clientWidth, int scroll);
// Control button `button` (0 play, 1 pause, 2 stop) of a card with a strip.
CardRect ButtonRect(const CardRect& card, int button);

// Where a point of the list lies: a card (or -1) and one of its buttons (or -1).
struct CardHit {
  int card = -1;
  int button = -1;

  bool operator==(const CardHit&) const = default;
};
CardHit HitTestCards(const std::vector<PlanCardItem>& items, int clientWidth, int scroll, int x,
                     int y);

// Whether a card's button can be clicked: play unless running, pause and stop
// unless stopped.
bool IsCardButtonEnabled(const PlanCardItem& item, int button);

// What hovering a card's button (0 play, 1 pause, 2 stop) explains, also while
// it is disabled, so the stopped state and how to leave it are never a guess.
std::string CardButtonToolTip(const PlanCardItem& item, int button);

}  // namespace razirov
