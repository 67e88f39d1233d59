#pragma once

#include <atomic>
#include <cstdint>

#include "platform/file_time.h"

namespace razirov {

// Where time-dependent logic reads "now". Production code uses SystemClock();
// tests substitute a ManualClock so timing rules run without sleeping.
// Implementations must be safe to call from any thread.
class Clock {
 public:
  virtual ~Clock() = default;

  // The current UTC time.
  virtual FileTime NowUtc() const = 0;

  // The 32-bit millisecond tick; it wraps, so compare ticks by unsigned difference.
  virtual uint32_t TickMs() const = 0;
};

// The process-wide clock backed by the operating system.
const Clock& SystemClock();

// A clock that only moves when told to. Both values may be set or advanced
// independently; advancing the tick wraps at 2^32 like the real counter.
class ManualClock final : public Clock {
 public:
  ManualClock(FileTime nowUtc = 0, uint32_t tickMs = 0) : m_nowUtc(nowUtc), m_tickMs(tickMs) {}

  FileTime NowUtc() const override { return m_nowUtc.load(); }
  uint32_t TickMs() const override { return m_tickMs.load(); }

  void SetNowUtc(FileTime nowUtc) { m_nowUtc.store(nowUtc); }
  void SetTickMs(uint32_t tickMs) { m_tickMs.store(tickMs); }

  // Moves both the UTC time and the tick forward by the same number of milliseconds.
  void Advance(uint32_t milliseconds) {
    m_nowUtc.fetch_add(static_cast<FileTime>(milliseconds) * kTicksPerMillisecond);
    m_tickMs.fetch_add(milliseconds);
  }

 private:
  std::atomic<FileTime> m_nowUtc;
  std::atomic<uint32_t> m_tickMs;
};

}  // namespace razirov
