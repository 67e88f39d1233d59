#include "offsite/remote_inspection.h"

#include <set>

#include "offsite/copy_location.h"
#include "offsite/store_listing.h"
#include "repository/manifest.h"
#include "repository/object_hash.h"
#include "repository/paths.h"
#include "repository/text.h"

namespace razirov {
namespace {

// Replaces the work folder's repository path in a problem text by the location.
std::string AtLocation(const std::string& text, const std::string& workRepository,
                       const std::string& location) {
  // The trailing "/" keeps a sibling such as "/w/repo2/x" from matching the work repository
  // "/w/repo". "/w/repo/objects/ab" becomes the location joined with "objects/ab"; any other text
  // is returned unchanged.
  if (!text.starts_with(workRepository + "/")) return text;
  return JoinLocation(DisplayLocation(location), text.substr(workRepository.size() + 1));
}

void RenameProblemPaths(std::vector<std::string>& items, const std::string& workRepository,
                        const std::string& location) {
  for (std::string& item : items) item = AtLocation(item, workRepository, location);
}

// The presence check: every named object listed, with its size when stored verbatim.
void CheckListedObjects(const BackupDefinition& view, const StoredObjects& objects,
                        const std::string& location, VerifyReport& report) {
  std::vector<std::string> ids;
  int32_t unreadable = 0;
  std::vector<std::string> skipped;
  std::vector<SnapshotSummary> summaries;
  // Snapshots ListSnapshots could not read start the unreadable list. Manifests that fail to read
  // below are added to it.
  ListSnapshots(view, summaries, &unreadable, &skipped);
  report.unreadableSnapshots = skipped;
  // checked holds each digest whose size has been looked at once. absent holds the distinct
  // missing digests. affectedFiles keys a file by root and path joined with a newline, so the same
  // path under two roots counts twice.
  std::set<std::string> checked, absent, wrongSize, affectedFiles;
  for (const SnapshotSummary& summary : summaries) {
    std::vector<ManifestEntry> entries;
    std::string error;
    if (!ReadManifestEntries(view, summary.id, entries, error)) {
      report.unreadableSnapshots.push_back(summary.id);
      continue;
    }
    bool missingHere = false;
    for (const ManifestEntry& entry : entries) {
      // Only file entries with a hash name an object; all other entries are passed over.
      if (entry.type != kTypeFile || entry.hash.empty()) continue;
      const std::string digest = DigestOfObjectHash(entry.hash);
      // A hash with no digest in it cannot lead to any object, so the file is listed as
      // unrestorable rather than missing.
      if (digest.empty()) {
        report.unrestorable.push_back(summary.id + ": " + entry.relativePath + " names no object");
        continue;
      }
      const auto found = objects.find(digest);
      // A missing object is listed once for each snapshot and path that needs it. absentObjects
      // counts the distinct digests instead.
      if (found == objects.end()) {
        report.missing.push_back(summary.id + ": " + entry.relativePath);
        absent.insert(digest);
        affectedFiles.insert(entry.rootId + "\n" + entry.relativePath);
        missingHere = true;
        continue;
      }
      // A digest is size-checked only at its first reference; later references skip the check.
      if (!checked.insert(digest).second) continue;
      const StoredObjectFile& file = found->second;
      // Only an uncompressed object's stored size must equal the file's size. A mismatch is
      // reported by its path at the location.
      if (!file.compressed && file.size != entry.size) {
        wrongSize.insert(digest);
        report.corrupted.push_back(
            JoinLocation(DisplayLocation(location), std::string(kObjectsFolder) + "/" + file.name));
      }
    }
    // Counts snapshots with at least one missing object; a snapshot missing three objects still
    // adds 1.
    if (missingHere) ++report.affectedSnapshots;
  }
  // hashed counts digests whose size was checked, although nothing is hashed here. With 10 checked
  // and 1 of the wrong size, valid is 9.
  report.hashed = static_cast<int32_t>(checked.size());
  report.valid = static_cast<int32_t>(checked.size() - wrongSize.size());
  report.absentObjects = static_cast<int32_t>(absent.size());
  report.affectedFiles = static_cast<int32_t>(affectedFiles.size());
}

}  // namespace

bool FetchRepositoryView(const std::string& location, const WorkFolder& work,
                         BackupDefinition& definition, const ProgressReporter& progress,
                         const StopRequest& stop, std::string& error) {
  const std::string repository = work.RepositoryPath();
  const std::string data = RepositoryDataFolder(repository);
  // Both the repository folder and its data folder must exist before the downloads write into
  // them.
  if (!EnsureRepositoryFolder(repository, error) || !EnsureRepositoryFolder(data, error)) {
    return false;
  }
  const std::string backup = CombinePath(data, "definition-backup.vav.json");
  bool found = false;
  if (progress) progress(0, 0, "Reading " + DisplayLocation(location));
  if (!FetchStoredFile(location, kDefinitionBackupFile, backup, found, error)) return false;
  // A location without the file and one whose file does not load both get the same message, which
  // replaces LoadDefinition's own error.
  if (!found || !LoadDefinition(backup, definition, error)) {
    error = FormatText("'%s' holds no Razirov repository (no readable plan definition).",
                       DisplayLocation(location).c_str());
    return false;
  }
  // Repointing both paths makes later reads through `definition` use the work folder's copies, not
  // the plan's own files.
  definition.definitionPath = backup;
  definition.repositoryPath = repository;
  std::vector<std::string> ids;
  if (!ListStoredSnapshots(location, stop, ids, error)) return false;
  std::vector<std::string> names;
  for (const std::string& id : ids) names.push_back(id + "/manifest.json");
  // Each manifest lands as "<id>/manifest.json" under the work repository's snapshots folder, the
  // layout the local listing and checks read.
  return CopyListedFiles(JoinLocation(location, kSnapshotsFolder), CombinePath(data, "snapshots"),
                         names, CombinePath(work.path(), "manifests.list"), progress,
                         "Reading snapshots", stop, error);
}

bool VerifyStoredRepository(const std::string& location, bool readObjects,
                            const ProgressReporter& progress, const StopRequest& stop,
                            VerifyOutcome& outcome, std::string& error) {
  WorkFolder work;
  BackupDefinition view;
  // The work folder lives only for this call, so every download is gone once it returns.
  if (!work.Create(error) || !FetchRepositoryView(location, work, view, progress, stop, error)) {
    return false;
  }
  // The plan's identity is set in the outcome before the object listing, so it is filled in even
  // if that listing fails.
  outcome.planId = view.planId;
  outcome.planName = view.name;
  StoredObjects objects;
  if (progress) progress(0, 0, "Listing objects");
  if (!ListStoredObjects(location, stop, objects, error)) return false;
  if (!readObjects) {
    CheckListedObjects(view, objects, location, outcome.report);
    return true;
  }
  // Every referenced object that is there comes down and is re-hashed as a
  // local repository's would be; what is absent shows as missing.
  std::unordered_set<std::string> referenced;
  int32_t unreadable = 0;
  // The referenced digests come from the fetched manifests. Only those found in the listing are
  // downloaded.
  if (!CollectLiveObjects(view, referenced, unreadable, error)) return false;
  std::vector<std::string> names;
  for (const std::string& digest : referenced) {
    if (const auto found = objects.find(digest); found != objects.end()) {
      names.push_back(found->second.name);
    }
  }
  const std::string data = RepositoryDataFolder(view.repositoryPath);
  // Objects are stored under their stored names in the data folder's objects folder, where
  // VerifyRepository looks for them.
  if (!CopyListedFiles(JoinLocation(location, kObjectsFolder), CombinePath(data, "objects"), names,
                       CombinePath(work.path(), "objects.list"), progress, "Downloading objects",
                       stop, error)) {
    return false;
  }
  VerifyRepository(view, outcome.report, progress, stop);
  // Only the corrupted and unreadable lists hold file paths; these are rewritten to name the
  // location.
  RenameProblemPaths(outcome.report.corrupted, view.repositoryPath, location);
  RenameProblemPaths(outcome.report.unreadable, view.repositoryPath, location);
  return true;
}

}  // namespace razirov
