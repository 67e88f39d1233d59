#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace razirov {

using Json = nlohmann::json;

// Files of this size or more are refused by ReadJsonFile without being read.
inline constexpr uint64_t kMaxJsonFileBytes = 2147483648ULL;

// The byte layout of every JSON file the program writes: a UTF-8 byte-order
// mark, two-space indent, members sorted by key, raw UTF-8, no final newline.
// Empty when `json` holds text that is not valid UTF-8.
std::optional<std::string> SerializeJsonFile(const Json& json);

// The same layout with the members in the order `json` holds them, for files
// whose author's order is kept.
std::optional<std::string> SerializeOrderedJsonFile(const nlohmann::ordered_json& json);

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Writes `json` in that layout to a writer-unique temporary file beside `path`,
// flushes it and renames it over `path` (then syncs the folder). A failure
// leaves any previous file intact.
bool WriteJsonFileAtomic(const Json& json, const std::string& path);

// Reads a JSON file: a byte-order mark is tolerated, files of 2 GiB or more are
// refused, parsing is strict. Nothing on any failure; never throws.
std::optional<Json> ReadJsonFile(const std::string& path);

// Parses JSON text strictly; nothing on a parse error. Never throws.
std::optional<Json> ParseJsonText(std::string_view text);

// Tolerant member access: a missing member, or one of another type, gives the default.
std::string JsonString(const Json& object, const char* key, const std::string& fallback = {});
bool JsonBool(const Json& object, const char* key, bool fallback);
// Signed or unsigned JSON integers; fractional numbers count as missing.
std::optional<int64_t> JsonInteger(const Json& object, const char* key);
int32_t JsonInt32(const Json& object, const char* key, int32_t fallback);

}  // namespace razirov
