/*
 * Draws Markdown text in a scroll area by parsing it once, laying it out for the current width,
 * and painting only the laid-out lines that fall in view. Fonts for each MarkdownFont are built
 * from the application font and a base pixel size, and QtMarkdownMetrics measures with them for
 * the layout step. The parsed text and the layout are cached. New text or a new Markdown switch
 * drops both; new fonts or margins drop only the layout, and Layout() rebuilds it when the width
 * changes. The vertical bar's range follows the layout's content height, and the wheel and keys
 * move it in line and page steps.
 */
#include "views/ui/markdown_text_ctrl.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <cmath>
#include <string>
#include <unordered_map>

namespace razirov {

namespace {

// Shared by horizontal rules and table borders.
const QColor kRuleColour(212, 221, 236);
const QColor kHeaderFill(245, 247, 251);
const QColor kQuoteBar(99, 137, 196);
constexpr int kCellInset = 6;
// Lines scrolled for each wheel notch of 120 angle units.
constexpr int kWheelLines = 3;

// MarkdownFont values index the eight-slot font, metrics and width arrays directly, so each value
// must be below eight.
size_t Slot(MarkdownFont font) {
  return static_cast<size_t>(font);
}

}  // namespace

// Measures with the control's fonts, remembering every width it was asked
// for: help texts repeat their words, and measuring is the costly part.
class QtMarkdownMetrics : public MarkdownMetrics {
 public:
  // Each QFontMetrics is built in place. The optional wrapper lets the array exist before that,
  // since QFontMetrics has no default constructor.
  explicit QtMarkdownMetrics(const std::array<QFont, 8>& fonts) {
    for (size_t i = 0; i < fonts.size(); ++i) m_metrics[i].emplace(fonts[i]);
  }

  int TextWidth(MarkdownFont font, std::string_view text) override {
    // Each font keeps its own cache, because the same word has a different width in each font.
    auto& cache = m_widths[Slot(font)];
    // The transparent hash and std::equal_to<> allow lookup by string_view. Only a miss copies the
    // text into a std::string key.
    const auto found = cache.find(text);
    if (found != cache.end()) return found->second;
    const int width = m_metrics[Slot(font)]->horizontalAdvance(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    cache.emplace(std::string(text), width);
    return width;
  }

  int LineHeight(MarkdownFont font) override { return m_metrics[Slot(font)]->lineSpacing(); }

 private:
  std::array<std::optional<QFontMetrics>, 8> m_metrics;
  // Looked up by string_view, without making a string for every word.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::array<std::unordered_map<std::string, int, TextHash, std::equal_to<>>, 8> m_widths;
};

CMarkdownTextCtrl::CMarkdownTextCtrl(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("MarkdownText"));
  setFrameShape(QFrame::NoFrame);
  // Text always wraps to the width, so horizontal scrolling is never needed.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::StrongFocus);
  // paintEvent fills the whole viewport with the background first, so Qt need not clear it
  // beforehand.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  // Fonts and m_metrics must exist before anything calls Layout(), which measures with them.
  RebuildFonts();
}

CMarkdownTextCtrl::~CMarkdownTextCtrl() = default;

void CMarkdownTextCtrl::RebuildFonts() {
  QFont base = QApplication::font();
  // Pixel sizes are rounded and held at 1 or more. At base 15, code text is 13.5, rounded to 14,
  // and a level-one heading is 26.25, rounded to 26.
  const auto sized = [](QFont font, double pixels, bool bold) {
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    font.setBold(bold);
    return font;
  };
  const double size = m_baseSize;
  m_fonts[Slot(MarkdownFont::Normal)] = sized(base, size, false);
  m_fonts[Slot(MarkdownFont::Bold)] = sized(base, size, true);
  QFont italic = sized(base, size, false);
  italic.setItalic(true);
  m_fonts[Slot(MarkdownFont::Italic)] = italic;
  // Bold is added only after the italic slot was filled by copy, so the Italic slot stays non-bold
  // while BoldItalic gets both.
  italic.setBold(true);
  m_fonts[Slot(MarkdownFont::BoldItalic)] = italic;
  // Code uses the system fixed-width font at nine tenths of the base size.
  m_fonts[Slot(MarkdownFont::Code)] =
      sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), size * 0.9, false);
  m_fonts[Slot(MarkdownFont::Heading1)] = sized(base, size * 1.75, true);
  m_fonts[Slot(MarkdownFont::Heading2)] = sized(base, size * 1.5, true);
  m_fonts[Slot(MarkdownFont::Heading3)] = sized(base, size * 1.2, true);
  // New fonts need a new measurer, because the old one's cached widths belong to the old fonts.
  // The layout made with them is dropped too.
  m_metrics = std::make_unique<QtMarkdownMetrics>(m_fonts);
  InvalidateLayout();
}

QFont CMarkdownTextCtrl::FontFor(MarkdownFont font) const {
  return m_fonts[Slot(font)];
}

void CMarkdownTextCtrl::SetText(const QString& text) {
  m_text = text;
  m_parsed.reset();
  InvalidateLayout();
  // A new text starts at the top, not at the old text's offset.
  verticalScrollBar()->setValue(0);
}

void CMarkdownTextCtrl::SetColours(const QColor& text, const QColor& background) {
  m_textColour = text;
  m_background = background;
  viewport()->update();
}

void CMarkdownTextCtrl::SetCodeColour(const QColor& colour) {
  m_codeColour = colour;
  viewport()->update();
}

void CMarkdownTextCtrl::SetBaseSize(int pixels) {
  // Sizes below 1 become 1.
  m_baseSize = std::max(1, pixels);
  RebuildFonts();
}

void CMarkdownTextCtrl::SetMargins(const MarkdownMargins& margins) {
  m_margins = margins;
  InvalidateLayout();
}

void CMarkdownTextCtrl::SetMarkdown(bool on) {
  m_markdown = on;
  // Parsing depends on the switch, so the parsed text is dropped along with the layout.
  m_parsed.reset();
  InvalidateLayout();
}

void CMarkdownTextCtrl::InvalidateLayout() {
  m_layout.reset();
  // UpdateScrollBar calls Layout(), so the dropped layout is rebuilt here at once, not on the next
  // paint.
  UpdateScrollBar();
  viewport()->update();
}

int CMarkdownTextCtrl::LayoutWidth() const {
  // The bar's width is kept free whether it shows or not, so that the text
  // does not wrap anew when the bar comes and goes.
  return width() - 2 * frameWidth();
}

const MarkdownLayout& CMarkdownTextCtrl::Layout() {
  const int width = LayoutWidth();
  // The layout is rebuilt when dropped or when the width differs from the one it was made for.
  // Parsing is redone only when the parsed text was dropped.
  if (!m_layout || m_layoutWidth != width) {
    if (!m_parsed) m_parsed = ParseMarkdown(m_text.toStdString(), m_markdown);
    // The scroll bar's extent goes to the layout, which can keep room for it.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    m_layout = LayOutMarkdown(*m_parsed, width, bar, m_margins, *m_metrics);
    m_layoutWidth = width;
  }
  return *m_layout;
}

void CMarkdownTextCtrl::UpdateScrollBar() {
  const MarkdownLayout& layout = Layout();
  const int page = viewport()->height();
  QScrollBar* bar = verticalScrollBar();
  // Steps stay at least 1. The range runs to the content height less one page, never below 0: 1000
  // pixels of content in a 300-pixel page give 0 to 700.
  bar->setPageStep(std::max(1, page));
  bar->setSingleStep(std::max(1, layout.lineHeight));
  bar->setRange(0, std::max(0, layout.contentHeight - page));
}

int CMarkdownTextCtrl::ScrollPosition() const {
  return verticalScrollBar()->value();
}

void CMarkdownTextCtrl::SetScrollPosition(int position) {
  verticalScrollBar()->setValue(position);  // the bar keeps it within its range
}

void CMarkdownTextCtrl::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A new size changes the page and maybe the wrap width. Recomputing the bar also lays the text
  // out again when the width changed.
  UpdateScrollBar();
}

void CMarkdownTextCtrl::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  // These changes alter the application font or the scroll bar extent that the fonts and layout
  // are made from.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    RebuildFonts();
  }
}

// Painting reads the scroll value itself, so a scroll needs only a repaint and none of Qt's
// default pixel shifting.
void CMarkdownTextCtrl::scrollContentsBy(int, int) {
  viewport()->update();
}

void CMarkdownTextCtrl::wheelEvent(QWheelEvent* event) {
  // The delta is in eighths of a degree, usually 120 per notch. With 18-pixel lines, +120 scrolls
  // up 120*3*18/120 = 54 pixels. Smaller touchpad deltas move less, truncated toward zero.
  const int notches = event->angleDelta().y();
  if (notches == 0) return;
  const int lineHeight = std::max(1, Layout().lineHeight);
  SetScrollPosition(ScrollPosition() - notches * kWheelLines * lineHeight / 120);
  event->accept();
}

void CMarkdownTextCtrl::keyPressEvent(QKeyEvent* event) {
  QScrollBar* bar = verticalScrollBar();
  // Space pages down like Page Down. Any other key goes to the base class and is not accepted
  // here.
  switch (event->key()) {
    case Qt::Key_Up:
      bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
      break;
    case Qt::Key_Down:
      bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      break;
    case Qt::Key_PageUp:
      bar->triggerAction(QAbstractSlider::SliderPageStepSub);
      break;
    case Qt::Key_PageDown:
    case Qt::Key_Space:
      bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
      break;
    case Qt::Key_Home:
      bar->triggerAction(QAbstractSlider::SliderToMinimum);
      break;
    case Qt::Key_End:
      bar->triggerAction(QAbstractSlider::SliderToMaximum);
      break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  event->accept();
}

void CMarkdownTextCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  // Covers the whole viewport first, as the opaque-paint attribute promises.
  painter.fillRect(viewport()->rect(), m_background);
  const MarkdownLayout& layout = Layout();
  const int scroll = ScrollPosition();
  const int right = viewport()->width();
  // Clipped to the area inside the margins, so a line partly scrolled past the top margin is cut
  // off there.
  painter.setClipRect(QRect(m_margins.left, m_margins.top, right - m_margins.left - m_margins.right,
                            viewport()->height() - m_margins.top - m_margins.bottom));
  painter.setRenderHint(QPainter::TextAntialiasing);
  const int viewBottom = scroll + viewport()->height();
  // Starts at the line FirstLineBelow gives for the scroll offset. Stops at the first line whose
  // top reaches the view's bottom, which relies on lines being in top order.
  for (size_t i = layout.FirstLineBelow(scroll); i < layout.lines.size(); ++i) {
    const MarkdownLine& line = layout.lines[i];
    if (line.top >= viewBottom) break;
    const int top = line.top - scroll;
    switch (line.kind) {
      case MarkdownSourceLine::Kind::Rule: {
        painter.setPen(QPen(kRuleColour, 1));
        // A rule is drawn across the middle of its line's height.
        const int y = top + line.height / 2;
        painter.drawLine(m_margins.left, y, right - m_margins.right, y);
        break;
      }
      case MarkdownSourceLine::Kind::TableRow:
        PaintTableRow(painter, line, top);
        break;
      case MarkdownSourceLine::Kind::Text:
        PaintTextLine(painter, line, top);
        break;
      // Empty lines only take up vertical space.
      case MarkdownSourceLine::Kind::Empty:
        break;
    }
  }
}

void CMarkdownTextCtrl::PaintTextLine(QPainter& painter, const MarkdownLine& line, int top) {
  if (line.quote) {
    // The rows of one wrapped quote line share one unbroken bar.
    const int barTop = line.wrapped ? top - 1 : top + 1;
    painter.fillRect(QRect(m_margins.left + 2, barTop, 3, top + line.height - 1 - barTop),
                     kQuoteBar);
  }
  // Runs of different sizes share one baseline, below the tallest ascent.
  int ascent = 0;
  for (const MarkdownPlacedRun& placed : line.runs) {
    // Ascents come from each run's own font, so a line mixing code and larger text aligns to the
    // tallest.
    ascent = std::max(ascent, QFontMetrics(FontFor(placed.run.Font())).ascent());
  }
  // The baseline sits 2 pixels below the row's top plus the tallest ascent.
  const int baseline = top + 2 + ascent;
  for (const MarkdownPlacedRun& placed : line.runs) {
    painter.setFont(FontFor(placed.run.Font()));
    painter.setPen(placed.run.code ? m_codeColour : m_textColour);
    painter.drawText(QPoint(placed.x, baseline), QString::fromStdString(placed.run.text));
  }
}

void CMarkdownTextCtrl::PaintTableRow(QPainter& painter, const MarkdownLine& line, int top) {
  int tableWidth = 0;
  for (const int width : line.columnWidths) tableWidth += width;
  const int left = m_margins.left;
  const QRect row(left, top, tableWidth, line.height);
  if (line.header) painter.fillRect(row, kHeaderFill);
  painter.setPen(QPen(kRuleColour, 1));
  // Only the first row draws a top border. Each row draws its bottom edge, the left edge, and each
  // column's right edge, so shared edges are drawn once.
  if (line.firstRow) painter.drawLine(row.left(), row.top(), row.left() + tableWidth, row.top());
  painter.drawLine(row.left(), row.bottom(), row.left() + tableWidth, row.bottom());
  painter.drawLine(row.left(), row.top(), row.left(), row.bottom());
  painter.setFont(FontFor(line.header ? MarkdownFont::Bold : MarkdownFont::Normal));
  const QFontMetrics metrics(painter.font());
  int x = left;
  for (size_t c = 0; c < line.columnWidths.size(); ++c) {
    const int width = line.columnWidths[c];
    painter.setPen(QPen(kRuleColour, 1));
    painter.drawLine(x + width, row.top(), x + width, row.bottom());
    // Cells are inset 6 pixels on each side, 4 from the top and 2 from the bottom.
    const QRect cell(x + kCellInset, top + 4, width - 2 * kCellInset, line.height - 4 - 2);
    Qt::Alignment align = Qt::AlignVCenter;
    // alignments and cells are read at each column index, so both need at least as many items as
    // columnWidths.
    switch (line.alignments[c]) {
      case MarkdownAlignment::Left:
        align |= Qt::AlignLeft;
        break;
      case MarkdownAlignment::Centre:
        align |= Qt::AlignHCenter;
        break;
      case MarkdownAlignment::Right:
        align |= Qt::AlignRight;
        break;
    }
    painter.setPen(m_textColour);
    // Text too wide for its cell ends in an ellipsis. The width is held at 0 for columns narrower
    // than twice the inset.
    painter.drawText(cell, align,
                     metrics.elidedText(QString::fromStdString(line.cells[c]), Qt::ElideRight,
                                        std::max(0, cell.width())));
    x += width;
  }
}

}  // namespace razirov
