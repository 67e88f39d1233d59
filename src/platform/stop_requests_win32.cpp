#include "platform/stop_requests.h"

#include <atomic>

#include "platform/support_win32.h"

namespace razirov {

namespace {

// Set by the console's Ctrl+C, Ctrl+Break, close, log-off and shutdown
// events, read by the program's event loop.
std::atomic<bool> g_stopRequested{false};

// How long the handler holds the system back when the console closes or the
// session ends; the system ends the program after its own grace period
// (a few seconds) in any case.
constexpr DWORD kStopGraceMs = 20000;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  g_stopRequested.store(true);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // The console is closing or the session ending: the system ends the
  // program as soon as this returns, so it waits here while the program
  // stops the way its own Exit does (ending the process ends this thread).
  ::Sleep(kStopGraceMs);
  return TRUE;
}

}  // namespace

void WatchForStopRequests() {
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool TakeStopRequest() {
  return g_stopRequested.exchange(false);
}

void IgnoreBrokenPipes() {
  // Writing to a pipe whose reader went away already fails with
  // ERROR_NO_DATA here; nothing ends the program for it.
}

}  // namespace razirov
