#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "views/markdown_layout.h"

namespace razirov {

class QtMarkdownMetrics;

// A read-only, self-drawn view of a markdown text (the help topics, the diff
// window's header): headings, emphasis, code, items, quotes, rules and pipe
// tables, wrapped to the width and scrolled by bar, wheel and keys.
class CMarkdownTextCtrl : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kDefaultBaseSize = 16;
  static inline const QColor kDefaultCodeColour{100, 200, 255};

  explicit CMarkdownTextCtrl(QWidget* parent = nullptr);
  ~CMarkdownTextCtrl() override;

  // Replaces the text; the view returns to the top.
  void SetText(const QString& text);
  QString Text() const { return m_text; }
  void SetColours(const QColor& text, const QColor& background);
  void SetCodeColour(const QColor& colour);
  // Pixel height of the normal font at 96 dots per inch; the other fonts follow from it.
  void SetBaseSize(int pixels);
  void SetMargins(const MarkdownMargins& margins);
  // Off: every line of the text is shown as it stands.
  void SetMarkdown(bool on);

  int ScrollPosition() const;
  void SetScrollPosition(int position);
  // The laid-out lines for the current width (laid out first when needed).
  const MarkdownLayout& Layout();
  QFont FontFor(MarkdownFont font) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void RebuildFonts();
  void InvalidateLayout();
  void UpdateScrollBar();
  int LayoutWidth() const;
  void PaintTextLine(QPainter& painter, const MarkdownLine& line, int top);
  void PaintTableRow(QPainter& painter, const MarkdownLine& line, int top);

  QString m_text;
  std::optional<std::vector<MarkdownSourceLine>> m_parsed;
  std::optional<MarkdownLayout> m_layout;
  int m_layoutWidth = -1;
  QColor m_textColour{255, 255, 255};
  QColor m_background{0, 0, 0};
  QColor m_codeColour = kDefaultCodeColour;
  bool m_markdown = true;
  int m_baseSize = kDefaultBaseSize;
  MarkdownMargins m_margins;
  std::array<QFont, 8> m_fonts;
  std::unique_ptr<QtMarkdownMetrics> m_metrics;
};

}  // namespace razirov
