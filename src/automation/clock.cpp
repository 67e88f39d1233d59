/*
 * Supplies the process-wide clock: a function-local static that reads the current file time and
 * millisecond tick from platform helpers.
 */
#include "automation/clock.h"

#include "platform/tick_count.h"

namespace razirov {

namespace {

class OperatingSystemClock final : public Clock {
 public:
  FileTime NowUtc() const override { return CurrentFileTime(); }
  uint32_t TickMs() const override { return MillisecondTick(); }
};

}  // namespace

const Clock& SystemClock() {
  static const OperatingSystemClock clock;
  return clock;
}

}  // namespace razirov
