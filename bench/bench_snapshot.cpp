// Timed driver for the snapshot engine on generated trees:
//  - first snapshot, snapshot with no change, snapshot after a 1 % edit, next
//    to the hashing limit of the same files (two `openssl sha256` workers),
//  - snapshot listing over 500 manifests, without and with the listing cache,
//  - reading the entries of a 100,000-entry manifest,
//  - peak memory per manifest entry of scans and snapshots of many small files,
//    each measured in a fresh child process,
//  - the stored paths of listed disk paths, plain and not UTF-8.
// Every figure is the median of several runs with a warm page cache.
//
// usage: bench_snapshot [--quick] [--full-memory] [--runs N] [--tree source|media]
//                       [--work FOLDER] [--only snapshot,listing,manifest,memory,names] [--keep]
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/snapshot_creation.h"
#include "engine/source_scan.h"
#include "platform/file_system.h"
#include "repository/backup_definition.h"
#include "repository/manifest.h"
#include "repository/manifest_writer.h"
#include "repository/paths.h"
#include "repository/snapshot_id.h"
#include "tree_generator.h"

namespace razirov::bench {
namespace {

namespace fs = std::filesystem;

// File name of the marker PrepareWorkFolder writes into the work folder; a non-empty folder
// without it is refused, so the removal at the end of a run only touches a folder this program set
// up.
constexpr const char* kWorkMarker = ".razirov-bench-work";

// Filled by Main from the command line; ApplySizes then derives the sizes from quick, fullMemory
// and kind, so the sizes must be read only after that call.
struct Settings {
  bool quick = false;
  bool fullMemory = false;
  int runs = 5;
  TreeKind kind = TreeKind::Source;
  std::string work;
  // Section names from --only; empty means every section runs.
  std::set<std::string> only;
  bool keep = false;

  // Sizes, set from the flags above.
  TreeOptions tree;
  // Neither this nor manifestEntries is changed by any flag; their targets are only reported as
  // met at these sizes or larger.
  int listingSnapshots = 500;
  int listingFiles = 10000;
  int manifestEntries = 100000;
  int memoryFiles = 200000;

  // A section runs when no --only was given or when its name was listed; names that match no
  // section are ignored.
  bool Wants(const std::string& section) const { return only.empty() || only.count(section); }
};

// ---------------------------------------------------------------- helpers

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time of the whole process, which other programs on a shared
// machine inflate far less than wall time.
double CpuSeconds(const std::function<void()>& work) {
  const std::clock_t start = std::clock();
  work();
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// Takes the values by copy so sorting leaves the caller's runs in their recorded order; an even
// count averages the two middle values, for example {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Formats the smallest and largest value after scaling, for example seconds with scale 1e3 and
// "(%.1f-%.1f)" print milliseconds; the 64-byte buffer truncates longer text.
std::string Range(const std::vector<double>& values, double scale, const char* format) {
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  char text[64];
  std::snprintf(text, sizeof text, format, *low * scale, *high * scale);
  return text;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_snapshot: %s\n", what.c_str());
  std::exit(1);
}

// Wraps text in single quotes for the shell; each embedded quote becomes '\'' (close, escaped
// quote, reopen), so it's turns into 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Writes pending data out so that one measurement never pays for the writes
// of the one before.
void FlushWrites(const std::string& folder) {
  SyncFileSystem(folder);
}

void RemoveTree(const std::string& path) {
  std::error_code code;
  fs::remove_all(path, code);
  // A tree that cannot be removed stops the program, since a leftover tree would change what the
  // next measurement reads or writes.
  if (code) Fail("cannot remove " + path + ": " + code.message());
}

BackupDefinition MakeDefinition(const std::string& repository, const std::string& source) {
  BackupDefinition definition;
  // A fixed plan id, so every run builds the same definition.
  definition.planId = "0B5E55ED-0000-4000-8000-000000000001";
  definition.name = "Bench";
  definition.repositoryPath = repository;
  definition.definitionPath = CombinePath(repository, "bench.vav.json");
  // An empty source leaves the plan without watched roots; the listing and manifest sections only
  // write manifests and never scan.
  if (!source.empty()) definition.watchedRoots = {{"root-01", "Root 1", source, true}};
  std::string error;
  if (!SaveDefinition(definition, definition.definitionPath, error)) Fail(error);
  return definition;
}

// Reads one "Vm..." line of /proc/self/status, in kB.
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    // rfind with position 0 is a starts-with test; strtol skips the spaces after the colon and
    // stops at " kB". A field that is not found yields -1.
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

// Writing "5" to clear_refs restarts the peak-RSS count, so the peak seen
// afterwards belongs to the measured work alone.
void ResetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// The first three fields of /proc/loadavg: other programs on the machine make
// every figure here slower, so each report says how busy the machine was.
std::string LoadAverages() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  // The three load averages are the first three whitespace-separated fields of the file.
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

void PrintTarget(const char* what, bool met) {
  std::printf("  target %s: %s\n", what, met ? "met" : "MISSED");
}

// ---------------------------------------------------------------- snapshots

// Where one snapshot's time goes, from the progress labels the engine reports:
// before the first file is hashed (lock, previous snapshot, folder listing),
// capturing, comparing with the previous snapshot, writing the manifest.
class PhaseClock {
 public:
  // Phase 0 runs from the start to the first hashing report, then capture, compare and manifest;
  // the report labels mark phases 1 to 3.
  static constexpr int kPhases = 4;

  ProgressReporter Reporter() {
    // The clock starts when the reporter is made, so this must be called right before the snapshot
    // begins, as TimedSnapshot does.
    m_start = std::chrono::steady_clock::now();
    return [this](int32_t, int32_t, const std::string& label) {
      // Any label other than these three is ignored, so the phase boundaries come only from these
      // exact texts.
      const int phase = label == "Hashing source files"               ? 1
                        : label == "Comparing with previous snapshot" ? 2
                        : label == "Writing snapshot manifest"        ? 3
                                                                      : -1;
      if (phase < 0) return;
      // The mutex guards m_marks against reports arriving from more than one thread at once.
      std::lock_guard<std::mutex> lock(m_mutex);
      // Only the first report of a phase is kept; later reports with the same label leave its
      // start unchanged.
      if (m_marks[phase] < 0) m_marks[phase] = Elapsed();
    };
  }

  // Seconds spent in each phase; call when the snapshot has returned.
  std::array<double, kPhases> Split() {
    // Reads the time at the call, so everything after the last reported mark is counted in the
    // final phase.
    const double end = Elapsed();
    std::array<double, kPhases + 1> marks{};
    marks[kPhases] = end;
    // Walks backwards so that a phase that was never reported takes the start of the phase after
    // it and gets zero length: with marks 1 = 0.2, 2 missing, 3 = 0.9 and end 1.0, the split is
    // 0.2, 0.7, 0, 0.1.
    for (int phase = kPhases - 1; phase >= 1; --phase) {
      marks[phase] = m_marks[phase] >= 0 ? m_marks[phase] : marks[phase + 1];
    }
    std::array<double, kPhases> split{};
    for (int phase = 0; phase < kPhases; ++phase) split[phase] = marks[phase + 1] - marks[phase];
    return split;
  }

 private:
  double Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
  }

  std::chrono::steady_clock::time_point m_start;
  std::mutex m_mutex;
  // -1 means the phase has not been reported yet; marks[0] in Split stays 0, the start.
  std::array<double, kPhases> m_marks{-1, -1, -1, -1};
};

// One kind of snapshot measured several times, each run right after an
// openssl run over the same files, so that both see the same machine load.
struct Timed {
  // Index i of seconds and of opensslSeconds belong to the same run, since each snapshot is
  // recorded right after its openssl run.
  std::vector<double> seconds;
  std::vector<double> opensslSeconds;
  std::array<std::vector<double>, PhaseClock::kPhases> phases;
  double Median() const { return bench::Median(seconds); }
  // Snapshot throughput divided by the throughput of its paired openssl runs.
  double Ratio() const { return bench::Median(opensslSeconds) / Median(); }
  // The same from the fastest run of each: on a busy machine the closest to
  // what both would do alone.
  double BestRatio() const {
    // The fastest openssl run and the fastest snapshot need not come from the same pair.
    return *std::min_element(opensslSeconds.begin(), opensslSeconds.end()) /
           *std::min_element(seconds.begin(), seconds.end());
  }
};

// Times one snapshot and records its phases.
SnapshotResult TimedSnapshot(const BackupDefinition& definition, Timed& timed) {
  SnapshotResult result;
  PhaseClock clock;
  // The reporter is made before timing begins, so the phase clock starts slightly before the
  // measured seconds.
  const ProgressReporter reporter = clock.Reporter();
  std::string error;
  const double seconds = Seconds([&] {
    if (!CreateSnapshot(definition, "", result, error, reporter)) Fail(error);
  });
  timed.seconds.push_back(seconds);
  // Split is taken after CreateSnapshot has returned, so the last phase ends at the snapshot's
  // end.
  const auto split = clock.Split();
  for (int phase = 0; phase < PhaseClock::kPhases; ++phase) {
    timed.phases[phase].push_back(split[phase]);
  }
  return result;
}

// The ratio column is left empty when no ratio is given, as for the openssl row itself.
void PrintThroughputRow(const std::string& name, const std::vector<double>& seconds,
                        double megabytes, std::optional<double> ratio) {
  const double median = Median(seconds);
  // MB/s comes from the median time, not from the mean of per-run rates.
  std::printf("  %-36s %8.3f  %-15s  %8.1f", name.c_str(), median,
              Range(seconds, 1.0, "(%.3f-%.3f)").c_str(), megabytes / median);
  if (ratio) std::printf("  %6.2f", *ratio);
  std::printf("\n");
}

void PrintSnapshotRow(const std::string& name, const Timed& timed, double megabytes) {
  PrintThroughputRow(name, timed.seconds, megabytes, timed.Ratio());
  std::printf("    ratio of the fastest runs: %.2f\n", timed.BestRatio());
  std::printf(
      "    phases (median s): before hashing %.3f, capture %.3f, compare %.3f, "
      "manifest %.3f\n",
      bench::Median(timed.phases[0]), bench::Median(timed.phases[1]),
      bench::Median(timed.phases[2]), bench::Median(timed.phases[3]));
}

void RunSnapshotBench(const Settings& settings) {
  // Removing the previous source and repository makes the generated tree and the first snapshot
  // start from nothing.
  const std::string source = CombinePath(settings.work, "source");
  const std::string repository = CombinePath(settings.work, "repository");
  RemoveTree(source);
  RemoveTree(repository);
  TreeStats tree;
  std::string error;
  if (!GenerateTree(source, settings.tree, tree, error)) Fail(error);
  const double megabytes = static_cast<double>(tree.bytes) / 1e6;
  const BackupDefinition definition = MakeDefinition(repository, source);
  // Removed before each first-snapshot run, so every such run finds no earlier snapshot.
  const std::string dataFolder = RepositoryDataFolder(repository);

  std::printf("\nSnapshots of a %s tree: %lld files in %lld folders, %.1f MB\n",
              settings.kind == TreeKind::Media ? "media" : "source",
              static_cast<long long>(tree.files), static_cast<long long>(tree.folders), megabytes);
  std::printf(
      "  median of %d runs, warm page cache; MB = 10^6 bytes; ratio = MB/s divided by\n"
      "  the MB/s of the openssl runs made just before each snapshot\n",
      settings.runs);
  std::printf("  %-36s %8s  %-15s  %8s  %6s\n", "", "seconds", "(min-max)", "MB/s", "ratio");

  // The hashing limit: the same files through two parallel openssl workers.
  const std::string openssl = "find " + ShellQuote(source) +
                              " -type f -print0 | xargs -0 -P2 -n 1000 openssl sha256 >/dev/null";
  // Collects every paired openssl run of the three snapshot kinds, for the reference row printed
  // first.
  std::vector<double> opensslAll;
  auto runOpenssl = [&](Timed& timed) {
    // Flushed first so the openssl run never pays for writes still pending from the edit or
    // snapshot before it.
    FlushWrites(source);
    const double seconds = Seconds([&] {
      // A nonzero exit from the pipeline stops the program, since a failed openssl run would give
      // a meaningless ratio.
      if (std::system(openssl.c_str()) != 0) Fail("openssl run failed: " + openssl);
    });
    timed.opensslSeconds.push_back(seconds);
    opensslAll.push_back(seconds);
  };
  Timed warmUp;
  runOpenssl(warmUp);  // brings every file into the page cache
  // The warm-up run only fills the page cache and is kept out of the reference figures.
  opensslAll.clear();

  Timed first;
  for (int i = 0; i < settings.runs; ++i) {
    RemoveTree(dataFolder);
    runOpenssl(first);
    // Flushed again so the snapshot does not pay for anything the openssl run or the earlier step
    // left pending.
    FlushWrites(source);
    const SnapshotResult result = TimedSnapshot(definition, first);
    // Every file of the generated tree must be captured, or the timing describes a different
    // amount of work.
    if (!result.written || result.files != tree.files) Fail("first snapshot did not capture all");
  }

  Timed unchanged;
  for (int i = 0; i < settings.runs; ++i) {
    // These runs start right after the first-snapshot runs, so each one finds the previous
    // snapshot and nothing changed since.
    runOpenssl(unchanged);
    const SnapshotResult result = TimedSnapshot(definition, unchanged);
    if (!result.noChanges) Fail("a snapshot of an unchanged tree found changes");
  }

  Timed edited;
  TreeStats edit;
  for (int i = 0; i < settings.runs; ++i) {
    // Each run edits the tree again before its snapshot; the edit count printed later is that of
    // the last edit.
    if (!EditTree(source, settings.tree, edit, error)) Fail(error);
    runOpenssl(edited);
    FlushWrites(source);
    const SnapshotResult result = TimedSnapshot(definition, edited);
    // The snapshot must record exactly the files the edit changed, so the run measures a real 1 %
    // change.
    if (!result.written || result.modified != edit.files) {
      Fail("the snapshot after an edit did not record the edited files");
    }
  }

  PrintThroughputRow("openssl sha256, 2 workers (all runs)", opensslAll, megabytes, std::nullopt);
  PrintSnapshotRow("first snapshot", first, megabytes);
  PrintSnapshotRow("snapshot, no change", unchanged, megabytes);
  PrintSnapshotRow("snapshot after 1 % edit (" + std::to_string(edit.files) + " files)", edited,
                   megabytes);
  // The target uses the median ratio, not the fastest-run ratio printed beside it.
  PrintTarget("no-change snapshot >= 0.80 of openssl throughput", unchanged.Ratio() >= 0.8);
}

// ---------------------------------------------------------------- manifests

std::string HexDigest(uint64_t a, uint64_t b) {
  // 65 bytes hold four 16-digit hex fields, 64 characters like a sha256 digest, plus the
  // terminator; the text depends only on a and b, so every run writes the same digests.
  char text[65];
  std::snprintf(text, sizeof text, "%016llx%016llx%016llx%016llx",
                static_cast<unsigned long long>(a), static_cast<unsigned long long>(b),
                static_cast<unsigned long long>(a * 0x9E3779B97F4A7C15ull),
                static_cast<unsigned long long>(b * 0xC2B2AE3D27D4EB4Full));
  return text;
}

// Entries shaped like a source plan's: a folder for every 20 files, paths a few
// levels deep, every file with a hash, size and time.
std::vector<ManifestEntry> SyntheticEntries(int count) {
  std::vector<ManifestEntry> entries;
  entries.reserve(static_cast<size_t>(count));
  // A fixed base time, 1.7 billion seconds after the Unix epoch in file-time ticks, so the
  // synthetic times are the same in every run.
  const FileTime baseTime = kUnixEpochTicks + 1'700'000'000ull * kTicksPerSecond;
  std::string folder;
  for (int i = 0; i < count; ++i) {
    ManifestEntry entry;
    entry.rootId = "root-01";
    entry.status = i % 7 == 0 ? "modified" : "unchanged";
    // Each entry is 7919 ms later than the one before.
    entry.lastWrite = baseTime + static_cast<FileTime>(i) * 7919 * kTicksPerMillisecond;
    // Every 21st entry is a folder followed by its 20 files; the module number changes every 441 =
    // 21 × 21 entries, so i = 462 opens module_1\part_22.
    if (i % 21 == 0) {
      folder = "src\\module_" + std::to_string(i / 441) + "\\part_" + std::to_string(i / 21);
      entry.type = kTypeDirectory;
      entry.relativePath = folder;
    } else {
      entry.type = kTypeFile;
      // Files use the most recent folder as parent, with backslash separators as in stored paths.
      entry.relativePath = folder + "\\source_file_" + std::to_string(i) + ".cpp";
      entry.hash = "sha256:" + HexDigest(static_cast<uint64_t>(i) + 1, 0x5EEDull);
      // Sizes stay within 200 to 40,199 bytes.
      entry.size = 200 + (i * 7717) % 40000;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

ManifestDocument SyntheticDocument(const BackupDefinition& definition, const std::string& id,
                                   int files) {
  ManifestDocument document;
  document.snapshotId = id;
  document.label = "";
  document.includePatterns = definition.includePatterns;
  document.excludePatterns = definition.excludePatterns;
  document.roots = {{"root-01", "Root 1", "/home/user/projects/razirov", true}};
  // All summary counts scale with files, so for 10,000 files they are {500, 10000, 100, 100, 0,
  // 100, 0}.
  document.summary = {files / 20, files, files / 100, files / 100, 0, files / 100, 0};
  return document;
}

void WriteManifestBytes(const std::string& path, const ManifestDocument& document,
                        const std::vector<ManifestEntry>& entries) {
  const std::optional<std::string> bytes = SerializeManifest(document, entries);
  if (!bytes) Fail("cannot serialize a manifest");
  std::error_code code;
  // A folder that cannot be created is not reported here; opening the stream then fails and the
  // check after the write stops the program.
  fs::create_directories(fs::path(path).parent_path(), code);
  std::ofstream out(path, std::ios::binary);
  out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  if (!out) Fail("cannot write " + path);
}

void RunListingBench(const Settings& settings) {
  const std::string repository = CombinePath(settings.work, "listing");
  RemoveTree(repository);
  const BackupDefinition definition = MakeDefinition(repository, "");
  const std::vector<ManifestEntry> entries = SyntheticEntries(settings.listingFiles);
  const FileTime start = kUnixEpochTicks + 1'700'000'000ull * kTicksPerSecond;
  uint64_t manifestBytes = 0;
  for (int i = 0; i < settings.listingSnapshots; ++i) {
    // Snapshot ids one hour apart from the fixed start, so ids sort in the order they are written.
    const std::string id =
        FormatSnapshotId(start + static_cast<FileTime>(i) * 3600 * kTicksPerSecond);
    const std::string path = ManifestPath(definition, id);
    WriteManifestBytes(path, SyntheticDocument(definition, id, settings.listingFiles), entries);
    // Summed only for the header line's size of all manifests.
    manifestBytes += fs::file_size(path);
  }
  FlushWrites(repository);
  // Deleting this file before a run makes that listing cold.
  const std::string cacheFile = CombinePath(RepositoryDataFolder(repository), "listing-cache.json");

  auto list = [&] {
    std::vector<SnapshotSummary> summaries;
    int skipped = 0;
    // skipped must stay 0: an unreadable manifest would make the listing cheaper than a real one.
    ListSnapshots(definition, summaries, &skipped);
    if (static_cast<int>(summaries.size()) != settings.listingSnapshots || skipped != 0) {
      Fail("the listing did not return every snapshot");
    }
  };
  std::vector<double> cold;
  std::vector<double> coldCpu;
  for (int i = 0; i < settings.runs; ++i) {
    std::error_code code;
    fs::remove(cacheFile, code);
    // The wall time goes into cold and the process CPU time of the same run into coldCpu.
    coldCpu.push_back(CpuSeconds([&] { cold.push_back(Seconds(list)); }));
  }
  std::vector<double> warm;
  std::vector<double> warmCpu;
  // An untimed listing first, so no warm run is the first one after the last cold run.
  list();
  for (int i = 0; i < settings.runs; ++i) {
    warmCpu.push_back(CpuSeconds([&] { warm.push_back(Seconds(list)); }));
  }

  std::printf("\nListing %d snapshots of %d entries each (%.0f MB of manifests)\n",
              settings.listingSnapshots, settings.listingFiles,
              static_cast<double>(manifestBytes) / 1e6);
  std::printf("  %-34s %8.1f ms  %-17s  cpu %8.1f ms\n", "cold (listing cache deleted)",
              Median(cold) * 1e3, Range(cold, 1e3, "(%.1f-%.1f)").c_str(), Median(coldCpu) * 1e3);
  std::printf("  %-34s %8.1f ms  %-17s  cpu %8.1f ms\n", "warm", Median(warm) * 1e3,
              Range(warm, 1e3, "(%.1f-%.1f)").c_str(), Median(warmCpu) * 1e3);
  // Only reported as met when at least 500 snapshots were listed, since a smaller listing proves
  // nothing about the target.
  PrintTarget("warm listing of 500 snapshots < 50 ms",
              settings.listingSnapshots >= 500 && Median(warm) < 0.050);
}

// What recording names costs: the scan turns every listed disk path into its
// stored path. Plain names must cost what a separator swap costs; names that
// are not UTF-8 take the encoding's slow path.
void RunNamesBench(const Settings& settings) {
  const std::string root = "/home/user/work";
  // Ten times the listing's entry count, 100,000 paths by default, so each timed pass is long
  // enough to measure.
  const std::vector<ManifestEntry> entries = SyntheticEntries(settings.listingFiles * 10);
  std::vector<std::string> plain;
  std::vector<std::string> latin1;
  for (const ManifestEntry& entry : entries) {
    std::string disk = root + "/" + entry.relativePath;
    // Only the part after the root has its backslashes turned into slashes, giving a disk path as
    // a folder listing would return it.
    std::replace(disk.begin() + static_cast<std::ptrdiff_t>(root.size()), disk.end(), '\\', '/');
    plain.push_back(disk);
    // The appended lone byte 0xE9 is not valid UTF-8, which sends these paths down the encoding's
    // slow path.
    latin1.push_back(disk + "\xE9");
  }
  // Adds up every result length so the work cannot be dropped as unused; a zero total stops the
  // program at the end.
  size_t sink = 0;
  // What the scan did before names were encoded: both paths swapped to "\\".
  auto swapOnly = [&](const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
      // The copies are made per path, as a scan does for each listed path, so the baseline pays
      // the same allocations.
      std::string rootText(root);
      std::string full(path);
      std::replace(rootText.begin(), rootText.end(), '/', '\\');
      std::replace(full.begin(), full.end(), '/', '\\');
      // The + 1 skips the separator after the root.
      sink += full.substr(rootText.size() + 1).size();
    }
  };
  auto stored = [&](const std::vector<std::string>& paths) {
    for (const std::string& path : paths) sink += RelativePath(root, path).size();
  };
  auto perPath = [&](auto&& run, const std::vector<std::string>& paths) {
    std::vector<double> seconds;
    // At least three runs even when --runs is lower, so the median is never a single sample.
    for (int i = 0; i < std::max(settings.runs, 3); ++i) {
      seconds.push_back(Seconds([&] { run(paths); }));
    }
    // Nanoseconds per path: a median of 0.05 s over 1,000,000 paths gives 50 ns.
    return Median(seconds) * 1e9 / static_cast<double>(paths.size());
  };
  const double baseline = perPath(swapOnly, plain);
  const double plainNames = perPath(stored, plain);
  const double latin1Names = perPath(stored, latin1);
  std::printf("\nStored paths of %zu listed disk paths (ns per path)\n", plain.size());
  std::printf("  %-34s %8.1f ns\n", "separator swap (before)", baseline);
  std::printf("  %-34s %8.1f ns\n", "plain names, encoded", plainNames);
  std::printf("  %-34s %8.1f ns\n", "Latin-1 names, encoded", latin1Names);
  // Allows 25 % over the swap baseline before the target is missed.
  PrintTarget("plain names cost no more than the swap (+25 %)", plainNames <= baseline * 1.25);
  if (sink == 0) Fail("no paths");
}

void RunManifestReadBench(const Settings& settings) {
  const std::string repository = CombinePath(settings.work, "manifest");
  RemoveTree(repository);
  const BackupDefinition definition = MakeDefinition(repository, "");
  const std::string id = "2024-03-09T07-05-00.123Z";
  const std::vector<ManifestEntry> written = SyntheticEntries(settings.manifestEntries);
  const std::string path = ManifestPath(definition, id);
  WriteManifestBytes(path, SyntheticDocument(definition, id, settings.manifestEntries), written);
  FlushWrites(repository);
  const double megabytes = static_cast<double>(fs::file_size(path)) / 1e6;

  std::vector<double> times;
  std::vector<double> cpuTimes;
  // One extra run, because the first read only warms the page cache and is not recorded.
  for (int i = 0; i < settings.runs + 1; ++i) {
    std::vector<ManifestEntry> entries;
    std::string error;
    double seconds = 0;
    const double cpu = CpuSeconds([&] {
      seconds = Seconds([&] {
        if (!ReadManifestEntries(definition, id, entries, error)) Fail(error);
      });
    });
    // Checked on every run, including the discarded first one.
    if (entries.size() != written.size()) Fail("the manifest read lost entries");
    if (i == 0) continue;  // the first run only warms the page cache
    times.push_back(seconds);
    cpuTimes.push_back(cpu);
  }
  std::printf("\nReading a manifest of %d entries (%.1f MB)\n", settings.manifestEntries,
              megabytes);
  std::printf("  %-34s %8.1f ms  %-17s  cpu %8.1f ms  %6.1f MB/s\n", "ReadManifestEntries",
              Median(times) * 1e3, Range(times, 1e3, "(%.1f-%.1f)").c_str(), Median(cpuTimes) * 1e3,
              megabytes / Median(times));
  // Only reported as met at 100,000 entries or more.
  PrintTarget("100,000 entries read < 300 ms",
              settings.manifestEntries >= 100000 && Median(times) < 0.300);
}

// ---------------------------------------------------------------- memory

struct MemoryFigures {
  // Parsed from the line a memory child prints; growthKb is peak RSS minus the RSS before the
  // work.
  long long entries = 0;
  long long growthKb = 0;
  double seconds = 0;
};

// Runs in a fresh process: one scan or snapshot, then prints its figures.
int MemoryChild(const std::string& mode, const std::string& source, const std::string& repository) {
  BackupDefinition definition;
  definition.planId = "0B5E55ED-0000-4000-8000-000000000002";
  definition.name = "Bench";
  definition.repositoryPath = repository;
  definition.definitionPath = CombinePath(repository, "bench.vav.json");
  definition.watchedRoots = {{"root-01", "Root 1", source, true}};
  // The data folder is made absolute before the scan receives it.
  const std::string dataFolder = FullPath(RepositoryDataFolder(repository));

  // Resetting the peak first and reading VmRSS right after gives the baseline that VmHWM is
  // compared with below.
  ResetPeakMemory();
  const long before = StatusKb("VmRSS");
  long long entries = 0;
  std::string error;
  const double seconds = Seconds([&] {
    SnapshotResult result;
    bool ok = false;
    // "count" and "capture" run only the scan, with capture on for "capture"; any other mode takes
    // a full snapshot.
    if (mode == "count" || mode == "capture") {
      EntryRecords scanned;
      ok = ScanSourceRecords(definition, dataFolder, mode == "capture", result, scanned, error);
      entries = static_cast<long long>(scanned.size());
    } else {
      ok = CreateSnapshot(definition, "", result, error);
      // For a snapshot, files plus folders stand for the manifest entries.
      entries = result.files + result.directories;
    }
    if (!ok) Fail(error);
  });
  const long peak = StatusKb("VmHWM");
  // This line is the whole output the parent reads; its layout must stay in step with the sscanf
  // in RunMemoryChild.
  std::printf("entries=%lld growth_kb=%ld seconds=%.3f\n", entries, peak - before, seconds);
  return 0;
}

MemoryFigures RunMemoryChild(const std::string& self, const std::string& mode,
                             const std::string& source, const std::string& repository) {
  // Runs this same executable with --memory-child and three arguments, which Main recognises
  // before parsing any flags.
  const std::string command = ShellQuote(self) + " --memory-child " + mode + " " +
                              ShellQuote(source) + " " + ShellQuote(repository);
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) Fail("cannot start " + command);
  // Only the first line of output is read.
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  // A child that called Fail exits with 1, so a failed scan or snapshot shows up here as a nonzero
  // pclose.
  if (pclose(pipe) != 0 || !got) Fail("memory measurement failed: " + command);
  MemoryFigures figures;
  // All three fields must parse, or the figures would be silently left at zero.
  if (std::sscanf(line, "entries=%lld growth_kb=%lld seconds=%lf", &figures.entries,
                  &figures.growthKb, &figures.seconds) != 3) {
    Fail("unexpected child output: " + std::string(line));
  }
  return figures;
}

void RunMemoryBench(const Settings& settings, const std::string& self) {
  const std::string source = CombinePath(settings.work, "small-files");
  const std::string repository = CombinePath(settings.work, "small-repository");
  RemoveTree(source);
  RemoveTree(repository);
  TreeStats tree;
  std::string error;
  if (!GenerateSmallFilesTree(source, settings.memoryFiles, tree, error)) Fail(error);
  // Only creates the repository folder and its definition file; the child builds its own
  // definition for the same paths.
  MakeDefinition(repository, source);
  FlushWrites(source);

  std::printf(
      "\nPeak memory for %lld small files in %lld folders (fresh process each; growth "
      "of peak RSS)\n",
      static_cast<long long>(tree.files), static_cast<long long>(tree.folders));
  std::printf("  %-34s %9s  %9s  %9s  %8s\n", "", "entries", "peak MB", "B/entry", "seconds");
  bool scansMet = true;
  // The order matters: the first "snapshot" child writes the first snapshot into the repository,
  // so the second finds it and makes a no-change snapshot.
  const char* modes[][2] = {{"count", "scan, count mode"},
                            {"capture", "scan, capture mode"},
                            {"snapshot", "first snapshot"},
                            {"snapshot", "snapshot, no change"}};
  for (const auto& [mode, name] : modes) {
    const MemoryFigures figures = RunMemoryChild(self, mode, source, repository);
    // Bytes of peak growth per entry: 80,000 kB over 200,000 entries gives 409.6 bytes.
    const double perEntry =
        static_cast<double>(figures.growthKb) * 1024.0 / static_cast<double>(figures.entries);
    std::printf("  %-34s %9lld  %9.1f  %9.0f  %8.2f\n", name, figures.entries,
                static_cast<double>(figures.growthKb) / 1024.0, perEntry, figures.seconds);
    // Only the two scan modes count toward the target; snapshot rows are printed for comparison.
    if (std::string(mode) != "snapshot") scansMet = scansMet && perEntry < 400;
  }
  PrintTarget("scans < 400 bytes of peak memory per manifest entry", scansMet);
}

// ---------------------------------------------------------------- main

void ApplySizes(Settings& settings) {
  // Sizes are rebuilt from the tree kind's defaults each call, so they follow --tree.
  settings.tree = DefaultTreeOptions(settings.kind);
  if (settings.quick) {
    // --quick makes the snapshot tree a tenth the files and bytes, and shrinks the listing and
    // memory trees.
    settings.tree.files /= 10;
    settings.tree.totalBytes /= 10;
    settings.listingFiles = 1000;
    settings.memoryFiles = 20000;
  }
  // Applied after --quick, so --full-memory wins when both are given.
  if (settings.fullMemory) settings.memoryFiles = 1000000;
}

void PrepareWorkFolder(const Settings& settings) {
  std::error_code code;
  // exists and is_empty take an error_code, so a folder that cannot be checked counts as missing
  // instead of throwing.
  const fs::path marker = fs::path(settings.work) / kWorkMarker;
  if (fs::exists(settings.work, code) && !fs::is_empty(settings.work, code) &&
      !fs::exists(marker, code)) {
    Fail("refusing to use " + settings.work + ": it is not empty and was not made by this program");
  }
  fs::create_directories(settings.work, code);
  // Written on every run, so a folder made by an earlier run keeps passing the check above.
  std::ofstream(marker) << "scratch space of bench_snapshot; safe to delete\n";
}

int Usage() {
  std::fprintf(
      stderr,
      "usage: bench_snapshot [--quick] [--full-memory] [--runs N] [--tree source|media]\n"
      "                      [--work FOLDER] [--only snapshot,listing,manifest,memory,names] "
      "[--keep]\n");
  return 2;
}

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Child mode is tested before any flag parsing, and only with exactly four arguments.
  if (args.size() == 4 && args[0] == "--memory-child")
    return MemoryChild(args[1], args[2], args[3]);

  Settings settings;
  const char* tmp = std::getenv("TMPDIR");
  // An empty or unset TMPDIR falls back to /tmp.
  settings.work = CombinePath(tmp && *tmp ? tmp : "/tmp", "razirov-bench");
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A flag that needs a value but comes last fails this test and falls through to Usage.
    const bool hasValue = i + 1 < args.size();
    if (arg == "--quick") {
      settings.quick = true;
    } else if (arg == "--full-memory") {
      settings.fullMemory = true;
    } else if (arg == "--keep") {
      settings.keep = true;
    } else if (arg == "--runs" && hasValue) {
      // atoi yields 0 for text that is not a number, and the max turns that into a single run.
      settings.runs = std::max(1, std::atoi(args[++i].c_str()));
    } else if (arg == "--tree" && hasValue) {
      if (!ParseTreeKind(args[++i], settings.kind)) return Usage();
    } else if (arg == "--work" && hasValue) {
      // Made absolute so the memory child, which receives these paths on its command line,
      // resolves them the same way.
      settings.work = AbsolutePath(args[++i]);
    } else if (arg == "--only" && hasValue) {
      std::stringstream list(args[++i]);
      // Comma-separated names; an empty --only value leaves the set empty, which selects every
      // section.
      for (std::string part; std::getline(list, part, ',');) settings.only.insert(part);
    } else {
      return Usage();
    }
  }
  ApplySizes(settings);
  // Must run before any section, since each section removes and writes folders inside the work
  // folder.
  PrepareWorkFolder(settings);
  // Buffered output would reach the terminal only at the end of a long run.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("bench_snapshot%s: %u hardware threads, load average %s, work folder %s\n",
              settings.quick ? " --quick" : "", std::thread::hardware_concurrency(),
              LoadAverages().c_str(), settings.work.c_str());

  // The program's own path, needed to start the memory children.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  if (settings.Wants("snapshot")) RunSnapshotBench(settings);
  if (settings.Wants("listing")) RunListingBench(settings);
  if (settings.Wants("manifest")) RunManifestReadBench(settings);
  if (settings.Wants("memory")) RunMemoryBench(settings, self);
  if (settings.Wants("names")) RunNamesBench(settings);
  std::printf("\nload average at the end: %s\n", LoadAverages().c_str());
  // Without --keep the whole work folder, marker included, is removed at the end.
  if (!settings.keep) RemoveTree(settings.work);
  return 0;
}

}  // namespace
}  // namespace razirov::bench

int main(int argc, char** argv) {
  return razirov::bench::Main(argc, argv);
}
