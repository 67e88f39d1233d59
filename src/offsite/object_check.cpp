/*
 * Checks an object file by passing its digest, with the repository's hash prefix added, to the
 * store's content check.
 */
#include "offsite/object_check.h"

#include "repository/object_hash.h"
#include "repository/object_read.h"

namespace razirov {

std::optional<bool> ObjectFileHoldsDigest(const std::string& path, std::string_view digest) {
  return StoredObjectHoldsContent(path, std::string(kObjectHashPrefix) + std::string(digest));
}

}  // namespace razirov
