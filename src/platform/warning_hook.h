#pragma once

#include <functional>
#include <string>

namespace razirov {

// Receives warning lines from code that cannot reach the event log itself.
// It is called on whatever thread reports, so it must be thread-safe.
using WarningHook = std::function<void(const std::string& text)>;

// Installs (or, with an empty hook, removes) the process-wide warning hook.
// When this returns, no call into the previous hook is still running.
void SetWarningHook(WarningHook hook);

// Reports a warning line from any thread. Without a hook the line goes to the
// diagnostic output only.
void ReportWarning(const std::string& text);

}  // namespace razirov
