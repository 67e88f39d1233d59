// Writes or edits a benchmark tree from the command line, so scripts can use
// the same deterministic trees as the benchmark programs:
//   bench_make_tree [--files N] [--megabytes M] source|media <folder>
//   bench_make_tree [--files N] [--megabytes M] edit source|media <folder>
// --files and --megabytes shrink or grow the tree (a media tree's size follows
// from its file count); an edit must be given the same ones as the tree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tree_generator.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: bench_make_tree [--files N] [--megabytes M] source|media <folder>\n"
               "       bench_make_tree [--files N] [--megabytes M] edit source|media <folder>\n");
  return 2;
}

// A whole positive number, or 0 when the text is not one.
long long PositiveNumber(const char* text) {
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  return end != text && *end == '\0' && value > 0 ? value : 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace razirov::bench;
  long long files = 0;
  long long megabytes = 0;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if ((word == "--files" || word == "--megabytes") && i + 1 < argc) {
      long long& value = word == "--files" ? files : megabytes;
      value = PositiveNumber(argv[++i]);
      if (value == 0) return Usage();
    } else {
      words.push_back(word);
    }
  }
  const bool edit = words.size() == 3 && words[0] == "edit";
  if ((words.size() != 2 && !edit) || files > INT32_MAX) return Usage();
  TreeKind kind;
  if (!ParseTreeKind(words[edit ? 1 : 0], kind)) return Usage();
  const std::string folder = words[edit ? 2 : 1];
  TreeOptions options = DefaultTreeOptions(kind);
  if (files > 0) options.files = static_cast<int32_t>(files);
  if (megabytes > 0) options.totalBytes = megabytes * 1'000'000;
  TreeStats stats;
  std::string error;
  const bool ok =
      edit ? EditTree(folder, options, stats, error) : GenerateTree(folder, options, stats, error);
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
