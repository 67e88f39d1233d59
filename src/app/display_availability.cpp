#include "app/display_availability.h"

#include <algorithm>

#include "repository/text.h"

namespace razirov {

namespace {

// "xcb" and "wayland..." need the display they name; any other platform
// plugin draws without one. Options follow a colon.
bool PluginCanDraw(const std::string& entry, const EnvironmentLookup& environment) {
  const std::string plugin = entry.substr(0, entry.find(':'));
  if (plugin == "xcb") return !environment("DISPLAY").empty();
  if (plugin.rfind("wayland", 0) == 0) return !environment("WAYLAND_DISPLAY").empty();
  return true;
}

}  // namespace

bool IsDisplayAvailable(const EnvironmentLookup& environment) {
  const std::string platforms = ToLowerAscii(TrimWhitespace(environment("QT_QPA_PLATFORM")));
  if (platforms.empty()) {
    return !environment("DISPLAY").empty() || !environment("WAYLAND_DISPLAY").empty();
  }
  // A list separated by ";" is tried in order.
  size_t start = 0;
  while (start <= platforms.size()) {
    const size_t end = std::min(platforms.find(';', start), platforms.size());
    const std::string entry = TrimWhitespace(platforms.substr(start, end - start));
    if (!entry.empty() && PluginCanDraw(entry, environment)) return true;
    start = end + 1;
  }
  return false;
}

std::string NoDisplayMessage() {
  return "Razirov cannot open its window: no display is available (neither DISPLAY nor "
         "WAYLAND_DISPLAY is set).\n"
         "Commands run without a window with the silent flag, for example:\n"
         "  razirov /silent /snapshot <definition.vav.json> [label words]\n"
         "  razirov /silent /quicksnapshot <plan folder name> [label words]\n"
         "  razirov /listplans";
}

}  // namespace razirov
