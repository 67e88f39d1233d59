#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "repository/manifest_reader.h"

namespace razirov {

// Readable bytes that must follow a text handed to TryParseManifestTextFast:
// the vectorised parser reads whole blocks past the end. Their values do not
// matter.
inline constexpr size_t kManifestTextPadding = 64;

// Parses manifest text (byte-order mark already removed, followed by
// kManifestTextPadding readable bytes) with the vectorised parser and fills
// `content` exactly as the streaming reader would. Returns false - declined,
// `content` empty - whenever that parser rejects the text or meets one of its
// limits (nesting deeper than 1024 levels, integers beyond 64 bits, numbers
// out of the double range); only the streaming reader then decides, so a
// decline says nothing about the text. Safe on several threads at once; a
// parse error never throws.
bool TryParseManifestTextFast(std::string_view paddedText, bool withEntries,
                              ManifestContent& content);

// Parses the text of a JSON array of entries (followed by
// kManifestTextPadding readable bytes) and appends its complete entries to
// `entries`, as reading them inside a manifest would. False - `entries`
// partly filled - when the text is not an array or the parser declines it.
bool TryParseEntryArrayFast(std::string_view paddedText, std::vector<ManifestEntry>& entries);

}  // namespace razirov
