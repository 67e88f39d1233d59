// Change detection on a 30,000-file tree: both comparisons list the tree and
// compare sizes and times only; no file is read.
//
//   bench_change_detection          30,000 files
//   bench_change_detection --full   the same (the tree is cheap to make)

#include <cstdio>
#include <string>

#include "engine/change_detection.h"
#include "engine/snapshot_creation.h"
#include "engine_bench_support.h"
#include "platform/file_system.h"
#include "repository/manifest.h"
#include "repository/paths.h"

using namespace razirov;
using namespace razirov::bench;

// Builds a 30,000-file source tree, takes one snapshot of it, overwrites a few files, then times
// the full comparison against the snapshot's manifest and the quick changed-or-not check.
int main(int, char**) {
  const int fileCount = 30000;
  ScratchFolder scratch("changes");
  BackupDefinition definition;
  definition.name = "Bench";
  definition.repositoryPath = scratch / "repo";
  definition.definitionPath = scratch / "repo/Bench.vav.json";
  definition.watchedRoots = {{"root-01", "Root", scratch / "source", true}};
  std::string error;
  // The definition must be on disk before the snapshot is created; if saving fails the program
  // exits with status 1 before anything is timed.
  if (!SaveDefinition(definition, definition.definitionPath, error)) return 1;

  Generator generator(3);
  for (int i = 0; i < fileCount; ++i) {
    // Since 300 is a multiple of 30, each e-folder sits under exactly one d-folder: for example i
    // = 345 gives d15/e45/f345.txt, so the tree has 300 leaf folders of 100 files each.
    const std::string path =
        scratch / ("source/d" + std::to_string(i % 30) + "/e" + std::to_string(i % 300) + "/f" +
                   std::to_string(i) + ".txt");
    WriteBytes(path, generator.Bytes(32 + generator.Below(256)));
  }
  SnapshotResult result;
  // The snapshot is timed once and only reported; it is not part of the comparison figures.
  const double snapshot = SecondsOf([&] { CreateSnapshot(definition, "", result, error); });
  if (!result.written) {
    std::fprintf(stderr, "snapshot failed: %s\n", error.c_str());
    return 1;
  }
  // A few changes, so that the answers are not trivial.
  for (int i = 0; i < fileCount; i += 1000) {
    WriteBytes(scratch / ("source/d" + std::to_string(i % 30) + "/e" + std::to_string(i % 300) +
                          "/f" + std::to_string(i) + ".txt"),
               "changed");
  }

  std::vector<ManifestEntry> entries;
  ReadManifestEntries(definition, result.id, entries, error);
  SourceChangeList changes;
  // Best of five runs, with the manifest read beforehand so that reading it is not counted.
  const double compare = BestSeconds(5, {}, [&] {
    CompareSnapshotWithSource(definition, "root-01", "", entries, changes, error);
  });
  bool changed = false;
  const double quick = BestSeconds(5, {}, [&] { HasSourceChanged(definition, changed, error); });

  std::printf("tree: %d files (snapshot took %.1f s)\n", result.files, snapshot);
  std::printf("CompareSnapshotWithSource: %8.1f ms (%zu changes)\n", compare * 1000,
              changes.entries.size());
  std::printf("HasSourceChanged:          %8.1f ms (changed: %s)\n", quick * 1000,
              changed ? "yes" : "no");
  // Status 0 only when the quick check reported the edits, so a run that misses them fails.
  return changed ? 0 : 1;
}
