/*
 * Copies a plan's repository from one end, local or an rclone location, to another, sending only
 * the snapshots the destination lacks and the objects they need. RepositoryCopier runs its steps
 * as one chain. Each step fills members the next one reads, and ends the chain by returning false
 * with the outcome's error set. The steps identify the source plan, refuse a destination that
 * holds another plan, list the missing snapshots, read their manifests in a work folder, choose
 * the objects to send, check local source objects for damage, and then write. A snapshot whose
 * objects are unavailable or damaged is recorded as skipped, and the others still go. At the
 * destination, manifests are written after the objects.
 */
#include "offsite/repository_copy.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "engine/dead_run_debris.h"
#include "engine/parallel_work.h"
#include "offsite/copy_location.h"
#include "offsite/local_destination.h"
#include "offsite/object_check.h"
#include "offsite/rclone.h"
#include "offsite/store_listing.h"
#include "offsite/work_folder.h"
#include "platform/file_system.h"
#include "platform/write_steps.h"
#include "repository/json_file.h"
#include "repository/manifest.h"
#include "repository/object_hash.h"
#include "repository/paths.h"
#include "repository/repository_lock.h"
#include "repository/text.h"

namespace razirov {
namespace {

// Which plan a repository belongs to, from its definition (backup).
struct PlanIdentity {
  std::string planId;  // as written
  std::string name;
};

// Fails when the file is not a JSON object or has no name; an empty planId is accepted.
bool ReadPlanIdentity(const std::string& definitionPath, PlanIdentity& identity) {
  const std::optional<Json> json = ReadJsonFile(definitionPath);
  if (!json || !json->is_object()) return false;
  identity.planId = JsonString(*json, "planId");
  identity.name = JsonString(*json, "name");
  return !identity.name.empty();
}

// Plans are told apart by their ids; a definition written without one is
// known by its name.
bool SamePlan(const PlanIdentity& a, const PlanIdentity& b) {
  // Ids are compared ignoring ASCII case, so "AB12" and "ab12" are the same plan. When either side
  // has no id, only an exact name match counts.
  if (!a.planId.empty() && !b.planId.empty()) return EqualsIgnoreCaseAscii(a.planId, b.planId);
  return a.name == b.name;
}

// What a copy knows of its source snapshots: the objects each one needs.
struct SnapshotNeeds {
  std::string id;
  // Sorted and free of duplicates once ReadSourceManifests has filled it.
  std::vector<std::string> digests;
};

class RepositoryCopier {
 public:
  // Only references are kept, so the ends, callbacks, stop request and outcome must outlive the
  // copier; CopyRepository keeps them alive for its whole call.
  RepositoryCopier(const CopyEnd& from, const CopyEnd& to, const ProgressReporter& progress,
                   const StopRequest& stop, CopyOutcome& outcome)
      : m_from(from), m_to(to), m_progress(progress), m_stop(stop), m_outcome(outcome) {}

  // Short-circuiting runs each step only after every earlier one has succeeded. Reordering breaks
  // the steps that read m_plan, m_toCopy, m_needs or m_toSend.
  bool Run() {
    return m_work.Create(m_outcome.error) && ReadSourceDefinition() && CheckDestinationOwner() &&
           ListSnapshotsToCopy() && ReadSourceManifests() && ChooseObjects() &&
           CheckSourceObjects() && WriteDestination();
  }

 private:
  void Report(const std::string& label, int32_t done = 0, int32_t total = 0) {
    if (m_progress) m_progress(done, total, label);
  }

  // Called after a failure to tell a stop from an error. On a stop it marks the outcome cancelled
  // and replaces any error with "Stopped.".
  bool Stopped() {
    if (!IsStopRequested(m_stop)) return false;
    m_outcome.cancelled = true;
    m_outcome.error = "Stopped.";
    return true;
  }

  std::string WorkPath(const std::string& name) const { return CombinePath(m_work.path(), name); }

  // The source's definition: a local plan's own file, else the definition backup.
  bool ReadSourceDefinition() {
    Report("Reading " + m_from.display);
    // Three cases: a local plan's own definition file; a local repository's definition backup; or,
    // for a remote, its definition backup downloaded into the work folder.
    if (!m_from.remote && !m_from.definitionPath.empty()) {
      m_sourceDefinition = m_from.definitionPath;
    } else if (!m_from.remote) {
      m_sourceDefinition =
          CombinePath(RepositoryDataFolder(m_from.repositoryPath), "definition-backup.vav.json");
    } else {
      m_sourceDefinition = WorkPath("source-definition.vav.json");
      bool found = false;
      if (!FetchStoredFile(m_from.location, kDefinitionBackupFile, m_sourceDefinition, found,
                           m_outcome.error)) {
        return false;
      }
      // Clearing the path lets the check below report a remote without a backup as holding no
      // repository.
      if (!found) m_sourceDefinition.clear();
    }
    if (m_sourceDefinition.empty() || !ReadPlanIdentity(m_sourceDefinition, m_plan)) {
      m_outcome.error =
          FormatText("'%s' holds no Razirov repository (no readable plan definition).",
                     m_from.display.c_str());
      return false;
    }
    return true;
  }

  bool CheckDestinationOwner() {
    // Locations are compared as given, so the same place spelled in two ways is not caught here.
    if (m_from.location == m_to.location) {
      m_outcome.error = "A repository cannot be copied onto itself.";
      return false;
    }
    std::string definition;
    bool found = false;
    if (m_to.remote) {
      definition = WorkPath("destination-definition.vav.json");
      if (!FetchStoredFile(m_to.location, kDefinitionBackupFile, definition, found,
                           m_outcome.error)) {
        return false;
      }
    } else {
      definition = !m_to.definitionPath.empty()
                       ? m_to.definitionPath
                       : CombinePath(RepositoryDataFolder(m_to.repositoryPath),
                                     "definition-backup.vav.json");
      found = IsRegularFile(definition);
    }
    // A destination with no definition counts as empty, and the copy goes ahead into it.
    if (!found) return true;
    PlanIdentity owner;
    if (!ReadPlanIdentity(definition, owner)) {
      m_outcome.error = FormatText(
          "'%s' holds a plan definition that cannot be read; copy into an empty location.",
          m_to.display.c_str());
      return false;
    }
    if (!SamePlan(owner, m_plan)) {
      m_outcome.error = FormatText(
          "'%s' holds the repository of another plan (\"%s\"); a copy of \"%s\" goes into an "
          "empty location or into its own earlier copy.",
          m_to.display.c_str(), owner.name.c_str(), m_plan.name.c_str());
      return false;
    }
    // Only for a remote: when the destination's backup has the same bytes as the source
    // definition, WriteRemoteDestination skips uploading it. If either read fails, the value is
    // false and the definition is sent again.
    if (m_to.remote) {
      std::string current, wanted;
      bool tooLarge = false;
      int errorCode = 0;
      m_definitionCurrent =
          ReadWholeFile(definition, kMaxJsonFileBytes, current, tooLarge, errorCode) &&
          ReadWholeFile(m_sourceDefinition, kMaxJsonFileBytes, wanted, tooLarge, errorCode) &&
          current == wanted;
    }
    return true;
  }

  bool ListSnapshotsToCopy() {
    Report("Listing snapshots");
    std::vector<std::string> source, destination;
    if (!ListStoredSnapshots(m_from.location, m_stop, source, m_outcome.error) ||
        !ListStoredSnapshots(m_to.location, m_stop, destination, m_outcome.error)) {
      // Stopped() runs for its effect on the outcome; the step always returns false here.
      return !Stopped() && false;
    }
    // std::set_difference needs both lists sorted. With source {a,b,c} and destination {b},
    // m_toCopy is {a,c} and 1 snapshot is already there. Ids found only at the destination play no
    // part.
    std::set_difference(source.begin(), source.end(), destination.begin(), destination.end(),
                        std::back_inserter(m_toCopy));
    m_outcome.snapshotsAlreadyThere = static_cast<int32_t>(source.size() - m_toCopy.size());
    return !Stopped();
  }

  // Brings the manifests to copy into the work folder, where they are read
  // and from where they are published.
  bool ReadSourceManifests() {
    // With nothing to copy, m_needs stays empty and every later step returns early.
    if (m_toCopy.empty()) return true;
    std::vector<std::string> names;
    for (const std::string& id : m_toCopy) names.push_back(id + "/manifest.json");
    const std::string workSnapshots =
        CombinePath(RepositoryDataFolder(m_work.RepositoryPath()), "snapshots");
    if (!CopyListedFiles(JoinLocation(m_from.location, kSnapshotsFolder), workSnapshots, names,
                         WorkPath("manifests.list"), m_progress, "Reading snapshots", m_stop,
                         m_outcome.error)) {
      return !Stopped() && false;
    }
    // Read as the plan's own: manifests of another plan are not copied.
    BackupDefinition work;
    // This definition points at the work folder, so ReadManifestEntries reads the downloaded
    // manifests.
    work.planId = m_plan.planId;
    work.name = m_plan.name;
    work.repositoryPath = m_work.RepositoryPath();
    for (const std::string& id : m_toCopy) {
      SnapshotNeeds needs{id, {}};
      std::vector<ManifestEntry> entries;
      std::string error;
      if (!ReadManifestEntries(work, id, entries, error)) {
        Skip(id, "its manifest cannot be read");
        continue;
      }
      // A single hash without a digest skips the whole snapshot, since one of its files could
      // never be restored at the destination.
      bool sound = true;
      for (const ManifestEntry& entry : entries) {
        if (entry.type != kTypeFile || entry.hash.empty()) continue;
        const std::string digest = DigestOfObjectHash(entry.hash);
        if (digest.empty()) {
          sound = false;
          break;
        }
        needs.digests.push_back(digest);
      }
      if (!sound) {
        Skip(id, "its manifest names an object by an invalid hash");
        continue;
      }
      // Sorting and removing duplicates lets an object shared by many files be looked up, and
      // sent, only once.
      std::sort(needs.digests.begin(), needs.digests.end());
      needs.digests.erase(std::unique(needs.digests.begin(), needs.digests.end()),
                          needs.digests.end());
      m_needs.push_back(std::move(needs));
    }
    return !Stopped();
  }

  void Skip(const std::string& id, const std::string& why) {
    m_outcome.skipped.push_back(id + ": " + why);
  }

  // The objects the destination lacks, by the names the source stores them under.
  bool ChooseObjects() {
    if (m_needs.empty()) return true;
    Report("Listing objects");
    // The source listing is kept in m_sourceObjects because the names and sizes of the objects to
    // send come from it.
    if (!ListStoredObjects(m_from.location, m_stop, m_sourceObjects, m_outcome.error) ||
        !ListStoredObjects(m_to.location, m_stop, m_destinationObjects, m_outcome.error)) {
      return !Stopped() && false;
    }
    std::vector<SnapshotNeeds> whole;
    for (SnapshotNeeds& needs : m_needs) {
      // A snapshot goes only if each of its digests is at the destination or in the source
      // listing. With needs {d1,d2}, d1 at the destination and d2 absent from both ends, it is
      // skipped naming d2.
      const auto absent = std::find_if(needs.digests.begin(), needs.digests.end(), [&](auto& d) {
        return !DestinationHas(d) && !m_sourceObjects.contains(d);
      });
      if (absent != needs.digests.end()) {
        Skip(needs.id, "the source lacks its object " + *absent + " (run /verify on it)");
        continue;
      }
      for (const std::string& digest : needs.digests) {
        // m_toSend is keyed by digest, so an object needed by several snapshots is sent once,
        // under the source's name and size.
        if (!DestinationHas(digest)) m_toSend[digest] = m_sourceObjects[digest];
      }
      whole.push_back(std::move(needs));
    }
    // From here on, m_needs holds only the snapshots whose objects can all be found.
    m_needs = std::move(whole);
    return true;
  }

  // Either name of an object at the destination is the object, unless it is
  // the source's own name with another size: what a killed transfer left,
  // which is sent again over it.
  bool DestinationHas(const std::string& digest) const {
    // If the source stores d as "x" with 100 bytes and the destination holds "x" with 40 bytes, d
    // is not counted as there, and it is sent again. A destination object under another name
    // counts as there at any size.
    const auto there = m_destinationObjects.find(digest);
    if (there == m_destinationObjects.end()) return false;
    const auto here = m_sourceObjects.find(digest);
    return here == m_sourceObjects.end() || here->second.name != there->second.name ||
           here->second.size == there->second.size;
  }

  // A damaged object at a local source is not spread: the snapshots that
  // need it stay behind, the others go.
  bool CheckSourceObjects() {
    // Only a local source can be read in place. A remote source, or nothing to send, skips the
    // check.
    if (m_from.remote || m_toSend.empty()) return true;
    const std::string store = CombinePath(RepositoryDataFolder(m_from.repositoryPath), "objects");
    // Pointers into m_toSend give the workers an index for each entry. The map is not changed
    // while they run, so the pointers stay valid.
    std::vector<const std::pair<const std::string, StoredObjectFile>*> items;
    for (const auto& item : m_toSend) items.push_back(&item);
    std::mutex damagedMutex;
    std::set<std::string> damaged;
    std::atomic<bool> stopped = false;
    const int32_t total = static_cast<int32_t>(items.size());
    RunOnAllCores(
        items.size(),
        [&](size_t i) {
          // Once any worker sees a stop, the shared flag makes every remaining item return at
          // once.
          if (stopped || IsStopRequested(m_stop)) {
            stopped = true;
            return;
          }
          const auto& [digest, file] = *items[i];
          // An object that cannot be read (no value) and one whose content does not match its
          // digest both count as damaged.
          const std::optional<bool> holds =
              ObjectFileHoldsDigest(CombinePath(store, file.name), digest);
          if (!holds || !*holds) {
            // Workers run at the same time, so inserts into the shared set are serialized.
            std::lock_guard<std::mutex> lock(damagedMutex);
            damaged.insert(digest);
          }
        },
        [&](size_t done) { Report("Checking objects", static_cast<int32_t>(done), total); });
    if (stopped) return !Stopped() && false;
    if (damaged.empty()) return true;
    std::vector<SnapshotNeeds> sound;
    for (SnapshotNeeds& needs : m_needs) {
      const auto bad = std::find_if(needs.digests.begin(), needs.digests.end(),
                                    [&](auto& d) { return damaged.contains(d); });
      // A snapshot needing any damaged object is skipped, naming the first one found in its sorted
      // digests.
      if (bad != needs.digests.end()) {
        Skip(needs.id, "its object " + *bad + " is damaged at the source (run /verify on it)");
      } else {
        sound.push_back(std::move(needs));
      }
    }
    m_needs = std::move(sound);
    // Damaged objects are dropped from the send list, so they never reach the destination.
    for (const std::string& digest : damaged) m_toSend.erase(digest);
    return true;
  }

  bool WriteDestination() {
    return m_to.remote ? WriteRemoteDestination() : WriteLocalDestination();
  }

  std::vector<std::string> ManifestNames() const {
    std::vector<std::string> names;
    for (const SnapshotNeeds& needs : m_needs) names.push_back(needs.id + "/manifest.json");
    return names;
  }

  std::vector<std::string> ObjectNames() const {
    std::vector<std::string> names;
    for (const auto& [digest, file] : m_toSend) names.push_back(file.name);
    return names;
  }

  void CountSent() {
    // Bytes are the summed stored sizes from the source listing. copiedSnapshots lists every
    // snapshot in m_needs.
    m_outcome.objectsCopied = static_cast<int32_t>(m_toSend.size());
    for (const auto& [digest, file] : m_toSend) m_outcome.bytesCopied += file.size;
    for (const SnapshotNeeds& needs : m_needs) m_outcome.copiedSnapshots.push_back(needs.id);
  }

  std::string WorkSnapshots() const {
    return CombinePath(RepositoryDataFolder(m_work.RepositoryPath()), "snapshots");
  }

  // The definition first, so that the location is known as this plan's;
  // then the objects; then the manifests, uploaded beside the snapshots and
  // moved into place on the remote, each whole.
  bool WriteRemoteDestination() {
    // An interrupted copy leaves the definition in place, so CheckDestinationOwner accepts the
    // location on the next run.
    if (!m_definitionCurrent) {
      StepBeforeWrite();
      RcloneCall call;
      call.command = "copyto";
      call.operands = {m_sourceDefinition, JoinLocation(m_to.location, kDefinitionBackupFile)};
      call.stop = m_stop;
      if (RunRclone(call, m_outcome.error) != RcloneStatus::Done) return !Stopped() && false;
    }
    // With no snapshots to send, only the definition is written, and CountSent is not run, so the
    // counts stay zero.
    if (m_needs.empty()) return true;
    StepBeforeWrite();
    if (!CopyListedFiles(JoinLocation(m_from.location, kObjectsFolder),
                         JoinLocation(m_to.location, kObjectsFolder), ObjectNames(),
                         WorkPath("objects.list"), m_progress, "Copying objects", m_stop,
                         m_outcome.error)) {
      return !Stopped() && false;
    }
    const std::vector<std::string> manifests = ManifestNames();
    // The move below is the last write, so a manifest appears among the snapshots only after every
    // object and manifest has been uploaded.
    const std::string incoming = JoinLocation(m_to.location, kIncomingSnapshotsFolder);
    StepBeforeWrite();
    if (!CopyListedFiles(WorkSnapshots(), incoming, manifests, WorkPath("manifests.list"),
                         m_progress, "Copying snapshots", m_stop, m_outcome.error)) {
      return !Stopped() && false;
    }
    StepBeforeWrite();
    if (!CopyListedFiles(incoming, JoinLocation(m_to.location, kSnapshotsFolder), manifests,
                         WorkPath("publish.list"), m_progress, "Publishing snapshots", m_stop,
                         m_outcome.error, /*move=*/true)) {
      return !Stopped() && false;
    }
    // Counts are recorded only after publishing succeeds.
    CountSent();
    return true;
  }

  bool WriteLocalDestination() {
    const std::string data = RepositoryDataFolder(m_to.repositoryPath);
    if (!EnsureDirectory(m_to.repositoryPath, m_outcome.error) ||
        !EnsureRepositoryFolder(data, m_outcome.error)) {
      return false;
    }
    RepositoryLock lock;
    // The destination lock is waited for up to the timeout, and waiting ends early when a stop is
    // requested.
    if (!lock.Acquire(m_to.repositoryPath, RepositoryLockTimeoutMs(), m_outcome.error,
                      [this] { return IsStopRequested(m_stop); })) {
      return false;
    }
    BackupDefinition destination;
    destination.repositoryPath = m_to.repositoryPath;
    // Only the repository path is set; it is all that is used here to clear what a dead run left
    // behind.
    RemoveDeadRunDebris(destination);
    const std::string staging = CopyStagingFolder(data);
    int errorCode = 0;
    // A staging folder from an earlier interrupted copy is removed before any new object is
    // downloaded; a failure to remove it is ignored.
    RemoveFolderTree(staging, errorCode);
    // The definition is written even when no snapshot is copied, so the destination is known as
    // this plan's.
    if (!WriteLocalDefinition(data)) return false;
    if (m_needs.empty()) return true;

    StoredObjects arriving;
    for (const auto& [digest, file] : m_toSend) arriving[digest] = file;
    // Objects are downloaded into staging and admitted into the store from there. On any failure
    // the staging folder is removed before returning.
    if (!EnsureRepositoryFolder(staging, m_outcome.error) ||
        !CopyListedFiles(JoinLocation(m_from.location, kObjectsFolder),
                         CombinePath(staging, "objects"), ObjectNames(), WorkPath("objects.list"),
                         m_progress, "Copying objects", m_stop, m_outcome.error) ||
        !AdmitStagedObjects(data, arriving, m_progress, m_stop, m_outcome.error)) {
      RemoveFolderTree(staging, errorCode);
      return !Stopped() && false;
    }
    RemoveFolderTree(staging, errorCode);
    std::vector<std::string> ids;
    for (const SnapshotNeeds& needs : m_needs) ids.push_back(needs.id);
    std::vector<std::string> published;
    Report("Publishing snapshots");
    // Manifests are published from the work folder's copies.
    const bool done =
        PublishCopiedManifests(data, m_work.RepositoryPath(), ids, published, m_outcome.error);
    CountSent();
    // The ids actually published replace the list CountSent wrote; the object and byte counts stay
    // from CountSent even when publishing failed.
    m_outcome.copiedSnapshots = published;
    return done;
  }

  // A destination that held no repository gets the plan's definition beside
  // its data (its watched roots as recorded; the user may change them) and
  // the definition backup. An existing one keeps its own.
  bool WriteLocalDefinition(const std::string& data) {
    std::string bytes;
    bool tooLarge = false;
    int errorCode = 0;
    if (!ReadWholeFile(m_sourceDefinition, kMaxJsonFileBytes, bytes, tooLarge, errorCode)) {
      m_outcome.error =
          FormatText("Failed to read the plan definition '%s'.", m_sourceDefinition.c_str());
      return false;
    }
    const std::string backup = CombinePath(data, "definition-backup.vav.json");
    // The backup is written only when there is none, as the same bytes as the source definition.
    if (!IsRegularFile(backup) && !WriteFileAtomic(backup, bytes, errorCode)) {
      m_outcome.error = FormatText("Failed to write '%s' (%s).", backup.c_str(),
                                   ErrorCodeNote(errorCode).c_str());
      return false;
    }
    m_outcome.definitionPath = m_to.definitionPath;
    // A destination with its own definition path keeps it as it is. Otherwise the path is derived
    // from the repository path and the plan name, and the file is written only if absent;
    // definitionWritten reports whether it was.
    if (!m_to.definitionPath.empty()) return true;
    const std::string definition = DefinitionPathFor(m_to.repositoryPath, m_plan.name);
    if (!IsRegularFile(definition)) {
      if (!WriteFileAtomic(definition, bytes, errorCode)) {
        m_outcome.error = FormatText("Failed to write the plan definition '%s' (%s).",
                                     definition.c_str(), ErrorCodeNote(errorCode).c_str());
        return false;
      }
      m_outcome.definitionWritten = true;
    }
    m_outcome.definitionPath = definition;
    return true;
  }

  const CopyEnd& m_from;
  const CopyEnd& m_to;
  const ProgressReporter& m_progress;
  const StopRequest& m_stop;
  CopyOutcome& m_outcome;
  WorkFolder m_work;
  std::string m_sourceDefinition;
  PlanIdentity m_plan;
  bool m_definitionCurrent = false;
  std::vector<std::string> m_toCopy;
  std::vector<SnapshotNeeds> m_needs;
  StoredObjects m_sourceObjects;
  StoredObjects m_destinationObjects;
  // Maps each digest to send to the source's stored name and size.
  StoredObjects m_toSend;
};

}  // namespace

std::unique_ptr<CopyOutcome> CopyRepository(const CopyEnd& from, const CopyEnd& to,
                                            const ProgressReporter& progress,
                                            const StopRequest& stop) {
  // The outcome is created first, so errors, skipped snapshots and counts are returned even when
  // Run fails.
  auto outcome = std::make_unique<CopyOutcome>();
  RepositoryCopier copier(from, to, progress, stop, *outcome);
  outcome->success = copier.Run();
  return outcome;
}

}  // namespace razirov
