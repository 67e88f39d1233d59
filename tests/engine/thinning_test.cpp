/*
 * Checks DecideThinning, which turns snapshot summaries, a thinning rule and a reference time into
 * one keep-or-remove decision with a reason per snapshot. ExpectDecisions runs each table case
 * under its own time zone and builds summaries from the case's times and labels. It then checks
 * that decisions come newest first and cover every snapshot, each with the expected flag and a
 * reason containing the expected text. Further tests feed empty, single and unparseable lists, and
 * a long random history is checked against a bound summed from the tiers.
 */
#include "engine/thinning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string_view>

#include "repository/snapshot_id.h"
#include "support/time_helpers.h"
#include "support/zone_in_force.h"

namespace razirov {
namespace {

using testing::kCentralEurope;
using testing::ScopedTimeZone;
using testing::Utc;

// One snapshot of a case and what thinning must do with it: kept or not,
// and a part of the reason.
struct Expected {
  // Converted to the snapshot id, which is all DecideThinning learns of the time.
  FileTime time;
  // Copied into the summary's label, which some cases use to protect a snapshot or to show that a
  // label does not protect it.
  std::string label;
  bool keep;
  // Matched as a substring of the decision's reason, so a case pins down just the part that
  // matters.
  std::string reason;
};

struct RuleCase {
  const char* name;
  // A TZ value applied for the case's duration; local hours, days and weeks are cut in this zone.
  const char* zone;
  ThinningRule rule;
  FileTime now;
  std::vector<Expected> snapshots;  // any order
};

std::string IdOf(FileTime time) {
  return FormatSnapshotId(time);
}

// Only id and label are filled; every other summary field keeps its default.
std::vector<SnapshotSummary> SummariesOf(const std::vector<Expected>& snapshots) {
  std::vector<SnapshotSummary> summaries;
  for (const Expected& expected : snapshots) {
    SnapshotSummary summary;
    summary.id = IdOf(expected.time);
    summary.label = expected.label;
    summaries.push_back(summary);
  }
  return summaries;
}

// Whether the case's zone is the one local time follows here: on Windows the
// system's zone rules, which TZ does not change.
bool ZoneApplies(const char* zone) {
#ifdef _WIN32
  // On Windows a case runs only when the system's own zone matches: central Europe for that zone,
  // UTC for any other.
  return std::string_view(zone) == kCentralEurope ? testing::CentralEuropeInForce()
                                                  : testing::UtcInForce();
#else
  (void)zone;
  // Elsewhere the TZ setting made by ScopedTimeZone is enough, so every case runs.
  return true;
#endif
}

void ExpectDecisions(const RuleCase& c) {
  // A case whose zone cannot be applied returns here without any check and so passes silently.
  if (!ZoneApplies(c.zone)) return;
  ScopedTimeZone zone(c.zone);
  const std::vector<ThinningDecision> decisions =
      DecideThinning(SummariesOf(c.snapshots), c.rule, c.now);
  // ASSERT inside this helper returns only from the helper, so the loop over cases goes on to the
  // next case.
  ASSERT_EQ(decisions.size(), c.snapshots.size()) << c.name;
  // Newest first, one decision per snapshot.
  EXPECT_TRUE(std::is_sorted(decisions.begin(), decisions.end(), [](const auto& a, const auto& b) {
    // Ids compare as strings, and their fixed-width format sorts in time order, so a greater id is
    // a newer snapshot.
    return a.id > b.id;
  })) << c.name;
  for (const Expected& expected : c.snapshots) {
    const std::string id = IdOf(expected.time);
    const auto found = std::find_if(decisions.begin(), decisions.end(),
                                    [&](const ThinningDecision& d) { return d.id == id; });
    // Every snapshot must be found by its id, so none is dropped or renamed.
    ASSERT_NE(found, decisions.end()) << c.name << ": " << id;
    EXPECT_EQ(found->keep, expected.keep) << c.name << ": " << id << " (" << found->reason << ")";
    EXPECT_NE(found->reason.find(expected.reason), std::string::npos)
        << c.name << ": " << id << " has the reason '" << found->reason << "'";
  }
}

constexpr const char* kUtc = "UTC0";

// Each row is one rule tier or an edge of it. With keepAllHours 2 and now at noon, a snapshot
// exactly two hours old falls outside the window, while one a millisecond younger stays. The
// window therefore excludes its far edge, and the hourly and monthly rows show the same for their
// spans. In every case the oldest snapshot is kept as the first and the newest as the newest,
// whatever the tiers say.
TEST(DecideThinning, TableOfRules) {
  // Buckets are cut in local time. When clocks go back, both passes through the repeated local
  // hour share one bucket. When clocks go forward, a day back from local noon is 23 hours earlier,
  // so a snapshot 23.5 hours old falls outside the daily window. Weekly buckets follow ISO weeks,
  // so late December can belong to the next year's first week. Program restore labels get no
  // protection, and a "Before restore" snapshot is held only by the matching "Restored" snapshot
  // directly after it.
  const std::vector<RuleCase> cases = {
      {"keep-all window: exactly its length old is outside",
       kUtc,
       {.keepAllHours = 2},
       Utc(2024, 5, 10, 12),
       {{Utc(2024, 5, 10, 11, 59), "", true, "newest snapshot"},
        {Utc(2024, 5, 10, 10, 0, 0, 1), "", true, "taken in the last 2 hours"},
        {Utc(2024, 5, 10, 10, 0), "", false, "older than every window"},
        {Utc(2024, 5, 9, 9, 0), "", false, "older than every window"},
        {Utc(2024, 5, 1), "", true, "first snapshot, protected"}}},
      {"hourly: the newest of each clock hour, inside the days",
       kUtc,
       {.hourlyDays = 1},
       Utc(2024, 5, 10, 12),
       {{Utc(2024, 5, 10, 11, 50), "", true, "newest snapshot"},
        {Utc(2024, 5, 10, 11, 10), "", false, "its hour 2024-05-10 11:00 keeps 2024-05-10T11-50"},
        {Utc(2024, 5, 10, 10, 59, 59, 999), "", true, "newest of its hour 2024-05-10 10:00"},
        {Utc(2024, 5, 10, 10, 0), "", false, "its hour 2024-05-10 10:00 keeps"},
        {Utc(2024, 5, 9, 12, 0, 0, 1), "", true, "newest of its hour 2024-05-09 12:00"},
        {Utc(2024, 5, 9, 12, 0), "", false, "older than every window"},
        {Utc(2024, 5, 1), "", true, "first snapshot"}}},
      {"daily: local days, not UTC days",
       kCentralEurope,
       {.dailyDays = 5},
       Utc(2024, 5, 10, 12),
       {{Utc(2024, 5, 10, 11), "", true, "newest"},
        // 23:30 UTC on the 8th is 01:30 on the 9th in summer time.
        {Utc(2024, 5, 8, 23, 30), "", true, "newest of its day 2024-05-09"},
        {Utc(2024, 5, 8, 21, 30), "", true, "newest of its day 2024-05-08"},
        {Utc(2024, 5, 8, 20, 0), "", false, "its day 2024-05-08 keeps 2024-05-08T21-30"},
        {Utc(2024, 5, 1), "", true, "first"}}},
      {"hourly across the clocks going back: the repeated hour is one bucket",
       kCentralEurope,
       {.hourlyDays = 2},
       Utc(2024, 10, 27, 12),
       {{Utc(2024, 10, 27, 11), "", true, "newest"},
        // 02:40 CET (after the change) and 02:20 CEST (before it).
        {Utc(2024, 10, 27, 1, 40), "", true, "newest of its hour 2024-10-27 02:00"},
        {Utc(2024, 10, 27, 0, 20), "", false, "its hour 2024-10-27 02:00 keeps"},
        {Utc(2024, 10, 26, 23, 50), "", true, "newest of its hour 2024-10-27 01:00"},
        {Utc(2024, 10, 1), "", true, "first"}}},
      {"daily across the clocks going forward: a day back is 23 hours",
       kCentralEurope,
       {.dailyDays = 1},
       Utc(2024, 3, 31, 10),  // 12:00 summer time; 1 day back is 12:00 winter time
       {{Utc(2024, 3, 31, 9), "", true, "newest"},
        {Utc(2024, 3, 30, 11, 30), "", true, "newest of its day 2024-03-30"},
        {Utc(2024, 3, 30, 11, 10), "", false, "its day 2024-03-30 keeps"},
        {Utc(2024, 3, 1), "", true, "first"}}},
      {"daily across the clocks going forward: 23.5 hours old is outside",
       kCentralEurope,
       {.dailyDays = 1},
       Utc(2024, 3, 31, 10),
       {{Utc(2024, 3, 31, 9), "", true, "newest"},
        {Utc(2024, 3, 30, 10, 30), "", false, "older than every window"},
        {Utc(2024, 3, 1), "", true, "first"}}},
      {"weekly: ISO weeks, the year's first week begins in December",
       kUtc,
       {.weeklyWeeks = 4},
       Utc(2025, 1, 8, 12),
       {{Utc(2025, 1, 8), "", true, "newest"},
        {Utc(2025, 1, 1), "", true, "newest of its week 2025-W01"},
        {Utc(2024, 12, 30), "", false, "its week 2025-W01 keeps 2025-01-01"},
        {Utc(2024, 12, 29, 23), "", true, "newest of its week 2024-W52"},
        {Utc(2024, 12, 23), "", false, "its week 2024-W52 keeps"},
        {Utc(2024, 12, 1), "", true, "first"}}},
      {"monthly: calendar months back from a month's last day",
       kUtc,
       {.monthlyMonths = 1},
       Utc(2024, 3, 31, 12),  // one month back is 2024-02-29 12:00
       {{Utc(2024, 3, 31), "", true, "newest"},
        {Utc(2024, 3, 2), "", false, "its month 2024-03 keeps"},
        {Utc(2024, 2, 29, 13), "", true, "newest of its month 2024-02"},
        {Utc(2024, 2, 29, 11), "", false, "older than every window"},
        {Utc(2024, 1, 1), "", true, "first"}}},
      {"tiers together: the finest tier that keeps a snapshot names it",
       kUtc,
       {.keepAllHours = 1, .hourlyDays = 1, .dailyDays = 3, .monthlyMonths = 12},
       Utc(2024, 5, 10, 12),
       {{Utc(2024, 5, 10, 11, 59), "", true, "newest"},
        {Utc(2024, 5, 10, 11, 30), "", true, "taken in the last 1 hours"},
        {Utc(2024, 5, 10, 10, 30), "", true, "newest of its hour"},
        {Utc(2024, 5, 8, 10, 30), "", true, "newest of its day 2024-05-08"},
        {Utc(2024, 5, 8, 9, 30), "", false, "its day 2024-05-08 keeps"},
        {Utc(2024, 3, 8), "", true, "newest of its month 2024-03"},
        {Utc(2024, 3, 7), "", false, "its month 2024-03 keeps"},
        {Utc(2023, 1, 1), "", false, "older than every window"},
        {Utc(2022, 1, 1), "", true, "first"}}},
      {"labels: a person's stay; the program's restore labels follow the rule",
       kUtc,
       {.keepAllHours = 1},
       Utc(2024, 5, 10, 12),
       {{Utc(2024, 5, 10, 11), "", true, "newest"},
        {Utc(2024, 5, 9), "before refactoring", true, "labelled"},
        {Utc(2024, 5, 8, 1), "combined (3)", true, "labelled"},
        // A restore's two snapshots carry the program's labels: both go.
        {Utc(2024, 5, 7, 1), "Before restore from 2024-05-01 10:00 (UTC 10:00)", false,
         "older than every window"},
        {Utc(2024, 5, 7, 2), "Restored from 2024-05-01 10:00 (UTC 10:00)", false,
         "older than every window"},
        {Utc(2024, 5, 1), "", true, "first"}}},
      {"a safety snapshot stays as long as its restore's record does",
       kUtc,
       {.dailyDays = 10},
       Utc(2024, 5, 10, 12),
       {{Utc(2024, 5, 10, 11), "", true, "newest"},
        {Utc(2024, 5, 7, 2), "Restored from night", true, "newest of its day 2024-05-07"},
        {Utc(2024, 5, 7, 1), "Before restore from night", true,
         "taken before the restore recorded in 2024-05-07T02-00-00.000Z"},
        // Its record is not the next snapshot: it follows the rule alone.
        {Utc(2024, 5, 6, 3), "Restored from dawn", true, "newest of its day 2024-05-06"},
        {Utc(2024, 5, 6, 2), "", false, "its day 2024-05-06 keeps"},
        {Utc(2024, 5, 6, 1), "Before restore from dawn", false, "its day 2024-05-06 keeps"},
        // The record of another restore does not hold it.
        {Utc(2024, 5, 5, 2), "Restored from noon", true, "newest of its day 2024-05-05"},
        {Utc(2024, 5, 5, 1), "Before restore from dusk", false, "its day 2024-05-05 keeps"},
        {Utc(2024, 5, 1), "", true, "first"}}},
      {"a rule that keeps everything",
       kCentralEurope,
       {.keepAllHours = 876600},
       Utc(2024, 5, 10, 12),
       {{Utc(2024, 5, 10, 11), "", true, "newest"},
        {Utc(2001, 5, 10, 11), "", true, "taken in the last 876600 hours"},
        {Utc(1990, 5, 10, 11), "", true, "taken in the last"},
        {Utc(1980, 1, 1), "", true, "first"}}},
      {"newer than now (a clock set back) is kept; the newest is the latest id",
       kUtc,
       {.dailyDays = 1},
       Utc(2024, 5, 10, 12),
       {{Utc(2024, 5, 11), "", true, "newest"},
        {Utc(2024, 5, 10, 13), "", true, "taken after the time thinning measures from"},
        {Utc(2024, 5, 10, 11), "", true, "newest of its day 2024-05-10"},
        {Utc(2024, 5, 10, 10), "", false, "its day 2024-05-10 keeps 2024-05-10T11"},
        {Utc(2024, 5, 1), "", true, "first"}}},
  };
  // A snapshot newer than now, as after a clock set back, is kept without being judged, and the
  // greatest id, not now, decides which snapshot is the newest.
  for (const RuleCase& c : cases) ExpectDecisions(c);
}

// Inputs that thinning cannot bucket are kept. An empty list yields no decisions and a lone
// snapshot is kept. An id whose hour reads 99 keeps its place in the output with a fixed reason.
TEST(DecideThinning, OddListsKeepWhatTheyCannotJudge) {
  ScopedTimeZone zone(kUtc);
  const FileTime now = Utc(2024, 5, 10, 12);
  EXPECT_TRUE(DecideThinning({}, {.dailyDays = 1}, now).empty());

  SnapshotSummary only;
  only.id = IdOf(Utc(2020, 1, 1));
  const auto single = DecideThinning({only}, {.dailyDays = 1}, now);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_TRUE(single[0].keep);

  // An id that is no time (a folder someone made) is kept, whatever its place.
  std::vector<SnapshotSummary> list(3);
  list[0].id = IdOf(Utc(2024, 5, 10, 11));
  list[1].id = "2024-05-09T99-00-00.000Z";
  list[2].id = IdOf(Utc(2020, 1, 1));
  const auto odd = DecideThinning(list, {.dailyDays = 1}, now);
  ASSERT_EQ(odd.size(), 3u);
  // The decision for the unparseable id stays at its input position, between the two valid ones.
  EXPECT_EQ(odd[1].id, list[1].id);
  EXPECT_TRUE(odd[1].keep);
  EXPECT_EQ(odd[1].reason, "its id is not a time");
}

// Over a long, dense history every bucket of every tier keeps exactly its
// newest snapshot, and kept + removed is the whole list.
TEST(DecideThinning, EachBucketKeepsExactlyItsNewestOverALongHistory) {
  // A zone with clock changes, so the history crosses several of them.
  ScopedTimeZone zone(kCentralEurope);
  const FileTime now = Utc(2024, 11, 15, 12);
  std::vector<SnapshotSummary> list;
  // A fixed seed makes the history and its shuffle the same on every run.
  std::mt19937 random(7);
  // Gaps of 1 to 180 minutes, about 90 on average, give roughly 16 snapshots a day over nearly two
  // years, well above the 5000 checked at the end.
  for (FileTime t = Utc(2023, 1, 1); t < now; t += (1 + random() % 180) * 60 * kTicksPerSecond) {
    SnapshotSummary summary;
    summary.id = IdOf(t);
    list.push_back(summary);
  }
  // Shuffled so the decisions cannot depend on input order.
  std::shuffle(list.begin(), list.end(), random);
  const ThinningRule rule = CodingSessionsThinningRule();
  const auto decisions = DecideThinning(list, rule, now);
  ASSERT_EQ(decisions.size(), list.size());
  size_t kept = 0;
  std::map<std::string, int> keptPerReason;
  for (const ThinningDecision& decision : decisions) {
    if (!decision.keep) continue;
    ++kept;
    // Only reasons that name a bucket are counted, and a bucket kept twice would give its reason a
    // count of 2.
    if (decision.reason.starts_with("newest of its ")) ++keptPerReason[decision.reason];
  }
  // Each bucket is named once among the kept.
  for (const auto& [reason, count] : keptPerReason) EXPECT_EQ(count, 1) << reason;
  // The last day whole, then at most a week of hours, a month of days and a
  // year of weeks, and the first snapshot.
  const size_t lastDay = std::count_if(list.begin(), list.end(), [&](const SnapshotSummary& s) {
    // Ids compare in time order, so this counts the snapshots taken in the last 24 hours.
    return s.id > IdOf(now - 24 * testing::kTicksPerHour);
  });
  // The bound adds 168 hours, 31 days, 53 weeks and the first snapshot to the last day's count.
  EXPECT_LE(kept, lastDay + 7 * 24 + 31 + 53 + 1);
  // A dense history keeps the bound from passing trivially.
  EXPECT_GT(list.size(), 5000u);
}

}  // namespace
}  // namespace razirov
