#pragma once

#include <string>

#include "repository/manifest.h"

namespace razirov {

// Checks a manifest entry's hash text before it may name an object file:
// "sha256:" followed by exactly 64 hex digits. Fails with "Snapshot entry is
// missing a supported object hash." when the prefix is absent and with
// "Snapshot entry hash is invalid." for anything else after it.
bool CheckEntryObjectHash(const std::string& hash, std::string& error);

// Checks a manifest entry's relative path before it may be joined to a
// folder: never empty, and safe (IsSafeRelativePath). Fails with "Snapshot
// contains an unsafe restore path: '%s'.".
bool CheckEntryRestorePath(const std::string& relativePath, std::string& error);

// Whether a restore could write `entry`: its path, and for a file its hash.
// Restore refuses a snapshot with such an entry, and verify reports it.
bool CheckEntryRestorable(const ManifestEntry& entry, std::string& error);

}  // namespace razirov
