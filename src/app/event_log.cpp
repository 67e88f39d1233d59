/*
 * Keeps the in-memory event log. Each entry is stamped with the clock's time as local time of day,
 * appended to a bounded deque, written out as a diagnostic line and announced through the change
 * handler. Other threads go through Enqueue, which touches only the mutex-guarded queue.
 * DrainQueued, on the owning thread, then feeds queued entries through the same Append path.
 */
#include "app/event_log.h"

#include <cstdio>
#include <utility>

#include "platform/debug_output.h"
#include "platform/local_time.h"
#include "platform/warning_hook.h"
#include "repository/text.h"

namespace razirov {

std::string FormatLogTime(FileTime utc) {
  LocalDateTime local;
  // An unconvertible time still yields a fixed-width stamp.
  if (!UtcToLocal(utc, local)) return "00:00:00.000";
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", static_cast<unsigned>(local.hour),
                static_cast<unsigned>(local.minute), static_cast<unsigned>(local.second),
                static_cast<unsigned>(local.millisecond));
  return text;
}

std::string FormatDebugLine(const LogEntry& entry) {
  std::string line = "[VAV ";
  line += LevelLetter(entry.level);
  line += ' ';
  line += entry.time;
  line += "] ";
  line += EscapeForTerminal(entry.text);
  line += '\n';
  return line;
}

EventLog::EventLog(const Clock& clock, DebugOutput debugOutput)
    : m_clock(clock), m_debugOutput(std::move(debugOutput)) {
  // Without an output, diagnostic lines go to WriteDebugOutput.
  if (!m_debugOutput) m_debugOutput = WriteDebugOutput;
}

void EventLog::Log(LogLevel level, const std::string& text) {
  Append(LogEntry{FormatLogTime(m_clock.NowUtc()), level, text});
}

void EventLog::Enqueue(LogLevel level, const std::string& text) {
  LogEntry entry{FormatLogTime(m_clock.NowUtc()), level, text};
  {
    std::lock_guard lock(m_queueMutex);
    m_queued.push_back(std::move(entry));
  }
  // The wake handler runs after the lock is released, so it can post work without holding the
  // queue.
  if (m_wake) m_wake();
}

void EventLog::DrainQueued() {
  std::vector<LogEntry> queued;
  {
    std::lock_guard lock(m_queueMutex);
    // Swapping takes the whole queue in one short lock, and appending happens outside it, so
    // handlers never run under the mutex.
    queued.swap(m_queued);
  }
  for (LogEntry& entry : queued) Append(std::move(entry));
}

void EventLog::Append(LogEntry entry) {
  // The line is formatted before the entry is moved into the deque.
  const std::string line = FormatDebugLine(entry);
  m_entries.push_back(std::move(entry));
  while (m_entries.size() > kMaxEntries) m_entries.pop_front();
  m_debugOutput(line);
  if (m_changed) m_changed();
}

void RouteWarningsTo(EventLog* log) {
  if (log == nullptr) {
    SetWarningHook({});
    return;
  }
  // Warnings pass through Enqueue, so the hook may fire off the owning thread.
  SetWarningHook([log](const std::string& text) { log->Enqueue(LogLevel::Warning, text); });
}

}  // namespace razirov
