// The plan manager with 500 cataloged plans: how soon the cards are shown,
// the longest event-loop stall while their status tasks report, one repaint
// of the visible cards; and Count Files over a 30,000-file tree.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <filesystem>
#include <fstream>

#include "automation/task_queue.h"
#include "desktop/task_result_event.h"
#include "engine/source_scan.h"
#include "gui_bench_support.h"
#include "plans/new_backup_values.h"
#include "plans/plan_card_list_ctrl.h"
#include "plans/plan_manager_dialog.h"
#include "plans/plan_manager_host.h"
#include "platform/file_time.h"

namespace razirov::bench {
namespace {

// The folder is made once per process: the first call removes anything left by an earlier run and
// creates it empty, and later calls return the same path without clearing it.
const std::string& BenchFolder() {
  static const std::string folder = [] {
    const std::string path =
        (std::filesystem::temp_directory_path() / "razirov-bench-plans").string();
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

// A minimal definition file is written to disk for each plan. Every third plan (0, 3, 6, ...) gets
// a running schedule, which is 167 of 500.
std::vector<CatalogEntry> MakePlans(int count) {
  std::vector<CatalogEntry> entries;
  for (int i = 0; i < count; ++i) {
    const std::string name = "Plan" + std::to_string(i);
    const std::string folder = BenchFolder() + "/plans/" + name;
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + name + ".vav.json";
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the entry refers to it.
    std::ofstream(path) << "{\"name\":\"" << name << "\",\"watchedRoots\":[]}";
    CatalogEntry entry;
    entry.planId = "ID-" + std::to_string(i);
    entry.name = name;
    entry.definitionPath = path;
    if (i % 3 == 0) {
      entry.schedule.exists = true;
      entry.schedule.runState = ScheduleRunState::Running;
    }
    entries.push_back(entry);
  }
  return entries;
}

// Receives the status results for the dialog, as the main window does.
class CardResults : public QObject {
 public:
  // This stays null until the dialog exists. A result that arrives while it is null is consumed,
  // but it is neither applied nor counted.
  CPlanManagerDialog* dialog = nullptr;
  // The benchmark's event-loop pass keeps running until this reaches 500, one for each plan.
  int applied = 0;

 protected:
  bool event(QEvent* event) override {
    // Events other than task results go to the base class. A task result is always reported as
    // handled, even when nothing was applied.
    if (event->type() != TaskResultEvent::EventType()) return QObject::event(event);
    auto* result = static_cast<TaskResultEvent*>(event);
    if (dialog != nullptr && result->Payload() != nullptr) {
      // The cast assumes that every payload sent to this receiver is a plan card payload.
      dialog->ApplyStatus(static_cast<const PlanCardDataPayload&>(*result->Payload()));
      ++applied;
    }
    return true;
  }
};

// Only the catalog, the status queue, the result sink and the clock return real values. Every
// action reports failure or does nothing, and every plan reports that it is not being watched.
class BenchHost final : public PlanManagerHost {
 public:
  BenchHost(std::vector<CatalogEntry> entries, CardResults& receiver)
      : m_entries(std::move(entries)), m_sink(std::make_shared<QueuedEventSink>(&receiver)) {}
  // The sink is shared, so the copies handed out by StatusResultSink can outlive the host. It is
  // closed here, before any member is destroyed.
  ~BenchHost() override { m_sink->Close(); }
  const std::vector<CatalogEntry>& CatalogEntries() const override { return m_entries; }
  CZudazaroDoc* Document() const override { return nullptr; }
  bool OpenPlanByPath(const std::string&) override { return false; }
  void NewBackup() override {}
  void BackupProperties() override {}
  bool RemovePlanWithConfirmation(const std::string&, const std::string&) override { return false; }
  void CreateSnapshotOfOpenPlan() override {}
  void EditSchedule(const CatalogEntry&) override {}
  bool StartSchedule(const std::string&) override { return false; }
  bool TogglePauseSchedule(const std::string&) override { return false; }
  bool StopSchedule(const std::string&) override { return false; }
  DebounceState PlanDebounceState(const std::string&) const override {
    return DebounceState::NotWatching;
  }
  void SetRecentActivity(const std::string&, const std::vector<int32_t>&) override {}
  TaskQueue& StatusQueue() override { return m_queue; }
  std::shared_ptr<ResultSink> StatusResultSink() override { return m_sink; }
  void ShowHelpTopic(const std::string&) override {}
  void ShowError(const QString&) override {}
  FileTime NowUtc() const override { return CurrentFileTime(); }

 private:
  std::vector<CatalogEntry> m_entries;
  std::shared_ptr<QueuedEventSink> m_sink;
  // As the last member it is destroyed first, after the destructor body has already closed the
  // sink.
  TaskQueue m_queue;
};

// Objects are declared in the order receiver, host, dialog, so they are destroyed as dialog, host,
// receiver. The dialog therefore never outlives the host it was built with.
void BM_PlanCards500ShownAndFilledIn(benchmark::State& state) {
  BenchApplication();
  const std::vector<CatalogEntry> entries = MakePlans(500);
  double longestStallMs = 0;
  double shownMs = 0;
  for (auto _ : state) {
    CardResults receiver;
    BenchHost host(entries, receiver);
    QElapsedTimer shown;
    // The timer starts before the dialog is constructed, so shown_ms includes construction, show
    // and one pass of the event loop.
    shown.start();
    CPlanManagerDialog dialog(host);
    receiver.dialog = &dialog;
    dialog.resize(380, 900);
    dialog.show();
    QCoreApplication::processEvents();
    // The maximum over the three iterations is kept, so the counter reports the slowest one.
    shownMs = std::max(shownMs, shown.nsecsElapsed() / 1e6);
    // Every event-loop turn while the statuses come in; the longest is the stall.
    QElapsedTimer turn;
    // The loop runs until all 500 statuses have been applied. Each turn processes events for at
    // most 5 ms, and the longest turn measured is reported as the stall.
    while (receiver.applied < 500) {
      turn.start();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      longestStallMs = std::max(longestStallMs, turn.nsecsElapsed() / 1e6);
      // The 0.2 ms sleep falls after the turn is measured, so it never counts as part of a stall.
      QThread::usleep(200);
    }
  }
  state.counters["shown_ms"] = shownMs;
  state.counters["longest_stall_ms"] = longestStallMs;
}
// Iterations are fixed at three because each one builds a whole dialog and waits for 500 statuses.
BENCHMARK(BM_PlanCards500ShownAndFilledIn)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlanCardsRepaintVisible(benchmark::State& state) {
  BenchApplication();
  CPlanCardListCtrl list;
  // There are 500 cards, and a schedule on every even index gives 250 scheduled cards; all of them
  // share the same badge and the same ten activity values.
  std::vector<PlanCardItem> items(500);
  for (size_t i = 0; i < items.size(); ++i) {
    PlanCardItem& item = items[i];
    item.key = std::to_string(i);
    item.title = "Plan " + std::to_string(i);
    item.pathLine = "/home/user/Razirov/Repositories/Plan" + std::to_string(i);
    item.lastRunLine = "Last run: 120 files, 14 dirs";
    item.SetBadge(badge::kReady);
    item.activity = {3, 7, 1, 0, 9, 4, 2, 8, 5, 6};
    item.hasSchedule = i % 2 == 0;
    item.schedule.exists = item.hasSchedule;
  }
  list.SetItems(std::move(items));
  list.resize(380, 900);
  list.show();
  // One pass of the event loop after show lets the list settle before the image is sized from its
  // viewport.
  QCoreApplication::processEvents();
  QImage image(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // Every iteration renders the same visible cards into the same image, so only painting is
    // timed.
    list.viewport()->render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_PlanCardsRepaintVisible)->Unit(benchmark::kMillisecond);

void BM_CountFiles30000(benchmark::State& state) {
  const std::string root = BenchFolder() + "/tree";
  // The tree is built only when it is absent. BenchFolder empties its folder on the first call in
  // a process, so the tree is built at most once per process.
  if (!std::filesystem::exists(root)) {
    // There are 300 leaf folders with 100 files each, 30,000 files in all. Dividing by 20 groups
    // them under 15 parents; for example, folder 45 goes to d2/f45.
    for (int folder = 0; folder < 300; ++folder) {
      const std::string path =
          root + "/d" + std::to_string(folder / 20) + "/f" + std::to_string(folder);
      std::filesystem::create_directories(path);
      for (int file = 0; file < 100; ++file) {
        std::ofstream(path + "/file" + std::to_string(file) + ".txt") << "x";
      }
    }
  }
  BackupDefinition definition;
  definition.name = "Count";
  definition.repositoryPath = BenchFolder() + "/repo";
  definition.watchedRoots = BuildWatchedRoots({root}, true);
  int files = 0;
  for (auto _ : state) {
    SourceCounts counts;
    std::string error;
    // The progress callback returns true for every report, and the error text is never read.
    CountSourceFiles(definition, counts, error, [](const SourceCounts&) { return true; });
    // Only the last iteration's count is kept, and it is reported as the files counter.
    files = counts.files;
  }
  state.counters["files"] = files;
}
BENCHMARK(BM_CountFiles30000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace razirov::bench

// The application is created before the library parses its arguments and runs, so every benchmark
// below finds it already present.
int main(int argc, char** argv) {
  razirov::bench::BenchApplication();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
