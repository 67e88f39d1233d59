// Painting a toolbar of 20 items once its icons are decoded and scaled.

#include <benchmark/benchmark.h>

#include <QImage>
#include <memory>

#include "desktop/toolbar_host_wnd.h"
#include "gui_bench_support.h"

namespace {

using razirov::ToolbarItem;

// Builds the 20 items the benchmark paints: 16 icon buttons, two separators, a text label and a
// Help button. Tracing the loop, a separator follows the 5th button (size becomes 6) and the 10th
// button (size becomes 11, then 12); 6 more buttons bring it to 18, and the label and Help make
// 20.
std::unique_ptr<razirov::CToolbarHostWnd> TwentyItemToolbar() {
  const char* icons[] = {"zoomall",  "first",     "prev",     "next",     "last",         "scale",
                         "compare1", "compare2",  "diff",     "editname", "add_snapshot", "edit",
                         "delete",   "backupnow", "schedule", "savediff"};
  std::vector<ToolbarItem> items;
  int command = 1000;
  for (const char* icon : icons) {
    // The pre-increment numbers the buttons 1001 to 1016, so none of them shares the 2000 given to
    // Help.
    items.push_back(ToolbarItem::MakeButton(++command, icon, icon, "A tooltip."));
    if (items.size() == 5 || items.size() == 11) items.push_back(ToolbarItem::MakeSeparator(12));
  }
  items.push_back(ToolbarItem::MakeTextLabel("12 snapshots"));
  items.push_back(ToolbarItem::MakeButton(2000, "help", "Help", "Open help."));
  auto toolbar = std::make_unique<razirov::CToolbarHostWnd>();
  toolbar->resize(1400, 42);
  toolbar->SetItems(std::move(items));
  return toolbar;
}

void BM_ToolbarPaint20Items(benchmark::State& state) {
  razirov::bench::BenchApplication();
  auto toolbar = TwentyItemToolbar();
  QImage image(1400, 42, QImage::Format_ARGB32_Premultiplied);
  toolbar->render(&image);  // the first paint decodes and scales the icons
  // The decode count after the first paint is the baseline, so the counter below shows only
  // decodes made during the timed paints; a nonzero figure means repainting decoded icons again.
  const int decoded = toolbar->IconDecodeCount();
  for (auto _ : state) {
    toolbar->render(&image);
  }
  // Reported so the output shows how many items were actually painted, separators and label
  // included.
  state.counters["items"] = static_cast<double>(toolbar->Items().size());
  state.counters["decodes_after_first_paint"] = toolbar->IconDecodeCount() - decoded;
}
BENCHMARK(BM_ToolbarPaint20Items)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
