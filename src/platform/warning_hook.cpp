#include "platform/warning_hook.h"

#include <mutex>
#include <utility>

#include "platform/debug_output.h"

namespace razirov {

namespace {

struct HookSlot {
  std::mutex mutex;
  WarningHook hook;
};

HookSlot& Slot() {
  static HookSlot slot;
  return slot;
}

}  // namespace

void SetWarningHook(WarningHook hook) {
  HookSlot& slot = Slot();
  std::lock_guard lock(slot.mutex);
  slot.hook = std::move(hook);
}

void ReportWarning(const std::string& text) {
  HookSlot& slot = Slot();
  // Called under the lock so that removing the hook waits for calls in flight
  // and the receiver may be destroyed right after.
  std::lock_guard lock(slot.mutex);
  if (slot.hook) {
    slot.hook(text);
  } else {
    WriteDebugOutput("[VAV W] " + text + "\n");
  }
}

}  // namespace razirov
