// Writes or edits a benchmark tree from the command line, so scripts can use
// the same deterministic trees as the benchmark programs:
//   bench_make_tree source|media <folder>
//   bench_make_tree edit source|media <folder>
#include <cstdio>
#include <string>

#include "tree_generator.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: bench_make_tree source|media <folder>\n"
               "       bench_make_tree edit source|media <folder>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace razirov::bench;
  const bool edit = argc == 4 && std::string(argv[1]) == "edit";
  if (argc != 3 && !edit) return Usage();
  TreeKind kind;
  if (!ParseTreeKind(argv[edit ? 2 : 1], kind)) return Usage();
  const std::string folder = argv[edit ? 3 : 2];
  const TreeOptions options = DefaultTreeOptions(kind);
  TreeStats stats;
  std::string error;
  const bool ok = edit ? EditTree(folder, options, stats, error)
                       : GenerateTree(folder, options, stats, error);
  if (!ok) {
    std::fprintf(stderr, "bench_make_tree: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s %lld files (%.1f MB)%s in %s\n", edit ? "edited" : "wrote",
              static_cast<long long>(stats.files), static_cast<double>(stats.bytes) / 1e6,
              edit ? "" : (", " + std::to_string(stats.folders) + " folders").c_str(),
              folder.c_str());
  return 0;
}
