/*
 * Checks that a manifest entry can be restored: a nonempty, safe relative path, and for a file a
 * hash with the object-hash prefix that passes IsValidObjectHash.
 */
#include "engine/entry_object.h"

#include "repository/object_hash.h"
#include "repository/text.h"

namespace razirov {

bool CheckEntryObjectHash(const std::string& hash, std::string& error) {
  // A hash shorter than the prefix also fails here, with the "missing" message.
  if (hash.compare(0, kObjectHashPrefix.size(), kObjectHashPrefix) != 0) {
    error = "Snapshot entry is missing a supported object hash.";
    return false;
  }
  if (!IsValidObjectHash(hash)) {
    error = "Snapshot entry hash is invalid.";
    return false;
  }
  return true;
}

bool CheckEntryRestorePath(const std::string& relativePath, std::string& error) {
  if (!relativePath.empty() && IsSafeRelativePath(relativePath)) return true;
  error = FormatText("Snapshot contains an unsafe restore path: '%s'.", relativePath.c_str());
  return false;
}

bool CheckEntryRestorable(const ManifestEntry& entry, std::string& error) {
  // The path is checked first, so its message wins when both fail; non-file entries need no hash.
  return CheckEntryRestorePath(entry.relativePath, error) &&
         (entry.type != kTypeFile || CheckEntryObjectHash(entry.hash, error));
}

}  // namespace razirov
