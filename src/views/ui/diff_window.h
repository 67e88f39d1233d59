#pragma once

#include <QWidget>
#include <functional>

#include "desktop/toolbar_host_wnd.h"
#include "views/diff_engine.h"

class QPlainTextEdit;

namespace razirov {

class CDiffMinimapCtrl;
class CMarkdownTextCtrl;
class DiffHighlighter;

// The diff of one snapshot file: a dark toolbar, a header naming what is
// compared, the coloured diff text in a read-only editor and the minimap
// beside it. Closing hides the window; it is kept for the next diff.
class CDiffWindow : public QWidget, public ToolbarCommandOwner {
  Q_OBJECT

 public:
  explicit CDiffWindow(QWidget* owner);
  ~CDiffWindow() override;

  // The commands of the toolbar; `handler` receives their ids.
  void SetCommandHandler(std::function<void(int)> handler) {
    m_commandHandler = std::move(handler);
  }

  void ShowWaiting();
  void ShowResult(const DiffResult& result);

  const DiffResult& Result() const { return m_result; }
  QString HeaderMarkdown() const;
  QPlainTextEdit* Editor() const { return m_editor; }
  CDiffMinimapCtrl* Minimap() const { return m_minimap; }
  QWidget* Toolbar() const;
  QWidget* Header() const;

  // Saves the shown diff to `path`; false with the error text on failure.
  bool SaveTo(const QString& path, QString& error) const;
  // "Save Diff": asks for a file and saves there, reporting a failure.
  void OnSaveDiff();
  void RefreshCommandStates();
  void UpdateViewport();

  ToolbarCommandState QueryToolbarCommand(int commandId) override;
  void OnToolbarCommand(int commandId, CToolbarHostWnd* sender) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateToolbar();
  void LayoutChildren();
  int HeaderHeight();
  void SetHeader(const QString& markdown);

  CToolbarHostWnd* m_toolbar = nullptr;
  CMarkdownTextCtrl* m_header = nullptr;
  QString m_headerMarkdown;
  QPlainTextEdit* m_editor = nullptr;
  DiffHighlighter* m_highlighter = nullptr;
  CDiffMinimapCtrl* m_minimap = nullptr;
  DiffResult m_result;
  int m_lead = 0;
  std::function<void(int)> m_commandHandler;
};

}  // namespace razirov
