#include "engine/entry_object.h"

#include "repository/object_hash.h"

namespace razirov {

bool CheckEntryObjectHash(const std::string& hash, std::string& error) {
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

}  // namespace razirov
