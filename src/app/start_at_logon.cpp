/*
 * Flips the start-at-logon preference, stores it and applies it to the logon entry, restoring the
 * previous state when either step fails.
 */
#include "app/start_at_logon.h"

namespace razirov {

StartWithWindowsToggle ToggleStartWithWindows(SettingsStore& store, bool& startWithWindows,
                                              const std::string& programPath) {
  const bool enabling = !startWithWindows;
  startWithWindows = enabling;
  std::string error;
  const bool stored = WriteStartWithWindows(store, startWithWindows);
  const bool applied = stored && ApplyStartWithWindows(startWithWindows, programPath, error);
  StartWithWindowsToggle result;
  if (stored && applied) {
    result.succeeded = true;
    result.logLine = enabling ? std::string(kStartAtLogonName) + " enabled."
                              : std::string(kStartAtLogonName) + " disabled.";
    return result;
  }
  // The rollback ignores its own results; when only the store failed the entry was never touched,
  // and applying the old value again just keeps it in line.
  startWithWindows = !enabling;
  WriteStartWithWindows(store, startWithWindows);
  ApplyStartWithWindows(startWithWindows, programPath, error);
  result.message =
      std::string(enabling ? "Could not enable " : "Could not disable ") + kStartAtLogonName + ".";
  return result;
}

}  // namespace razirov
