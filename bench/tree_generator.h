#pragma once

// Deterministic file trees for the snapshot benchmarks: the same options give
// the same paths, sizes and bytes on every machine and every run.

#include <cstdint>
#include <string>
#include <string_view>

namespace razirov::bench {

enum class TreeKind {
  Source,  // many small text-like files in nested folders, a few larger binaries
  Media,   // a few hundred incompressible files of 1 to 20 MiB
};

struct TreeOptions {
  TreeKind kind = TreeKind::Source;
  int32_t files = 0;
  int64_t totalBytes = 0;  // source trees only: sizes are scaled to add up to about this
  uint64_t seed = 0;
};

// About 30,000 files and 300 MB for a source tree; 200 files (about 1.3 GB) for
// a media tree. Always the same fixed seed.
TreeOptions DefaultTreeOptions(TreeKind kind);

struct TreeStats {
  int64_t files = 0;
  int64_t folders = 0;
  int64_t bytes = 0;
};

// "source" or "media".
bool ParseTreeKind(std::string_view text, TreeKind& kind);

// Writes the tree below `folder`, which must be missing or empty. `stats`
// tells what was written.
bool GenerateTree(const std::string& folder, const TreeOptions& options, TreeStats& stats,
                  std::string& error);

// Rewrites part of one file in place in 1 % of the tree's files (at least one),
// keeping every size. The same files are chosen every time, and each call gives
// them content they never had before, so every edit is a real change. `edited`
// counts the files and the bytes of the files touched.
bool EditTree(const std::string& folder, const TreeOptions& options, TreeStats& edited,
              std::string& error);

// `count` files of a few dozen bytes each, 1,000 to a folder, for measuring
// memory per entry rather than throughput.
bool GenerateSmallFilesTree(const std::string& folder, int32_t count, TreeStats& stats,
                            std::string& error);

}  // namespace razirov::bench
