#include "platform/stop_requests.h"

#include <csignal>

namespace razirov {

namespace {

// Set by SIGTERM and SIGINT, read by the program's event loop.
volatile std::sig_atomic_t g_stopRequested = 0;

extern "C" void OnStopSignal(int) {
  g_stopRequested = 1;
}

}  // namespace

void WatchForStopRequests() {
  std::signal(SIGTERM, OnStopSignal);
  std::signal(SIGINT, OnStopSignal);
}

bool TakeStopRequest() {
  if (g_stopRequested == 0) return false;
  g_stopRequested = 0;
  return true;
}

void IgnoreBrokenPipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace razirov
