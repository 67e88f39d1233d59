// The snapshot browser with each change switch, and the diff window.

#include <filesystem>
#include <fstream>

#include "app/ui/main_frame.h"
#include "app/ui/workspace_host_view.h"
#include "app/ui/zudazaro_app.h"
#include "desktop/command_ids.h"
#include "desktop/zudazaro_doc.h"
#include "tour.h"
#include "views/browser_model.h"
#include "views/line_diff.h"
#include "views/ui/diff_window.h"
#include "views/ui/file_list_view.h"
#include "views/ui/snapshot_browser.h"

namespace razirov::tour {
namespace {

// Each document flag is compared first and its command is triggered only when the flag differs,
// because the commands toggle. Calling this twice with the same wishes therefore leaves the state
// as it is.
void SetSwitches(TourContext& context, bool deleted, bool previous, bool source) {
  CZudazaroDoc* document = context.app->Document();
  if (document->ShowDeleted() != deleted)
    context.frame->Command(command::kShowDeletedItems)->trigger();
  if (document->ChangesSincePrevious() != previous) {
    context.frame->Command(command::kChangesSincePrevious)->trigger();
  }
  if (document->ChangesAgainstSource() != source) {
    context.frame->Command(command::kChangesAgainstSource)->trigger();
  }
}

// Sizes the main window, sets the three switches, then waits for the file list to stop showing a
// message that starts with "Comparing". If that wait times out after WaitUntil's default 15000 ms,
// the frame is still returned and captured.
QWidget* Browser(TourContext& context, bool deleted, bool previous, bool source) {
  context.frame->resize(1240, 820);
  SetSwitches(context, deleted, previous, source);
  CFileListView* list = context.frame->Workspace()->FileList();
  context.WaitUntil(
      [list] { return !list->MessageText().startsWith(QStringLiteral("Comparing")); });
  context.Settle();
  return context.frame;
}

// Turns all three switches off, so the next step starts from the plain browser whatever this step
// set.
void Reset(TourContext& context, QWidget*) {
  SetSwitches(context, false, false, false);
}

// The newest snapshot's first modified file, picked in the list.
bool PickModifiedFile(TourContext& context) {
  CZudazaroDoc* document = context.app->Document();
  // Entries are scanned in the order the document stores them, and the first file with status
  // "modified" wins.
  for (const ManifestEntry& entry : document->Entries()) {
    if (entry.type != kTypeFile || entry.status != "modified") continue;
    // The folder passed is the parent of the entry's relative path, so the item is made current
    // inside its own folder.
    document->SelectFolder(entry.rootId, std::string(ParentOfRelativePath(entry.relativePath)));
    document->SetCurrentItem(entry.rootId, entry.relativePath, entry.type);
    return true;
  }
  return false;
}

QWidget* SmallDiff(TourContext& context) {
  // A null return makes the step be reported as skipped instead of captured.
  if (!PickModifiedFile(context)) return nullptr;
  CSnapshotBrowser* browser = context.frame->SnapshotBrowser();
  browser->OnDiffCommand(DiffMode::AgainstPrevious);
  // The window is read only after the diff command has run. It is null when the command opened
  // none.
  CDiffWindow* window = browser->DiffWindow();
  if (window == nullptr) return nullptr;
  // Waits until the window holds a result, up to the 15000 ms default.
  context.WaitUntil([window] { return window->Result().hasData; });
  context.Settle();
  return window;
}

QWidget* LargeDiff(TourContext& context) {
  // Reuses the diff window left open by the "small" step (order 45 runs before 46). If that step
  // was skipped or filtered out, this can be null and the step is skipped.
  CDiffWindow* window = context.frame->SnapshotBrowser()->DiffWindow();
  if (window == nullptr) return nullptr;
  // Two unrelated files of 10,000 lines: no alignment, all removed then all added.
  std::vector<std::string> older, newer;
  for (int i = 0; i < 10000; ++i) {
    // The argument i % 97 repeats every 97 lines. No old line matches a new one, so nothing
    // aligns.
    older.push_back("    old_value_" + std::to_string(i) + " = compute(" + std::to_string(i % 97) +
                    ");");
    // Every seventh new line (i = 0, 7, 14, ...) is empty, which gives 1,429 empty lines among the
    // 10,000.
    newer.push_back(i % 7 == 0 ? "" : "  new line " + std::to_string(i) + " of the rewritten file");
  }
  DiffResult result;
  result.hasData = true;
  result.mode = DiffMode::AgainstDisk;
  result.title = "Diff - src/generated/table.c";
  result.header = "2026-12-12 09:30 (UTC 08:30)  <->  current disk version";
  // The path holds two lines joined by CRLF.
  result.path = "src/generated/table.c\r\n/home/user/project/src/generated/table.c";
  // The lines are computed from the two lists built above and not from the repository. The counts
  // are appended only once the lines are in place.
  result.lines = DiffLines(older, newer);
  AppendCounts(result);
  window->ShowResult(result);
  context.Settle(400);
  return window;
}

// A burst of 1,001 new files on disk: too many to list.
QWidget* CappedList(TourContext& context) {
  CZudazaroDoc* document = context.app->Document();
  // Returns null, and so skips the step, when the open plan has no watched root.
  if (document->Definition().watchedRoots.empty()) return nullptr;
  document->SelectFolder(document->Definition().watchedRoots.front().id, "");
  const std::filesystem::path burst =
      std::filesystem::path(document->Definition().watchedRoots.front().path) / "generated-burst";
  std::filesystem::create_directories(burst);
  // i runs from 0 to 1000, writing part-0.txt through part-1000.txt. Each file holds its own
  // index.
  for (int i = 0; i < 1001; ++i) {
    std::ofstream(burst / ("part-" + std::to_string(i) + ".txt")) << i << "\n";
  }
  return Browser(context, false, false, true);
}

void RemoveBurst(TourContext& context, QWidget* widget) {
  CZudazaroDoc* document = context.app->Document();
  std::error_code ignored;
  // Errors go into an error_code, so a folder that is already gone does not throw and the switches
  // are still reset.
  std::filesystem::remove_all(
      std::filesystem::path(document->Definition().watchedRoots.front().path) / "generated-burst",
      ignored);
  Reset(context, widget);
}

// Steps with equal order keep registration order. tour_dialogs also registers orders 40 to 42, and
// the relative order of static registrations across source files is not fixed by C++.
const TourRegistration kSteps({
    {"browser", "plain", 40, [](TourContext& c) { return Browser(c, false, false, false); }, Reset},
    {"browser", "deleted", 41, [](TourContext& c) { return Browser(c, true, false, false); },
     Reset},
    {"browser", "changes-previous", 42,
     [](TourContext& c) { return Browser(c, false, true, false); }, Reset},
    {"browser", "changes-source", 43, [](TourContext& c) { return Browser(c, false, false, true); },
     Reset},
    {"browser", "capped", 44, CappedList, RemoveBurst},
    {"diff", "small", 45, SmallDiff, {}},
    {"diff", "large", 46, LargeDiff,
     [](TourContext&, QWidget* window) {
       // Only this step hides the diff window. The small step has no done, so its window stays
       // open for this one to reuse.
       if (window != nullptr) window->hide();
     }},
});

}  // namespace
}  // namespace razirov::tour
