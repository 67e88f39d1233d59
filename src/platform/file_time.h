#pragma once

#include <cstdint>

namespace razirov {

// Time as a count of 100-nanosecond ticks since 1601-01-01 00:00:00 UTC, the
// form every stored time stamp and snapshot id is computed from.
using FileTime = uint64_t;

// Ticks between 1601-01-01 and the Unix epoch 1970-01-01.
inline constexpr FileTime kUnixEpochTicks = 116444736000000000ULL;
inline constexpr FileTime kTicksPerSecond = 10000000ULL;
inline constexpr FileTime kTicksPerMillisecond = 10000ULL;

// The current UTC time.
FileTime CurrentFileTime();

}  // namespace razirov
