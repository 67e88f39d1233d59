/*
 * Converts a plan's off-site copy setting between its JSON member and the struct. Parsing trims
 * the location and maps the "when" word to the enum, and writing maps the enum back to the same
 * words. A parsed setting therefore writes out with the same words it was read with.
 */
#include "repository/offsite_setting.h"

#include "repository/text.h"

namespace razirov {
namespace {

const char* WhenWord(OffsiteCopyWhen when) {
  switch (when) {
    case OffsiteCopyWhen::AfterEverySnapshot:
      return "afterSnapshot";
    case OffsiteCopyWhen::Daily:
      return "daily";
    case OffsiteCopyWhen::ByHand:
      // ByHand falls through to the shared return below, which also covers any value outside the
      // three listed cases.
      break;
  }
  return "byHand";
}

}  // namespace

std::optional<OffsiteCopySetting> ParseOffsiteCopySetting(const Json& member) {
  if (!member.is_object()) return std::nullopt;
  OffsiteCopySetting setting;
  setting.location = TrimWhitespace(JsonString(member, "location"));
  // A location made only of whitespace counts as missing.
  if (setting.location.empty()) return std::nullopt;
  const std::string when = JsonString(member, "when");
  setting.when = when == "afterSnapshot" ? OffsiteCopyWhen::AfterEverySnapshot
                 : when == "daily"       ? OffsiteCopyWhen::Daily
                                         : OffsiteCopyWhen::ByHand;
  return setting;
}

Json OffsiteCopySettingJson(const OffsiteCopySetting& setting) {
  return Json{{"location", setting.location}, {"when", WhenWord(setting.when)}};
}

}  // namespace razirov
