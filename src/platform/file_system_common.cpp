/*
 * Derives every temporary name from the process id and a counter, then parses such a name back to
 * decide whether its writer has ended. Cleanup and tree removal both walk a ListDirectory listing
 * and act on each item through the per-system RemoveFile and RemoveEmptyDirectory.
 */
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "platform/file_system.h"

// The file services that are the same on every system: built on the ones
// each system implements.

namespace razirov {

// The counter is atomic and shared by all threads, so no two calls in one process get the same
// suffix; the first call gives "<pid>-1".
std::string UniqueWriterSuffix() {
  static std::atomic<uint64_t> counter{0};
  return std::to_string(CurrentProcessId()) + "-" + std::to_string(++counter);
}

bool IsTemporaryOfDeadWriter(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (!name.ends_with(kSuffix)) return false;
  name.remove_suffix(kSuffix.size());
  // "<pid>-<n>" follows the last '.' or, without one, the last but one '-'.
  const size_t counterDash = name.rfind('-');
  // Example: "index.4021-7" has its last '-' before "7", and the nearest '.' or '-' before that
  // precedes "4021". For "lock-4021-7" it is the '-' after "lock". A leading dash is refused
  // because counterDash - 1 would wrap.
  if (counterDash == std::string_view::npos || counterDash == 0) return false;
  const size_t start = name.find_last_of(".-", counterDash - 1);
  if (start == std::string_view::npos) return false;
  const std::string_view pid = name.substr(start + 1, counterDash - start - 1);
  const std::string_view counter = name.substr(counterDash + 1);
  const auto allDigits = [](std::string_view text) {
    // At most ten digits keeps strtoull far from overflow; ids above 32 bits are rejected below.
    return !text.empty() && text.size() <= 10 &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!allDigits(pid) || !allDigits(counter)) return false;
  const unsigned long long processId = std::strtoull(std::string(pid).c_str(), nullptr, 10);
  // CurrentProcessId gives 32-bit ids and zero is no writer, so such a name cannot be a temporary
  // of this kind.
  return processId != 0 && processId <= UINT32_MAX &&
         !IsProcessAlive(static_cast<uint32_t>(processId));
}

void RemoveTemporariesOfDeadWriters(const std::string& folder, std::string_view namePrefix) {
  std::vector<DirectoryItem> items;
  int errorCode = 0;
  // A folder that cannot be listed is skipped without notice, and removal errors are ignored.
  if (!ListDirectory(folder, items, errorCode)) return;
  for (const DirectoryItem& item : items) {
    // Only regular files qualify, so a folder or link with a matching name stays. An empty prefix
    // matches every name.
    if (item.info.isRegularFile && item.name.starts_with(namePrefix) &&
        IsTemporaryOfDeadWriter(item.name)) {
      RemoveFile(folder + "/" + item.name, errorCode);
    }
  }
}

// Each folder is emptied before it is removed. The listing's lstat reports a link as a link, so it
// goes to RemoveFile and its target is not entered. The first failure stops the walk, leaving
// whatever was already removed gone.
bool RemoveFolderTree(const std::string& path, int& errorCode) {
  std::vector<DirectoryItem> items;
  if (!ListDirectory(path, items, errorCode)) return false;
  for (const DirectoryItem& item : items) {
    const std::string child = path + "/" + item.name;
    const bool removed =
        item.info.isDirectory ? RemoveFolderTree(child, errorCode) : RemoveFile(child, errorCode);
    if (!removed) return false;
  }
  return RemoveEmptyDirectory(path, errorCode);
}

std::string ErrorCodeNote(int errorCode) {
  return "error " + std::to_string(errorCode) + ": " + ErrorText(errorCode);
}

}  // namespace razirov
