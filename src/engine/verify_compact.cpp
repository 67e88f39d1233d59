/*
 * Checks and reclaims a content-addressed object store that a plan's snapshots share. Verify
 * hashes every stored object on all cores. It then reads each snapshot's manifest and reports
 * entries whose object is not valid, counting absent objects once and affected files once per root
 * and path. Compact works under the repository lock: it gathers every digest the manifests
 * reference, aborts if any manifest or the snapshots folder cannot be read, and deletes in
 * parallel the object files no manifest names. The Run*Task wrappers attach the plan's id and
 * name, and the Describe* functions turn outcomes into log text.
 */
#include "engine/verify_compact.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <utility>

#include "engine/dead_run_debris.h"
#include "engine/entry_object.h"
#include "engine/parallel_work.h"
#include "platform/error_codes.h"
#include "platform/file_system.h"
#include "platform/warning_hook.h"
#include "repository/manifest.h"
#include "repository/manifest_reader.h"
#include "repository/object_hash.h"
#include "repository/object_read.h"
#include "repository/paths.h"
#include "repository/repository_lock.h"
#include "repository/text.h"

namespace razirov {
namespace {

// One file found in a fan folder of the object store: its bare name, its full path and its size as
// listed.
struct ObjectFile {
  std::string name;
  std::string path;
  uint64_t size = 0;
  // The digest its name stands for in either form; for a name that is no
  // object's, the name itself, which no content hashes to.
  std::string digest;
};

std::string ObjectsFolder(const BackupDefinition& definition) {
  return CombinePath(RepositoryDataFolder(definition.repositoryPath), "objects");
}

// The files one level below the objects folder's subfolders, in listing
// order; files directly in the objects folder and deeper folders are not
// part of the store.
std::vector<ObjectFile> ListObjectFiles(const std::string& objectsFolder) {
  std::vector<ObjectFile> files;
  std::vector<DirectoryItem> fanFolders;
  std::vector<DirectoryItem> items;
  int errorCode = 0;
  // An unreadable objects folder yields an empty list, not an error: verify then hashes nothing
  // and compact finds no orphans.
  if (!ListDirectory(objectsFolder, fanFolders, errorCode)) return files;
  for (const DirectoryItem& fan : fanFolders) {
    if (!fan.info.isDirectory) continue;
    const std::string fanPath = CombinePath(objectsFolder, fan.name);
    if (!ListDirectory(fanPath, items, errorCode)) continue;
    for (const DirectoryItem& item : items) {
      if (item.info.isDirectory) continue;
      std::string digest;
      bool compressed = false;
      // The unparsable name is lowercased to match the case folding of manifest digests. It names
      // no real content, so verify never counts it valid, and compact drops such files before
      // choosing orphans.
      if (!ParseObjectFileName(item.name, digest, compressed)) digest = ToLowerAscii(item.name);
      files.push_back({item.name, CombinePath(fanPath, item.name), item.info.size, digest});
    }
  }
  return files;
}

bool IsTemporaryObjectName(const std::string& name) {
  return EndsWithIgnoreCaseAscii(name, ".tmp");
}

// Orphan deletions in flight at once.
constexpr int kDeletionThreads = 8;

// Unreadable is the default state for an object that could not be hashed and showed no damage.
enum class ObjectState : uint8_t { Valid, Corrupted, Unreadable };

std::vector<ObjectState> HashObjects(const std::vector<ObjectFile>& objects,
                                     const ProgressReporter& progress, const StopRequest& stop) {
  // Every slot starts as Unreadable. A hash that fails without reporting damage leaves it so, and
  // so does a slot skipped after a stop.
  std::vector<ObjectState> states(objects.size(), ObjectState::Unreadable);
  RunOnAllCores(
      objects.size(),
      [&](size_t i) {
        if (IsStopRequested(stop)) return;  // the caller drops the states
        std::string digest;
        bool damaged = false;
        if (HashStoredObject(objects[i].path, digest, damaged)) {
          // A readable object whose content hashes to something other than its name counts as
          // corrupted.
          states[i] = digest == objects[i].digest ? ObjectState::Valid : ObjectState::Corrupted;
        } else if (damaged) {
          states[i] = ObjectState::Corrupted;
        }
      },
      [&](size_t done) {
        if (progress) {
          progress(static_cast<int32_t>(done), static_cast<int32_t>(objects.size()),
                   "Hashing repository objects");
        }
      });
  return states;
}

// The digests a manifest's file entries name, folded to lower case; false
// when the manifest cannot be read.
bool ReferencedDigests(const std::string& manifestPath, std::vector<std::string>& digests) {
  ManifestContent content;
  if (!ReadManifestFile(manifestPath, true, content) || !content.isObject ||
      !content.entriesIsArray) {
    return false;
  }
  digests.reserve(content.entries.size());
  for (const ManifestEntry& entry : content.entries) {
    // Only file entries that carry the object hash prefix name stored objects; all other entries
    // reference nothing.
    if (entry.type != kTypeFile || !entry.hash.starts_with(kObjectHashPrefix)) continue;
    digests.push_back(ToLowerAscii(std::string_view(entry.hash).substr(kObjectHashPrefix.size())));
  }
  return true;
}

}  // namespace

void VerifyRepository(const BackupDefinition& definition, VerifyReport& report,
                      const ProgressReporter& progress, const StopRequest& stop) {
  report = VerifyReport{};
  std::vector<ObjectFile> objects = ListObjectFiles(ObjectsFolder(definition));
  // Temporary files are writes still in flight, not objects, so they are neither hashed nor
  // reported.
  std::erase_if(objects,
                [](const ObjectFile& file) { return EndsWithIgnoreCaseAscii(file.name, ".tmp"); });

  const std::vector<ObjectState> states = HashObjects(objects, progress, stop);
  // After a stop, skipped objects would wrongly show as unreadable, so the object results are
  // dropped and only cancellation is reported.
  if (IsStopRequested(stop)) {
    report.cancelled = true;
    return;
  }
  std::unordered_set<std::string> validObjects;
  std::unordered_set<std::string> storedObjects;
  for (size_t i = 0; i < objects.size(); ++i) {
    ++report.hashed;
    // storedObjects also holds corrupted and unreadable files, so an entry whose file exists but
    // is bad is missing without counting as absent.
    storedObjects.insert(objects[i].digest);
    switch (states[i]) {
      case ObjectState::Valid:
        validObjects.insert(objects[i].digest);
        ++report.valid;
        break;
      case ObjectState::Corrupted:
        report.corrupted.push_back(objects[i].path);
        break;
      case ObjectState::Unreadable:
        report.unreadable.push_back(objects[i].path);
        break;
    }
  }

  std::vector<SnapshotSummary> snapshots;
  ListSnapshots(definition, snapshots, nullptr, &report.unreadableSnapshots);
  std::vector<std::string> unaccounted;
  int errorCode = 0;
  // If the snapshots folder itself cannot be examined, its path stands for everything unaccounted
  // in it.
  if (!ListUnaccountedSnapshotsItems(definition, unaccounted, errorCode)) {
    unaccounted.push_back(SnapshotsFolder(definition));
  }
  report.unreadableSnapshots.insert(report.unreadableSnapshots.end(), unaccounted.begin(),
                                    unaccounted.end());
  int32_t checked = 0;
  std::unordered_set<std::string> absentObjects;
  std::set<std::pair<std::string, std::string>> affectedFiles;  // root id, relative path
  for (const SnapshotSummary& snapshot : snapshots) {
    if (IsStopRequested(stop)) {
      report.cancelled = true;
      break;
    }
    std::vector<ManifestEntry> entries;
    std::string error;
    if (!ReadManifestEntries(definition, snapshot.id, entries, error)) {
      report.unreadableSnapshots.push_back(snapshot.id);
    } else {
      for (const ManifestEntry& entry : entries) {
        // Only the first unrestorable entry of each snapshot is reported.
        if (!CheckEntryRestorable(entry, error)) {
          report.unrestorable.push_back(FormatText("%s: %s", snapshot.id.c_str(), error.c_str()));
          break;  // a restore stops at the first such entry too
        }
      }
      bool affected = false;
      for (const ManifestEntry& entry : entries) {
        if (entry.type != kTypeFile || !entry.hash.starts_with(kObjectHashPrefix)) continue;
        const std::string digest =
            ToLowerAscii(std::string_view(entry.hash).substr(kObjectHashPrefix.size()));
        // An entry is missing whenever its object is not valid; absentObjects counts only digests
        // with no file at all. Example: two snapshots name one absent digest under the same path,
        // which gives two missing lines, one absent object and one affected file.
        if (!validObjects.contains(digest)) {
          report.missing.push_back(
              FormatText("%s: %s", snapshot.id.c_str(), entry.relativePath.c_str()));
          if (!storedObjects.contains(digest)) absentObjects.insert(digest);
          affectedFiles.emplace(entry.rootId, entry.relativePath);
          affected = true;
        }
      }
      // Counts snapshots with at least one missing entry, not the entries.
      if (affected) ++report.affectedSnapshots;
    }
    // Progress also advances for unreadable snapshots, so the count reaches the total.
    if (progress)
      progress(++checked, static_cast<int32_t>(snapshots.size()), "Verifying snapshots");
  }
  report.absentObjects = static_cast<int32_t>(absentObjects.size());
  report.affectedFiles = static_cast<int32_t>(affectedFiles.size());
}

// Fills `referenced` with the digests every snapshot manifest names, and counts the manifests and
// stray items that cannot be used. Warnings go out as it reads.
bool CollectLiveObjects(const BackupDefinition& definition,
                        std::unordered_set<std::string>& referenced, int32_t& unreadableManifests,
                        std::string& error, const ProgressReporter& progress,
                        std::vector<std::string>* unreadableNames) {
  referenced.clear();
  unreadableManifests = 0;
  const std::string snapshotsFolder = SnapshotsFolder(definition);
  std::vector<DirectoryItem> items;
  int errorCode = 0;
  if (!ListDirectory(snapshotsFolder, items, errorCode)) {
    // A missing snapshots folder yields an empty set and success; CompactRepository then aborts if
    // any objects exist.
    if (errorCode == kErrorNotFound) return true;
    error = FormatText(
        "Compact aborted: the snapshots folder '%s' could not be read (%s). Nothing was "
        "deleted.",
        snapshotsFolder.c_str(), ErrorCodeNote(errorCode).c_str());
    return false;
  }
  for (const DirectoryItem& item : items) {
    // Anything in the snapshots folder that is not this program's is counted as unreadable, which
    // makes CompactRepository abort.
    if (ClassifySnapshotsItem(item.name, item.info) != SnapshotsItemKind::Unaccounted) continue;
    ++unreadableManifests;
    if (unreadableNames) unreadableNames->push_back(item.name);
    ReportWarning(FormatText("Skipping snapshot '%s': it is not a snapshot folder of this program.",
                             item.name.c_str()));
  }
  // After this only real snapshot folders are parsed; items of any other kind are passed over
  // without a warning.
  std::erase_if(items, [](const DirectoryItem& item) {
    return ClassifySnapshotsItem(item.name, item.info) != SnapshotsItemKind::SnapshotFolder;
  });

  // Manifests are parsed on every core; each one's digests join the set as
  // soon as it is read.
  std::mutex merge;
  RunOnAllCores(
      items.size(),
      [&](size_t i) {
        const std::string folder = CombinePath(snapshotsFolder, items[i].name);
        std::vector<std::string> digests;
        const bool readable = ReferencedDigests(CombinePath(folder, "manifest.json"), digests);
        // One mutex guards the set, the counter, the name list and the warnings, while the parsing
        // itself runs outside it.
        std::lock_guard<std::mutex> lock(merge);
        if (!readable) {
          ++unreadableManifests;
          if (unreadableNames) unreadableNames->push_back(items[i].name);
          ReportWarning(FormatText("Skipping snapshot '%s': %s", items[i].name.c_str(),
                                   FormatText("Failed to parse snapshot manifest '%s'.",
                                              CombinePath(folder, "manifest.json").c_str())
                                       .c_str()));
        }
        // digests is empty when the manifest was unreadable, so this insert adds nothing in that
        // case.
        referenced.insert(std::make_move_iterator(digests.begin()),
                          std::make_move_iterator(digests.end()));
      },
      [&](size_t done) {
        if (progress) {
          progress(static_cast<int32_t>(done), static_cast<int32_t>(items.size()),
                   "Compact: scanning snapshots");
        }
      });
  return true;
}

// Deletes the object files no snapshot references. It aborts, deleting nothing, when a manifest is
// unreadable, when the snapshots folder is missing while objects exist, or when stopped before
// deletion begins.
bool CompactRepository(const BackupDefinition& definition, CompactStats& stats, std::string& error,
                       const ProgressReporter& progress, const StopRequest& stop) {
  stats = CompactStats{};
  RepositoryLock lock;
  // The lock is held from the manifest scan to the last deletion, so other lock holders cannot add
  // references in between.
  if (!lock.Acquire(definition.repositoryPath, RepositoryLockTimeoutMs(), error)) return false;

  RemoveDeadRunDebris(definition);
  std::unordered_set<std::string> referenced;
  int32_t unreadable = 0;
  std::vector<std::string> unreadableNames;
  if (!CollectLiveObjects(definition, referenced, unreadable, error, progress, &unreadableNames)) {
    return false;
  }
  if (unreadable > 0) {
    // Parallel parsing appends names in any order, so they are sorted for a stable message.
    std::sort(unreadableNames.begin(), unreadableNames.end());
    std::string named;
    for (const std::string& name : unreadableNames) {
      named += (named.empty() ? "'" : ", '") + name + "'";
    }
    error = FormatText(
        "Compact aborted: %d snapshot manifest(s) could not be read. Compacting now would delete "
        "blobs those snapshots reference. Investigate the offending snapshot folder(s), then "
        "re-run. Not readable as snapshots: %s.",
        unreadable, named.c_str());
    return false;
  }
  stats.live = static_cast<int32_t>(referenced.size());

  std::vector<ObjectFile> objects = ListObjectFiles(ObjectsFolder(definition));
  for (const ObjectFile& file : objects) {
    int errorCode = 0;
    // Temporary files are deleted outright, any failure is ignored, and they do not count as
    // reclaimed.
    if (IsTemporaryObjectName(file.name)) RemoveFile(file.path, errorCode);
  }
  // Files whose names do not parse as objects stay on disk and are never treated as orphans.
  std::erase_if(objects, [](const ObjectFile& file) {
    std::string digest;
    bool compressed = false;
    return !ParseObjectFileName(file.name, digest, compressed);
  });
  // Without a snapshots folder nothing would count as referenced: that is a
  // damaged or moved repository, not one whose every object is an orphan.
  if (!objects.empty() && !IsDirectory(SnapshotsFolder(definition))) {
    error = FormatText(
        "Compact aborted: the snapshots folder '%s' is missing but the repository holds %d "
        "object(s). Nothing was deleted.",
        SnapshotsFolder(definition).c_str(), static_cast<int>(objects.size()));
    return false;
  }
  std::vector<ObjectFile> orphans;
  int32_t seen = 0;
  for (const ObjectFile& file : objects) {
    if (progress) progress(++seen, 0, "Compact: scanning objects");
    // Example: manifests name digests a and b, and the store holds files a, b and c, so only c is
    // an orphan.
    if (!referenced.contains(file.digest)) orphans.push_back(file);
  }
  // Checked once after the scan; a stop before this point deletes nothing.
  if (IsStopRequested(stop)) {
    stats.cancelled = true;
    error = "Compact cancelled. Nothing was deleted.";
    return false;
  }

  // A deletion mostly waits for the file system's journal, so several run at
  // once; they start in the order the orphans were found.
  std::atomic<int32_t> reclaimed{0};
  std::atomic<uint64_t> reclaimedBytes{0};
  RunInParallel(
      orphans.size(), kDeletionThreads,
      [&](size_t i) {
        // Once cancelled, no deletion starts; the orphans left stay.
        if (IsStopRequested(stop)) return;
        int errorCode = 0;
        if (RemoveFile(orphans[i].path, errorCode)) {
          ++reclaimed;
          reclaimedBytes += orphans[i].size;
        }
      },
      [&](size_t attempts) {
        if (progress) {
          progress(static_cast<int32_t>(attempts), static_cast<int32_t>(orphans.size()),
                   "Compact: reclaiming orphans");
        }
      });
  // Counts only files actually removed; a failed removal is neither counted nor reported.
  stats.reclaimed = reclaimed;
  stats.reclaimedBytes = reclaimedBytes;
  // A stop that arrives after every orphan was deleted still counts as success.
  if (IsStopRequested(stop) && stats.reclaimed < static_cast<int32_t>(orphans.size())) {
    stats.cancelled = true;
    error = FormatText(
        "Compact cancelled: %d of %d orphan blob(s) were reclaimed (%s) before it stopped; the "
        "others stay until the next compact.",
        stats.reclaimed, static_cast<int>(orphans.size()),
        ByteSizeText(stats.reclaimedBytes).c_str());
    return false;
  }
  return true;
}

// Verify has no success flag; its report carries cancellation and problems.
std::unique_ptr<VerifyOutcome> RunVerifyTask(const BackupDefinition& definition,
                                             const std::string& planId, const std::string& planName,
                                             const ProgressReporter& progress,
                                             const StopRequest& stop) {
  auto outcome = std::make_unique<VerifyOutcome>();
  outcome->planId = planId;
  outcome->planName = planName;
  VerifyRepository(definition, outcome->report, progress, stop);
  return outcome;
}

std::unique_ptr<CompactOutcome> RunCompactTask(const BackupDefinition& definition,
                                               const std::string& planId,
                                               const std::string& planName,
                                               const ProgressReporter& progress,
                                               const StopRequest& stop) {
  auto outcome = std::make_unique<CompactOutcome>();
  outcome->planId = planId;
  outcome->planName = planName;
  outcome->success = CompactRepository(definition, outcome->stats, outcome->error, progress, stop);
  return outcome;
}

VerifyOutcomeText DescribeVerifyOutcome(const VerifyOutcome& outcome) {
  const VerifyReport& report = outcome.report;
  VerifyOutcomeText text;
  if (report.cancelled) {
    // A cancelled verify reports no counts, since its lists are partial.
    text.status = "Verify cancelled before it checked everything; run it again for a full check.";
    text.statusLevel = LogLevel::Warning;
    return text;
  }
  const std::string summary =
      outcome.planName.empty()
          ? FormatText("Verified %d of %d objects.", report.valid, report.hashed)
          : FormatText("Verified plan '%s': %d of %d objects.", outcome.planName.c_str(),
                       report.valid, report.hashed);
  // With no problem list filled, the summary alone is reported as a success.
  if (report.corrupted.empty() && report.missing.empty() && report.unreadable.empty() &&
      report.unreadableSnapshots.empty() && report.unrestorable.empty()) {
    text.status = summary;
    text.statusLevel = LogLevel::Success;
    return text;
  }
  for (const std::string& path : report.corrupted) {
    text.problemLines.emplace_back(LogLevel::Error,
                                   FormatText("Corrupted object: %s", path.c_str()));
  }
  for (const std::string& missing : report.missing) {
    text.problemLines.emplace_back(LogLevel::Error,
                                   FormatText("Missing blob for %s", missing.c_str()));
  }
  for (const std::string& path : report.unreadable) {
    text.problemLines.emplace_back(LogLevel::Warning,
                                   FormatText("Unreadable object: %s", path.c_str()));
  }
  for (const std::string& folder : report.unreadableSnapshots) {
    text.problemLines.emplace_back(
        LogLevel::Error, FormatText("Snapshot '%s' could not be read: its manifest is missing or "
                                    "damaged, so its files were not checked.",
                                    folder.c_str()));
  }
  for (const std::string& problem : report.unrestorable) {
    text.problemLines.emplace_back(
        LogLevel::Error,
        FormatText("Snapshot %s - restoring it would be refused.", problem.c_str()));
  }
  // Objects are counted once, however many snapshots name them; what that
  // costs is said in files and snapshots.
  text.status = FormatText("%s %d corrupted, %d missing, %d unreadable.", summary.c_str(),
                           static_cast<int>(report.corrupted.size()), report.absentObjects,
                           static_cast<int>(report.unreadable.size()));
  if (report.affectedFiles > 0) {
    text.status += FormatText(" %s in %s cannot be restored.",
                              CountText(report.affectedFiles, "file", "files").c_str(),
                              CountText(report.affectedSnapshots, "snapshot", "snapshots").c_str());
  }
  // Unreadable objects alone lower the level only to a warning; any other problem makes it an
  // error.
  text.statusLevel = report.corrupted.empty() && report.missing.empty() &&
                             report.unreadableSnapshots.empty() && report.unrestorable.empty()
                         ? LogLevel::Warning
                         : LogLevel::Error;
  return text;
}

std::string DescribeCompactOutcome(const CompactOutcome& outcome) {
  // A failed compact is described by its error text alone.
  if (!outcome.success) return outcome.error;
  const std::string reclaimed = ByteSizeText(outcome.stats.reclaimedBytes);
  if (outcome.planName.empty()) {
    return FormatText("Compact finished: %d live blob(s); reclaimed %d orphan blob(s) (%s).",
                      outcome.stats.live, outcome.stats.reclaimed, reclaimed.c_str());
  }
  return FormatText(
      "Compact for plan '%s' finished: %d live blob(s); reclaimed %d orphan blob(s) (%s).",
      outcome.planName.c_str(), outcome.stats.live, outcome.stats.reclaimed, reclaimed.c_str());
}

}  // namespace razirov
