// Compact over a large store: every manifest is read once, objects are known
// by their names and sizes only, and the orphans (40 % of the store) are
// deleted.
//
//   bench_compact          25,000 objects, 50 manifests of 10,000 entries
//   bench_compact --full   100,000 objects, 200 manifests of 10,000 entries

#include <cstdio>
#include <string>
#include <unordered_set>

#include "engine/verify_compact.h"
#include "engine_bench_support.h"
#include "repository/manifest.h"
#include "repository/manifest_writer.h"
#include "repository/object_hash.h"
#include "repository/paths.h"

using namespace razirov;
using namespace razirov::bench;

namespace {

// Hashes the text "object N", giving each index a distinct digest used as an object's name; the 64
// bytes later written under that name are not what it hashes.
std::string FakeDigest(int index) {
  const std::string seed = "object " + std::to_string(index);
  Sha256 hash;
  hash.Update(seed.data(), seed.size());
  std::string digest;
  hash.Finish(digest);
  return digest;
}

}  // namespace

int main(int argc, char** argv) {
  const bool full = HasFlag(argc, argv, "--full");
  const int objectCount = full ? 100000 : 25000;
  const int manifestCount = full ? 200 : 50;
  const int entriesPerManifest = 10000;
  // Only the first 60 % of the digests are ever referenced: with 25,000 objects that is 15,000
  // live, leaving 10,000 orphans for compaction to delete.
  const int liveCount = objectCount * 6 / 10;

  ScratchFolder scratch("compact");
  BackupDefinition definition;
  definition.repositoryPath = scratch.path();
  definition.watchedRoots = {{"root-01", "Root", "/data", true}};
  const std::string dataFolder = RepositoryDataFolder(definition.repositoryPath);

  std::vector<std::string> digests;
  digests.reserve(static_cast<size_t>(objectCount));
  // Every object holds the same 64 bytes, so the store's cost is in the number of files, not their
  // size.
  const std::string content(64, 'x');
  const double generateObjects = SecondsOf([&] {
    for (int i = 0; i < objectCount; ++i) {
      digests.push_back(FakeDigest(i));
      WriteBytes(ObjectPath(dataFolder, digests.back()), content);
    }
  });

  const double generateManifests = SecondsOf([&] {
    for (int m = 0; m < manifestCount; ++m) {
      std::vector<ManifestEntry> entries;
      entries.reserve(static_cast<size_t>(entriesPerManifest));
      for (int j = 0; j < entriesPerManifest; ++j) {
        ManifestEntry entry;
        entry.rootId = "root-01";
        entry.relativePath =
            "folder" + std::to_string(j / 100) + "\\file" + std::to_string(j) + ".txt";
        entry.type = "file";
        entry.status = "unchanged";
        // Manifest m refers to a window of 10,000 digests starting at m * 300, wrapping inside the
        // live range: for 50 manifests the last starts at 14,700 and covers 14,700..14,999 and
        // 0..9,699. Across all manifests the windows cover every live digest, which the exit check
        // relies on.
        entry.hash = "sha256:" + digests[static_cast<size_t>((m * 300 + j) % liveCount)];
        entry.size = 64;
        entry.lastWriteUtc = "2024-03-09T07:05:00Z";
        entries.push_back(std::move(entry));
      }
      ManifestDocument document;
      char id[32];
      // Minutes and seconds come from m / 60 and m % 60, so each of up to 3,600 manifests gets a
      // distinct snapshot id and its own folder.
      std::snprintf(id, sizeof id, "2024-01-01T00-%02d-%02d.000Z", m / 60, m % 60);
      document.snapshotId = id;
      document.summary = {0, entriesPerManifest, 0, 0, 0, 0, 0};
      const std::string folder = CombinePath(SnapshotsFolder(definition), id);
      std::filesystem::create_directories(folder);
      WriteManifestFile(CombinePath(folder, "manifest.json"), document, entries);
    }
  });

  std::unordered_set<std::string> referenced;
  int32_t unreadable = 0;
  // Timed separately and best of three, against the full store before compaction deletes anything.
  const double collect = BestSeconds(3, {}, [&] {
    std::string error;
    CollectLiveObjects(definition, referenced, unreadable, error);
  });
  CompactStats stats;
  std::string error;
  bool compacted = false;
  // CPU time is taken around the same call so that wall time spent waiting on the disk can be told
  // apart from work.
  const double cpuBefore = CpuSeconds();
  const double compact =
      SecondsOf([&] { compacted = CompactRepository(definition, stats, error); });
  const double compactCpu = CpuSeconds() - cpuBefore;
  if (!compacted) {
    std::fprintf(stderr, "compact failed: %s\n", error.c_str());
    return 1;
  }

  // The deletions alone, as the file system performs them for `find -delete`.
  const std::string peer = scratch / "peer";
  // A separate tree with as many files as compaction reclaimed, placed in folders named by the
  // digest's first two characters, gives a baseline for deleting that many files without any
  // bookkeeping.
  for (int i = 0; i < stats.reclaimed; ++i) {
    WriteBytes(peer + "/" + digests[static_cast<size_t>(i)].substr(0, 2) + "/" +
                   digests[static_cast<size_t>(i)],
               content);
  }
  // Flushing the freshly written peer files first keeps pending writes from being charged to the
  // timed delete.
  RunShell("sync -f " + Quoted(peer));
  const double peerDelete =
      SecondsOf([&] { RunShell("find " + Quoted(peer) + " -type f -delete"); });

  std::printf("store: %d objects, %d manifests x %d entries (generated in %.1f s + %.1f s)\n",
              objectCount, manifestCount, entriesPerManifest, generateObjects, generateManifests);
  std::printf("CollectLiveObjects alone:  %7.3f s (%zu live)\n", collect, referenced.size());
  std::printf(
      "CompactRepository:         %7.3f s, %.3f s CPU (live %d, reclaimed %d, %llu bytes)\n",
      compact, compactCpu, stats.live, stats.reclaimed,
      static_cast<unsigned long long>(stats.reclaimedBytes));
  std::printf("find -delete of as many files: %7.3f s\n", peerDelete);
  // Status 0 only when exactly the unreferenced objects were reclaimed, 25,000 - 15,000 = 10,000
  // in the default run.
  return stats.reclaimed == objectCount - liveCount ? 0 : 1;
}
