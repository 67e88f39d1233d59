#pragma once

#include <functional>
#include <string>

namespace razirov {

// Reads an environment variable; empty when it is not set.
using EnvironmentLookup = std::function<std::string(const char* name)>;

// Whether a window can be shown: an X or Wayland display is named, or Qt is
// told to use a platform that needs none (offscreen, for example).
bool IsDisplayAvailable(const EnvironmentLookup& environment);

// What a desktop start without a display prints instead of opening its window.
std::string NoDisplayMessage();

}  // namespace razirov
