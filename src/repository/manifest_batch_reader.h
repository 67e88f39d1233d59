#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "repository/manifest_reader.h"

namespace razirov {

// Reads a manifest with its entries, as ReadManifestFile(path, true, ...)
// does, while holding only a slice of its text in memory: the entries array
// is parsed a batch of elements at a time as the file is read, and the rest
// of the document is parsed on its own. A manifest of 200,000 entries is
// about 60 MB of text, several times what its entries take once read.
// Whatever this reading cannot vouch for (a repeated or escaped "entries"
// key, text the fast parser declines) is read whole by ReadManifestFile, so
// the result never depends on which way was taken.
// Batches this size keep the parser that reads them small enough to be kept
// for the next read.
inline constexpr size_t kManifestBatchBytes = size_t{256} << 10;
bool ReadManifestFileInBatches(const std::string& path, ManifestContent& content,
                               size_t batchBytes = kManifestBatchBytes);

// As ReadManifestFileInBatches, but each batch of entries goes to `takeBatch`
// as soon as it is parsed instead of into `content`, so that a caller keeping
// them in another form never holds them all as ManifestEntry. When the text
// has to be read whole after all, `restart` is called first (the caller drops
// what it took) and every entry then comes in one batch.
using EntryBatchTaker = std::function<void(std::vector<ManifestEntry>& batch)>;
bool ReadManifestEntriesInBatches(const std::string& path, ManifestContent& content,
                                  const std::function<void()>& restart,
                                  const EntryBatchTaker& takeBatch,
                                  size_t batchBytes = kManifestBatchBytes);

}  // namespace razirov
