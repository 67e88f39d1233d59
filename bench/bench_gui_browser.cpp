// The snapshot browser's windows, offscreen:
//   - a folder of 100,000 files: the file list filled and painted, and sorted
//     by each column through its header;
//   - a snapshot of 300,000 entries in 20,000 folders: the folder tree built
//     and painted;
//   - the longest event-loop stall while switching between two large
//     snapshots of a real repository (manifests on disk, loaded on the load
//     queue), for both shapes above, until the tree and list are filled;
//   - where the load worker's share of a 300,000-entry switch goes;
//   - two unrelated 10,000-line files: the diff window showing the text once
//     the result has arrived, and a minimap repaint with nothing changed;
//   - a drag of a large file: the data produced at the drop beside the
//     verified export of the same object.
//
// Wall time and the process's CPU time are both reported: the machine is
// shared, so a wall figure far above its CPU figure was spent waiting.
//
//   bench_gui_browser                  the drag with a 256 MB object
//   bench_gui_browser --drag-mb=1024   the drag with a 1 GB object

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "automation/task_queue.h"
#include "desktop/task_result_event.h"
#include "desktop/zudazaro_doc.h"
#include "engine/snapshot_creation.h"
#include "engine/snapshot_export.h"
#include "engine_bench_support.h"
#include "gui_bench_support.h"
#include "repository/manifest.h"
#include "repository/object_hash.h"
#include "repository/object_store.h"
#include "repository/paths.h"
#include "repository/snapshot_id.h"
#include "snapshot_entries.h"
#include "views/document_loads.h"
#include "views/drag_staging.h"
#include "views/line_diff.h"
#include "views/ui/diff_minimap_ctrl.h"
#include "views/ui/diff_window.h"
#include "views/ui/file_list_model.h"
#include "views/ui/file_list_view.h"
#include "views/ui/folder_tree_model.h"
#include "views/ui/folder_tree_view.h"
#include "views/ui/snapshot_drag.h"

namespace razirov::bench {
namespace {

BackupDefinition Definition(const std::string& repository) {
  BackupDefinition definition;
  definition.name = "Bench";
  definition.planId = "BENCH";
  definition.repositoryPath = repository;
  definition.definitionPath = repository + "/Bench.vav.json";
  definition.watchedRoots = {{"root-01", "Root", "/nonexistent/source", true}};
  return definition;
}

// Hands load results to the document, as the main window does.
class DocumentResults : public QObject {
 public:
  CZudazaroDoc* document = nullptr;

 protected:
  bool event(QEvent* event) override {
    if (event->type() != TaskResultEvent::EventType()) return QObject::event(event);
    auto* result = static_cast<TaskResultEvent*>(event);
    if (document == nullptr || result->Payload() == nullptr) return true;
    if (result->Kind() == TaskResultKind::CatalogLoaded) {
      document->HandleCatalogLoaded(static_cast<const CatalogLoadedPayload&>(*result->Payload()));
    } else if (result->Kind() == TaskResultKind::SnapshotLoaded) {
      document->HandleSnapshotLoaded(
          std::move(static_cast<SnapshotLoadedPayload&>(*result->Payload())));
    }
    return true;
  }
};

// A document with the folder tree and file list on it, shown at the sizes of
// the main window's panes.
struct Browser {
  TaskQueue loadQueue;
  DocumentResults results;
  std::shared_ptr<QueuedEventSink> sink = std::make_shared<QueuedEventSink>(&results);
  std::unique_ptr<CZudazaroDoc> document;
  std::unique_ptr<CFolderTreeView> tree;
  std::unique_ptr<CFileListView> list;

  Browser() {
    BenchApplication();
    CZudazaroDoc::Services services;
    services.loadQueue = &loadQueue;
    document = std::make_unique<CZudazaroDoc>(services);
    document->SetResultSink(sink);
    results.document = document.get();
    tree = std::make_unique<CFolderTreeView>();
    tree->resize(300, 560);
    list = std::make_unique<CFileListView>();
    list->resize(900, 560);
    tree->Attach(document.get(), &loadQueue);
    list->Attach(document.get(), &loadQueue, {});
    tree->show();
    list->show();
  }
  ~Browser() {
    sink->Close();
    list.reset();
    tree.reset();
    document.reset();
  }

  // Shows `entries` as the plan's one snapshot, without a repository.
  void ShowEntries(std::vector<ManifestEntry> entries) {
    document->LoadPlan(Definition("/nonexistent/repository"));
    CatalogLoadedPayload listed;
    listed.requestNumber = document->RequestNumber();
    listed.succeeded = true;
    SnapshotSummary summary;
    summary.id = "2026-01-01T00-00-00.000Z";
    listed.snapshots.push_back(summary);
    document->HandleCatalogLoaded(listed);
    SnapshotLoadedPayload shown;
    shown.requestNumber = document->RequestNumber();
    shown.snapshotId = listed.snapshots[0].id;
    shown.succeeded = true;
    shown.entries = std::move(entries);
    document->HandleSnapshotLoaded(std::move(shown));
    Pump([&] { return IsShown(); });
  }

  // The tree and the list filled (a large snapshot's are built on the queue).
  bool IsShown() const { return !tree->Model()->IsMessageShown() && !list->IsMessageShown(); }

  bool Pump(const std::function<bool()>& until) const {
    QElapsedTimer timer;
    timer.start();
    while (!until()) {
      if (timer.elapsed() > 120000) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
  }
};

void BM_ListFolderOf100kFilesFilledAndPainted(benchmark::State& state) {
  Browser browser;
  browser.ShowEntries(OneLargeFolderEntries(100000));
  for (auto _ : state) {
    // Into the folder from the root, as a click in the tree does, and painted.
    browser.document->SelectFolder("root-01", "big");
    browser.list->repaint();
    state.PauseTiming();
    if (browser.list->Model()->rowCount() != 100001) state.SkipWithError("the list is not filled");
    browser.document->SelectFolder("root-01", "");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ListFolderOf100kFilesFilledAndPainted)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_ListFolderOf100kFilesSortedByColumn(benchmark::State& state) {
  Browser browser;
  browser.ShowEntries(OneLargeFolderEntries(100000));
  browser.document->SelectFolder("root-01", "big");
  int column = 0;
  for (auto _ : state) {
    // A click on a header: the same column reverses, another sorts ascending.
    emit browser.list->header()->sectionClicked(column);
    browser.list->repaint();
    column = (column + 1) % FileListModel::kColumnCount;
  }
}
BENCHMARK(BM_ListFolderOf100kFilesSortedByColumn)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_FolderTree300kEntries20kFoldersBuiltAndPainted(benchmark::State& state) {
  Browser browser;
  browser.ShowEntries(ScanOrderFolderEntries(279900, 20000));
  // A few folders opened, as a user leaves them.
  for (int area = 0; area < 5; ++area) {
    browser.tree->expand(browser.tree->Model()->IndexOf("root-01", "area" + std::to_string(area)));
  }
  for (auto _ : state) {
    browser.tree->Rebuild();
    browser.tree->repaint();
  }
  state.counters["folders"] = static_cast<double>(browser.tree->Model()->Nodes().size());
}
BENCHMARK(BM_FolderTree300kEntries20kFoldersBuiltAndPainted)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

// A repository on disk whose snapshots hold `entries` of generations 0..2.
struct Repository {
  ScratchFolder scratch{"gui-browser"};
  BackupDefinition definition = Definition(scratch.path() + "/repository");
  std::vector<std::string> ids;

  explicit Repository(const std::function<std::vector<ManifestEntry>(int)>& entries) {
    std::string error;
    if (!EnsureRepositoryFolder(definition.repositoryPath, error))
      std::fprintf(stderr, "%s\n", error.c_str());
    for (int generation = 0; generation < 3; ++generation) {
      SnapshotResult result;
      result.id = FormatSnapshotId(133485408000000000ULL +
                                   static_cast<FileTime>(generation) * 600 * kTicksPerSecond);
      std::vector<ManifestEntry> written = entries(generation);
      for (const ManifestEntry& entry : written) {
        (entry.type == kTypeFile ? result.files : result.directories) += 1;
      }
      if (!WriteSnapshotManifest(definition, result, written, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
      }
      ids.push_back(result.id);
    }
  }
};

// The longest event-loop turn, by wall clock and by this thread's CPU time,
// while switching between the two newest snapshots `switches` times.
void MeasureSwitching(benchmark::State& state, const Repository& repository,
                      const std::string& folder) {
  Browser browser;
  browser.document->LoadPlan(repository.definition);
  browser.Pump([&] {
    return browser.document->CurrentLoadState() == CZudazaroDoc::kLoaded && browser.IsShown();
  });
  browser.document->SelectFolder("root-01", folder);
  browser.Pump([&] { return browser.IsShown(); });
  double longestWall = 0;
  double longestCpu = 0;
  double switchWall = 0;
  int switches = 0;
  for (auto _ : state) {
    const std::string& id = repository.ids[static_cast<size_t>(1 + switches % 2)];
    QElapsedTimer whole;
    whole.start();
    TurnMeter meter;
    meter.Turn([&] { browser.document->RequestSnapshotEntries(id); });
    // Shown: the snapshot loaded, and the tree and list filled from it.
    while (!(browser.document->CurrentLoadState() == CZudazaroDoc::kLoaded &&
             browser.document->ShownSnapshotId() == id && browser.IsShown())) {
      meter.Turn([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
    }
    // The repaints the switch asked for.
    meter.Turn([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
    switchWall = std::max(switchWall, whole.nsecsElapsed() / 1e6);
    longestWall = std::max(longestWall, meter.LongestWallMs());
    longestCpu = std::max(longestCpu, meter.LongestCpuMs());
    ++switches;
  }
  state.counters["longest_stall_ms"] = longestWall;
  state.counters["longest_stall_cpu_ms"] = longestCpu;
  state.counters["slowest_switch_ms"] = switchWall;
  state.counters["entries"] = static_cast<double>(browser.document->Entries().size());
  state.counters["list_rows"] = browser.list->Model()->rowCount();
}

void BM_SwitchSnapshotsOf100kFilesInOneFolderShown(benchmark::State& state) {
  static const Repository repository(
      [](int generation) { return OneLargeFolderEntries(100000, generation); });
  MeasureSwitching(state, repository, "big");
}
BENCHMARK(BM_SwitchSnapshotsOf100kFilesInOneFolderShown)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

const Repository& LargeRepository() {
  static const Repository repository(
      [](int generation) { return ScanOrderFolderEntries(279900, 20000, generation); });
  return repository;
}

void BM_SwitchSnapshotsOf300kEntriesIn20kFolders(benchmark::State& state) {
  MeasureSwitching(state, LargeRepository(), "area7\\folder7");
}
BENCHMARK(BM_SwitchSnapshotsOf300kEntriesIn20kFolders)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

// Where a switch's time on the load worker goes: reading the shown and the
// previous snapshot's manifests, and the statuses of one against the other.
void BM_SnapshotLoadOf300kEntriesSteps(benchmark::State& state) {
  const Repository& repository = LargeRepository();
  double readShown = 0, readPrevious = 0, statuses = 0;
  for (auto _ : state) {
    std::vector<ManifestEntry> entries, previous, deleted;
    std::string error;
    readShown = SecondsOf(
        [&] { ReadManifestEntries(repository.definition, repository.ids[2], entries, error); });
    readPrevious = SecondsOf(
        [&] { ReadManifestEntries(repository.definition, repository.ids[1], previous, error); });
    statuses = SecondsOf([&] { MarkEntryStatuses(entries, previous, deleted); });
    if (entries.empty()) state.SkipWithError(error.c_str());
  }
  state.counters["read_shown_ms"] = readShown * 1e3;
  state.counters["read_previous_ms"] = readPrevious * 1e3;
  state.counters["statuses_ms"] = statuses * 1e3;
}
BENCHMARK(BM_SnapshotLoadOf300kEntriesSteps)->Unit(benchmark::kMillisecond)->Iterations(3);

// Two unrelated files of 10,000 lines: 20,000 diff lines.
DiffResult UnrelatedDiff() {
  std::vector<std::string> oldLines;
  std::vector<std::string> newLines;
  for (int i = 0; i < 10000; ++i) {
    oldLines.push_back("    old line " + std::to_string(i) + " of some ordinary source text;");
    newLines.push_back("  new line " + std::to_string(i) + " with different words in it();");
  }
  DiffResult result;
  result.hasData = true;
  result.mode = DiffMode::AgainstDisk;
  result.title = "Diff - src\\module.cpp";
  result.header = "Snapshot file vs current disk version - 10000 added, 10000 removed";
  result.path = "src\\module.cpp\r\n/home/user/project/src/module.cpp";
  result.lines = DiffLines(std::move(oldLines), std::move(newLines));
  return result;
}

struct DiffFixture {
  std::unique_ptr<CDiffWindow> window;
  DiffResult result = UnrelatedDiff();
  DiffResult small;

  DiffFixture() {
    BenchApplication();
    window = std::make_unique<CDiffWindow>(nullptr);
    small.hasData = true;
    small.header = "Snapshot file vs current disk version";
    small.lines = {{DiffLineKind::Unchanged, "one"}, {DiffLineKind::Added, "two"}};
    window->ShowResult(small);
    QCoreApplication::processEvents();
  }
};

DiffFixture& Diff() {
  static DiffFixture fixture;
  return fixture;
}

void BM_DiffWindowShowsUnrelated10kLineFiles(benchmark::State& state) {
  DiffFixture& fixture = Diff();
  for (auto _ : state) {
    fixture.window->ShowWaiting();
    fixture.window->ShowResult(fixture.result);
    fixture.window->repaint();
    state.PauseTiming();
    fixture.window->ShowResult(fixture.small);
    fixture.window->repaint();
    state.ResumeTiming();
  }
  state.counters["diff_lines"] = static_cast<double>(fixture.result.lines.size());
}
BENCHMARK(BM_DiffWindowShowsUnrelated10kLineFiles)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_DiffMinimapRepaintNothingChanged(benchmark::State& state) {
  DiffFixture& fixture = Diff();
  fixture.window->ShowResult(fixture.result);
  fixture.window->repaint();
  CDiffMinimapCtrl* minimap = fixture.window->Minimap();
  const int redraws = minimap->PictureRedraws();
  for (auto _ : state) minimap->repaint();
  state.counters["picture_redraws"] = minimap->PictureRedraws() - redraws;
}
BENCHMARK(BM_DiffMinimapRepaintNothingChanged)->Unit(benchmark::kMicrosecond);

int g_dragMegabytes = 256;

// One object of `megabytes` in a repository: the data produced when a drop
// target asks for a drag of it, beside the verified export of the same entry
// (which also flushes what it wrote).
void BM_DragOfLargeFileBesideVerifiedExport(benchmark::State& state) {
  BenchApplication();
  ScratchFolder scratch("gui-drag");
  const BackupDefinition definition = Definition(scratch.path() + "/repository");
  const std::string dataFolder = RepositoryDataFolder(definition.repositoryPath);
  const std::string source = scratch / "large.bin";
  {
    Generator generator(5);
    std::ofstream out(source, std::ios::binary);
    const std::string block = generator.Bytes(1 << 20);
    for (int i = 0; i < g_dragMegabytes; ++i) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      out.put(static_cast<char>(i));  // no two megabytes alike
    }
  }
  ManifestEntry entry;
  entry.rootId = "root-01";
  entry.relativePath = "large.bin";
  entry.type = std::string(kTypeFile);
  {
    CaptureCounters counters;
    std::string error;
    bool skipped = false;
    if (!CaptureFile(source, dataFolder, entry, counters, error, skipped)) {
      state.SkipWithError(error.c_str());
      return;
    }
    std::filesystem::remove(source);
  }
  const DragItem item{"large.bin", entry.hash, entry.size, false, ""};
  DragStaging staging("razirov-bench-drag-" + std::to_string(::getpid()));
  const double bytes = static_cast<double>(entry.size);
  double exportSeconds = 1e300, exportCpu = 0, dragSeconds = 1e300, dragCpu = 0;
  for (auto _ : state) {
    const std::string target = scratch / "exported.bin";
    std::filesystem::remove(target);
    RunShell("sync -f " + Quoted(scratch.path()));
    double cpu = CpuSeconds();
    const double exported = SecondsOf([&] {
      std::string error;
      if (!ExportSnapshotFile(definition, entry, target, true, error))
        state.SkipWithError(error.c_str());
    });
    cpu = CpuSeconds() - cpu;
    if (exported < exportSeconds) exportSeconds = exported, exportCpu = cpu;
    std::filesystem::remove(target);
    RunShell("sync -f " + Quoted(scratch.path()));

    SnapshotMimeData data({item}, dataFolder, staging);
    cpu = CpuSeconds();
    const double dragged = SecondsOf([&] {
      const QByteArray list = data.data(QStringLiteral("text/uri-list"));
      if (list.isEmpty()) state.SkipWithError("the drag produced nothing");
    });
    cpu = CpuSeconds() - cpu;
    if (dragged < dragSeconds) dragSeconds = dragged, dragCpu = cpu;
    staging.RemoveCurrent();
  }
  std::filesystem::remove_all(ParentFolderOf(staging.LogPath()));
  state.counters["object_MB"] = bytes / 1e6;
  state.counters["export_MBps"] = bytes / 1e6 / exportSeconds;
  state.counters["export_cpu_s"] = exportCpu;
  state.counters["drag_MBps"] = bytes / 1e6 / dragSeconds;
  state.counters["drag_cpu_s"] = dragCpu;
  state.counters["drag_over_export"] = exportSeconds / dragSeconds;
}
BENCHMARK(BM_DragOfLargeFileBesideVerifiedExport)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace razirov::bench

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--drag-mb=", 10) == 0) {
      razirov::bench::g_dragMegabytes = std::atoi(argv[i] + 10);
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
