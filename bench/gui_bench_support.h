#pragma once

#include <time.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace razirov::bench {

// The one QApplication of a widget benchmark, drawing offscreen.
inline QApplication& BenchApplication() {
  static QApplication* application = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "razirov_bench";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *application;
}

// The longest of the event-loop turns (or other steps on the user-interface
// thread) run through it, by wall clock and by the thread's CPU time. On a
// shared machine a wall figure far above the CPU figure was spent waiting for
// a core, not working.
class TurnMeter {
 public:
  template <typename Step>
  void Turn(Step&& step) {
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = ThreadCpuMs();
    step();
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart)
            .count();
    m_longestWall = std::max(m_longestWall, wall);
    m_longestCpu = std::max(m_longestCpu, ThreadCpuMs() - cpuStart);
  }
  double LongestWallMs() const { return m_longestWall; }
  double LongestCpuMs() const { return m_longestCpu; }

 private:
  static double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  }

  double m_longestWall = 0;
  double m_longestCpu = 0;
};

}  // namespace razirov::bench
