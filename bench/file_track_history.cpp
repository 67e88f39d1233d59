/*
 * Writes a synthetic backup history to disk. For each snapshot it evolves a per-slot presence and
 * version table, builds that tree's manifest entries with statuses measured against the previous
 * snapshot, and writes them under the repository's snapshots folder. One Generator with a fixed
 * seed drives every change, so equal arguments give equal manifests and ids on every run.
 */
#include "file_track_history.h"

#include <filesystem>

#include "engine_bench_support.h"
#include "repository/manifest_writer.h"
#include "repository/paths.h"
#include "repository/snapshot_id.h"

namespace razirov::bench {
namespace {

// Builds a fake digest from `value` using four Next() results, each spelled as 16 hex digits
// lowest nibble first, which gives 64 digits after the prefix. Equal values give equal hashes, so
// an unchanged file keeps its hash across snapshots.
std::string HashOf(uint64_t value) {
  static const char digits[] = "0123456789abcdef";
  std::string hash = "sha256:";
  Generator generator(value);
  for (int i = 0; i < 64; i += 16) {
    uint64_t bits = generator.Next();
    for (int k = 0; k < 16; ++k, bits >>= 4) hash += digits[bits & 15];
  }
  return hash;
}

}  // namespace

// Example: index 1234 gives src\module12\part2\file1234.cpp, since 1234 / 100 = 12 and 1234 % 7 =
// 2.
std::string FileTrackHistoryPath(int index) {
  return "src\\module" + std::to_string(index / 100) + "\\part" + std::to_string(index % 7) +
         "\\file" + std::to_string(index) + ".cpp";
}

FileTrackHistory WriteFileTrackHistory(const std::string& repositoryFolder, int snapshots,
                                       int files, int churnPercent) {
  FileTrackHistory history;
  history.definition.name = "Track";
  history.definition.repositoryPath = repositoryFolder;
  history.definition.definitionPath = repositoryFolder + "/track.vav.json";
  history.definition.watchedRoots.push_back(WatchedRoot{"root-01", "Sources", "/src", true});

  // Slot i of the tree holds file ids[i] (or nothing) with content version versions[i].
  std::vector<int> present(static_cast<size_t>(files), 1);
  // A version's high 32 bits hold the snapshot that last changed the slot and its low bits hold
  // the slot, so changedNow can spot an edit made in this snapshot.
  std::vector<uint64_t> versions(static_cast<size_t>(files), 0);
  Generator generator(16);
  const std::string snapshotsFolder =
      CombinePath(RepositoryDataFolder(repositoryFolder), "snapshots");
  std::vector<std::string> oldestFirst;
  for (int s = 0; s < snapshots; ++s) {
    const std::vector<int> before = present;
    std::vector<ManifestEntry> entries;
    int32_t added = 0, modified = 0, deleted = 0, fileCount = 0;
    if (s > 0) {
      // Example: 1000 files at 5 per cent give 50 draws; c = 0, 20 and 40 toggle presence and the
      // rest edit. Slots may repeat and absent slots ignore edits, so fewer files may change than
      // draws were made.
      const int changes = std::max(1, files * churnPercent / 100);
      for (int c = 0; c < changes; ++c) {
        const size_t slot = generator.Below(static_cast<uint64_t>(files));
        // One change in twenty deletes or brings back a file; the rest edit.
        if (c % 20 == 0) {
          present[slot] = !present[slot];
          versions[slot] = static_cast<uint64_t>(s) << 32 | slot;
        } else if (present[slot]) {
          versions[slot] = static_cast<uint64_t>(s) << 32 | slot;
        }
      }
    }
    for (int f = 0; f < files; ++f) {
      if (f % 100 == 0) {
        ManifestEntry folder;
        folder.rootId = "root-01";
        folder.relativePath = "src\\module" + std::to_string(f / 100);
        folder.type = "directory";
        folder.status = s == 0 ? "new" : "unchanged";
        folder.lastWriteUtc = "2024-03-09T07:05:00Z";
        entries.push_back(std::move(folder));
      }
      const size_t slot = static_cast<size_t>(f);
      if (!present[slot]) {
        if (s > 0 && before[slot]) ++deleted;
        continue;
      }
      const bool isNew = s == 0 || !before[slot];
      ManifestEntry entry;
      entry.rootId = "root-01";
      entry.relativePath = FileTrackHistoryPath(f);
      entry.type = "file";
      const uint64_t version = versions[slot];
      const bool changedNow = !isNew && (version >> 32) == static_cast<uint64_t>(s);
      entry.status = isNew ? "new" : changedNow ? "modified" : "unchanged";
      entry.hash = HashOf(version * 1000003 + static_cast<uint64_t>(f));
      entry.size = 1000 + f % 5000;
      entry.lastWriteUtc = "2024-03-09T07:05:00Z";
      entries.push_back(std::move(entry));
      ++fileCount;
      if (isNew) ++added;
      if (changedNow) ++modified;
    }
    ManifestDocument document;
    document.snapshotId =
        FormatSnapshotId(133485408000000000ULL + static_cast<FileTime>(s) * 600 * 10000000ULL);
    document.roots = history.definition.watchedRoots;
    document.summary = {files / 100, fileCount, 0,      added + modified + deleted,
                        added,       modified,  deleted};
    const std::string path =
        CombinePath(CombinePath(snapshotsFolder, document.snapshotId), "manifest.json");
    // Even when the manifest is skipped, the generator has already advanced for this snapshot, so
    // later snapshots match what a full run would write.
    if (!std::filesystem::exists(path)) WriteBytes(path, *SerializeManifest(document, entries));
    oldestFirst.push_back(document.snapshotId);
  }
  history.idsNewestFirst.assign(oldestFirst.rbegin(), oldestFirst.rend());
  return history;
}

}  // namespace razirov::bench
