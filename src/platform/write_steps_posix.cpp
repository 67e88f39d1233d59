/*
 * Reads the crash-harness settings from the environment once, on the first StepBeforeWrite. After
 * that it counts each step in a process-wide atomic, rewrites the count at the start of the count
 * file, and sends itself SIGKILL at the chosen step. The durability observer is a process-wide
 * atomic pointer that this file only stores and returns.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/unique_fd.h"
#include "platform/write_steps.h"

namespace razirov {

namespace {

struct CrashSettings {
  unsigned long long killAt = 0;  // 0: never
  UniqueFd countFile;
};

const CrashSettings& Settings() {
  static const CrashSettings settings = [] {
    CrashSettings read;
    if (const char* at = std::getenv("RAZIROV_CRASH_AT"))
      read.killAt = std::strtoull(at, nullptr, 10);
    if (const char* count = std::getenv("RAZIROV_CRASH_COUNT")) {
      // The file is created owner-only and truncated, and child processes do not inherit it; a
      // failed open leaves -1, which turns counting off.
      read.countFile = UniqueFd(::open(count, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    }
    return read;
  }();
  return settings;
}

std::atomic<unsigned long long> g_steps{0};
std::atomic<DurabilityObserver*> g_observer{nullptr};

}  // namespace

void StepBeforeWrite() {
  const CrashSettings& settings = Settings();
  // With neither setting present nothing is counted, and g_steps stays 0.
  if (settings.killAt == 0 && !settings.countFile) return;
  const unsigned long long step = ++g_steps;
  if (settings.countFile) {
    char text[24];
    // Width 20 pads every count to the same 21 bytes, so each write at offset 0 fully overwrites
    // the last count. Step 5, for example, is 19 spaces, then 5, then a newline.
    const int length = std::snprintf(text, sizeof text, "%20llu\n", step);
    if (::pwrite(settings.countFile.get(), text, static_cast<size_t>(length), 0) < 0) {
      // A count that cannot be written only makes the harness's spread coarser.
    }
  }
  if (step == settings.killAt) ::kill(::getpid(), SIGKILL);
}

void SetDurabilityObserver(DurabilityObserver* observer) {
  g_observer = observer;
}

DurabilityObserver* CurrentDurabilityObserver() {
  return g_observer;
}

}  // namespace razirov
