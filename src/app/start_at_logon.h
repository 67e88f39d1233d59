#pragma once

#include <string>

#include "app/settings.h"

namespace razirov {

// Starting the program at logon, hidden in the tray. On Windows through the
// Run entry: the value "Razirov" of the current user's Run key (see
// logon_entry_win32.cpp) holding the start command. Elsewhere through the
// desktop's autostart folder: the entry "razirov.desktop" in
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart) whose Exec line is
// the start command (logon_entry_posix.cpp).

// The start command for `programPath`: the path in double quotes followed by
// " /startintray". In the autostart entry, characters that the desktop-entry
// format would otherwise interpret (quote, backquote, dollar, backslash,
// percent) are escaped; the Run entry takes the path as it is.
std::string StartCommandText(const std::string& programPath);

// Where the autostart entry lives; empty when neither XDG_CONFIG_HOME nor HOME
// is set. On Windows, the Run key.
std::string AutostartEntryPath();

// Whether the autostart entry exists and its Exec line equals the start
// command, ignoring surrounding white space and letter case.
bool IsRunEntryCurrent(const std::string& programPath);

// Makes the autostart entry match `startWithWindows`: writes it (replacing a
// stale one) when on, removes it when off. A missing entry counts as removed.
// False, with `error` filled, when the entry could not be written or removed.
bool ApplyStartWithWindows(bool startWithWindows, const std::string& programPath,
                           std::string& error);

#ifdef _WIN32
// What the Tools menu calls the setting `startWithWindows`, and its name in
// messages.
inline constexpr const char* kStartAtLogonCommandText = "Start With Windows";
inline constexpr const char* kStartAtLogonMenuText = "Start With &Windows";
inline constexpr const char* kStartAtLogonName = "Start with Windows";
#else
// The same where the desktop speaks of logging in.
inline constexpr const char* kStartAtLogonCommandText = "Start at Login";
inline constexpr const char* kStartAtLogonMenuText = "Start at &Login";
inline constexpr const char* kStartAtLogonName = "Start at Login";
#endif

// What switching "Start at Login" did: on failure the setting and the
// entry were put back and `message` holds the text for the error box; on
// success `logLine` holds the info line for the event log.
struct StartWithWindowsToggle {
  bool succeeded = false;
  std::string message;
  std::string logLine;
};

// The menu command: flips `startWithWindows`, stores it and brings the entry
// in line; rolls both back when either step fails.
StartWithWindowsToggle ToggleStartWithWindows(SettingsStore& store, bool& startWithWindows,
                                              const std::string& programPath);

}  // namespace razirov
