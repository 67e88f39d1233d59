#pragma once

#include <string>

namespace razirov {

// Checks a manifest entry's hash text before it may name an object file:
// "sha256:" followed by exactly 64 hex digits. Fails with "Snapshot entry is
// missing a supported object hash." when the prefix is absent and with
// "Snapshot entry hash is invalid." for anything else after it.
bool CheckEntryObjectHash(const std::string& hash, std::string& error);

}  // namespace razirov
