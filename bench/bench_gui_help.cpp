// The help viewer with a 5,000-line topic: laying it out and painting the
// first page, and scrolling by a page.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <memory>
#include <string>

#include "gui_bench_support.h"
#include "views/markdown_layout.h"
#include "views/ui/markdown_text_ctrl.h"

namespace {

// Headings, paragraphs with emphasis, items, quotes, a table and a code block
// in every block of 50 lines.
QString LargeTopic(int lines) {
  std::string text;
  int line = 0;
  // The loop tests the running line count, not the block number, so generation stops once line
  // reaches lines; every block is 24 fixed parts plus up to 26 filler lines, 50 in all, so 5000
  // lines make exactly 100 blocks.
  for (int block = 0; line < lines; ++block) {
    // The block number goes into the heading, the paragraph and the code block, so no two blocks
    // have the same text.
    const std::string n = std::to_string(block);
    const std::string parts[] = {
        "## Section " + n,
        "",
        "Razirov keeps **rollback points** of the folders you work in; each *distinct* file "
        "content is stored once, under its `SHA-256` hash, so snapshot " +
            n + " of a folder where little changed costs almost nothing at all.",
        "",
        "- Take a snapshot with **Backup > Create Snapshot** before a risky change.",
        "- Restore with `razirov /restore <plan> <snapshot>` from a terminal.",
        "1. Open the plan.",
        "2. Pick a snapshot on the timeline.",
        "> A restore to the original locations takes a safety snapshot first.",
        "",
        "| Command | Key | What it does |",
        "|---|:---:|---:|",
        "| New Backup | Ctrl+N | Creates a backup plan with a long description that wraps |",
        "| Import | Ctrl+O | Opens a plan file |",
        "| User Guide | F1 | This guide |",
        "| Next pane | F6 | Moves the focus |",
        "",
        "```",
        "razirov /silent /snapshot \"$PLAN\" \"before assistant session " + n + "\"",
        "before=$(razirov /listsnapshots \"$PLAN\" | sed -n 2p | cut -f1)",
        "    indented code keeps its spaces",
        "```",
        "",
        "---",
    };
    // Every part is appended even when it passes the limit; only the filler loop below checks
    // lines. A limit that is not a multiple of 50 can therefore be exceeded by up to 23 lines.
    for (const std::string& part : parts) {
      text += part + "\n";
      ++line;
    }
    // Filler lines stop at the limit as well as after 26, so the last block may be cut short.
    for (int i = 0; i < 26 && line < lines; ++i, ++line) {
      text += "Line " + std::to_string(line) +
              " of ordinary text, long enough to wrap once in a help window of the usual "
              "width, with an _italic_ word.\n";
    }
  }
  // The text is all ASCII, so the conversion from UTF-8 does not change it.
  return QString::fromStdString(text);
}

// Each benchmark uses the same colours, base size and 720 x 585 size, so each lays out the topic
// at the same width; the images below use the same 720 x 585.
std::unique_ptr<razirov::CMarkdownTextCtrl> MakeHelpCtrl() {
  auto ctrl = std::make_unique<razirov::CMarkdownTextCtrl>();
  ctrl->SetColours(Qt::black, Qt::white);
  ctrl->SetBaseSize(15);
  ctrl->resize(720, 585);
  return ctrl;
}

// Only the viewport widget is rendered, so a frame paints what the control currently shows and not
// the whole topic.
void PaintInto(razirov::CMarkdownTextCtrl& ctrl, QImage& image) {
  ctrl.viewport()->render(&image);
}

// A topic arriving in a new window: parse, measure, wrap and paint the first page.
void BM_HelpLayoutAndPaint5000Lines(benchmark::State& state) {
  // Widgets need a Qt application object, so this call comes before any control is built.
  razirov::bench::BenchApplication();
  // The topic is generated once, outside the timed loop, so its construction is not counted.
  const QString topic = LargeTopic(5000);
  QImage image(720, 585, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // A new control on each iteration means no layout or measurement is carried over from the
    // previous one.
    auto ctrl = MakeHelpCtrl();
    ctrl->SetText(topic);
    PaintInto(*ctrl, image);
    // Reading the content height and passing it to DoNotOptimize keeps the layout result from
    // being optimised away.
    benchmark::DoNotOptimize(ctrl->Layout().contentHeight);
  }
}
BENCHMARK(BM_HelpLayoutAndPaint5000Lines)->Unit(benchmark::kMillisecond);

// The same topic shown again in the open window: its word widths are known.
void BM_HelpRelayoutAndPaint5000Lines(benchmark::State& state) {
  razirov::bench::BenchApplication();
  const QString topic = LargeTopic(5000);
  QImage image(720, 585, QImage::Format_ARGB32_Premultiplied);
  // One control is built, given the text and painted before timing, so the loop measures setting
  // the same text again on a control that has already laid it out.
  auto ctrl = MakeHelpCtrl();
  ctrl->SetText(topic);
  PaintInto(*ctrl, image);
  for (auto _ : state) {
    ctrl->SetText(topic);
    PaintInto(*ctrl, image);
  }
}
BENCHMARK(BM_HelpRelayoutAndPaint5000Lines)->Unit(benchmark::kMillisecond);

// Scrolling one page down and painting it.
void BM_HelpScrollOnePage(benchmark::State& state) {
  razirov::bench::BenchApplication();
  QImage image(720, 585, QImage::Format_ARGB32_Premultiplied);
  auto ctrl = MakeHelpCtrl();
  ctrl->SetText(LargeTopic(5000));
  PaintInto(*ctrl, image);
  // end is the last scroll position where a whole page still fits. With a viewport height h,
  // position steps h, 2h, 3h... and goes back to 0 once it would pass end, so the loop never
  // scrolls beyond the content.
  const int end = ctrl->Layout().contentHeight - ctrl->viewport()->height();
  int position = 0;
  for (auto _ : state) {
    position += ctrl->viewport()->height();
    if (position > end) position = 0;
    // Each iteration scrolls to the new position and then paints that page, so both steps are
    // counted in every timing.
    ctrl->SetScrollPosition(position);
    PaintInto(*ctrl, image);
  }
}
BENCHMARK(BM_HelpScrollOnePage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
