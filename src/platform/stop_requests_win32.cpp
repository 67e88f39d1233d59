#include "platform/stop_requests.h"

#include <atomic>

#include "platform/support_win32.h"

namespace razirov {

namespace {

// Set by the console's Ctrl+C, Ctrl+Break, close, log-off and shutdown
// events, read by the program's event loop.
std::atomic<bool> g_stopRequested{false};

BOOL WINAPI OnConsoleEvent(DWORD) {
  g_stopRequested.store(true);
  // Handled: the program stops the way its own Exit does instead of being
  // ended here. The system still ends it after a grace period for close,
  // log-off and shutdown events.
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
