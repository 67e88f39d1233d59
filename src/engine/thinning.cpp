#include "engine/thinning.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

#include "platform/local_time.h"
#include "repository/civil_date.h"
#include "repository/snapshot_id.h"
#include "repository/text.h"

namespace razirov {
namespace {

constexpr std::string_view kSafetyPrefix = "Before restore from ";
constexpr std::string_view kRecordPrefix = "Restored from ";

// The buckets a snapshot falls into, from its local time.
struct Buckets {
  int64_t hour = 0;   // local days since 1970 * 24 + clock hour
  int64_t day = 0;    // local days since 1970
  int64_t week = 0;   // ISO year * 100 + ISO week
  int64_t month = 0;  // year * 12 + month - 1
};

Buckets BucketsOf(const LocalDateTime& local) {
  Buckets buckets;
  buckets.day = DaysFromCivil({local.year, local.month, local.day});
  buckets.hour = buckets.day * 24 + local.hour;
  buckets.month = int64_t{local.year} * 12 + local.month - 1;
  // An ISO week belongs to the year that holds its Thursday.
  const int64_t monday = buckets.day - (WeekdayFromDays(buckets.day) + 6) % 7;
  const int64_t thursday = monday + 3;
  const int64_t isoYear = CivilFromDays(thursday).year;
  buckets.week = isoYear * 100 + (thursday - DaysFromCivil({isoYear, 1, 1})) / 7 + 1;
  return buckets;
}

std::string BucketName(int tier, int64_t key) {
  switch (tier) {
    case 0: {
      const CivilDate date = CivilFromDays(key / 24);
      return FormatText("hour %04lld-%02d-%02d %02lld:00", static_cast<long long>(date.year),
                        date.month, date.day, static_cast<long long>(key % 24));
    }
    case 1: {
      const CivilDate date = CivilFromDays(key);
      return FormatText("day %04lld-%02d-%02d", static_cast<long long>(date.year), date.month,
                        date.day);
    }
    case 2:
      return FormatText("week %04lld-W%02lld", static_cast<long long>(key / 100),
                        static_cast<long long>(key % 100));
    default:
      return FormatText("month %04lld-%02lld", static_cast<long long>(key / 12),
                        static_cast<long long>(key % 12 + 1));
  }
}

int32_t DaysInMonth(int64_t year, int32_t month) {
  const CivilDate next = month == 12 ? CivilDate{year + 1, 1, 1} : CivilDate{year, month + 1, 1};
  return static_cast<int32_t>(DaysFromCivil(next) - DaysFromCivil({year, month, 1}));
}

// The instant `days` days and `months` months before `now` on the local
// calendar, at now's local clock time (a day shortened by a month's end is
// its last day). 0 when that lies before what the calendar holds.
FileTime LocalCalendarBack(FileTime now, int64_t days, int64_t months) {
  LocalDateTime local;
  if (!UtcToLocal(now, local)) return 0;
  const int64_t monthIndex = int64_t{local.year} * 12 + local.month - 1 - months;
  const int64_t year = monthIndex >= 0 ? monthIndex / 12 : (monthIndex - 11) / 12;
  const int32_t month = static_cast<int32_t>(monthIndex - year * 12 + 1);
  const int32_t day = std::min(local.day, DaysInMonth(year, month));
  const CivilDate date = CivilFromDays(DaysFromCivil({year, month, day}) - days);
  if (date.year < 1601) return 0;
  local.year = static_cast<int32_t>(date.year);
  local.month = date.month;
  local.day = date.day;
  FileTime start = 0;
  return LocalToUtc(local, start) ? start : 0;
}

// One bucketed tier: its window's start (exclusive), and for each bucket the
// newest snapshot inside the window.
struct Tier {
  bool on = false;
  FileTime start = 0;
  int64_t Buckets::*key = nullptr;
  std::unordered_map<int64_t, size_t> keeper;
};

struct Snapshot {
  const SnapshotSummary* summary = nullptr;
  std::optional<FileTime> time;  // none when the id is not a time
  Buckets buckets;
  bool local = false;  // whether `buckets` could be worked out
};

bool IsProgramLabel(const std::string& label) {
  return label.starts_with(kSafetyPrefix) || label.starts_with(kRecordPrefix);
}

}  // namespace

std::vector<ThinningDecision> DecideThinning(const std::vector<SnapshotSummary>& snapshots,
                                             const ThinningRule& rule, FileTime now) {
  std::vector<Snapshot> order(snapshots.size());
  for (size_t i = 0; i < snapshots.size(); ++i) {
    Snapshot& snapshot = order[i];
    snapshot.summary = &snapshots[i];
    FileTime time = 0;
    if (!ParseSnapshotId(snapshots[i].id, time)) continue;
    snapshot.time = time;
    LocalDateTime local;
    snapshot.local = UtcToLocal(time, local);
    if (snapshot.local) snapshot.buckets = BucketsOf(local);
  }
  // Ids are UTC times, so they sort chronologically as text.
  std::sort(order.begin(), order.end(),
            [](const Snapshot& a, const Snapshot& b) { return a.summary->id > b.summary->id; });

  constexpr FileTime kTicksPerHour = 3600 * kTicksPerSecond;
  const FileTime keepAllSpan = static_cast<FileTime>(rule.keepAllHours) * kTicksPerHour;
  const FileTime keepAllStart = rule.keepAllHours > 0 && now > keepAllSpan ? now - keepAllSpan : 0;
  std::array<Tier, 4> tiers;
  tiers[0] = {rule.hourlyDays > 0, LocalCalendarBack(now, rule.hourlyDays, 0), &Buckets::hour, {}};
  tiers[1] = {rule.dailyDays > 0, LocalCalendarBack(now, rule.dailyDays, 0), &Buckets::day, {}};
  tiers[2] = {rule.weeklyWeeks > 0,
              LocalCalendarBack(now, int64_t{rule.weeklyWeeks} * 7, 0),
              &Buckets::week,
              {}};
  tiers[3] = {
      rule.monthlyMonths > 0, LocalCalendarBack(now, 0, rule.monthlyMonths), &Buckets::month, {}};

  // Newest first, so the first snapshot a bucket meets is its newest.
  for (size_t i = 0; i < order.size(); ++i) {
    const Snapshot& snapshot = order[i];
    if (!snapshot.time || !snapshot.local || *snapshot.time > now) continue;
    for (Tier& tier : tiers) {
      if (tier.on && *snapshot.time > tier.start) {
        tier.keeper.try_emplace(snapshot.buckets.*tier.key, i);
      }
    }
  }

  std::vector<ThinningDecision> decisions(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const Snapshot& snapshot = order[i];
    ThinningDecision& decision = decisions[i];
    decision.id = snapshot.summary->id;
    decision.label = snapshot.summary->label;
    if (i == 0) {
      decision.reason = "newest snapshot";
    } else if (i + 1 == order.size()) {
      decision.reason = "first snapshot, protected";
    } else if (!decision.label.empty() && !IsProgramLabel(decision.label)) {
      decision.reason = "labelled '" + decision.label + "'";
    } else if (!snapshot.time || !snapshot.local) {
      decision.reason = "its id is not a time";
    } else if (*snapshot.time > now) {
      decision.reason = "taken after the time thinning measures from";
    } else if (keepAllStart != 0 && *snapshot.time > keepAllStart) {
      decision.reason = FormatText("taken in the last %d hours", rule.keepAllHours);
    } else {
      // The finest tier that keeps it, else the finest whose window holds it.
      decision.keep = false;
      std::string heldBy;
      for (int t = 0; t < 4; ++t) {
        const Tier& tier = tiers[static_cast<size_t>(t)];
        if (!tier.on || *snapshot.time <= tier.start) continue;
        const int64_t bucket = snapshot.buckets.*tier.key;
        const size_t keeper = tier.keeper.at(bucket);
        if (keeper == i) {
          decision.keep = true;
          decision.reason = "newest of its " + BucketName(t, bucket);
          break;
        }
        if (heldBy.empty()) {
          heldBy = "its " + BucketName(t, bucket) + " keeps " + order[keeper].summary->id;
        }
      }
      if (!decision.keep) decision.reason = heldBy.empty() ? "older than every window" : heldBy;
    }
  }

  // A restore's safety snapshot stays with its record, the next snapshot.
  for (size_t i = 1; i < order.size(); ++i) {
    ThinningDecision& decision = decisions[i];
    const ThinningDecision& newer = decisions[i - 1];
    if (decision.keep || !decision.label.starts_with(kSafetyPrefix) || !newer.keep) continue;
    const std::string_view restored = std::string_view(decision.label).substr(kSafetyPrefix.size());
    if (newer.label.size() == kRecordPrefix.size() + restored.size() &&
        newer.label.starts_with(kRecordPrefix) && newer.label.ends_with(restored)) {
      decision.keep = true;
      decision.reason = "taken before the restore recorded in " + newer.id + ", which is kept";
    }
  }
  return decisions;
}

}  // namespace razirov
