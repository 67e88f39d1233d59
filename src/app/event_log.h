#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "automation/clock.h"
#include "platform/log_level.h"

namespace razirov {

// One line of the event log.
struct LogEntry {
  std::string time;  // local time "hh:mm:ss.mmm" when the event happened
  LogLevel level = LogLevel::Info;
  std::string text;

  bool operator==(const LogEntry&) const = default;
};

// The long operation shown above the log: busy mark, percent (negative means
// indeterminate, above 100 shows as full) and status text (empty shows "Ready").
struct OperationStatus {
  bool busy = false;
  int32_t percent = -1;
  std::string statusText;
  // The running operation can be cancelled (the activity pane then offers
  // Cancel), and whether that was asked for already.
  bool cancellable = false;
  bool stopRequested = false;
};

// Formats a UTC time as the log's local time of day, "%02u:%02u:%02u.%03u";
// "00:00:00.000" when it cannot be converted.
std::string FormatLogTime(FileTime utc);

// The diagnostic line written for each entry: "[VAV <letter> <time>] <text>\n".
std::string FormatDebugLine(const LogEntry& entry);

// The running in-memory log of what the program did, oldest first, at most
// 500 entries. It belongs to one owning thread (the user-interface thread);
// only Enqueue may be called from other threads.
class EventLog {
 public:
  static constexpr size_t kMaxEntries = 500;

  // Receives each finished diagnostic line (standard error by default).
  using DebugOutput = std::function<void(const std::string& line)>;

  explicit EventLog(const Clock& clock = SystemClock(), DebugOutput debugOutput = {});

  // Appends a line stamped with the current local time, drops the oldest
  // entries beyond 500, writes the diagnostic line and calls the change handler.
  void Log(LogLevel level, const std::string& text);

  const std::deque<LogEntry>& Entries() const { return m_entries; }

  // Called after every change of the entries (the activity pane repaints).
  void SetChangedHandler(std::function<void()> handler) { m_changed = std::move(handler); }

  // Thread-safe: stamps a line now and queues it for the owning thread, then
  // calls the wake handler on the calling thread so the owner can schedule
  // DrainQueued. Queued lines keep their order.
  void Enqueue(LogLevel level, const std::string& text);

  // Set once before other threads may call Enqueue. The handler must be
  // thread-safe; it typically posts a request to drain to the owning thread.
  void SetWakeHandler(std::function<void()> handler) { m_wake = std::move(handler); }

  // Owning thread: appends every queued line, in queue order, as Log would.
  void DrainQueued();

 private:
  void Append(LogEntry entry);

  const Clock& m_clock;
  DebugOutput m_debugOutput;
  std::deque<LogEntry> m_entries;
  std::function<void()> m_changed;
  std::function<void()> m_wake;
  std::mutex m_queueMutex;
  std::vector<LogEntry> m_queued;
};

// Routes the process-wide warning hook into `log` through its queue, or
// removes the route with nullptr. Remove it before the log is destroyed.
void RouteWarningsTo(EventLog* log);

}  // namespace razirov
