// The restore dialog, offscreen: how soon it is shown once its preparation
// has arrived for a 100,000-entry snapshot, the longest stall of the event
// loop while a destination is typed (each keystroke recounts in the
// background), and a restore run through the dialog beside the same run
// called directly, as the command line's /restore does.
//
//   bench_gui_restore          a 100 MB tree for the run
//   bench_gui_restore --full   a 300 MB tree

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <filesystem>

#include "automation/task_queue.h"
#include "desktop/user_prompts.h"
#include "engine/restore_preparation.h"
#include "engine_bench_support.h"
#include "gui_bench_support.h"
#include "repository/backup_definition.h"
#include "repository/object_store.h"
#include "repository/paths.h"
#include "views/ui/restore_dialog.h"

using namespace razirov;
using namespace razirov::bench;

namespace {

// Every yes/no question is answered yes, so a confirmation never stops a run. Errors go to stderr,
// information is dropped, and both text prompts return no value.
class YesPrompts final : public UserPrompts {
 public:
  void ShowError(QWidget*, const QString& text) override {
    std::fprintf(stderr, "error: %s\n", qPrintable(text));
  }
  void ShowInformation(QWidget*, const QString&) override {}
  bool AskYesNo(QWidget*, const QString&) override { return true; }
  std::optional<QString> AskSnapshotLabel(QWidget*, const QString&) override { return {}; }
  std::optional<QString> AskDefinitionToImport(QWidget*, const QString&) override { return {}; }
};

// Loading and jobs use separate queues. No watcher ever reports as running, and the restore
// preference is whatever the caller set before building the dialog.
class BenchHost final : public RestoreDialogHost {
 public:
  UserPrompts& Prompts() override { return prompts; }
  TaskQueue& LoadTasks() override { return loadQueue; }
  TaskQueue& JobTasks() override { return jobQueue; }
  void ShowHelp(const std::string&, QWidget*) override {}
  RestorePreference ReadPreference() override { return preference; }
  void SavePreference(const RestorePreference&) override {}
  bool IsWatching(const std::string&) override { return false; }
  void StopWatcher(const std::string&) override {}
  void StartWatcher(const std::string&) override {}
  std::shared_ptr<void> TakeRestoreSlot(const BackupDefinition&) override {
    // Each call returns a new, non-null token.
    return std::make_shared<int>(0);
  }
  void RestoreEnded(const BackupDefinition&, const RestoreFinishedUpdate&, bool) override {}

  YesPrompts prompts;
  TaskQueue loadQueue;
  TaskQueue jobQueue;
  RestorePreference preference;
};

// Events are processed in slices of up to 5 ms until until() is true. It returns false once
// timeoutMs has passed; the default is 600000 ms, or ten minutes, and the callers here ignore the
// result.
bool Pump(const std::function<bool()>& until, int timeoutMs = 600000) {
  QElapsedTimer timer;
  timer.start();
  while (!until()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// The longest gap between ticks of a 2 ms timer while `work` runs in the loop.
class StallMeter {
 public:
  // Ticks arrive only when the event loop runs, so the longest gap between two ticks is the
  // longest time the loop was blocked, never less than about the 2 ms period. For example, ticks
  // at 2, 4 and 19 ms give 15 ms. The first tick only records its time.
  StallMeter() {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      const qint64 now = m_clock.nsecsElapsed();
      if (m_last >= 0) m_longest = std::max(m_longest, now - m_last);
      m_last = now;
    });
    m_clock.start();
    m_timer.start(2);
  }
  double LongestMs() const { return static_cast<double>(m_longest) / 1e6; }

 private:
  QTimer m_timer;
  QElapsedTimer m_clock;
  // A value of -1 means no tick has happened yet, so the first gap is never measured from the
  // clock's start.
  qint64 m_last = -1;
  qint64 m_longest = 0;
};

// One root holds files entries, spread over 100 folders by i % 100; for example, entry 1234 is
// dir34\file1234.txt. All the entries share one hash. The entries are never written to disk, so
// this preparation can only be shown and counted.
RestorePreparation LargePreparation(const std::string& rootPath, int files) {
  RestorePreparation preparation;
  RestoreJob& base = *preparation.base;
  base.definition.planId = "BENCH";
  base.definition.repositoryPath = rootPath + "-repo";
  base.definition.watchedRoots = {{"root-01", "Root", rootPath, true}};
  const std::string hash = "sha256:" + std::string(64, 'a');
  for (int i = 0; i < files; ++i) {
    ManifestEntry entry;
    entry.rootId = "root-01";
    entry.relativePath = "dir" + std::to_string(i % 100) + "\\file" + std::to_string(i) + ".txt";
    entry.type = kTypeFile;
    entry.status = "unchanged";
    entry.hash = hash;
    base.entries.push_back(entry);
  }
  // The newest entries are an exact copy, so both lists have the same number of entries.
  base.newestEntries = base.entries;
  preparation.snapshotId = "2026-01-01T00-00-00.000Z";
  preparation.description = std::to_string(files) + " files, 100 dirs";
  preparation.ok = true;
  return preparation;
}

void MeasureLargeDialog(const std::string& scratch) {
  BenchHost host;
  host.preference = {false, ""};
  RestorePreparation preparation = LargePreparation(scratch + "/large-root", 100000);
  QElapsedTimer clock;
  clock.start();
  // The clock started before construction, so shownMs covers construction, show and one pass of
  // events. countedMs also covers waiting for the first count.
  auto dialog = std::make_unique<CRestoreAllDialog>(std::move(preparation), host);
  dialog->show();
  QCoreApplication::processEvents();
  const double shownMs = clock.nsecsElapsed() / 1e6;
  Pump([&] { return dialog->IsCounted(); });
  const double countedMs = clock.nsecsElapsed() / 1e6;

  // Typing a destination at about 30 keys a second.
  const std::string typed = scratch + "/typed/destination/folder";
  // The meter is created only after the first count is in, so it measures the typing phase alone.
  StallMeter meter;
  QElapsedTimer typing;
  typing.start();
  // Each character is inserted, then events are pumped until (i + 1) * 33 ms have passed since
  // typing began, which is about 30 keys a second. For example, a 40-character path ends its last
  // key at 1320 ms.
  for (size_t i = 0; i < typed.size(); ++i) {
    dialog->DestinationEdit()->insert(QString(QChar(typed[i])));
    Pump([&] { return typing.elapsed() >= static_cast<qint64>((i + 1) * 33); });
  }
  Pump([&] { return dialog->IsCounted(); });
  // The final pump above waits until at least size * 33 ms have passed, so this difference is the
  // time spent waiting for the last count after the final keystroke.
  const double afterLastKeyMs = typing.elapsed() - static_cast<double>(typed.size() * 33);
  std::printf(
      "100,000-entry snapshot: dialog shown %.1f ms after the preparation arrived; "
      "counts in after %.1f ms\n",
      shownMs, countedMs);
  std::printf(
      "typing %zu characters: longest event-loop stall %.1f ms; counts of the final "
      "text in %.1f ms after the last key\n",
      typed.size(), meter.LongestMs(), std::max(0.0, afterLastKeyMs));
}

// A fixed seed of 11 gives the same tree on every run. Every tenth file is 256 KiB plus up to 4
// MiB, and the others are 1 KiB plus up to 64 KiB, spread over 16 folders. Generation stops after
// the file that reaches targetBytes, so the total is slightly more than the target.
void GenerateTree(const std::string& root, uint64_t targetBytes) {
  Generator generator(11);
  uint64_t total = 0;
  for (int i = 0; total < targetBytes; ++i) {
    const size_t size =
        i % 10 == 0 ? (256u << 10) + generator.Below(4u << 20) : 1024 + generator.Below(64 * 1024);
    WriteBytes(root + "/dir" + std::to_string(i % 16) + "/file" + std::to_string(i) + ".dat",
               generator.Bytes(size));
    total += size;
  }
}

// Every file is captured into the repository's data folder, so the restore has stored content to
// read back. The manifest is built here rather than taken from a snapshot.
void MeasureRun(const std::string& scratch, uint64_t bytes) {
  const std::string source = scratch + "/source";
  GenerateTree(source, bytes);
  RestorePreparation preparation;
  RestoreJob& base = *preparation.base;
  base.definition.planId = "BENCH";
  base.definition.name = "Bench";
  base.definition.repositoryPath = scratch + "/repo";
  base.definition.definitionPath = scratch + "/repo/Bench.vav.json";
  base.definition.watchedRoots = {{"root-01", "Root", source, true}};
  // The dialog takes a safety snapshot first, which needs the plan on disk.
  std::string saveError;
  if (!SaveDefinition(base.definition, base.definition.definitionPath, saveError)) {
    std::fprintf(stderr, "%s\n", saveError.c_str());
  }
  const std::string dataFolder = RepositoryDataFolder(base.definition.repositoryPath);
  // Directories become entries too, with the directory type, but only files are captured. Capture
  // errors and skips are ignored.
  for (const auto& item : std::filesystem::recursive_directory_iterator(source)) {
    ManifestEntry entry;
    entry.rootId = "root-01";
    entry.relativePath = RelativePath(source, item.path().string());
    entry.status = "unchanged";
    entry.type = item.is_directory() ? kTypeDirectory : kTypeFile;
    if (entry.type == kTypeFile) {
      CaptureCounters counters;
      std::string error;
      bool skipped = false;
      CaptureFile(item.path().string(), dataFolder, entry, counters, error, skipped);
    }
    base.entries.push_back(entry);
  }
  base.newestEntries = base.entries;
  preparation.snapshotId = "bench";
  preparation.ok = true;
  const std::string out = scratch + "/out";
  // The clear step deletes the output folder and runs sync on the scratch file system; it is
  // handed to both BestSeconds calls.
  auto clear = [&] { RunShell("rm -rf " + Quoted(out) + " && sync -f " + Quoted(scratch)); };

  const RestoreTarget target{false, false, out};
  // The summary is computed once, outside the timing, and reused for every direct run.
  const RestoreSummary summary = *SummarizeRestoreTo(base, target, false);
  const double direct = BestSeconds(3, clear, [&] {
    const RestoreJob job = MakeRestoreJob(base, "bench", target, summary);
    const auto finished = RunRestoreJob(job, false);
    if (!finished->error.empty()) std::fprintf(stderr, "%s\n", finished->error.c_str());
  });
  BenchHost host;
  host.preference = {false, out};
  double longestStall = 0;
  const double throughDialog = BestSeconds(3, clear, [&] {
    // Only the base is carried over, through its pointer, so each dialog run starts from the same
    // entries without rebuilding them.
    RestorePreparation copy;
    copy.base = preparation.base;
    copy.snapshotId = preparation.snapshotId;
    copy.ok = true;
    CRestoreAllDialog dialog(std::move(copy), host);
    dialog.show();
    Pump([&] { return dialog.IsCounted(); });
    // The meter starts just before the click, so the stall covers only the restore run, not the
    // counting before it.
    StallMeter meter;
    dialog.RestoreButton()->click();
    Pump([&] { return dialog.IsFinished(); });
    longestStall = std::max(longestStall, meter.LongestMs());
  });
  // A ratio above 1 means the dialog is slower; for example, 2.0 s direct and 2.2 s through the
  // dialog gives 1.10.
  std::printf(
      "restore of %.0f MB: direct %.3f s, through the dialog %.3f s (ratio %.2f); "
      "longest event-loop stall during the run %.1f ms\n",
      static_cast<double>(TreeBytes(source)) / 1e6, direct, throughDialog, throughDialog / direct,
      longestStall);
}

}  // namespace

int main(int argc, char** argv) {
  BenchApplication();
  const bool full = HasFlag(argc, argv, "--full");
  ScratchFolder scratch("gui-restore");
  MeasureLargeDialog(scratch.path());
  // 100ull << 20 is 104,857,600 bytes, and --full makes it three times that.
  MeasureRun(scratch.path(), full ? (300ull << 20) : (100ull << 20));
  return 0;
}
