/*
 * Reads the crash-harness settings from the environment once, on the first StepBeforeWrite. After
 * that it counts each step in a process-wide atomic, rewrites the count at the start of the count
 * file, and ends the process with TerminateProcess at the chosen step. The durability observer is
 * a process-wide atomic pointer that this file only stores and returns.
 */
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/support_win32.h"
#include "platform/write_steps.h"

namespace razirov {

namespace {

struct CrashSettings {
  unsigned long long killAt = 0;  // 0: never
  UniqueHandle countFile;
};

const CrashSettings& Settings() {
  static const CrashSettings settings = [] {
    CrashSettings read;
    if (const char* at = std::getenv("RAZIROV_CRASH_AT"))
      read.killAt = std::strtoull(at, nullptr, 10);
    if (const char* count = std::getenv("RAZIROV_CRASH_COUNT")) {
      // CREATE_ALWAYS creates or truncates the file, and the sharing flags let a harness read the
      // count while this process holds the file open; a failed open gives INVALID_HANDLE_VALUE,
      // which UniqueHandle reads as false and which turns counting off.
      read.countFile =
          UniqueHandle(::CreateFileW(WidePath(count).c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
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
  if (settings.killAt == 0 && !settings.countFile) return;
  const unsigned long long step = ++g_steps;
  if (settings.countFile) {
    char text[24];
    // Width 20 pads every count to the same 21 bytes, so each rewrite fully covers the previous
    // count.
    const int length = std::snprintf(text, sizeof text, "%20llu\n", step);
    // The zeroed OVERLAPPED places each write at offset 0, and because the handle was not opened
    // for overlapped use, WriteFile completes before it returns.
    OVERLAPPED atStart{};
    DWORD written = 0;
    // A count that cannot be written only makes the harness's spread coarser.
    ::WriteFile(settings.countFile.get(), text, static_cast<DWORD>(length), &written, &atStart);
  }
  // The nearest to SIGKILL: no handler, no flush, no destructor runs.
  if (step == settings.killAt) ::TerminateProcess(::GetCurrentProcess(), 9);
}

void SetDurabilityObserver(DurabilityObserver* observer) {
  g_observer = observer;
}

DurabilityObserver* CurrentDurabilityObserver() {
  return g_observer;
}

}  // namespace razirov
