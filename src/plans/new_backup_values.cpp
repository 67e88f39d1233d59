/*
 * Holds the helpers the new backup dialog uses to turn what the user typed into plan values. It
 * parses and shows sizes, shows free space and cleans and merges pattern lists. It also numbers
 * and names watched roots and derives the plan's folder name. All are free functions with no
 * shared state except the two preset tables, which are built once on first call. Pattern lists
 * travel as one ';'-joined string: CleanPatternList and PatternItems split it, and JoinPatterns
 * puts it back together.
 */
#include "plans/new_backup_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/free_space.h"
#include "repository/paths.h"
#include "repository/text.h"

namespace razirov {

namespace {

// Binary units: each step is 1024 times the last, so "1 GB" means 1073741824 bytes.
constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = kKiB * 1024;
constexpr uint64_t kGiB = kMiB * 1024;
constexpr uint64_t kTiB = kGiB * 1024;

// The items of a pattern list, cleaned.
std::vector<std::string> PatternItems(std::string_view text) {
  // Splits the cleaned list at ';' and drops empty and whitespace-only items, so "a;;b" gives
  // {"a", "b"}.
  std::vector<std::string> items;
  const std::string cleaned = CleanPatternList(text);
  size_t start = 0;
  // The `<=` lets the last item, which has no ';' after it, be read too. When `find` returns npos,
  // `end` becomes the size and `start` then passes it, which ends the loop.
  while (start <= cleaned.size()) {
    const size_t end = std::min(cleaned.find(';', start), cleaned.size());
    std::string item = TrimWhitespace(std::string_view(cleaned).substr(start, end - start));
    if (!item.empty()) items.push_back(std::move(item));
    start = end + 1;
  }
  return items;
}

// Puts ';' only between items, so an empty vector gives an empty string and one item gives that
// item alone.
std::string JoinPatterns(const std::vector<std::string>& items) {
  std::string joined;
  for (const std::string& item : items) {
    if (!joined.empty()) joined += ';';
    joined += item;
  }
  return joined;
}

// The factor of a size unit, 0 for an unknown one.
uint64_t UnitFactor(std::string_view unit) {
  // The unit is matched without regard to case, so "GB", "gb" and "Gb" all give kGiB.
  const std::string lower = ToLowerAscii(unit);
  // No unit at all means megabytes, which is why "100" parses as 100 MiB.
  if (lower.empty()) return kMiB;
  if (lower == "b" || lower == "byte" || lower == "bytes") return 1;
  if (lower == "k" || lower == "kb" || lower == "kib") return kKiB;
  if (lower == "m" || lower == "mb" || lower == "mib") return kMiB;
  if (lower == "g" || lower == "gb" || lower == "gib") return kGiB;
  if (lower == "t" || lower == "tb" || lower == "tib") return kTiB;
  return 0;
}

}  // namespace

// Built once on first call and kept for the program's life, so the returned reference stays valid.
const std::vector<PatternPreset>& IncludePresets() {
  static const std::vector<PatternPreset> presets = {
      {"Documents",
       "*.doc;*.docx;*.xls;*.xlsx;*.ppt;*.pptx;*.pdf;*.rtf;*.txt;*.odt;*.ods;*.odp;*.pgr"},
      {"Writing / Markdown", "*.txt;*.md;*.markdown;*.rtf;*.docx;*.odt;*pgr"},
      {"Source Code",
       "*.cpp;*.h;*.hpp;*.c;*.cs;*.py;*.js;*.ts;*.html;*.css;*.json;*.xml;*.yml;*.yaml;*.bas"},
      {"Minimal VS C++ Projects",
       "*.sln;*.vcxproj;*.csproj;*.props;*.filters;*.ini;*.cfg;*.conf;*.json;*.xml"},
      {"eBooks", "*.epub;*.mobi;*.azw;*.azw3;*.fb2;*.pdf"},
      {"Email", "*.pst;*.ost;*.eml;*.msg;*.mbox"},
      {"Images", "*.jpg;*.jpeg;*.png;*.bmp;*.gif;*.tif;*.tiff;*.webp;*.svg"},
      {"Audio", "*.wav;*.mp3;*.flac;*.aac;*.m4a;*.ogg;*.wma;*.aiff"},
      {"Video", "*.mp4;*.mov;*.avi;*.mkv;*.wmv;*.webm;*.m4v;*.mpg;*.mpeg"},
      {"Camera", "*.jpg;*.jpeg;*.png;*.heic;*.raw;*.cr2;*.nef;*.arw;*.dng;*.orf;*.rw2"},
  };
  return presets;
}

// The same build-once rule as IncludePresets. Folder patterns are written with '\\' and come in
// two forms, "name\\*" and "*\\name\\*", one without a leading path and one with it.
const std::vector<PatternPreset>& ExcludePresets() {
  static const std::vector<PatternPreset> presets = {
      {"Backup / Temp", "*.bak;*.tmp;*.temp;*.old;*.~*;~$*"},
      {"Windows Junk", "Thumbs.db;desktop.ini;$RECYCLE.BIN\\*;System Volume Information\\*"},
      {"Visual C++ Junk",
       "*.obj;*.pch;*.pdb;*.ilk;*.idb;*.ipch;*.tlog;*.lastbuildstate;*.log;*.tmp;*.bak;*.sdf;"
       "*.opensdf;Debug\\*;Release\\*;x64\\*;x86\\*;ipch\\*;*\\Debug\\*;*\\Release\\*;*\\x64\\*;"
       "*\\x86\\*;*\\ipch\\*;.vs\\*;*\\.vs\\*"},
      {"Build Folders",
       "bin\\*;obj\\*;build\\*;dist\\*;out\\*;target\\*;Debug\\*;Release\\*;*\\bin\\*;*\\obj\\*;"
       "*\\build\\*;*\\dist\\*;*\\out\\*;*\\target\\*;*\\Debug\\*;*\\Release\\*"},
      {"Git / Dev Junk",
       ".git\\*;.gitignore;.gitattributes;.svn\\*;.hg\\*;.idea\\*;.vscode\\*;*\\.git\\*;"
       "*\\.svn\\*;*\\.hg\\*;*\\.idea\\*;*\\.vscode\\*"},
      {"Node / JS Junk",
       "node_modules\\*;npm-debug.log*;yarn-error.log*;.npm\\*;.yarn\\*;.pnpm-store\\*;"
       "*\\node_modules\\*;*\\.npm\\*;*\\.yarn\\*;*\\.pnpm-store\\*"},
      {"Python Junk",
       "__pycache__\\*;*.pyc;*.pyo;*.pyd;.pytest_cache\\*;.mypy_cache\\*;.venv\\*;venv\\*;"
       ".tox\\*;*\\__pycache__\\*;*\\.pytest_cache\\*;*\\.mypy_cache\\*;*\\.venv\\*;*\\venv\\*;"
       "*\\.tox\\*"},
      {"Logs / Dumps", "*.log;*.dmp;*.stackdump;*.crash;*.trace"},
      {"Caches", "cache\\*;Cache\\*;*.cache;*.tmp\\*;*\\cache\\*;*\\Cache\\*"},
      {"Archives / Installers", "*.zip;*.7z;*.rar;*.iso;*.msi;*.exe"},
  };
  return presets;
}

// Reads leading digits with at most one '.', then a unit. For "1.5 GB" the number part is "1.5",
// the unit is "GB" and the result is round(1.5 × 1073741824) = 1610612736 bytes. On any failure
// `bytes` is left as it was and `error` holds the message.
bool ParseSize(std::string_view text, int64_t& bytes, std::string& error) {
  const std::string trimmed = TrimWhitespace(text);
  if (trimmed.empty()) {
    error = "Enter a size (e.g. 100, 1.5 GB) or uncheck the option.";
    return false;
  }
  size_t length = 0;
  bool seenDot = false;
  bool seenDigit = false;
  // A second '.' ends the number, so "1.5.2" leaves ".2" as the unit, which UnitFactor rejects.
  for (; length < trimmed.size(); ++length) {
    const char c = trimmed[length];
    if (c >= '0' && c <= '9') {
      seenDigit = true;
    } else if (c == '.' && !seenDot) {
      seenDot = true;
    } else {
      break;
    }
  }
  // Catches input such as "GB" or ".", where there is no digit to read.
  if (!seenDigit) {
    error = "Size must start with a number (e.g. 100, 1.5 GB).";
    return false;
  }
  const double number = std::strtod(trimmed.substr(0, length).c_str(), nullptr);
  // The negated test also rejects NaN. A leading '-' never reaches strtod, because the scan above
  // stops on it and finds no digit.
  if (!(number > 0)) {
    error = "Size must be greater than zero.";
    return false;
  }
  const std::string unit = TrimWhitespace(std::string_view(trimmed).substr(length));
  const uint64_t factor = UnitFactor(unit);
  if (factor == 0) {
    error = "Unknown size unit '" + unit + "'. Use B, KB, MB, GB, or TB (or no unit for MB).";
    return false;
  }
  // Rounds to whole bytes before the range check, so the check covers the value that will be cast.
  const double exact = std::round(number * static_cast<double>(factor));
  // A size past what a 64-bit count holds cannot be a real threshold.
  if (!(exact < 9.2e18)) {
    error = "Size is too large.";
    return false;
  }
  // Very small sizes that round to 0, such as "0.0000001" (0.1 bytes), are raised to 1 byte.
  bytes = std::max<int64_t>(1, static_cast<int64_t>(exact));
  return true;
}

// Formats with two decimals, then strips trailing zeros and a bare '.'. So 104857600 bytes gives
// "100.00", which becomes "100", and 1572864 bytes gives "1.50", which becomes "1.5".
std::string FormatSizeMB(int64_t bytes) {
  if (bytes == 0) return {};
  std::string text = FormatText("%.2f", static_cast<double>(bytes) / static_cast<double>(kMiB));
  while (!text.empty() && text.back() == '0') text.pop_back();
  // The zero-stripping loop stops at the '.', so digits before the point are kept. "100." becomes
  // "100", not "1".
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// Below 1 TiB the amount is truncated to a whole unit: 500000 bytes gives 488 KB and 1.9 GiB gives
// "1 GB". From 1 TiB on, one decimal is shown.
std::string FreeSpaceText(uint64_t bytes) {
  using ull = unsigned long long;
  if (bytes == 0) return "Free: ---";
  if (bytes < kMiB) return FormatText("Free: %llu KB", static_cast<ull>(bytes / kKiB));
  if (bytes < kGiB) return FormatText("Free: %llu MB", static_cast<ull>(bytes / kMiB));
  if (bytes < kTiB) return FormatText("Free: %llu GB", static_cast<ull>(bytes / kGiB));
  return FormatText("Free: %.1f TB", static_cast<double>(bytes) / static_cast<double>(kTiB));
}

// Tries the path itself, then each shorter prefix cut at the last '/' or '\\'. "D:\\Backups\\New"
// tries "D:\\Backups\\New", then "D:\\Backups", then "D:". The first volume that answers wins.
uint64_t FreeBytesFor(const std::string& path) {
  if (path.empty()) return 0;
  uint64_t bytes = 0;
  // A destination that does not exist yet lies on the volume of its nearest
  // existing parent.
  std::string candidate = path;
  while (!candidate.empty()) {
    if (AvailableBytesOnVolume(candidate, bytes)) return bytes;
    const size_t separator = candidate.find_last_of("/\\");
    // A separator at index 0 ("/home") ends the walk. The bare root is then asked below, but only
    // for paths that start with the platform separator.
    if (separator == std::string::npos || separator == 0) break;
    candidate.resize(separator);
  }
  const std::string root(1, kPathSeparator);
  if (path[0] == kPathSeparator && AvailableBytesOnVolume(root, bytes)) return bytes;
  return 0;
}

// Turns every line end, tab and comma into ';' first, then splits and trims the way PatternItems
// does.
std::string CleanPatternList(std::string_view text) {
  std::string unified;
  unified.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      // A "\r\n" pair becomes one ';', not two. A lone '\r' still counts as a separator.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      unified += ';';
    } else if (c == '\n' || c == '\t' || c == ',') {
      unified += ';';
    } else {
      unified += c;
    }
  }
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= unified.size()) {
    const size_t end = std::min(unified.find(';', start), unified.size());
    std::string item = TrimWhitespace(std::string_view(unified).substr(start, end - start));
    if (!item.empty()) items.push_back(std::move(item));
    start = end + 1;
  }
  return JoinPatterns(items);
}

// Keeps the first spelling seen: merging "*.PDF" with a preset holding "*.pdf" keeps "*.PDF".
std::string MergePresetPatterns(std::string_view current, std::string_view preset) {
  std::vector<std::string> merged;
  auto add = [&](const std::string& item) {
    for (const std::string& kept : merged) {
      if (EqualsIgnoreCaseAscii(kept, item)) return;
    }
    merged.push_back(item);
  };
  for (const std::string& item : PatternItems(current)) add(item);
  for (const std::string& item : PatternItems(preset)) add(item);
  // For current "*.*" and preset "*.pdf" the merge gives {"*.*", "*.pdf"}, and this leaves
  // {"*.pdf"}. The removal matches "*.*" exactly, and a list holding only "*.*" keeps it.
  if (merged.size() > 1) std::erase(merged, std::string("*.*"));
  return JoinPatterns(merged);
}

namespace {

// `name` (or "Root <position>" when empty), numbered "name (2)", "name (3)"...
// when an earlier root has it already: each root needs a folder of its own
// when restored into another folder (CheckRootDisplayNames).
std::string UniqueDisplayName(const std::vector<WatchedRoot>& earlier, const std::string& name,
                              unsigned position) {
  // An empty name is replaced by the 1-based position, for example "Root 3".
  const std::string base = name.empty() ? FormatText("Root %u", position) : name;
  auto taken = [&](const std::string& candidate) {
    return std::any_of(earlier.begin(), earlier.end(), [&](const WatchedRoot& root) {
      return EqualsIgnoreCaseAscii(root.displayName, candidate);
    });
  };
  std::string candidate = base;
  // Tries "name (2)", then "name (3)", and so on until no earlier root has that name, compared
  // without case. "Photos" then "photos" gives "photos (2)".
  for (unsigned number = 2; taken(candidate); ++number) {
    candidate = FormatText("%s (%u)", base.c_str(), number);
  }
  return candidate;
}

}  // namespace

// Each root's display name is checked only against the roots built before it, so the first holder
// of a name keeps it as it is.
std::vector<WatchedRoot> BuildWatchedRoots(const std::vector<std::string>& paths, bool recursive) {
  std::vector<WatchedRoot> roots;
  for (size_t i = 0; i < paths.size(); ++i) {
    const unsigned position = static_cast<unsigned>(i + 1);
    std::string trimmed = paths[i];
    // Strips trailing separators so that the last name of "C:\\Data\\" is "Data". At least one
    // character is kept, so "/" stays "/". The stored `path` keeps the text as given.
    while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) {
      trimmed.pop_back();
    }
    WatchedRoot root;
    // `%02u` pads to two digits, so position 7 gives "root-07" and position 100 gives "root-100".
    root.id = FormatText("root-%02u", position);
    root.displayName = UniqueDisplayName(roots, LastPathName(trimmed), position);
    root.path = paths[i];
    root.recursive = recursive;
    roots.push_back(std::move(root));
  }
  return roots;
}

// A blank or whitespace-only backup name becomes "UntitledBackup" before sanitising. For an
// existing plan the preview is the destination unchanged.
PlanFolderNames DerivePlanFolder(std::string_view backupName, const std::string& destination,
                                 bool newPlan) {
  const std::string trimmed = TrimWhitespace(backupName);
  PlanFolderNames names;
  names.planName = SanitizeFolderName(trimmed.empty() ? "UntitledBackup" : trimmed);
  if (!newPlan) {
    names.preview = destination;
    return names;
  }
  // For a new plan the name is replaced by the last part of the unique path, so a suffix added to
  // avoid an existing folder shows in `planName` too.
  names.planName = LastPathName(UniqueRepositoryPath(destination, names.planName));
  names.preview = DefaultRepositoryPath(destination, names.planName);
  return names;
}

}  // namespace razirov
