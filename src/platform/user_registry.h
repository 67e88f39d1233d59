#pragma once

#include <string>

namespace razirov {

// Text values under HKEY_CURRENT_USER, on Windows only (nothing else has a
// registry; no other build calls these). `key` is a path below
// HKEY_CURRENT_USER with '\' separators.

// The value `name` when it is a plain or an expandable string; false when the
// key or the value is missing, unreadable or of another type.
bool ReadUserRegistryText(const std::string& key, const std::string& name, std::string& text);

// Writes `text` as a plain string, creating the key when missing.
bool WriteUserRegistryText(const std::string& key, const std::string& name, const std::string& text,
                           std::string& error);

// Deletes the value; a missing key or value counts as deleted.
bool DeleteUserRegistryValue(const std::string& key, const std::string& name, std::string& error);

}  // namespace razirov
