/*
 * Generates reproducible test trees on disk and later edits them in place. PlanTree turns
 * TreeOptions into a list of folders and sized files, drawing every choice from one Random seeded
 * by options.seed. GenerateTree writes that plan, and EditTree rebuilds the same plan to find the
 * files to rewrite, so both must get the same options. File bodies come from streams keyed by
 * seed, file index and revision, and each file begins with a fixed-width header whose revision
 * EditFile reads and raises.
 */
#include "tree_generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <system_error>
#include <vector>

namespace razirov::bench {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kDefaultSeed = 0x5A17'0B3E'7C4D'2901ull;
constexpr int64_t kMiB = 1024 * 1024;
// Size of the write buffer and of the text pool, one MiB.
constexpr size_t kWriteChunk = 1 << 20;

// Every generated file starts with this fixed-width line; an edit raises its
// revision so that the file's content is one it never had before.
constexpr size_t kHeaderBytes = 40;
// The header "// bench file NNNNNNN revision RRRRRRRR\n" is 14 + 7 + 10 + 8 + 1 = 40 bytes, so the
// revision digits start at byte 31.
constexpr size_t kRevisionOffset = 31;
constexpr size_t kRevisionDigits = 8;
constexpr int64_t kMinFileBytes = 64;

// splitmix64: tiny, fast and the same everywhere, unlike the standard
// distributions whose results differ between library implementations.
class Random {
 public:
  explicit Random(uint64_t seed) : m_state(seed) {}

  uint64_t Next() {
    uint64_t z = (m_state += 0x9E37'79B9'7F4A'7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBull;
    return z ^ (z >> 31);
  }
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  size_t Below(size_t bound) { return static_cast<size_t>(Next() % bound); }
  // Spreads values evenly over the logarithm. With low 100 and high 16384, Unit() = 0.5 gives
  // about 1280, the geometric mean.
  double LogUniform(double low, double high) {
    return low * std::exp(Unit() * std::log(high / low));
  }

 private:
  uint64_t m_state;
};

uint64_t FileSeed(uint64_t seed, uint64_t index, uint64_t revision) {
  // Each (seed, index, revision) triple starts its own stream. Revision 0 is the content
  // GenerateTree writes, and every edit uses the next revision's stream.
  Random mix(seed ^ (index * 0xD6E8'FEB8'6659'FD93ull) ^ (revision * 0xA076'1D64'78BD'642Full));
  return mix.Next();
}

struct PlannedFile {
  std::string relativePath;  // '/' separators
  int64_t size = 0;
  bool binary = false;
};

struct TreePlan {
  std::vector<std::string> folders;  // parents before children; "" is the root
  std::vector<PlannedFile> files;
};

constexpr std::array kFolderNames = {"src",  "include", "lib",      "tests",  "docs",   "tools",
                                     "core", "util",    "net",      "ui",     "data",   "assets",
                                     "impl", "common",  "platform", "detail", "config", "scripts"};
constexpr std::array kStems = {"parser", "buffer",  "widget", "session", "index",  "render",
                               "cache",  "stream",  "token",  "socket",  "matrix", "layout",
                               "worker", "catalog", "filter", "report",  "schema", "driver"};
constexpr std::array kTextExtensions = {".cpp",  ".h",   ".py",   ".js",  ".ts",  ".md",
                                        ".json", ".txt", ".html", ".css", ".xml", ".yml"};
constexpr std::array kBinaryExtensions = {".png", ".pdf", ".zip", ".jpg", ".bin"};
constexpr std::array kWords = {"return", "const",  "auto",   "value", "count",  "index",  "if",
                               "for",    "while",  "result", "error", "string", "vector", "size",
                               "update", "buffer", "node",   "next",  "begin",  "end",    "true",
                               "false",  "static", "int",    "void",  "data",   "item",   "key"};

// Every random draw here is part of the plan. EditTree replans with the same seed and expects the
// same paths and sizes, so adding, removing or reordering draws changes which files an edit looks
// for.
TreePlan PlanSourceTree(const TreeOptions& options) {
  TreePlan plan;
  Random random(options.seed);
  // Plans one folder per 20 files; the default 30000 files give 1500 folders, with index 0 being
  // the root.
  const int32_t folderCount = std::max(1, options.files / 20);
  std::vector<int> depth{0};
  plan.folders.push_back("");
  for (int32_t i = 1; i < folderCount; ++i) {
    size_t parent = random.Below(plan.folders.size());
    // A parent already 7 deep is swapped for the root, so no folder sits deeper than 7. A parent's
    // index is always below its child's, which keeps parents listed before children.
    if (depth[parent] >= 7) parent = 0;
    const std::string name =
        std::string(kFolderNames[random.Below(kFolderNames.size())]) + "_" + std::to_string(i);
    plan.folders.push_back(plan.folders[parent].empty() ? name : plan.folders[parent] + "/" + name);
    depth.push_back(depth[parent] + 1);
  }

  // Mostly small text files, some medium ones and 1 % larger binaries; the
  // sizes are then scaled so the tree adds up to the requested total.
  std::vector<double> rawSizes;
  double rawTotal = 0;
  for (int32_t i = 0; i < options.files; ++i) {
    PlannedFile file;
    const std::string& folder = plan.folders[random.Below(plan.folders.size())];
    const double category = random.Unit();
    double raw = 0;
    const char* extension = nullptr;
    if (category < 0.90) {
      raw = random.LogUniform(100, 16 * 1024);
      extension = kTextExtensions[random.Below(kTextExtensions.size())];
    } else if (category < 0.99) {
      raw = random.LogUniform(16 * 1024, 128 * 1024);
      extension = kTextExtensions[random.Below(kTextExtensions.size())];
    } else {
      raw = random.LogUniform(128 * 1024, 2 * kMiB);
      extension = kBinaryExtensions[random.Below(kBinaryExtensions.size())];
      file.binary = true;
    }
    const std::string name =
        std::string(kStems[random.Below(kStems.size())]) + "_" + std::to_string(i) + extension;
    file.relativePath = folder.empty() ? name : folder + "/" + name;
    rawSizes.push_back(raw);
    rawTotal += raw;
    plan.files.push_back(std::move(file));
  }
  // Scaling makes the sizes add up to about totalBytes; rounding and the 64-byte floor let the
  // real total differ slightly. With no files the scale is never applied.
  const double scale = rawTotal > 0 ? static_cast<double>(options.totalBytes) / rawTotal : 1.0;
  for (size_t i = 0; i < plan.files.size(); ++i) {
    plan.files[i].size = std::max<int64_t>(kMinFileBytes, std::llround(rawSizes[i] * scale));
  }
  return plan;
}

TreePlan PlanMediaTree(const TreeOptions& options) {
  TreePlan plan;
  Random random(options.seed);
  const int32_t folderCount = std::max(1, options.files / 20);
  for (int32_t i = 0; i < folderCount; ++i) plan.folders.push_back("album_" + std::to_string(i));
  for (int32_t i = 0; i < options.files; ++i) {
    PlannedFile file;
    file.relativePath = plan.folders[random.Below(plan.folders.size())] + "/clip_" +
                        std::to_string(i) + (random.Unit() < 0.5 ? ".mov" : ".jpg");
    // Sizes run from 1 to 20 MiB; totalBytes plays no part in a media plan.
    file.size = std::llround(random.LogUniform(1.0 * kMiB, 20.0 * kMiB));
    file.binary = true;
    plan.files.push_back(std::move(file));
  }
  return plan;
}

TreePlan PlanTree(const TreeOptions& options) {
  return options.kind == TreeKind::Media ? PlanMediaTree(options) : PlanSourceTree(options);
}

std::string Header(size_t index, uint64_t revision) {
  char header[kHeaderBytes + 1];
  // The modulos keep both numbers within their widths, so the header is always exactly 40
  // characters. The 41-byte buffer leaves room for the terminating NUL that snprintf adds.
  std::snprintf(header, sizeof header, "// bench file %07zu revision %08llu\n", index % 10000000,
                static_cast<unsigned long long>(revision % 100000000));
  return std::string(header, kHeaderBytes);
}

// A megabyte of code-like lines that text files take slices of.
const std::string& TextPool() {
  // Built once from a fixed seed on first use, so every file and every run slices the same text.
  static const std::string pool = [] {
    std::string text;
    Random random(kDefaultSeed ^ 0x7E47);
    while (text.size() < kWriteChunk) {
      // Each line gets 0 to 8 spaces of indentation in steps of two, then 2 to 10 words, some with
      // a number appended, separated by spaces or commas and ended with ";\n".
      text.append(random.Below(5) * 2, ' ');
      const size_t words = 2 + random.Below(9);
      for (size_t w = 0; w < words; ++w) {
        text += kWords[random.Below(kWords.size())];
        if (random.Below(4) == 0) text += std::to_string(random.Below(1000));
        text += w + 1 < words ? (random.Below(3) == 0 ? ", " : " ") : ";\n";
      }
    }
    text.resize(kWriteChunk);
    return text;
  }();
  return pool;
}

// Fills `out` with `size` bytes of a file's content after its header.
void FillContent(char* out, size_t size, bool binary, Random& random, size_t& poolOffset) {
  if (binary) {
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      const uint64_t word = random.Next();
      std::memcpy(out + i, &word, 8);
    }
    // Copies the 0 to 7 leftover bytes from one more word. That word is drawn even when nothing is
    // left, so binary content depends on the chunk sizes it is filled in.
    const uint64_t word = random.Next();
    std::memcpy(out + i, &word, size - i);
    return;
  }
  const std::string& pool = TextPool();
  size_t done = 0;
  while (done < size) {
    // poolOffset persists between calls, so text continues across 1 MiB chunks and wraps to the
    // pool's start at its end.
    const size_t take = std::min(size - done, pool.size() - poolOffset);
    std::memcpy(out + done, pool.data() + poolOffset, take);
    done += take;
    poolOffset = (poolOffset + take) % pool.size();
  }
}

bool WriteGeneratedFile(const fs::path& path, size_t index, const PlannedFile& file, uint64_t seed,
                        std::vector<char>& buffer, std::string& error) {
  std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!out) {
    error = "cannot create " + path.string();
    return false;
  }
  Random random(FileSeed(seed, index, 0));
  size_t poolOffset = random.Below(TextPool().size());
  const std::string header = Header(index, 0);
  bool ok = std::fwrite(header.data(), 1, header.size(), out.get()) == header.size();
  // This cannot wrap, because planned sizes are at least 64 bytes for source trees and at least 1
  // MiB for media, both above the 40-byte header.
  size_t left = static_cast<size_t>(file.size) - header.size();
  while (ok && left > 0) {
    const size_t chunk = std::min(left, buffer.size());
    FillContent(buffer.data(), chunk, file.binary, random, poolOffset);
    ok = std::fwrite(buffer.data(), 1, chunk, out.get()) == chunk;
    left -= chunk;
  }
  // release() hands the FILE to fclose here so its result, including a failed final flush, is
  // checked; on the early returns the unique_ptr closes it instead.
  if (!ok || std::fclose(out.release()) != 0) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

bool PrepareEmptyFolder(const std::string& folder, std::string& error) {
  std::error_code code;
  // An existing empty folder is used as it is; a non-empty one is refused so generated files never
  // mix with others.
  if (fs::exists(folder, code) && !fs::is_empty(folder, code)) {
    error = "refusing to write into a folder that is not empty: " + folder;
    return false;
  }
  fs::create_directories(folder, code);
  if (code) {
    error = "cannot create " + folder + ": " + code.message();
    return false;
  }
  return true;
}

// Rewrites the header and a short stretch in the middle of one file.
bool EditFile(const fs::path& path, size_t index, const PlannedFile& file, uint64_t seed,
              std::string& error) {
  std::fstream stream(path, std::ios::in | std::ios::out | std::ios::binary);
  char header[kHeaderBytes];
  if (!stream || !stream.read(header, kHeaderBytes)) {
    error = "cannot read " + path.string();
    return false;
  }
  uint64_t revision = 0;
  // Example: a header ending "revision 00000003\n" reads as 3 and is rewritten as revision 4.
  for (size_t i = 0; i < kRevisionDigits; ++i) {
    const char digit = header[kRevisionOffset + i];
    if (digit < '0' || digit > '9') {
      error = "not a generated file: " + path.string();
      return false;
    }
    revision = revision * 10 + static_cast<uint64_t>(digit - '0');
  }
  ++revision;
  const std::string newHeader = Header(index, revision);
  Random random(FileSeed(seed, index, revision));
  size_t poolOffset = random.Below(TextPool().size());
  // Uses the planned size, not the file's size on disk, so the file must still have the length
  // GenerateTree gave it.
  const size_t body = static_cast<size_t>(file.size) - kHeaderBytes;
  const size_t stretch = std::min<size_t>(body, 256);
  std::vector<char> bytes(stretch);
  FillContent(bytes.data(), stretch, file.binary, random, poolOffset);
  // Example: size 1000 gives a 960-byte body, a 256-byte stretch and an offset of 40 + 352 = 392,
  // which centres the stretch in the body.
  const auto middle = static_cast<std::streamoff>(kHeaderBytes + (body - stretch) / 2);
  stream.seekp(0);
  stream.write(newHeader.data(), static_cast<std::streamsize>(newHeader.size()));
  stream.seekp(middle);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  stream.close();
  // close() flushes, and a failure there sets the stream's failbit, which is caught here along
  // with any earlier write error.
  if (!stream) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

}  // namespace

// The source default is 30000 files totalling 300,000,000 bytes, about 10,000 each; media sets
// only the file count, 200 files.
TreeOptions DefaultTreeOptions(TreeKind kind) {
  TreeOptions options;
  options.kind = kind;
  options.seed = kDefaultSeed;
  if (kind == TreeKind::Media) {
    options.files = 200;
  } else {
    options.files = 30000;
    options.totalBytes = 300'000'000;
  }
  return options;
}

bool ParseTreeKind(std::string_view text, TreeKind& kind) {
  if (text == "source") {
    kind = TreeKind::Source;
  } else if (text == "media") {
    kind = TreeKind::Media;
  } else {
    return false;
  }
  return true;
}

bool GenerateTree(const std::string& folder, const TreeOptions& options, TreeStats& stats,
                  std::string& error) {
  // stats counts the folders below the root, the files and their planned bytes. On a failure the
  // partly written tree stays on disk and stats reflect what was done so far.
  stats = TreeStats{};
  if (!PrepareEmptyFolder(folder, error)) return false;
  const TreePlan plan = PlanTree(options);
  std::error_code code;
  for (const std::string& relative : plan.folders) {
    if (relative.empty()) continue;
    fs::create_directories(fs::path(folder) / relative, code);
    if (code) {
      error = "cannot create " + relative + ": " + code.message();
      return false;
    }
    ++stats.folders;
  }
  std::vector<char> buffer(kWriteChunk);
  for (size_t i = 0; i < plan.files.size(); ++i) {
    const PlannedFile& file = plan.files[i];
    if (!WriteGeneratedFile(fs::path(folder) / file.relativePath, i, file, options.seed, buffer,
                            error)) {
      return false;
    }
    ++stats.files;
    stats.bytes += file.size;
  }
  return true;
}

bool EditTree(const std::string& folder, const TreeOptions& options, TreeStats& edited,
              std::string& error) {
  edited = TreeStats{};
  const TreePlan plan = PlanTree(options);
  if (plan.files.empty()) return true;
  // A fixed choice of files: a partial shuffle with its own seed.
  std::vector<size_t> order(plan.files.size());
  std::iota(order.begin(), order.end(), size_t{0});
  Random random(options.seed ^ 0xED17'ED17ull);
  // Edits one file in a hundred, at least one: 30000 files give 300 edits.
  const size_t count = std::max<size_t>(1, plan.files.size() / 100);
  for (size_t i = 0; i < count; ++i) {
    // A partial Fisher–Yates shuffle in which only the first count positions are settled. Its seed
    // differs from the plan's but is fixed, so every call edits the same files and raises their
    // revisions again.
    std::swap(order[i], order[i + random.Below(order.size() - i)]);
  }
  order.resize(count);
  std::sort(order.begin(), order.end());
  for (size_t index : order) {
    const PlannedFile& file = plan.files[index];
    if (!EditFile(fs::path(folder) / file.relativePath, index, file, options.seed, error)) {
      return false;
    }
    ++edited.files;
    edited.bytes += file.size;
  }
  return true;
}

bool GenerateSmallFilesTree(const std::string& folder, int32_t count, TreeStats& stats,
                            std::string& error) {
  stats = TreeStats{};
  if (!PrepareEmptyFolder(folder, error)) return false;
  constexpr int32_t kPerFolder = 1000;
  char name[32];
  char content[64];
  fs::path current;
  for (int32_t i = 0; i < count; ++i) {
    // Every 1000 files start a new folder, so file 1500 goes to folder_00001/note_0001500.txt.
    // With count 0 only the empty top folder is made.
    if (i % kPerFolder == 0) {
      std::snprintf(name, sizeof name, "folder_%05d", i / kPerFolder);
      current = fs::path(folder) / name;
      std::error_code code;
      fs::create_directory(current, code);
      if (code) {
        error = "cannot create " + current.string() + ": " + code.message();
        return false;
      }
      ++stats.folders;
    }
    std::snprintf(name, sizeof name, "note_%07d.txt", i);
    const int length = std::snprintf(content, sizeof content, "small file %d of %d\n", i, count);
    const fs::path path = current / name;
    FILE* out = std::fopen(path.c_str(), "wb");
    const bool written = out && std::fwrite(content, 1, static_cast<size_t>(length), out) ==
                                    static_cast<size_t>(length);
    // The file is closed whenever it was opened, even after a short write, before any failure is
    // reported.
    if (!out || std::fclose(out) != 0 || !written) {
      error = "cannot write " + path.string();
      return false;
    }
    ++stats.files;
    stats.bytes += length;
  }
  return true;
}

}  // namespace razirov::bench
