// The timeline with 10,000 snapshots: a full repaint at 1600 x 320 in each
// mode, a click's hit test, a zoom step with its frame; and the file track's
// cache for 1,000 snapshots of 30,000 files with 1 % churn: the second
// file's track, the cache's size, and one snapshot's delta.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "desktop/command_ids.h"
#include "desktop/zudazaro_doc.h"
#include "gui_bench_support.h"
#include "repository/snapshot_id.h"
#include "views/file_track.h"
#include "views/ui/timeline_pane_view.h"

namespace razirov {
namespace {

constexpr int kSnapshots = 10000;

// The loop counts i down from count - 1, so the list comes out newest first. Snapshots are 7
// minutes apart, each offset by (i % 5) * 3 seconds.
std::vector<SnapshotSummary> GeneratedList(int count) {
  // Newest first, one every 7 minutes with bursts, starting 2024-01-01.
  std::vector<SnapshotSummary> list;
  const FileTime start = 133485408000000000ULL;
  for (int i = count - 1; i >= 0; --i) {
    SnapshotSummary summary;
    const FileTime time = start + static_cast<FileTime>(i) * 7 * 60 * kTicksPerSecond +
                          static_cast<FileTime>(i % 5) * 3 * kTicksPerSecond;
    summary.id = FormatSnapshotId(time);
    // This gives change counts from 0 to 199; for example, i = 7 gives 259 % 200 = 59.
    summary.changed = (i * 37) % 200;
    list.push_back(summary);
  }
  return list;
}

struct TimelineFixture {
  TaskQueue queue;
  std::unique_ptr<CZudazaroDoc> document;
  std::unique_ptr<CTimelinePaneView> pane;
  // The image matches the pane's 1600 x 320 size.
  QImage image{1600, 320, QImage::Format_ARGB32_Premultiplied};

  TimelineFixture() {
    bench::BenchApplication();
    CZudazaroDoc::Services services;
    services.loadQueue = &queue;
    document = std::make_unique<CZudazaroDoc>(services);
    BackupDefinition definition;
    definition.name = "Bench";
    definition.definitionPath = "/nonexistent/bench.vav.json";
    definition.repositoryPath = "/nonexistent";
    // Loading the plan comes first because both payloads below carry the request number the
    // document holds afterwards. The number is read again before the snapshot payload.
    document->LoadPlan(definition);
    CatalogLoadedPayload list;
    list.requestNumber = document->RequestNumber();
    list.succeeded = true;
    list.snapshots = GeneratedList(kSnapshots);
    document->HandleCatalogLoaded(list);
    SnapshotLoadedPayload shown;
    shown.requestNumber = document->RequestNumber();
    // Index 20 in the newest-first list is the twenty-first newest snapshot.
    shown.snapshotId = list.snapshots[20].id;
    shown.succeeded = true;
    document->HandleSnapshotLoaded(shown);
    pane = std::make_unique<CTimelinePaneView>();
    pane->resize(1600, 320);
    pane->SetDocument(document.get());
  }

  void Paint() {
    QPainter painter(&image);
    pane->render(&painter);
  }
};

// One fixture is shared by every timeline benchmark and built on first use, which happens in
// SetMode before any timed loop. The pane's mode and state carry over from one benchmark to the
// next.
TimelineFixture& Fixture() {
  static TimelineFixture fixture;
  return fixture;
}

void SetMode(TimelineMode mode) {
  TimelineFixture& fixture = Fixture();
  // The view command is repeated until the pane reaches the wanted mode, so the number of steps
  // depends on the mode left by the previous benchmark.
  while (fixture.pane->Mode() != mode) {
    fixture.pane->ExecuteCommand(command::kChangeView);
  }
}

void BM_RepaintEvents(benchmark::State& state) {
  SetMode(TimelineMode::Events);
  for (auto _ : state) Fixture().Paint();
}
BENCHMARK(BM_RepaintEvents)->Unit(benchmark::kMillisecond);

void BM_RepaintTimeScale(benchmark::State& state) {
  SetMode(TimelineMode::TimeScale);
  for (auto _ : state) Fixture().Paint();
}
BENCHMARK(BM_RepaintTimeScale)->Unit(benchmark::kMillisecond);

void BM_RepaintCalendar(benchmark::State& state) {
  SetMode(TimelineMode::Calendar);
  for (auto _ : state) Fixture().Paint();
}
BENCHMARK(BM_RepaintCalendar)->Unit(benchmark::kMillisecond);

void BM_HitTestClick(benchmark::State& state) {
  SetMode(TimelineMode::TimeScale);
  TimelineFixture& fixture = Fixture();
  const TimelineLayout layout = fixture.pane->CurrentLayout();
  // x sweeps the marker area in 7 px steps, 4 px above the axis. With left 100 and right 120 it
  // tests 100, 107, 114 and 121 before wrapping, so one point just beyond right is tested on each
  // sweep.
  int x = layout.marker.left;
  for (auto _ : state) {
    benchmark::DoNotOptimize(HitTestMarker(fixture.pane->TimelineSnapshots(),
                                           fixture.pane->ViewState(), layout, x, layout.axisY - 4));
    x = x >= layout.marker.right ? layout.marker.left : x + 7;
  }
}
BENCHMARK(BM_HitTestClick)->Unit(benchmark::kMicrosecond);

void BM_ZoomStepWithFrame(benchmark::State& state) {
  SetMode(TimelineMode::TimeScale);
  TimelineFixture& fixture = Fixture();
  // The computed range is only kept from being optimised away. The frame is painted from the
  // pane's current state, and the direction flips every 20 steps.
  const TimelineLayout layout = fixture.pane->CurrentLayout();
  bool zoomIn = true;
  int steps = 0;
  for (auto _ : state) {
    const TimeRange range = fixture.pane->ViewState().range;
    const TimeRange zoomed =
        WheelZoomRange(range, fixture.pane->Extent(), range.start + range.Span() / 2, 0.5, zoomIn);
    benchmark::DoNotOptimize(zoomed);
    fixture.Paint();
    if (++steps % 20 == 0) zoomIn = !zoomIn;
  }
  (void)layout;
}
BENCHMARK(BM_ZoomStepWithFrame)->Unit(benchmark::kMillisecond);

// The cache as a first track leaves it: the first snapshot's 30,000 files,
// then 300 changed files per snapshot.
struct TrackFixture {
  // The cache is keyed by snapshot id, and each value is that snapshot's delta from the previous
  // one.
  FileTrackCache cache;
  std::vector<std::string> ids;

  TrackFixture() {
    constexpr int kFiles = 30000;
    constexpr int kSnapshotsTracked = 1000;
    auto key = [](int file) {
      return FileTrackKey("root-01", "src\\module" + std::to_string(file / 100) + "\\file" +
                                         std::to_string(file) + ".cpp");
    };
    auto hash = [](int file, int version) {
      std::string text = "sha256:" + std::to_string(file) + "-" + std::to_string(version);
      // Padding with '0' to 71 characters, the 7 of the prefix plus 64, keeps every hash the same
      // length.
      text.resize(71, '0');
      return text;
    };
    std::vector<std::string> oldestFirst;
    for (int s = 0; s < kSnapshotsTracked; ++s) {
      oldestFirst.push_back(FormatSnapshotId(133485408000000000ULL +
                                             static_cast<FileTime>(s) * 60 * kTicksPerSecond));
    }
    for (int s = 0; s < kSnapshotsTracked; ++s) {
      auto delta = std::make_shared<SnapshotFileDelta>();
      delta->previousId = s == 0 ? "" : oldestFirst[static_cast<size_t>(s - 1)];
      if (s == 0) {
        for (int f = 0; f < kFiles; ++f) delta->changed.emplace_back(key(f), hash(f, 0));
      } else {
        for (int k = 0; k < kFiles / 100; ++k) {
          // There are 300 picks per snapshot. For s = 1, k = 0 gives 7919 and k = 1 gives 112648 %
          // 30000 = 22648. Picks that collide become duplicate keys, which the sort and unique
          // below reduce to one entry each.
          const int f = (s * 7919 + k * 104729) % kFiles;
          delta->changed.emplace_back(key(f), hash(f, s));
        }
      }
      // Sorting orders the pairs by key and then by hash, and the unique step keeps the first of
      // each run of equal keys.
      std::sort(delta->changed.begin(), delta->changed.end());
      delta->changed.erase(
          std::unique(delta->changed.begin(), delta->changed.end(),
                      [](const auto& a, const auto& b) { return a.first == b.first; }),
          delta->changed.end());
      cache[oldestFirst[static_cast<size_t>(s)]] = delta;
    }
    // The ids are reversed, so the list handed to ComputeFileTrack is newest first.
    ids.assign(oldestFirst.rbegin(), oldestFirst.rend());
  }
};

void BM_FileTrackSecondFile(benchmark::State& state) {
  static TrackFixture fixture;
  int file = 0;
  for (auto _ : state) {
    const std::string key = FileTrackKey("root-01", "src\\module" + std::to_string(file / 100) +
                                                        "\\file" + std::to_string(file) + ".cpp");
    benchmark::DoNotOptimize(ComputeFileTrack(fixture.cache, fixture.ids, key));
    // Stepping by 977 modulo 30000 visits different files, and the key is built the same way as in
    // the fixture.
    file = (file + 977) % 30000;
  }
  // The size is reported in MiB.
  state.counters["cache_MB"] =
      static_cast<double>(FileTrackCacheBytes(fixture.cache)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_FileTrackSecondFile)->Unit(benchmark::kMillisecond);

void BM_SnapshotDelta30000Files(benchmark::State& state) {
  std::vector<ManifestEntry> previous;
  for (int f = 0; f < 30000; ++f) {
    ManifestEntry entry;
    entry.rootId = "root-01";
    entry.relativePath = "src\\module" + std::to_string(f / 100) + "\\file" + std::to_string(f);
    entry.type = "file";
    entry.hash = "sha256:" + std::string(64, 'a');
    previous.push_back(entry);
  }
  std::vector<ManifestEntry> current = previous;
  // Every 100th file has the last character of its hash changed, so exactly 300 of the 30,000
  // entries differ.
  for (int f = 0; f < 30000; f += 100) current[static_cast<size_t>(f)].hash.back() = 'b';
  for (auto _ : state) benchmark::DoNotOptimize(DiffSnapshotFiles(current, &previous, "p"));
}
BENCHMARK(BM_SnapshotDelta30000Files)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace razirov

BENCHMARK_MAIN();
