/*
 * Builds a file diff for one manifest entry from a repository. RepositoryDiffSources serves
 * snapshot names, object paths, file bytes and manifest entries through the DiffSources interface.
 * BuildDiff packs the entry, the snapshot ids and the mode into a DiffSubject and passes both to
 * BuildDiffFrom. The sources hold references to the definition and snapshot list, so they live
 * only for that call.
 */
#include "views/diff_build.h"

#include "repository/object_hash.h"
#include "repository/object_read.h"
#include "repository/paths.h"
#include "views/browser_model.h"

namespace razirov {
namespace {

// Holds references only, so it must not outlive the definition and snapshot list it was built
// from.
class RepositoryDiffSources : public DiffSources {
 public:
  RepositoryDiffSources(const BackupDefinition& definition,
                        const std::vector<SnapshotSummary>& snapshots)
      : m_definition(definition), m_snapshots(snapshots) {}

  std::string SnapshotName(const std::string& snapshotId) const override {
    return SnapshotDisplayName(m_snapshots, snapshotId);
  }

  std::string ObjectFile(const std::string& digest) const override {
    return StoredObjectPath(RepositoryDataFolder(m_definition.repositoryPath), digest);
  }

  // A compressed object is read as its content; any other path, the file
  // there as it is.
  DiffFileReadOutcome ReadFile(const std::string& path, std::string& bytes) const override {
    if (!IsCompressedObjectPath(path)) return ReadFileForDiff(path, bytes);
    bool tooLarge = false;
    // A failed read is reported as OpenFailed. An object larger than kMaxDiffFileBytes is reported
    // as TooLarge.
    if (!ReadStoredObject(path, kMaxDiffFileBytes, bytes, tooLarge)) {
      return DiffFileReadOutcome::OpenFailed;
    }
    return tooLarge ? DiffFileReadOutcome::TooLarge : DiffFileReadOutcome::Read;
  }

  bool ReadEntries(const std::string& snapshotId, std::vector<DiffEntry>& entries,
                   std::string& error) const override {
    std::vector<ManifestEntry> read;
    if (!ReadManifestEntries(m_definition, snapshotId, read, error)) return false;
    entries.clear();
    entries.reserve(read.size());
    // Fields are moved out of the local list, which is discarded on return.
    for (ManifestEntry& entry : read) {
      entries.push_back(DiffEntry{std::move(entry.rootId), std::move(entry.relativePath),
                                  std::move(entry.type), std::move(entry.hash)});
    }
    return true;
  }

 private:
  const BackupDefinition& m_definition;
  const std::vector<SnapshotSummary>& m_snapshots;

  bool IsCompressedObjectPath(const std::string& path) const {
    const std::string objects =
        CombinePath(RepositoryDataFolder(m_definition.repositoryPath), "objects");
    // A path counts as a stored object only if it has the compressed suffix and lies under the
    // objects folder. IsInsideFolder ignores letter case and accepts either separator.
    return path.ends_with(kCompressedObjectSuffix) && IsInsideFolder(path, objects);
  }
};

}  // namespace

bool BuildDiff(const BackupDefinition& definition, const std::vector<SnapshotSummary>& snapshots,
               const std::string& selectedSnapshotId, const ManifestEntry& entry, DiffMode mode,
               DiffResult& result) {
  DiffSubject subject;
  subject.entry = DiffEntry{entry.rootId, entry.relativePath, entry.type, entry.hash};
  // An unsafe stored path is never joined to a root: the entry then matches no root.
  subject.watchedRoots =
      IsSafeRelativePath(entry.relativePath) ? definition.watchedRoots : std::vector<WatchedRoot>{};
  // Ids are kept in the order of `snapshots`.
  for (const SnapshotSummary& summary : snapshots) subject.snapshotIds.push_back(summary.id);
  subject.selectedSnapshotId = selectedSnapshotId;
  subject.mode = mode;
  RepositoryDiffSources sources(definition, snapshots);
  return BuildDiffFrom(subject, sources, result);
}

}  // namespace razirov
