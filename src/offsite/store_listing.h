#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/progress.h"

namespace razirov {

// What a repository holds, seen through rclone, wherever it lies: a remote,
// or a local folder given by its absolute path. Relative names use "/".

// One object file: "objects/<hh>/<digest>" holds the content verbatim,
// "objects/<hh>/<digest>.zst" compressed; both are the same object.
struct StoredObjectFile {
  std::string name;  // below the objects folder: "<hh>/<digest>" or "<hh>/<digest>.zst"
  int64_t size = 0;
  bool compressed = false;
};

// The object a file below the objects folder holds, by its digest (64
// lower-case hex digits); false for anything else (temporaries, strays).
bool ParseStoredObjectName(std::string_view name, std::string& digest, bool& compressed);

// Objects by digest. Where a store holds both names of one object, the
// verbatim one is kept.
using StoredObjects = std::map<std::string, StoredObjectFile>;

// Folders and files of a repository below its location.
inline constexpr std::string_view kObjectsFolder = ".razirov/objects";
inline constexpr std::string_view kSnapshotsFolder = ".razirov/snapshots";
inline constexpr std::string_view kDefinitionBackupFile = ".razirov/definition-backup.vav.json";
// Manifests uploaded but not yet published, on a remote.
inline constexpr std::string_view kIncomingSnapshotsFolder = ".razirov/snapshots-uploaded";

// The ids of the published snapshots (folders of the snapshots folder with a
// "manifest.json"), sorted. A location without a snapshots folder has none.
bool ListStoredSnapshots(const std::string& location, const StopRequest& stop,
                         std::vector<std::string>& ids, std::string& error);

// Every object file with its size. A location without objects has none.
bool ListStoredObjects(const std::string& location, const StopRequest& stop, StoredObjects& objects,
                       std::string& error);

// Copies one file of the location to a local path. `found` is false (and
// the result true) when the location has no such file.
bool FetchStoredFile(const std::string& location, std::string_view relative,
                     const std::string& localPath, bool& found, std::string& error);

// Copies the files `names` (relative to `fromFolder`) into `toFolder`, in one
// run of rclone that neither lists nor deletes anything at the destination.
// `progress` hears (files done, files to do).
bool CopyListedFiles(const std::string& fromFolder, const std::string& toFolder,
                     const std::vector<std::string>& names, const std::string& listFilePath,
                     const ProgressReporter& progress, const std::string& progressLabel,
                     const StopRequest& stop, std::string& error, bool move = false);

}  // namespace razirov
