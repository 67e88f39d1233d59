/*
 * Tests EventLog, which stamps each message with local time from an injected clock and keeps the
 * newest 500 entries. It also passes each entry as one escaped diagnostic line to a writer
 * callback. Log runs on the caller's thread and calls the changed handler each time. Enqueue may
 * be called from any thread; it only calls the wake handler and holds the entry until DrainQueued
 * moves queued entries into the log in order. RouteWarningsTo points ReportWarning at that queue
 * until it is given null.
 */
#include "app/event_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/warning_hook.h"
#include "support/time_helpers.h"
#include "support/zone_in_force.h"

namespace razirov {
namespace {

using testing::ScopedTimeZone;
using testing::Utc;

class EventLogTest : public ::testing::Test {
 protected:
  // Pinning the zone makes the clock's 07:05:09.042 UTC in July show as 09:05:09.042 local time
  // (UTC+2).
  ScopedTimeZone m_zone{testing::kCentralEurope};
  ManualClock m_clock{Utc(2024, 7, 6, 7, 5, 9, 42)};  // 09:05:09.042 local
  std::vector<std::string> m_lines;
  // Members are built in declaration order, so the clock and the line vector that this log uses
  // already exist when it is built.
  EventLog m_log{m_clock, [this](const std::string& line) { m_lines.push_back(line); }};
};

TEST_F(EventLogTest, LogStampsLocalTimeAndWritesTheDiagnosticLine) {
#ifdef _WIN32
  if (!testing::CentralEuropeInForce()) GTEST_SKIP() << testing::kNeedsCentralEurope;
#endif
  int changes = 0;
  m_log.SetChangedHandler([&] { ++changes; });
  m_log.Log(LogLevel::Error, "Scheduled snapshot for 'Docs' failed: disk full");
  m_log.Log(LogLevel::Warning, "w");
  m_log.Log(LogLevel::Success, "s");
  m_log.Log(LogLevel::Info, "i");
  m_log.Log(static_cast<LogLevel>(7), "odd level");

  ASSERT_EQ(m_log.Entries().size(), 5u);
  EXPECT_EQ(m_log.Entries()[0], (LogEntry{"09:05:09.042", LogLevel::Error,
                                          "Scheduled snapshot for 'Docs' failed: disk full"}));
  const std::vector<std::string> expected = {
      "[VAV E 09:05:09.042] Scheduled snapshot for 'Docs' failed: disk full\n",
      "[VAV W 09:05:09.042] w\n",
      "[VAV S 09:05:09.042] s\n",
      "[VAV I 09:05:09.042] i\n",
      "[VAV I 09:05:09.042] odd level\n",
  };
  EXPECT_EQ(m_lines, expected);
  // The changed handler fires once for each Log call.
  EXPECT_EQ(changes, 5);
}

TEST_F(EventLogTest, DiagnosticLineEscapesControlCharactersButTheLogKeepsTheText) {
#ifdef _WIN32
  if (!testing::CentralEuropeInForce()) GTEST_SKIP() << testing::kNeedsCentralEurope;
#endif
  // The escape byte and the newline are written as uppercase \xHH escapes, which keeps the
  // diagnostic output to one line per entry, while the stored entry keeps the raw text.
  const std::string label = "nightly\x1b[31m\nfake line";
  m_log.Log(LogLevel::Info, label);
  EXPECT_EQ(m_log.Entries().back().text, label);
  ASSERT_EQ(m_lines.size(), 1u);
  EXPECT_EQ(m_lines[0], "[VAV I 09:05:09.042] nightly\\x1B[31m\\x0Afake line\n");
}

TEST_F(EventLogTest, KeepsTheNewest500Entries) {
  // The 501st entry pushes out the first, so the log runs from 2 to 501.
  for (int i = 1; i <= 501; ++i) m_log.Log(LogLevel::Info, std::to_string(i));
  ASSERT_EQ(m_log.Entries().size(), 500u);
  EXPECT_EQ(m_log.Entries().front().text, "2");
  EXPECT_EQ(m_log.Entries().back().text, "501");
}

// Each worker's numbers must come out in sequence, which checks the order within a thread; how the
// threads interleave does not matter.
TEST_F(EventLogTest, LinesFromOtherThreadsArriveOnlyWhenDrainedAndInOrder) {
  std::atomic<int> wakes{0};
  m_log.SetWakeHandler([&] { ++wakes; });
  std::vector<std::thread> workers;
  for (int worker = 0; worker < 4; ++worker) {
    workers.emplace_back([this, worker] {
      for (int i = 0; i < 100; ++i) {
        m_log.Enqueue(LogLevel::Warning, std::to_string(worker) + ":" + std::to_string(i));
      }
    });
  }
  for (std::thread& thread : workers) thread.join();
  EXPECT_TRUE(m_log.Entries().empty());
  // There is one wake per Enqueue, and nothing reaches the entries until the queue is drained.
  EXPECT_EQ(wakes, 400);

  m_log.DrainQueued();
  ASSERT_EQ(m_log.Entries().size(), 400u);
  int next[4] = {0, 0, 0, 0};
  for (const LogEntry& entry : m_log.Entries()) {
    EXPECT_EQ(entry.level, LogLevel::Warning);
    const int worker = entry.text[0] - '0';
    EXPECT_EQ(entry.text, std::to_string(worker) + ":" + std::to_string(next[worker]));
    ++next[worker];
  }
  EXPECT_EQ(m_lines.size(), 400u);
  // A second drain finds the queue empty and adds nothing.
  m_log.DrainQueued();
  EXPECT_EQ(m_log.Entries().size(), 400u);
}

TEST_F(EventLogTest, WarningHookRoutesIntoTheQueueUntilRemoved) {
  RouteWarningsTo(&m_log);
  std::thread worker([] { ReportWarning("Skipped unreadable manifest 'x'."); });
  worker.join();
  RouteWarningsTo(nullptr);
  ReportWarning("after removal");  // goes to standard error only

  m_log.DrainQueued();
  ASSERT_EQ(m_log.Entries().size(), 1u);
  EXPECT_EQ(m_log.Entries()[0].level, LogLevel::Warning);
  EXPECT_EQ(m_log.Entries()[0].text, "Skipped unreadable manifest 'x'.");
}

// Hours, minutes and seconds are padded to two digits and milliseconds to three, so 6 ms shows as
// 006.
TEST(FormatLogTime, PadsEveryField) {
#ifdef _WIN32
  if (!testing::UtcInForce()) GTEST_SKIP() << testing::kNeedsUtc;
#endif
  ScopedTimeZone zone("UTC0");
  EXPECT_EQ(FormatLogTime(Utc(2024, 1, 2, 3, 4, 5, 6)), "03:04:05.006");
  EXPECT_EQ(FormatLogTime(Utc(2024, 1, 2, 23, 59, 59, 999)), "23:59:59.999");
}

}  // namespace
}  // namespace razirov
