/*
 * Keeps the per-user Run registry value that starts the program in the tray at logon.
 * StartCommandText gives the command stored in the value, and IsRunEntryCurrent reads and compares
 * it. ApplyStartWithWindows deletes the value, or writes it only when the stored command differs.
 */
#include <algorithm>
#include <cctype>

#include "app/start_at_logon.h"
#include "platform/user_registry.h"

namespace razirov {
namespace {

constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunValue = "Razirov";

std::string Trimmed(const std::string& text) {
  const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  const auto first = std::find_if_not(text.begin(), text.end(), isSpace);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
  return first < last ? std::string(first, last) : std::string();
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The executable's path in the system's own spelling, with '\' separators.
std::string WithBackslashes(std::string path) {
  // Forward slashes become backslashes, so "C:/x/razirov.exe" is stored as "C:\x\razirov.exe"
  // inside the quotes.
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

}  // namespace

std::string StartCommandText(const std::string& programPath) {
  return "\"" + WithBackslashes(programPath) + "\" /startintray";
}

std::string AutostartEntryPath() {
  // This is only a display text for the key; the registry calls use kRunKey itself.
  return std::string("HKEY_CURRENT_USER\\") + kRunKey;
}

bool IsRunEntryCurrent(const std::string& programPath) {
  std::string stored;
  if (!ReadUserRegistryText(kRunKey, kRunValue, stored)) return false;
  // The values are trimmed and compared without ASCII case, matching how Windows paths ignore
  // case. A value that cannot be read counts as not current.
  return EqualIgnoringCase(Trimmed(stored), Trimmed(StartCommandText(programPath)));
}

bool ApplyStartWithWindows(bool startWithWindows, const std::string& programPath,
                           std::string& error) {
  // A matching value is not rewritten.
  if (startWithWindows && IsRunEntryCurrent(programPath)) return true;
  if (!startWithWindows) return DeleteUserRegistryValue(kRunKey, kRunValue, error);
  if (programPath.empty()) {
    error = "The program's own path is unknown.";
    return false;
  }
  return WriteUserRegistryText(kRunKey, kRunValue, StartCommandText(programPath), error);
}

}  // namespace razirov
