/*
 * Tells rclone locations from local paths by their text alone, then joins and shortens them.
 * RemoteEnd finds the colon that closes the remote part, skipping quoted option values.
 * HasRcloneLocationForm checks what comes before that colon, and NamesRcloneLocation also requires
 * that no such local path exists. DisplayLocation cuts out everything between the first comma and
 * that colon.
 */
#include "offsite/copy_location.h"

#include <cctype>

#include "platform/file_system.h"
#include "repository/text.h"

namespace razirov {
namespace {

// The index of the ":" that ends the remote part, or npos when `text` has
// none: option values may be quoted and hold ":" or "/" themselves.
size_t RemoteEnd(std::string_view text) {
  char quote = 0;
  // A leading ':' opens an on-the-fly backend and is not the closing colon, so the scan starts
  // past it.
  for (size_t i = text.empty() || text[0] != ':' ? 0 : 1; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    // A quote opens a quoted value only right after '='. In ":s3,key='a:b':x" the colon inside the
    // quotes is skipped, and the end is the colon before x.
    if ((c == '\'' || c == '"') && i > 0 && text[i - 1] == '=') {
      quote = c;
    } else if (c == ':') {
      return i;
    } else if (c == '/' || c == '\\') {
      return std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

bool IsRemoteNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.' ||
         c == ' ' || c == '+' || c == '@';
}

}  // namespace

bool HasRcloneLocationForm(std::string_view text) {
  const size_t end = RemoteEnd(text);
  if (end == std::string_view::npos) return false;
  // An empty backend name, as in "::x" where the end is index 1, is refused.
  if (text[0] == ':') return end > 1;  // ":backend...:"
  // A configured name, possibly followed by ",option=value" pairs.
  const size_t comma = text.find(',');
  // Only the name before any option pairs is checked against the allowed characters. An empty
  // name, as in ",opt=1:x", is refused.
  const size_t nameEnd = comma < end ? comma : end;
  if (nameEnd == 0) return false;
  for (size_t i = 0; i < nameEnd; ++i) {
    if (!IsRemoteNameCharacter(text[i])) return false;
  }
  return true;
}

bool NamesRcloneLocation(std::string_view argument) {
  const std::string trimmed = TrimWhitespace(argument);
  return HasRcloneLocationForm(trimmed) && !PathExists(trimmed);
}

std::string JoinLocation(std::string_view location, std::string_view relative) {
  std::string joined(location);
  if (relative.empty()) return joined;
  // No slash is added after a remote's root or after a trailing slash, so "remote:" joined with
  // "a/b" gives "remote:a/b".
  if (!joined.empty() && joined.back() != ':' && joined.back() != '/') joined += '/';
  joined += relative;
  return joined;
}

std::string DisplayLocation(std::string_view location) {
  if (!HasRcloneLocationForm(location)) return std::string(location);
  const size_t end = RemoteEnd(location);
  const size_t start = location[0] == ':' ? 1 : 0;
  const size_t comma = location.find(',', start);
  if (comma == std::string_view::npos || comma > end) return std::string(location);
  // "remote,pass=x:dir" keeps "remote" and ":dir", which gives "remote:dir".
  return std::string(location.substr(0, comma)) + std::string(location.substr(end));
}

}  // namespace razirov
