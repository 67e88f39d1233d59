#pragma once

#include <string>

namespace razirov {

// The full path of the running program; empty if it cannot be determined.
std::string ExecutablePath();

}  // namespace razirov
