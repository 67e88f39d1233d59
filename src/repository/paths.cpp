/*
 * Works out where the program keeps user data and repositories, and builds the folder and file
 * paths inside them. The documents folder comes from the system's record, else from the XDG
 * user-dirs file, else from home/Documents. User data, repository roots and the catalog live under
 * a "Razirov" folder there, which GetUserDataPath creates as it goes. Plan names pass through
 * SanitizeFolderName before they become folder or file names, and EnsureDirectory creates missing
 * parents recursively.
 */
#include "repository/paths.h"

#include <string>

#include "platform/error_codes.h"
#include "platform/file_system.h"
#include "platform/user_folders.h"
#include "repository/text.h"

namespace razirov {
namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

std::string WithoutTrailingSeparator(std::string_view path) {
  // Only one trailing kPathSeparator is removed, and a one-character path such as a lone separator
  // is kept whole.
  if (path.size() > 1 && path.back() == kPathSeparator) path.remove_suffix(1);
  return std::string(path);
}

// Reads XDG_DOCUMENTS_DIR="$HOME/..." from the user-dirs file.
std::string DocumentsFromUserDirs(const std::string& home) {
  std::string configHome = GetEnvironment("XDG_CONFIG_HOME");
  if (configHome.empty()) configHome = home + "/.config";
  std::string bytes;
  bool tooLarge = false;
  int errorCode = 0;
  // The file is read only up to 1 << 20 bytes. A missing, unreadable or larger file gives an empty
  // result, so DocumentsFolder falls back to home/Documents.
  if (!ReadWholeFile(configHome + "/user-dirs.dirs", 1 << 20, bytes, tooLarge, errorCode)) {
    return {};
  }
  std::string found;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = TrimWhitespace(std::string_view(bytes).substr(start, end - start));
    start = end + 1;
    const std::string_view key = "XDG_DOCUMENTS_DIR=";
    // Every line is scanned and `found` is overwritten each time, so the last valid assignment
    // wins.
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (value.rfind("$HOME", 0) == 0) {
      // The five characters of "$HOME" are replaced by the home folder; with home "/home/u",
      // "$HOME/Docs" becomes "/home/u/Docs".
      value = home + value.substr(5);
    } else if (value.empty() || value.front() != '/') {
      continue;  // only absolute paths or $HOME-relative ones are valid there
    }
    found = WithoutTrailingSeparator(value);
  }
  return found;
}

}  // namespace

std::string DocumentsFolder() {
  if (std::string recorded = SystemDocumentsFolder(); !recorded.empty()) return recorded;
  const std::string home = HomeFolder();
  if (home.empty()) return {};
  std::string documents = DocumentsFromUserDirs(home);
  if (!documents.empty()) return documents;
  return CombinePath(home, "Documents");
}

// Gives an empty path when no documents folder is known. A failure to create the folder is
// ignored, so the returned path may not exist. For example, leaf "a.json" with subfolder "Backups"
// gives documents/Razirov/Backups/a.json.
std::string GetUserDataPath(std::string_view leaf, std::string_view subfolder) {
  const std::string documents = DocumentsFolder();
  if (documents.empty()) return {};
  std::string folder = CombinePath(documents, "Razirov");
  if (!subfolder.empty()) folder = CombinePath(folder, subfolder);
  std::string ignored;
  EnsureDirectory(folder, ignored);
  return leaf.empty() ? folder : CombinePath(folder, leaf);
}

std::string GetRepositoriesRoot() {
  // The environment setting is used as given and is not created. Without a documents folder the
  // current folder "." is used.
  const std::string configured = TrimWhitespace(GetEnvironment("RAZIROV_REPOSITORIES_DIR"));
  if (!configured.empty()) return configured;
  std::string root = GetUserDataPath("", "Repositories");
  return root.empty() ? std::string(".") : root;
}

std::string GetCatalogFolder() {
  return GetUserDataPath("", "Backups");
}

bool IsReservedDeviceName(std::string_view name) {
  static constexpr std::string_view kPlain[] = {"CON", "PRN", "AUX", "NUL"};
  for (auto reserved : kPlain) {
    if (EqualsIgnoreCaseAscii(name, reserved)) return true;
  }
  // Only single digits 1 to 9 count, so "COM0" and "COM10" are not reserved; the match ignores
  // ASCII case.
  if (name.size() == 4 && name[3] >= '1' && name[3] <= '9') {
    const std::string_view stem = name.substr(0, 3);
    return EqualsIgnoreCaseAscii(stem, "COM") || EqualsIgnoreCaseAscii(stem, "LPT");
  }
  return false;
}

// Traced example: " My Plan! (v2) " keeps letters and digits, turns spaces into '_' and drops '!',
// '(' and ')', giving "_My_Plan_v2_". Trimming the outer underscores then gives "My_Plan_v2".
std::string SanitizeFolderName(std::string_view name) {
  const std::string kUntitled = "UntitledBackup";
  if (name.empty()) return kUntitled;
  std::string kept;
  for (char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (letter || digit || c == '-' || c == '_') {
      kept += c;
    } else if (c == ' ' || c == '\t') {
      kept += '_';
    }
  }
  kept = TrimWhitespace(kept);
  // Each pass deletes one underscore of the first pair, so a run of any length shrinks to one:
  // "a___b" becomes "a_b".
  for (size_t pos; (pos = kept.find("__")) != std::string::npos;) kept.erase(pos, 1);
  size_t begin = 0;
  while (begin < kept.size() && (kept[begin] == '_' || kept[begin] == '-' || kept[begin] == '.')) {
    ++begin;
  }
  kept.erase(0, begin);
  while (!kept.empty() &&
         (kept.back() == '_' || kept.back() == '-' || kept.back() == '.' || kept.back() == ' ')) {
    kept.pop_back();
  }
  // Names with no letters or digits, such as "!!!" or "--", end up empty here.
  if (kept.empty()) return kUntitled;
  // For example, "con" becomes "con_backup".
  if (IsReservedDeviceName(kept)) kept += "_backup";
  return kept;
}

namespace {

std::string RepositoryLocation(std::string_view location) {
  std::string trimmed = TrimWhitespace(location);
  // An empty or whitespace-only location falls back to the repositories root.
  if (trimmed.empty()) trimmed = GetRepositoriesRoot();
  return WithoutTrailingSeparator(trimmed);
}

}  // namespace

std::string DefaultRepositoryPath(std::string_view location, std::string_view planName) {
  return RepositoryLocation(location) + kPathSeparator + SanitizeFolderName(planName);
}

std::string UniqueRepositoryPath(std::string_view location, std::string_view planName) {
  const std::string candidate = DefaultRepositoryPath(location, planName);
  if (!PathExists(candidate)) return candidate;
  const std::string base =
      RepositoryLocation(location) + kPathSeparator + SanitizeFolderName(planName);
  // Tries "-2" through "-9999" after the sanitized name. When all of them are taken, the
  // unnumbered candidate is returned even though it exists.
  for (int i = 2; i <= 9999; ++i) {
    std::string numbered = base + "-" + std::to_string(i);
    if (!PathExists(numbered)) return numbered;
  }
  return candidate;
}

std::string DefinitionPathFor(std::string_view folder, std::string_view planName) {
  return WithoutTrailingSeparator(folder) + kPathSeparator + SanitizeFolderName(planName) +
         ".vav.json";
}

std::string RepositoryDataFolder(std::string_view repositoryPath) {
  return WithoutTrailingSeparator(repositoryPath) + kPathSeparator + ".razirov";
}

// A separator is added only when `a` does not already end with kPathSeparator; a leading separator
// in `b` is kept as it is.
std::string CombinePath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  if (a.back() == kPathSeparator) return std::string(a) + std::string(b);
  return std::string(a) + kPathSeparator + std::string(b);
}

std::string FullPath(const std::string& path) {
  return AbsolutePath(path);
}

// Either separator kind counts. A name with no separator gives an empty result, and "a/b/c" gives
// "a/b".
std::string ParentFolderOf(std::string_view filePath) {
  const std::string trimmed = TrimWhitespace(filePath);
  const size_t cut = trimmed.find_last_of("/\\");
  if (cut == std::string::npos) return {};
  if (cut == 0) return trimmed.substr(0, 1);  // a file directly in "/"
  return trimmed.substr(0, cut);
}

std::string LastPathName(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  // A path ending in a separator gives an empty name.
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool EnsureDirectory(const std::string& path, std::string& error, CreateAccess access) {
  if (path.empty()) {
    error = "Path was empty.";
    return false;
  }
  std::string full = FullPath(path);
  while (full.size() > 1 && IsSeparator(full.back())) full.pop_back();

  auto fail = [&](int code) {
    error = FormatText("Failed to create directory '%s' (%s).", full.c_str(),
                       ErrorCodeNote(code).c_str());
    return false;
  };
  // Something that exists but is not a folder must not count as created.
  auto existsAsFolder = [&](int code) { return IsDirectory(full) ? true : fail(code); };

  int errorCode = 0;
  // On kErrorNotFound the parent is created first by recursion and the folder is then tried once
  // more. `access` is passed down, so created parents get it too.
  if (MakeDirectory(full, errorCode, access)) return true;
  if (errorCode == kErrorExists) return existsAsFolder(kErrorNotFolder);
  if (errorCode == kErrorNotFound) {
    const size_t cut = full.find_last_of(kPathSeparator);
    // `cut > 0` stops the recursion at the root; a path with no separator goes straight to
    // failure.
    if (cut != std::string::npos && cut > 0) {
      if (!EnsureDirectory(full.substr(0, cut), error, access)) return false;
      if (MakeDirectory(full, errorCode, access)) return true;
      if (errorCode == kErrorExists) return existsAsFolder(kErrorNotFolder);
    }
  }
  return fail(errorCode);
}

}  // namespace razirov

namespace razirov {

bool EnsureRepositoryFolder(const std::string& path, std::string& error) {
  // Parents created on the way are owner-only as well, since EnsureDirectory hands `access` to its
  // recursive calls.
  return EnsureDirectory(path, error, CreateAccess::OwnerOnly);
}

}  // namespace razirov
