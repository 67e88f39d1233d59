/*
 * Table-driven check of IsDisplayAvailable, which reads environment variables through a lookup
 * callback rather than from the process. As the cases show, a Qt platform that needs no screen is
 * enough on its own, and options after ':' are ignored. The xcb and wayland plugins each need
 * their own display variable. A ';' list passes when one of its entries can run.
 */
#include "app/display_availability.h"

#include <gtest/gtest.h>

#include <map>

namespace razirov {
namespace {

struct DisplayCase {
  const char* name;
  std::map<std::string, std::string> environment;
  bool available;
};

class DisplayAvailabilityTable : public testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayAvailabilityTable, DecidesWhetherAWindowCanBeShown) {
  const DisplayCase& c = GetParam();
  // An unset variable comes back as an empty string, so for the function unset and empty look the
  // same.
  const auto lookup = [&](const char* name) {
    const auto found = c.environment.find(name);
    return found == c.environment.end() ? std::string() : found->second;
  };
  EXPECT_EQ(IsDisplayAvailable(lookup), c.available);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayAvailabilityTable,
    testing::Values(
        DisplayCase{"Nothing", {}, false}, DisplayCase{"XDisplay", {{"DISPLAY", ":0"}}, true},
        DisplayCase{"WaylandDisplay", {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        DisplayCase{"Offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}, true},
        DisplayCase{"MinimalWithOptions", {{"QT_QPA_PLATFORM", "minimal:enable_fonts"}}, true},
        DisplayCase{
            "XcbWithoutDisplay", {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "w"}}, false},
        DisplayCase{"XcbWithDisplay", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":1"}}, true},
        DisplayCase{"WaylandPluginWithoutSocket",
                    {{"QT_QPA_PLATFORM", "wayland-egl"}, {"DISPLAY", ":0"}},
                    false},
        DisplayCase{"FallbackList", {{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":0"}}, true}),
    [](const testing::TestParamInfo<DisplayCase>& info) { return info.param.name; });

}  // namespace
}  // namespace razirov
