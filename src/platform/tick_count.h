#pragma once

#include <cstdint>

namespace razirov {

// A millisecond counter of a monotonic clock, truncated to 32 bits. It wraps
// about every 49.7 days, so callers compare ticks only by unsigned difference.
uint32_t MillisecondTick();

}  // namespace razirov
