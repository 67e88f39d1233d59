/*
 * Shows one diff in a window with a toolbar, a markdown header, a read-only editor holding the
 * diff text and the minimap on its right. ShowResult copies the DiffResult into m_result, and both
 * the highlighter and the minimap point at that member. Scroll-bar signals, editor viewport
 * resizes and window resizes all lead to UpdateViewport, which gives the minimap the first line,
 * the visible count and the total. The minimap's scroll handler sets the editor's scroll bar, and
 * this closes the loop. Save Diff is handled here; other toolbar commands go to the command
 * handler.
 */
#include "views/ui/diff_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QWheelEvent>

#include "desktop/command_ids.h"
#include "views/diff_presentation.h"
#include "views/ui/diff_colours.h"
#include "views/ui/diff_minimap_ctrl.h"
#include "views/ui/markdown_text_ctrl.h"

namespace razirov {

namespace {

const QColor kWindowBackground(12, 12, 12);
const QColor kTextColour(220, 220, 220);
const QColor kWaitingColour(180, 180, 180);
const QColor kHeaderText(255, 232, 160);
const QColor kHeaderBackground(32, 32, 32);

constexpr int kToolbarHeight = 36;
constexpr int kHeaderHeight = 76;
constexpr int kMinimapWidth = 120;
// The minimap is shown only when the window is at least 120 + 1 + 80 = 201 pixels wide.
constexpr int kMinimapMinEditorWidth = 80;

}  // namespace

// Colours each editor line by what it is: lead lines (the message) in the
// text colour, diff lines by their kind.
class DiffHighlighter : public QSyntaxHighlighter {
 public:
  explicit DiffHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
    m_added.setForeground(kDiffAddedColour);
    m_removed.setForeground(kDiffRemovedColour);
    m_plain.setForeground(kTextColour);
    m_waiting.setForeground(kWaitingColour);
  }

  // The pointer is kept, not owned. While waiting, every block is grey whatever the result holds.
  void SetResult(const DiffResult* result, bool waiting) {
    m_result = result;
    m_waiting_state = waiting;
  }

 protected:
  void highlightBlock(const QString& text) override {
    const QTextCharFormat* format = &m_plain;
    if (m_waiting_state) {
      format = &m_waiting;
    } else if (m_result != nullptr) {
      const int lines = static_cast<int>(m_result->lines.size());
      const int lead = document()->blockCount() - lines;
      const int index = currentBlock().blockNumber() - lead;
      if (index >= 0 && index < lines) {
        const DiffLineKind kind = m_result->lines[static_cast<size_t>(index)].kind;
        if (kind == DiffLineKind::Added) format = &m_added;
        if (kind == DiffLineKind::Removed) format = &m_removed;
      }
    }
    setFormat(0, static_cast<int>(text.size()), *format);
  }

 private:
  const DiffResult* m_result = nullptr;
  bool m_waiting_state = false;
  QTextCharFormat m_added, m_removed, m_plain, m_waiting;
};

CDiffWindow::CDiffWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName(QStringLiteral("CDiffWindow"));
  setWindowTitle(QStringLiteral("Snapshot Diff"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, kWindowBackground);
  setPalette(palette);

  // The toolbar is built first so that m_toolbar exists for setTabOrder below.
  CreateToolbar();

  m_header = new CMarkdownTextCtrl(this);
  m_header->setObjectName(QStringLiteral("DiffHeader"));
  m_header->setProperty("controlId", 1003);
  m_header->SetColours(QColor(255, 232, 160), QColor(32, 32, 32));
  m_header->SetBaseSize(15);
  m_header->SetMargins(MarkdownMargins{10, 7, 10, 7});

  m_editor = new QPlainTextEdit(this);
  m_editor->setObjectName(QStringLiteral("DiffEditor"));
  m_editor->setReadOnly(true);
  // Tab leaves the text for the toolbar's buttons.
  m_editor->setTabChangesFocus(true);
  m_editor->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_editor->setFrameShape(QFrame::NoFrame);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setFamilies({QStringLiteral("Consolas"), mono.family()});
  mono.setPointSizeF(9.5);
  m_editor->setFont(mono);
  m_editor->setStyleSheet(
      QStringLiteral("QPlainTextEdit { background: rgb(12,12,12); color: rgb(220,220,220); "
                     "selection-background-color: rgb(58,68,84); }"));
  m_highlighter = new DiffHighlighter(m_editor->document());

  m_minimap = new CDiffMinimapCtrl(this);
  // Setting the scroll bar emits valueChanged only when the value changes. The direct
  // UpdateViewport call makes sure the minimap gets SetViewport even when it does not.
  m_minimap->SetScrollHandler([this](int line) {
    m_editor->verticalScrollBar()->setValue(line);
    UpdateViewport();
  });
  m_minimap->SetWheelHandler(
      [this](QWheelEvent* event) { QCoreApplication::sendEvent(m_editor->viewport(), event); });
  connect(m_editor->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { UpdateViewport(); });
  // rangeChanged fires when new text changes the scrollable line count.
  connect(m_editor->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          [this] { UpdateViewport(); });
  // A resize of the editor's viewport changes how many lines are visible without always changing
  // the scroll range, so the filter catches it.
  m_editor->viewport()->installEventFilter(this);

  // The keyboard starts in the text and reaches the toolbar with Tab.
  setTabOrder(m_editor, m_toolbar);
  m_editor->setFocus();
  resize(980, 760);
  move(120, 120);
  LayoutChildren();
}

CDiffWindow::~CDiffWindow() = default;

QWidget* CDiffWindow::Toolbar() const {
  return m_toolbar;
}

QWidget* CDiffWindow::Header() const {
  return m_header;
}

QString CDiffWindow::HeaderMarkdown() const {
  return m_headerMarkdown;
}

void CDiffWindow::CreateToolbar() {
  m_toolbar = new CToolbarHostWnd(this, 1004);
  m_toolbar->setObjectName(QStringLiteral("DiffToolbar"));
  m_toolbar->SetOwner(this);
  ToolbarColours colours;
  colours.background = QColor(32, 32, 32);
  colours.border = QColor(48, 48, 48);
  colours.hotFill = QColor(48, 52, 58);
  colours.hotBorder = QColor(86, 96, 112);
  colours.pressedFill = QColor(58, 62, 70);
  colours.checkedFill = QColor(58, 68, 84);
  colours.checkedBorder = QColor(120, 160, 210);
  colours.disabledTint = QColor(32, 32, 32);
  colours.captionText = QColor(225, 225, 225);
  colours.labelText = QColor(115, 115, 115);
  m_toolbar->colours = colours;
  m_toolbar->preferredHeight = kToolbarHeight;
  m_toolbar->invertIconsOnDark = true;
  // The underlined letter of a caption presses its button with Alt.
  auto button = [](int id, const char* icon, const char* caption, const char* tip) {
    QString name = QString::fromLatin1(caption);
    name.remove(QLatin1Char('&'));
    ToolbarItem item =
        ToolbarItem::MakeButton(id, QString::fromLatin1(icon), name, QString::fromLatin1(tip));
    item.caption = QString::fromLatin1(caption);
    item.labelMode = ToolbarLabelMode::IconAndCaption;
    return item;
  };
  m_toolbar->SetItems({
      button(command::kDiffWithPrevious, "diff_previous", "Compare With &Previous Snapshot",
             "Compare this snapshot file with the previous snapshot version."),
      button(command::kDiffWithCurrent, "diff_current", "Compare With &Current File",
             "Compare this snapshot file with the current file on disk."),
      ToolbarItem::MakeSeparator(12),
      button(command::kSaveDiff, "savediff", "&Save Diff",
             "Save the displayed diff text to a file."),
  });
}

ToolbarCommandState CDiffWindow::QueryToolbarCommand(int commandId) {
  // Both compare commands always return true first and, second, whether the result's mode matches
  // them. Save Diff follows hasData, and unknown ids get false for both.
  switch (commandId) {
    case command::kDiffWithCurrent:
      return {true, m_result.mode == DiffMode::AgainstDisk};
    case command::kDiffWithPrevious:
      return {true, m_result.mode == DiffMode::AgainstPrevious};
    case command::kSaveDiff:
      return {m_result.hasData, false};
    default:
      return {false, false};
  }
}

void CDiffWindow::OnToolbarCommand(int commandId, CToolbarHostWnd*) {
  // Save is handled in the window. Other ids go to the command handler, or are dropped if none is
  // set.
  if (commandId == command::kSaveDiff) {
    OnSaveDiff();
  } else if (m_commandHandler) {
    m_commandHandler(commandId);
  }
}

void CDiffWindow::RefreshCommandStates() {
  m_toolbar->UpdateCommandStates();
}

// The header is as tall as its lines need (the disk path's third line, long
// paths wrapped, larger fonts), never less than its usual height and never
// more than a third of the window; beyond that it scrolls.
int CDiffWindow::HeaderHeight() {
  // The header is first given the window width so its layout wraps at that width before the
  // content height is read. In a 600-pixel window the cap is 200, so a need of 50 gives 76 and a
  // need of 300 gives 200.
  m_header->resize(width(), m_header->height());
  const int needed = m_header->Layout().contentHeight;
  return std::max(kHeaderHeight, std::min(needed, height() / 3));
}

void CDiffWindow::LayoutChildren() {
  const int width = this->width();
  const int headerHeight = HeaderHeight();
  m_toolbar->setGeometry(0, 0, width, kToolbarHeight);
  m_header->setGeometry(0, kToolbarHeight, width, headerHeight);
  const int bodyTop = kToolbarHeight + headerHeight;
  const int bodyHeight = std::max(0, height() - bodyTop);
  // The editor stops one pixel before the minimap. At width 980 the editor is 859 wide and the
  // minimap starts at x 860.
  if (width >= kMinimapWidth + 1 + kMinimapMinEditorWidth) {
    m_editor->setGeometry(0, bodyTop, width - kMinimapWidth - 1, bodyHeight);
    m_minimap->setGeometry(width - kMinimapWidth, bodyTop, kMinimapWidth, bodyHeight);
    m_minimap->show();
  } else {
    m_minimap->hide();
    m_editor->setGeometry(0, bodyTop, width, bodyHeight);
  }
}

// Esc closes the diff like the other windows opened from the main window, so
// that a keyboard user gets back to the file list at once.
void CDiffWindow::keyPressEvent(QKeyEvent* event) {
  // Only a bare Esc closes the window; Esc with modifiers and all other keys get the default
  // handling.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void CDiffWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The layout comes first because the visible line count depends on the editor's new size.
  LayoutChildren();
  UpdateViewport();
}

bool CDiffWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_editor->viewport() && event->type() == QEvent::Resize) UpdateViewport();
  // The base filter is called with the event, so the viewport still receives its resize.
  return QWidget::eventFilter(watched, event);
}

void CDiffWindow::SetHeader(const QString& markdown) {
  m_headerMarkdown = markdown;
  m_header->SetText(markdown);
  // The header's height depends on its text, so the whole window is laid out again.
  LayoutChildren();
}

void CDiffWindow::ShowWaiting() {
  SetHeader(QStringLiteral("**Building diff, please wait...**"));
  // The minimap is emptied and the highlighter set to waiting, so neither draws the previous
  // result against the placeholder text.
  m_highlighter->SetResult(nullptr, true);
  m_editor->setPlainText(QStringLiteral("Building diff, please wait..."));
  m_minimap->SetResult(nullptr, 0);
  UpdateViewport();
}

void CDiffWindow::ShowResult(const DiffResult& result) {
  m_result = result;
  if (!m_result.title.empty()) setWindowTitle(QString::fromStdString(m_result.title));
  m_lead = DiffLeadCount(m_result);
  // The highlighter gets the result before the text is set, so blocks are coloured as they arrive.
  // Repainting stays off while the whole text is replaced, and the cursor move scrolls back to the
  // top.
  m_highlighter->SetResult(&m_result, false);
  m_editor->setUpdatesEnabled(false);
  m_editor->setPlainText(QString::fromStdString(DiffEditorText(m_result)));
  m_editor->moveCursor(QTextCursor::Start);
  m_editor->setUpdatesEnabled(true);
  SetHeader(QString::fromStdString(DiffHeaderMarkdown(m_result)));
  RefreshCommandStates();
  // The minimap gets the result after the text is in place, so UpdateViewport counts the new
  // blocks.
  m_minimap->SetResult(&m_result, m_lead);
  UpdateViewport();
  show();
  raise();
}

void CDiffWindow::UpdateViewport() {
  const int first = std::max(0, m_editor->verticalScrollBar()->value());
  const QRect area = m_editor->viewport()->rect();
  // The visible count runs from the first line to the block at the viewport's bottom edge: first
  // 10 and bottom block 49 give 40 lines.
  const int bottom = m_editor->cursorForPosition(QPoint(0, area.bottom())).blockNumber();
  const int visible = std::max(1, bottom + 1 - first);
  int total = static_cast<int>(m_result.lines.size()) + m_lead;
  const int editorLines = m_editor->document()->blockCount();
  // The total is the larger of diff lines plus lead and the editor's block count.
  if (editorLines >= total) total = editorLines;
  m_minimap->SetViewport(first, visible, total);
}

bool CDiffWindow::SaveTo(const QString& path, QString& error) const {
  const std::string content =
      DiffFileContent(m_result.header, m_result.path, m_editor->toPlainText().toStdString());
  QFile file(path);
  // A failure to open, a short write or a failed flush each return false with the same message.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(content.data(), static_cast<qint64>(content.size())) !=
          static_cast<qint64>(content.size()) ||
      !file.flush()) {
    error = QStringLiteral("Failed to open '%1' for writing.").arg(path);
    return false;
  }
  return true;
}

void CDiffWindow::OnSaveDiff() {
  if (!m_result.hasData) return;
  const QString proposed = QString::fromStdString(ProposedDiffFileName(m_result.path));
  const QString path =
      QFileDialog::getSaveFileName(this, QStringLiteral("Save Diff"), proposed,
                                   QStringLiteral("Text Files (*.txt);;All Files (*)"));
  // An empty path means the dialog was cancelled, so nothing is written.
  if (path.isEmpty()) return;
  QString error;
  if (!SaveTo(path, error)) QMessageBox::critical(this, QStringLiteral("Razirov"), error);
}

}  // namespace razirov
