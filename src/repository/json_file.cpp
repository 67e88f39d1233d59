/*
 * Reads and writes the program's JSON files with nlohmann::json. Serializing prefixes a byte-order
 * mark and turns an encoding error into an empty result. Reading strips that mark before a
 * non-throwing parse. The Json* helpers pull typed members out of a parsed object, giving
 * fallbacks instead of exceptions.
 */
#include "repository/json_file.h"

#include "platform/file_system.h"

namespace razirov {
std::optional<std::string> SerializeJsonFile(const Json& json) {
  try {
    // Members come out sorted because nlohmann::json keeps objects in a sorted map. With
    // ensure_ascii false, UTF-8 is written as is, and the strict handler throws on invalid UTF-8,
    // which becomes nullopt here.
    std::string text(kByteOrderMark);
    text += json.dump(2, ' ', false, Json::error_handler_t::strict);
    return text;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> SerializeOrderedJsonFile(const nlohmann::ordered_json& json) {
  try {
    std::string text(kByteOrderMark);
    text += json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
    return text;
  } catch (const nlohmann::ordered_json::exception&) {
    return std::nullopt;
  }
}

bool WriteJsonFileAtomic(const Json& json, const std::string& path) {
  const std::optional<std::string> bytes = SerializeJsonFile(json);
  if (!bytes) return false;
  // The error code is dropped; callers learn only success or failure.
  int errorCode = 0;
  return WriteFileAtomic(path, *bytes, errorCode);
}

std::optional<Json> ParseJsonText(std::string_view text) {
  // With allow_exceptions false, a parse error yields a discarded value instead of a throw;
  // comments are not accepted.
  Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::optional<Json> ReadJsonFile(const std::string& path) {
  std::string bytes;
  bool tooLarge = false;
  int errorCode = 0;
  // Any read failure, including a file over the limit, gives nullopt without the reason.
  if (!ReadWholeFile(path, kMaxJsonFileBytes, bytes, tooLarge, errorCode)) return std::nullopt;
  std::string_view text(bytes);
  // Only one leading mark is removed.
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  return ParseJsonText(text);
}

std::string JsonString(const Json& object, const char* key, const std::string& fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return fallback;
  return it->get<std::string>();
}

bool JsonBool(const Json& object, const char* key, bool fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  if (it == object.end() || !it->is_boolean()) return fallback;
  return it->get<bool>();
}

std::optional<int64_t> JsonInteger(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  // Unsigned is tested first because is_number_integer is also true for unsigned values.
  if (it->is_number_unsigned()) return static_cast<int64_t>(it->get<uint64_t>());
  if (it->is_number_integer()) return it->get<int64_t>();
  return std::nullopt;
}

int32_t JsonInt32(const Json& object, const char* key, int32_t fallback) {
  const std::optional<int64_t> value = JsonInteger(object, key);
  // Keeps the low 32 bits as two's complement: 4294967295 gives -1 and 4294967296 gives 0.
  return value ? static_cast<int32_t>(static_cast<uint32_t>(*value)) : fallback;
}

}  // namespace razirov
