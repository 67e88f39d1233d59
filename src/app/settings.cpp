/*
 * Implements the in-memory settings store over a map keyed by section and name, and the typed
 * accessors that read and write each preference through any SettingsStore. Each reader passes its
 * default down, so a missing or mistyped value yields it; each writer reports whether the store
 * accepted everything it wrote. The debounce thresholds share one section and are kept as signed
 * 32-bit integers whose bits stand for unsigned milliseconds.
 */
#include "app/settings.h"

namespace razirov {

int32_t InMemorySettingsStore::ReadInteger(const std::string& section, const std::string& name,
                                           int32_t defaultValue) const {
  const auto found = m_values.find({section, name});
  if (found == m_values.end()) return defaultValue;
  // A value stored under this key as text rather than as an integer reads as the default; it is
  // not converted.
  const int32_t* value = std::get_if<int32_t>(&found->second);
  return value != nullptr ? *value : defaultValue;
}

std::string InMemorySettingsStore::ReadText(const std::string& section, const std::string& name,
                                            const std::string& defaultValue) const {
  const auto found = m_values.find({section, name});
  if (found == m_values.end()) return defaultValue;
  const std::string* value = std::get_if<std::string>(&found->second);
  return value != nullptr ? *value : defaultValue;
}

bool InMemorySettingsStore::WriteInteger(const std::string& section, const std::string& name,
                                         int32_t value) {
  // A failing store leaves m_values untouched, so a later read still sees the earlier value or the
  // default.
  if (m_writesFail) return false;
  // operator[] inserts or overwrites, so writing an integer where text was stored also replaces
  // the variant's type.
  m_values[{section, name}] = value;
  return true;
}

bool InMemorySettingsStore::WriteText(const std::string& section, const std::string& name,
                                      const std::string& value) {
  if (m_writesFail) return false;
  m_values[{section, name}] = value;
  return true;
}

namespace {

// Millisecond values are stored as 32-bit integers; the bits are kept as they are.
uint32_t ReadMilliseconds(const SettingsStore& store, const char* name, uint32_t defaultValue) {
  // The round trip keeps large values: 3000000000 ms is stored as a negative int32_t and read back
  // as 3000000000.
  return static_cast<uint32_t>(
      store.ReadInteger(setting::kAiDebounce, name, static_cast<int32_t>(defaultValue)));
}

bool WriteMilliseconds(SettingsStore& store, const char* name, uint32_t value) {
  return store.WriteInteger(setting::kAiDebounce, name, static_cast<int32_t>(value));
}

}  // namespace

DebounceSettings ReadDebounceSettings(const SettingsStore& store) {
  // The defaults come from a default-constructed DebounceSettings, so each missing value falls
  // back on its own.
  const DebounceSettings defaults;
  return DebounceSettings{ReadMilliseconds(store, setting::kQuietMs, defaults.quietMs),
                          ReadMilliseconds(store, setting::kMaxMs, defaults.maxWaitMs),
                          ReadMilliseconds(store, setting::kCooldownMs, defaults.cooldownMs)};
}

bool WriteDebounceSettings(SettingsStore& store, const DebounceSettings& settings) {
  // All three writes run even when an earlier one fails, so one refusal does not skip the others;
  // the result is true only when all succeed.
  const bool quiet = WriteMilliseconds(store, setting::kQuietMs, settings.quietMs);
  const bool maxWait = WriteMilliseconds(store, setting::kMaxMs, settings.maxWaitMs);
  const bool cooldown = WriteMilliseconds(store, setting::kCooldownMs, settings.cooldownMs);
  return quiet && maxWait && cooldown;
}

bool ReadStartWithWindows(const SettingsStore& store) {
  return store.ReadInteger(setting::kStartup, setting::kStartWithWindows, 1) != 0;
}

bool WriteStartWithWindows(SettingsStore& store, bool on) {
  return store.WriteInteger(setting::kStartup, setting::kStartWithWindows, on ? 1 : 0);
}

bool ReadNotifyEverySnapshot(const SettingsStore& store) {
  return store.ReadInteger(setting::kStartup, setting::kNotifyEverySnapshot, 0) != 0;
}

bool WriteNotifyEverySnapshot(SettingsStore& store, bool on) {
  return store.WriteInteger(setting::kStartup, setting::kNotifyEverySnapshot, on ? 1 : 0);
}

RestoreTargetChoice ReadRestoreTargetChoice(const SettingsStore& store) {
  RestoreTargetChoice choice;
  choice.useOriginalLocations =
      store.ReadInteger(setting::kRestore, setting::kUseOriginalLocations, 1) != 0;
  choice.destinationFolder = store.ReadText(setting::kRestore, setting::kDestinationFolder, "");
  return choice;
}

bool WriteRestoreTargetChoice(SettingsStore& store, const RestoreTargetChoice& choice) {
  // Both values are written whatever the first write's outcome, as with the debounce settings.
  const bool original = store.WriteInteger(setting::kRestore, setting::kUseOriginalLocations,
                                           choice.useOriginalLocations ? 1 : 0);
  const bool folder =
      store.WriteText(setting::kRestore, setting::kDestinationFolder, choice.destinationFolder);
  return original && folder;
}

std::string ReadLastBackupRoot(const SettingsStore& store) {
  return store.ReadText(setting::kNewBackup, setting::kLastBackupRoot, "");
}

bool WriteLastBackupRoot(SettingsStore& store, const std::string& folder) {
  return store.WriteText(setting::kNewBackup, setting::kLastBackupRoot, folder);
}

}  // namespace razirov
