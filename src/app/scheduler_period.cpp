/*
 * Parses an override text into the scheduler's tick period, falling back to the default on
 * anything unusable, and reads that text from the environment.
 */
#include "app/scheduler_period.h"

#include <charconv>

#include "platform/file_system.h"

namespace razirov {

namespace {
constexpr int kShortestPeriodMs = 100;
}

int SchedulerPeriodMs(const std::string& overrideText) {
  int value = 0;
  const char* first = overrideText.data();
  const char* last = first + overrideText.size();
  const auto [end, error] = std::from_chars(first, last, value);
  // The whole text must parse: for "500ms" from_chars stops at 'm', so end differs from last and
  // the default is kept.
  if (overrideText.empty() || error != std::errc() || end != last) {
    return kDefaultSchedulerPeriodMs;
  }
  if (value < kShortestPeriodMs || value > kDefaultSchedulerPeriodMs) {
    return kDefaultSchedulerPeriodMs;
  }
  return value;
}

int SchedulerPeriodMs() {
  return SchedulerPeriodMs(GetEnvironment("RAZIROV_SCHEDULER_TICK_MS"));
}

}  // namespace razirov
