#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace razirov {

// The native folder separator of full paths. Relative paths stored in
// manifests always use '\' so repositories move between platforms.
inline constexpr char kPathSeparator = '/';

// The user's documents folder: XDG_DOCUMENTS_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), else $HOME/Documents.
// Empty when no home folder is known.
std::string DocumentsFolder();

// <documents>/Razirov[/subfolder], created if missing (failures ignored), with
// "/leaf" appended when `leaf` is not empty. Empty without a documents folder.
std::string GetUserDataPath(std::string_view leaf, std::string_view subfolder);

// $RAZIROV_REPOSITORIES_DIR (trimmed) when set, else <documents>/Razirov/Repositories,
// else ".".
std::string GetRepositoriesRoot();

// <documents>/Razirov/Backups, the plan catalog folder.
std::string GetCatalogFolder();

// Turns a plan name into a folder and file name: ASCII letters, digits, '-' and
// '_' stay, blanks become '_', everything else is dropped; never empty and never
// a reserved device name.
std::string SanitizeFolderName(std::string_view name);

// True for CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9, ignoring case.
bool IsReservedDeviceName(std::string_view name);

// <location>/<sanitized plan name>; an empty location means the repositories root.
std::string DefaultRepositoryPath(std::string_view location, std::string_view planName);

// A folder that does not exist yet: the default path, else "<name>-2" ... "<name>-9999";
// the default path when every one of them exists.
std::string UniqueRepositoryPath(std::string_view location, std::string_view planName);

// <folder>/<sanitized plan name>.vav.json
std::string DefinitionPathFor(std::string_view folder, std::string_view planName);

// <repository>/.razirov
std::string RepositoryDataFolder(std::string_view repositoryPath);

// Joins two path parts with one separator; an empty part gives the other.
std::string CombinePath(std::string_view a, std::string_view b);

// The absolute form of `path` against the current folder.
std::string FullPath(const std::string& path);

// The folder part of a file path: trimmed, cut at the last '/' or '\'; empty
// when there is no separator.
std::string ParentFolderOf(std::string_view filePath);

// The last name of a path (after the last '/' or '\').
std::string LastPathName(std::string_view path);

// Creates `path` and its missing parents. Messages: "Path was empty." and
// "Failed to create directory '%s' (error <number>: <meaning>).". A file in the way is a failure;
// a symbolic link to a folder is a folder. Folders it creates get `access`.
bool EnsureDirectory(const std::string& path, std::string& error,
                     CreateAccess access = CreateAccess::UserDefault);

// Creates a folder of the repository's data folder (or the data folder
// itself) owner-only: a backup must not expose what its sources protect.
bool EnsureRepositoryFolder(const std::string& path, std::string& error);

// Extended-length path forms exist only on Windows; here they are the identity.
inline std::string ToLongPath(std::string_view path) {
  return std::string(path);
}
inline std::string FromLongPath(std::string_view path) {
  return std::string(path);
}

}  // namespace razirov
