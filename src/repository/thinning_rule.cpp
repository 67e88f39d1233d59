/*
 * Reads and writes a plan's thinning rule as a JSON object through one table that ties each key
 * name to its ThinningRule field and upper limit. Parsing looks each member up in that table and
 * writes through the member pointer into a fresh rule. The caller's rule is set only once every
 * key has passed and at least one tier is on. Writing walks the same table, so both directions use
 * the same five names.
 */
#include "repository/thinning_rule.h"

#include <array>

#include "repository/text.h"

namespace razirov {
namespace {

// field is a pointer to member, so one loop can read or set any of the five counts.
struct RuleKey {
  const char* name;
  int32_t ThinningRule::*field;
  int32_t limit;  // about a century in the key's unit
};

constexpr std::array<RuleKey, 5> kKeys = {{
    {"keepAllHours", &ThinningRule::keepAllHours, 876600},
    {"hourlyDays", &ThinningRule::hourlyDays, 36525},
    {"dailyDays", &ThinningRule::dailyDays, 36525},
    {"weeklyWeeks", &ThinningRule::weeklyWeeks, 5218},
    {"monthlyMonths", &ThinningRule::monthlyMonths, 1200},
}};

const RuleKey* FindKey(const std::string& name) {
  for (const RuleKey& key : kKeys) {
    if (name == key.name) return &key;
  }
  return nullptr;
}

constexpr const char* kKeyList =
    "keepAllHours, hourlyDays, dailyDays, weeklyWeeks and monthlyMonths";
constexpr const char* kAnyKey = "keepAllHours, hourlyDays, dailyDays, weeklyWeeks or monthlyMonths";

}  // namespace

ThinningRule CodingSessionsThinningRule() {
  return ThinningRule{24, 7, 30, 52, 0};
}

bool ParseThinningRule(const Json& value, ThinningRule& rule, std::string& error) {
  if (!value.is_object()) {
    error = FormatText("\"thinning\" must be an object with the keys %s.", kKeyList);
    return false;
  }
  ThinningRule parsed;
  // Keys left out stay 0 from the default rule, so {"dailyDays": 30} turns on only the daily tier.
  for (const auto& [name, number] : value.items()) {
    const RuleKey* key = FindKey(name);
    if (key == nullptr) {
      error = FormatText("\"thinning\" has an unknown key \"%s\"; its keys are %s.", name.c_str(),
                         kKeyList);
      return false;
    }
    // Fractions, strings and numbers beyond the limit are refused alike:
    // rounding or clamping would keep something the author did not ask for.
    const bool whole =
        number.is_number_unsigned() || (number.is_number_integer() && number.get<int64_t>() >= 0);
    // Negative integers and fractions such as 7.5 are not whole; {"weeklyWeeks": 6000} is whole
    // but above 5218 and is refused.
    const uint64_t amount = whole ? number.get<uint64_t>() : 0;
    if (!whole || amount > static_cast<uint64_t>(key->limit)) {
      error = FormatText("\"thinning\" key \"%s\" must be a whole number from 0 to %d.", key->name,
                         key->limit);
      return false;
    }
    parsed.*(key->field) = static_cast<int32_t>(amount);
  }
  if (parsed == ThinningRule{}) {
    error = FormatText(
        "\"thinning\" keeps no tier: give at least one of %s a value above 0, or remove "
        "\"thinning\" to keep every snapshot.",
        kAnyKey);
    return false;
  }
  // On any failure `rule` keeps its previous value.
  rule = parsed;
  return true;
}

Json ThinningRuleJson(const ThinningRule& rule) {
  Json json = Json::object();
  for (const RuleKey& key : kKeys) json[key.name] = rule.*(key.field);
  return json;
}

}  // namespace razirov
