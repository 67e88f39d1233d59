#pragma once

#include <cstdint>
#include <string>

#include "repository/json_file.h"

namespace razirov {

// Which snapshots a plan keeps as they age. Each tier keeps, inside its
// window, the newest snapshot of each of its buckets; 0 turns a tier off. A
// snapshot outside every window goes, unless something keeps it always
// (engine/thinning.h says what).
struct ThinningRule {
  int32_t keepAllHours = 0;   // every snapshot younger than this many hours
  int32_t hourlyDays = 0;     // one per local clock hour, this many days back
  int32_t dailyDays = 0;      // one per local day
  int32_t weeklyWeeks = 0;    // one per ISO week
  int32_t monthlyMonths = 0;  // one per calendar month

  bool operator==(const ThinningRule&) const = default;
};

// The rule offered as "Coding sessions": all for a day, hourly for a week,
// daily for a month, weekly for a year.
ThinningRule CodingSessionsThinningRule();

// Reads the value of a definition's "thinning" member. False, with the
// reason, for anything but an object of the five keys, each a whole number
// from 0 to its limit, at least one of them above 0 (a rule of no tier would
// keep nothing but the always-kept snapshots, which is never what an empty
// or mistyped object meant).
bool ParseThinningRule(const Json& value, ThinningRule& rule, std::string& error);

// The member as the writer stores it: all five keys.
Json ThinningRuleJson(const ThinningRule& rule);

}  // namespace razirov
