// The timeline as a plan opens and as a file's first track loads: opening a
// plan of 10,000 snapshots until the timeline is painted (the listing comes
// from the summary cache, warmed first), and the longest event-loop stall
// while the first track of a 1,000-snapshot, 30,000-file history loads on the
// load queue (RAZIROV_BENCH_TRACK_DIR and RAZIROV_BENCH_TRACK_SNAPSHOTS as
// for bench_file_track).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <cstdlib>
#include <ctime>

#include "desktop/zudazaro_doc.h"
#include "engine_bench_support.h"
#include "file_track_history.h"
#include "gui_bench_support.h"
#include "repository/manifest.h"
#include "repository/manifest_writer.h"
#include "repository/paths.h"
#include "repository/snapshot_id.h"
#include "views/document_loads.h"
#include "views/ui/timeline_pane_view.h"

namespace razirov {
namespace {

// A plan of `count` small snapshots, one every 7 minutes, listed once so
// that the summary cache is warm.
struct LongPlan {
  bench::ScratchFolder folder{"timeline-open"};
  BackupDefinition definition;

  explicit LongPlan(int count) {
    definition.name = "Long";
    definition.repositoryPath = folder.path();
    definition.definitionPath = folder / "Long.vav.json";
    definition.watchedRoots.push_back(WatchedRoot{"root-01", "Sources", folder / "src", true});
    std::string error;
    SaveDefinition(definition, definition.definitionPath, error);
    std::vector<ManifestEntry> entries(3);
    for (int i = 0; i < 3; ++i) {
      entries[i].rootId = "root-01";
      entries[i].relativePath = "file" + std::to_string(i) + ".txt";
      entries[i].type = "file";
      entries[i].status = "modified";
      entries[i].hash = "sha256:" + std::string(64, 'a' + i);
      entries[i].lastWriteUtc = "2024-03-09T07:05:00Z";
    }
    for (int s = 0; s < count; ++s) {
      ManifestDocument document;
      document.snapshotId =
          FormatSnapshotId(133485408000000000ULL + static_cast<FileTime>(s) * 7 * 60 * 10000000ULL);
      document.summary = {0, 3, 1, 1 + s % 3, 0, 1 + s % 3, 0};
      bench::WriteBytes(CombinePath(CombinePath(SnapshotsFolder(definition), document.snapshotId),
                                    "manifest.json"),
                        *SerializeManifest(document, entries));
    }
    std::vector<SnapshotSummary> warm;
    ListSnapshots(definition, warm);
  }
};

void BM_OpenPlan10000ShowsTimeline(benchmark::State& state) {
  bench::BenchApplication();
  static LongPlan plan(10000);
  TaskQueue queue;
  QImage image(1600, 320, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    CZudazaroDoc::Services services;
    services.loadQueue = &queue;
    CZudazaroDoc document(services);
    CTimelinePaneView pane;
    pane.SetLoadQueue(&queue);
    pane.resize(1600, 320);
    pane.SetDocument(&document);
    if (!document.OnOpenDocument(plan.definition.definitionPath) ||
        document.Snapshots().size() != 10000) {
      state.SkipWithError("the plan did not open");
      return;
    }
    QPainter painter(&image);
    pane.render(&painter);
  }
}
BENCHMARK(BM_OpenPlan10000ShowsTimeline)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

int TrackSnapshotCount() {
  const char* text = std::getenv("RAZIROV_BENCH_TRACK_SNAPSHOTS");
  return text != nullptr && std::atoi(text) > 1 ? std::atoi(text) : 1000;
}

void BM_FileTrackFirstLoadStall(benchmark::State& state) {
  bench::BenchApplication();
  static bench::ScratchFolder scratch("timeline-track");
  const char* kept = std::getenv("RAZIROV_BENCH_TRACK_DIR");
  static const bench::FileTrackHistory history = bench::WriteFileTrackHistory(
      kept != nullptr && *kept != '\0' ? std::string(kept) : scratch.path(), TrackSnapshotCount(),
      30000, 1);
  TaskQueue queue;
  double longestStallMs = 0;
  double loadMs = 0;
  double longestTurnCpuMs = 0;
  for (auto _ : state) {
    CZudazaroDoc::Services services;
    services.loadQueue = &queue;
    CZudazaroDoc document(services);
    document.LoadPlan(history.definition);
    CatalogLoadedPayload list;
    list.requestNumber = document.RequestNumber();
    list.succeeded = true;
    for (const std::string& id : history.idsNewestFirst) {
      SnapshotSummary summary;
      summary.id = id;
      list.snapshots.push_back(summary);
    }
    document.HandleCatalogLoaded(list);
    CTimelinePaneView pane;
    pane.SetLoadQueue(&queue);
    pane.resize(1600, 320);
    pane.SetDocument(&document);
    pane.show();
    QCoreApplication::processEvents();

    QElapsedTimer load;
    load.start();
    document.SetCurrentItem("root-01", bench::FileTrackHistoryPath(4242), "file");
    // Every event-loop turn while the track loads; the longest is the stall.
    // On a loaded machine a turn can wait for a core, so the busiest turn's
    // processor time on this thread is reported beside it.
    QElapsedTimer turn;
    while (pane.IsTrackLoading()) {
      turn.start();
      const double cpuBefore = ThreadCpuMs();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      longestStallMs = std::max(longestStallMs, turn.nsecsElapsed() / 1e6);
      longestTurnCpuMs = std::max(longestTurnCpuMs, ThreadCpuMs() - cpuBefore);
      QThread::usleep(500);
    }
    loadMs = load.nsecsElapsed() / 1e6;
    if (pane.FileTrack().size() != history.idsNewestFirst.size()) {
      state.SkipWithError("the track did not load");
      return;
    }
  }
  state.counters["load_ms"] = loadMs;
  state.counters["longest_stall_ms"] = longestStallMs;
  state.counters["longest_turn_cpu_ms"] = longestTurnCpuMs;
}
BENCHMARK(BM_FileTrackFirstLoadStall)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace razirov

BENCHMARK_MAIN();
