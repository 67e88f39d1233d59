/*
 * Turns cataloged plans and their schedules into what a plan card shows: a background status task
 * loads a plan's definition and snapshots into a payload, and text helpers build the last-run,
 * off-site, schedule and tray lines. The remaining functions share one geometry in which cards
 * stack from the top margin, separated by a fixed gap, each tall by its body plus a button strip
 * when scheduled. CardRectAt, HitTestCards and ButtonRect must use the same stacking that
 * ContentHeight sums, or clicks and scrolling would miss the painted cards.
 */
#include "plans/plan_card_model.h"

#include <algorithm>
#include <cstdlib>

#include "automation/next_firing.h"
#include "repository/backup_definition.h"
#include "repository/manifest.h"
#include "repository/text.h"
#include "repository/utc_time.h"

namespace razirov {

std::string CardKey(const CatalogEntry& entry) {
  return entry.planId.empty() ? entry.definitionPath : entry.planId;
}

// The cancel flag is checked before and after loading the definition, so a cancelled task returns
// null and posts nothing. A definition that fails to load gives a Missing card whose path line
// stays the definition path and whose title stays empty. Once loaded, the path line shows the
// repository instead.
std::unique_ptr<PlanCardDataPayload> ComputePlanCardStatus(const std::string& key,
                                                           const std::string& definitionPath,
                                                           int32_t generation,
                                                           const CancelFlag& cancel) {
  if (cancel.IsSet()) return nullptr;
  auto status = std::make_unique<PlanCardDataPayload>();
  status->key = key;
  status->generation = generation;
  status->pathLine = definitionPath;
  BackupDefinition definition;
  std::string error;
  if (!LoadDefinition(definitionPath, definition, error)) {
    status->lastRunLine = "Last run: -";
    status->badgeText = badge::kMissing.text;
    status->badgeColor = badge::kMissing.color;
    status->missing = true;
    return status;
  }
  if (cancel.IsSet()) return nullptr;
  status->title = definition.name;
  status->pathLine = definition.repositoryPath;
  std::vector<SnapshotSummary> snapshots;  // newest first
  ListSnapshots(definition, snapshots);
  if (snapshots.empty()) {
    status->lastRunLine = "Last run: Never";
    status->badgeText = badge::kNeverRun.text;
    status->badgeColor = badge::kNeverRun.color;
    return status;
  }
  // Snapshots come newest first, so the front one names the last run, by its description or else
  // its id.
  const SnapshotSummary& newest = snapshots.front();
  status->lastRunLine =
      "Last run: " + (newest.description.empty() ? newest.id : newest.description);
  status->badgeText = badge::kReady.text;
  status->badgeColor = badge::kReady.color;
  if (definition.offsiteCopy) {
    const OffsiteCardLine offsite =
        OffsiteCardLineFor(ReadOffsiteCopyRecord(definition.repositoryPath), CurrentFileTime());
    status->lastRunLine += "  \u00b7  " + offsite.text;
    if (offsite.failed) {
      status->badgeText = badge::kCopyFailed.text;
      status->badgeColor = badge::kCopyFailed.color;
    }
  }
  // Takes at most the ten newest snapshots and walks them backwards, so activity ends up oldest
  // first, with negative counts clamped to 0. With 15 snapshots, indices 9 down to 0 are pushed,
  // and the newest comes last.
  const size_t shown = std::min<size_t>(snapshots.size(), 10);
  for (size_t i = shown; i-- > 0;) status->activity.push_back(std::max(0, snapshots[i].changed));
  return status;
}

// The difference is negative for a record in the past. Clamping it to 0 makes a record time later
// than now read "now", never "in ...". A successful copy 300 seconds ago gives "Off-site: 5 min
// ago".
OffsiteCardLine OffsiteCardLineFor(const std::optional<OffsiteCopyRecord>& last, FileTime now) {
  if (!last) return {"Off-site: never", false};
  const int64_t seconds =
      (static_cast<int64_t>(last->time) - static_cast<int64_t>(now)) / 10000000;
  const std::string when = RelativeTimeText(std::min<int64_t>(seconds, 0));
  if (last->succeeded) return {"Off-site: " + when, false};
  return {"Off-site: failed " + when, true};
}

// The unit defaults to days and is replaced by the first threshold the absolute value falls under.
// Division truncates, and the sign only picks "ago" or "in". For example, -5400 gives n 5400,
// under 86400, so "1 hr ago"; 90 gives "in 1 min".
std::string RelativeTimeText(int64_t seconds) {
  if (seconds == 0) return "now";
  const long long n = std::llabs(seconds);
  long long amount = n / 86400;
  const char* unit = "d";
  if (n < 60) {
    amount = n;
    unit = "sec";
  } else if (n < 3600) {
    amount = n / 60;
    unit = "min";
  } else if (n < 86400) {
    amount = n / 3600;
    unit = "hr";
  }
  return seconds < 0 ? FormatText("%lld %s ago", amount, unit)
                     : FormatText("in %lld %s", amount, unit);
}

namespace {

// Positive when `to` is later than `from`; the division truncates toward zero.
int64_t SecondsBetween(FileTime from, FileTime to) {
  return (static_cast<int64_t>(to) - static_cast<int64_t>(from)) /
         static_cast<int64_t>(kTicksPerSecond);
}

}  // namespace

std::string ScheduleStatusText(const PlanSchedule& schedule, FileTime now) {
  const ScheduleStatus status = ScheduleStatusParts(schedule, now);
  return status.last + "  -  " + status.state;
}

// Only plans whose schedule exists and is Running are listed. Without any, a single fixed line
// follows the name.
std::string TrayToolTipText(const std::vector<CatalogEntry>& entries, FileTime now) {
  std::string text = "Razirov";
  bool any = false;
  for (const CatalogEntry& entry : entries) {
    if (!entry.schedule.exists || entry.schedule.runState != ScheduleRunState::Running) continue;
    text += "\n" + entry.name + ": " + ScheduleStatusText(entry.schedule, now);
    any = true;
  }
  if (!any) text += "\nNo automatic snapshots are running.";
  return text;
}

// An empty last-fire stamp reads "never", and a stamp that does not parse reads "?". A parsed one
// is shown relative to now, so a past fire reads "... ago".
ScheduleStatus ScheduleStatusParts(const PlanSchedule& schedule, FileTime now) {
  std::string last;
  FileTime lastFire = 0;
  const bool hasLastFire = ParseUtcTimestamp(schedule.lastFireUtc, lastFire);
  if (schedule.lastFireUtc.empty()) {
    last = "Last: never";
  } else if (!hasLastFire) {
    last = "Last: ?";
  } else {
    last = "Last: " + RelativeTimeText(SecondsBetween(now, lastFire));
  }
  std::string state;
  switch (schedule.runState) {
    case ScheduleRunState::Stopped:
      // A new schedule starts stopped; the line says how it starts.
      state = "Stopped \u2014 press \u25B6 to start";
      break;
    case ScheduleRunState::Paused:
      state = "Paused";
      break;
    case ScheduleRunState::Running: {
      FileTime runStarted = 0;
      const bool hasRunStarted = ParseUtcTimestamp(schedule.runStartedUtc, runStarted);
      // The next firing counts from the later of the last fire and the run start, using whichever
      // parsed. When neither did, hasBase is false and the base stays 0. If NextFiring finds no
      // time, the line just says "Running".
      const bool hasBase = hasLastFire || hasRunStarted;
      const FileTime base = std::max(hasLastFire ? lastFire : 0, hasRunStarted ? runStarted : 0);
      FileTime next = 0;
      state = NextFiring(schedule, now, hasBase, base, next)
                  ? "Next: " + RelativeTimeText(SecondsBetween(now, next))
                  : std::string("Running");
      break;
    }
  }
  return {last, state};
}

// A scheduled card is 104 + 48 = 152 pixels tall; others are 104.
int CardHeight(const PlanCardItem& item) {
  return card_layout::kCardHeight + (item.hasSchedule ? card_layout::kStripHeight : 0);
}

// Margins above and below, plus a gap between cards but not after the last. One plain card and one
// scheduled card give 20 + 104 + 8 + 152 = 284.
int ContentHeight(const std::vector<PlanCardItem>& items) {
  int height = 2 * card_layout::kMargin;
  for (size_t i = 0; i < items.size(); ++i) {
    height += CardHeight(items[i]) + (i > 0 ? card_layout::kGap : 0);
  }
  return height;
}

// `index` must be a valid card, since its own height is read. The top sums every earlier card's
// height and gap, then subtracts the scroll. Width never goes below 0.
CardRect CardRectAt(const std::vector<PlanCardItem>& items, int index, int clientWidth,
                    int scroll) {
  int top = card_layout::kMargin - scroll;
  for (int i = 0; i < index; ++i) top += CardHeight(items[i]) + card_layout::kGap;
  return CardRect{card_layout::kMargin, top, std::max(0, clientWidth - 2 * card_layout::kMargin),
                  CardHeight(items[index])};
}

// Buttons sit in the strip under the card body, centred vertically ((48 - 32) / 2 = 8 below the
// strip's top). Each is 40 pixels right of the last, so button 1 starts at left + 54.
CardRect ButtonRect(const CardRect& card, int button) {
  const int stripTop = card.top + card_layout::kCardHeight;
  return CardRect{card.left + card_layout::kFirstButtonLeft +
                      button * (card_layout::kButtonSize + card_layout::kButtonGap),
                  stripTop + (card_layout::kStripHeight - card_layout::kButtonSize) / 2,
                  card_layout::kButtonSize, card_layout::kButtonSize};
}

CardHit HitTestCards(const std::vector<PlanCardItem>& items, int clientWidth, int scroll, int x,
                     int y) {
  int top = card_layout::kMargin - scroll;
  // The walk stops once the next card's top is below the point, since no later card can contain
  // it.
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    const CardRect card{card_layout::kMargin, top,
                        std::max(0, clientWidth - 2 * card_layout::kMargin), CardHeight(items[i])};
    if (card.Contains(x, y)) {
      // A point inside a card but on no button keeps button -1; buttons are only tested on
      // scheduled cards.
      CardHit hit{i, -1};
      if (items[i].hasSchedule) {
        for (int button = 0; button < 3; ++button) {
          if (ButtonRect(card, button).Contains(x, y)) hit.button = button;
        }
      }
      return hit;
    }
    top += card.height + card_layout::kGap;
    if (top > y) break;
  }
  return {};
}

std::string CardButtonToolTip(const PlanCardItem& item, int button) {
  const ScheduleRunState state = item.schedule.runState;
  switch (button) {
    case 0:
      if (state == ScheduleRunState::Running) return "The schedule is running.";
      if (state == ScheduleRunState::Paused) return "Resume the schedule.";
      return "Start the schedule: snapshots are taken automatically from now on.";
    case 1:
      if (state == ScheduleRunState::Running) return "Pause the schedule.";
      if (state == ScheduleRunState::Paused) return "Resume the schedule.";
      return "The schedule is stopped.";
    case 2:
      if (state == ScheduleRunState::Stopped) return "The schedule is stopped.";
      return "Stop the schedule.";
    default:
      return {};
  }
}

// Any button other than 0 follows the pause/stop rule, enabled unless the schedule is stopped.
bool IsCardButtonEnabled(const PlanCardItem& item, int button) {
  const ScheduleRunState state = item.schedule.runState;
  return button == 0 ? state != ScheduleRunState::Running : state != ScheduleRunState::Stopped;
}

}  // namespace razirov
