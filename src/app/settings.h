#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>

#include "automation/debounce.h"

namespace razirov {

// The per-user preferences store: named integer and text values grouped in
// sections. A value that is missing, unreadable or of the other type reads as
// the caller's default; nothing is written until a value changes.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  virtual int32_t ReadInteger(const std::string& section, const std::string& name,
                              int32_t defaultValue) const = 0;
  virtual std::string ReadText(const std::string& section, const std::string& name,
                               const std::string& defaultValue) const = 0;

  // False when the value could not be stored.
  virtual bool WriteInteger(const std::string& section, const std::string& name, int32_t value) = 0;
  virtual bool WriteText(const std::string& section, const std::string& name,
                         const std::string& value) = 0;
};

// A store held in memory, for tests and for runs that must not touch the
// user's profile. Writes can be made to fail to exercise error paths.
class InMemorySettingsStore final : public SettingsStore {
 public:
  int32_t ReadInteger(const std::string& section, const std::string& name,
                      int32_t defaultValue) const override;
  std::string ReadText(const std::string& section, const std::string& name,
                       const std::string& defaultValue) const override;
  bool WriteInteger(const std::string& section, const std::string& name, int32_t value) override;
  bool WriteText(const std::string& section, const std::string& name,
                 const std::string& value) override;

  void SetWritesFail(bool fail) { m_writesFail = fail; }
  bool Contains(const std::string& section, const std::string& name) const {
    return m_values.count({section, name}) != 0;
  }

 private:
  std::map<std::pair<std::string, std::string>, std::variant<int32_t, std::string>> m_values;
  bool m_writesFail = false;
};

// Section and value names, as stored.
namespace setting {
inline constexpr const char* kAiDebounce = "AiDebounce";
inline constexpr const char* kQuietMs = "QuietMs";
inline constexpr const char* kMaxMs = "MaxMs";
inline constexpr const char* kCooldownMs = "CooldownMs";
inline constexpr const char* kStartup = "Startup";
inline constexpr const char* kStartWithWindows = "StartWithWindows";
inline constexpr const char* kNotifyEverySnapshot = "NotifyEverySnapshot";
inline constexpr const char* kRestore = "Restore";
inline constexpr const char* kUseOriginalLocations = "UseOriginalLocations";
inline constexpr const char* kDestinationFolder = "DestinationFolder";
inline constexpr const char* kNewBackup = "NewBackup";
inline constexpr const char* kLastBackupRoot = "LastBackupRoot";
}  // namespace setting

// The debounce thresholds (defaults 45 s, 600 s, 180 s), taken as stored.
DebounceSettings ReadDebounceSettings(const SettingsStore& store);
bool WriteDebounceSettings(SettingsStore& store, const DebounceSettings& settings);

// Whether the program starts at logon; on unless switched off.
bool ReadStartWithWindows(const SettingsStore& store);
bool WriteStartWithWindows(SettingsStore& store, bool on);

// Whether a desktop notice follows every automatic snapshot that stored
// changes, not only those that failed or left something out; off unless
// switched on.
bool ReadNotifyEverySnapshot(const SettingsStore& store);
bool WriteNotifyEverySnapshot(SettingsStore& store, bool on);

// The restore dialogs' last choice of target.
struct RestoreTargetChoice {
  bool useOriginalLocations = true;
  std::string destinationFolder;

  bool operator==(const RestoreTargetChoice&) const = default;
};
RestoreTargetChoice ReadRestoreTargetChoice(const SettingsStore& store);
bool WriteRestoreTargetChoice(SettingsStore& store, const RestoreTargetChoice& choice);

// The new backup dialog's last repository location; empty by default.
std::string ReadLastBackupRoot(const SettingsStore& store);
bool WriteLastBackupRoot(SettingsStore& store, const std::string& folder);

}  // namespace razirov
