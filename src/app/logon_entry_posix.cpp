/*
 * Keeps a desktop autostart entry that starts the program in the tray at logon. AutostartEntryPath
 * locates the entry file under the user's configuration folder, and StartCommandText builds the
 * quoted Exec command. IsRunEntryCurrent compares that command with the Exec line already on disk.
 * ApplyStartWithWindows removes the entry or writes a fresh one, and skips the write when the
 * entry already matches.
 */
#include "app/start_at_logon.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace razirov {

namespace {

constexpr const char* kEntryName = "razirov.desktop";

std::string Trimmed(const std::string& text) {
  const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  const auto first = std::find_if_not(text.begin(), text.end(), isSpace);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
  // For an empty or all-space text, first meets or passes last, which gives an empty string.
  return first < last ? std::string(first, last) : std::string();
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The Exec value of the entry's [Desktop Entry] group, or false.
bool ReadExecLine(const std::string& path, std::string& exec) {
  std::ifstream file(path);
  if (!file) return false;
  std::string line;
  bool inMainGroup = false;
  // A group header resets the flag, so an Exec key in any group other than [Desktop Entry] is
  // ignored. Only the first matching key counts.
  while (std::getline(file, line)) {
    const std::string trimmed = Trimmed(line);
    if (!trimmed.empty() && trimmed.front() == '[') {
      inMainGroup = trimmed == "[Desktop Entry]";
      continue;
    }
    // rfind at position 0 is a prefix test. The value is what follows the five characters of
    // "Exec=", so a key written "Exec =" is not recognized.
    if (inMainGroup && trimmed.rfind("Exec=", 0) == 0) {
      exec = trimmed.substr(5);
      return true;
    }
  }
  return false;
}

std::string EntryText(const std::string& command) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Razirov\n"
         "Comment=Snapshot backups, started in the tray\n"
         "Exec=" +
         command +
         "\n"
         "Icon=razirov\n"
         "Terminal=false\n";
}

}  // namespace

// Quotes the path for an Exec value, which is itself an escaped string in the file. Inside the
// quotes, ", ` and $ need a backslash, and that backslash is doubled for the file. For example,
// a$b becomes a\\$b, one backslash becomes four, and % is doubled so it is not read as a field
// code.
std::string StartCommandText(const std::string& programPath) {
  std::string command = "\"";
  for (const char c : programPath) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        command += "\\\\";  // a backslash inside the quotes, itself escaped in the file
        command += c;
        break;
      case '\\':
        command += "\\\\\\\\";
        break;
      case '%':
        command += "%%";
        break;
      default:
        command += c;
    }
  }
  command += "\" /startintray";
  return command;
}

std::string AutostartEntryPath() {
  std::filesystem::path config;
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  // XDG_CONFIG_HOME counts only when it is an absolute path. Otherwise the entry goes to
  // $HOME/.config/autostart/razirov.desktop. With neither variable, the empty result tells callers
  // there is nowhere to put the entry.
  if (configHome != nullptr && configHome[0] == '/') {
    config = configHome;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    config = std::filesystem::path(home) / ".config";
  } else {
    return {};
  }
  return (config / "autostart" / kEntryName).string();
}

bool IsRunEntryCurrent(const std::string& programPath) {
  const std::string path = AutostartEntryPath();
  std::string exec;
  if (path.empty() || !ReadExecLine(path, exec)) return false;
  // Both sides are trimmed and compared without ASCII case. A missing file, a missing Exec line or
  // a different program path all read as not current.
  return EqualIgnoringCase(Trimmed(exec), Trimmed(StartCommandText(programPath)));
}

bool ApplyStartWithWindows(bool startWithWindows, const std::string& programPath,
                           std::string& error) {
  // An entry that already matches is left untouched, so nothing is written.
  if (startWithWindows && IsRunEntryCurrent(programPath)) return true;
  const std::filesystem::path path = AutostartEntryPath();
  if (path.empty()) {
    error = "No configuration folder for the autostart entry.";
    return false;
  }
  std::error_code failure;
  if (!startWithWindows) {
    // Removing an entry that does not exist reports no error, so turning the option off twice
    // succeeds.
    std::filesystem::remove(path, failure);
    if (failure) {
      error = "Could not remove '" + path.string() + "': " + failure.message();
      return false;
    }
    return true;
  }
  if (programPath.empty()) {
    error = "The program's own path is unknown.";
    return false;
  }
  // A failure to create the folder is not reported here; it shows up as the temporary file's write
  // failing.
  std::filesystem::create_directories(path.parent_path(), failure);
  // Written beside the entry and renamed over it, so the desktop never reads half a file.
  const std::filesystem::path temporary = path.string() + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << EntryText(StartCommandText(programPath));
    file.flush();
    // The flush makes a write error show on the stream before the check. The partial temporary
    // file is then removed.
    if (!file) {
      error = "Could not write '" + temporary.string() + "'.";
      file.close();
      std::filesystem::remove(temporary, failure);
      return false;
    }
  }
  std::filesystem::rename(temporary, path, failure);
  if (failure) {
    error = "Could not write '" + path.string() + "': " + failure.message();
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return false;
  }
  return true;
}

}  // namespace razirov
