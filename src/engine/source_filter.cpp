#include "engine/source_filter.h"

#include <string_view>

namespace razirov {

namespace {

constexpr std::string_view kMatchEverything = "*.*";

bool IsPatternSeparator(char c) {
  return c == ';' || c == ',' || c == '\r' || c == '\n' || c == '\t';
}

bool IsTrimmedSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsPathSeparator(char c) {
  return c == '\\' || c == '/';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsTrimmedSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsTrimmedSpace(text.back())) text.remove_suffix(1);
  return text;
}

void RemoveTrailingBackslashes(std::string& text) {
  while (!text.empty() && text.back() == '\\') text.pop_back();
}

// The byte length of the character starting at `i`: a well-formed UTF-8
// sequence counts as one character, and so does each byte that does not start
// one, so that "?" never splits a letter and malformed names still match.
size_t CharacterLength(std::string_view text, size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char secondMin = 0x80;
  unsigned char secondMax = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) secondMin = 0xA0;  // no overlong forms
    if (lead == 0xED) secondMax = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) secondMin = 0x90;  // no overlong forms
    if (lead == 0xF4) secondMax = 0x8F;  // nothing above U+10FFFF
  } else {
    return 1;
  }
  if (length > text.size() - i) return 1;
  const auto second = static_cast<unsigned char>(text[i + 1]);
  if (second < secondMin || second > secondMax) return 1;
  for (size_t k = 2; k < length; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// MatchesAnyPattern for texts that are normalized already.
bool MatchesAnyNormalized(const std::string& relativePath, const std::string& name,
                          const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) {
    const bool isPathPattern = pattern.find('\\') != std::string::npos;
    if (WildcardMatch(isPathPattern ? relativePath : name, pattern)) return true;
  }
  return false;
}

// The name of an item: the last component of its path once trailing
// separators are gone.
std::string LastPathComponent(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && IsPathSeparator(path[end - 1])) --end;
  size_t begin = end;
  while (begin > 0 && !IsPathSeparator(path[begin - 1])) --begin;
  return path.substr(begin, end - begin);
}

}  // namespace

std::string NormalizeForMatch(const std::string& text) {
  std::string normalized = text;
  for (char& c : normalized) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    } else if (c == '/') {
      c = '\\';
    }
  }
  return normalized;
}

std::vector<std::string> SplitPatterns(const std::string& text) {
  std::vector<std::string> patterns;
  const std::string_view all = text;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = start;
    while (end < all.size() && !IsPatternSeparator(all[end])) ++end;
    const std::string_view part = Trim(all.substr(start, end - start));
    if (!part.empty()) patterns.push_back(NormalizeForMatch(std::string(part)));
    start = end + 1;
  }
  return patterns;
}

bool WildcardMatch(const std::string& text, const std::string& pattern) {
  if (pattern == kMatchEverything) return true;

  // Greedy scan that backtracks only to the most recent "*": a later star can
  // absorb anything an earlier one could, so older choices never need
  // revisiting and the work stays bounded by length(text) * length(pattern).
  const std::string_view t = text;
  const std::string_view p = pattern;
  size_t ti = 0;
  size_t pi = 0;
  size_t starPi = std::string_view::npos;
  size_t starTi = 0;
  while (ti < t.size()) {
    const size_t textLength = CharacterLength(t, ti);
    if (pi < p.size() && p[pi] == '*') {
      starPi = pi++;
      starTi = ti;
      continue;
    }
    if (pi < p.size()) {
      const size_t patternLength = CharacterLength(p, pi);
      if (p[pi] == '?' || t.substr(ti, textLength) == p.substr(pi, patternLength)) {
        ti += textLength;
        pi += patternLength;
        continue;
      }
    }
    if (starPi == std::string_view::npos) return false;
    pi = starPi + 1;
    starTi += CharacterLength(t, starTi);
    ti = starTi;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool MatchesAnyPattern(const std::string& relativePath, const std::string& name,
                       const std::vector<std::string>& patterns) {
  if (patterns.empty()) return false;
  return MatchesAnyNormalized(NormalizeForMatch(relativePath), NormalizeForMatch(name), patterns);
}

SourceFilter BuildSourceFilter(const BackupDefinition& definition) {
  SourceFilter filter;
  filter.includes = SplitPatterns(definition.includePatterns);
  if (filter.includes.empty()) filter.includes.emplace_back(kMatchEverything);
  filter.excludes = SplitPatterns(definition.excludePatterns);
  // A negative threshold is meaningless; leaving the cap off loses no file.
  filter.sizeCapEnabled =
      definition.skipLargeFilesEnabled && definition.skipLargeFilesThresholdBytes > 0;
  filter.sizeCapBytes = definition.skipLargeFilesThresholdBytes > 0
                            ? static_cast<uint64_t>(definition.skipLargeFilesThresholdBytes)
                            : 0;
  return filter;
}

bool PassesPatterns(const SourceFilter& filter, const std::string& relativePath,
                    const std::string& name, bool isFolder) {
  const std::string normalizedPath = NormalizeForMatch(relativePath);
  const std::string normalizedName = NormalizeForMatch(name);
  if (!isFolder && !MatchesAnyNormalized(normalizedPath, normalizedName, filter.includes)) {
    return false;
  }
  return !MatchesAnyNormalized(normalizedPath, normalizedName, filter.excludes);
}

bool ExceedsSizeCap(const SourceFilter& filter, uint64_t sizeBytes) {
  return filter.sizeCapEnabled && sizeBytes > filter.sizeCapBytes;
}

bool PassesSourceFilter(const BackupDefinition& definition, const std::string& relativePath,
                        bool isFolder) {
  const SourceFilter filter = BuildSourceFilter(definition);
  return PassesPatterns(filter, relativePath, LastPathComponent(relativePath), isFolder);
}

bool IsInsideFolder(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  std::string normalizedFolder = NormalizeForMatch(folder);
  std::string normalizedPath = NormalizeForMatch(path);
  // A root folder such as "/" normalizes to nothing, and every full path
  // begins with it followed by "\".
  RemoveTrailingBackslashes(normalizedFolder);
  RemoveTrailingBackslashes(normalizedPath);
  if (normalizedPath == normalizedFolder) return true;
  return normalizedPath.size() > normalizedFolder.size() &&
         normalizedPath.compare(0, normalizedFolder.size(), normalizedFolder) == 0 &&
         normalizedPath[normalizedFolder.size()] == '\\';
}

}  // namespace razirov
