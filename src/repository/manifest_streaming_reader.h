#pragma once

#include <string_view>

#include "repository/manifest_reader.h"

namespace razirov {

// Parses manifest text (an optional byte-order mark first) with the JSON
// library's streaming parser and a handler that keeps only the listing members
// and, when `withEntries` is set, the entries. This parser is the reference for
// which texts are manifests: it has no limit on nesting or number size, and
// ParseManifestText hands it every text the fast reader declines. Slower than
// the fast reader; never throws.
bool ParseManifestTextStreaming(std::string_view text, bool withEntries, ManifestContent& content);

}  // namespace razirov
