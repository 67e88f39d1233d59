#pragma once

#include <string>

namespace razirov {

// The scheduler's tick period. The desktop ticks every 30 seconds; the
// end-to-end journeys under a virtual display shorten it through
// RAZIROV_SCHEDULER_TICK_MS so that a debounced snapshot fires within a
// second of settling instead of up to half a minute later.
inline constexpr int kDefaultSchedulerPeriodMs = 30000;

// The period for an override text: a whole number of milliseconds from 100
// to the default; anything else (empty, not a number, out of range) keeps the
// default, so a stray value can never make the scheduler spin or stall.
int SchedulerPeriodMs(const std::string& overrideText);

// The period for this process, read from the environment.
int SchedulerPeriodMs();

}  // namespace razirov
