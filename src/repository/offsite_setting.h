#pragma once

#include <optional>
#include <string>

#include "repository/json_file.h"

namespace razirov {

// When a plan's off-site copy runs by itself.
enum class OffsiteCopyWhen { AfterEverySnapshot, Daily, ByHand };

// Where a plan keeps its off-site copy (an rclone location) and when it is
// brought up to date. Stored as the definition's optional "offsiteCopy"
// member: {"location": "...", "when": "afterSnapshot" | "daily" | "byHand"}.
struct OffsiteCopySetting {
  std::string location;
  OffsiteCopyWhen when = OffsiteCopyWhen::AfterEverySnapshot;

  bool operator==(const OffsiteCopySetting&) const = default;
};

// The member's value; nothing for a missing member or one without a
// location. An unknown "when" is "byHand": nothing is sent unasked.
std::optional<OffsiteCopySetting> ParseOffsiteCopySetting(const Json& member);
Json OffsiteCopySettingJson(const OffsiteCopySetting& setting);

}  // namespace razirov
