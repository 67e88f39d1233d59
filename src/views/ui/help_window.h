#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

namespace razirov {

class CMarkdownTextCtrl;

// Opens help topic `topic` ("user_guide", "timeline_view", ...) in the help
// window, beside `anchor` (the main window when null), and brings it to the
// top. The help window is made on first use and is one per process; opened
// beside a dialog, it lives as long as the dialog.
void ShowHelpTopic(const QString& topic, QWidget* anchor = nullptr);

// The modeless window that shows a help topic. The topic file is read off the
// user-interface thread; a topic that cannot be read shows a page saying so.
class CHelpWindow : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMinimumWidth = 360;
  static constexpr int kMinimumHeight = 240;

  explicit CHelpWindow(QWidget* parent = nullptr);
  ~CHelpWindow() override;

  // The help window now open, or null.
  static CHelpWindow* Current();

  // Starts loading `topic`; the text replaces the current one when it arrives.
  void LoadTopic(const QString& topic);
  QString Topic() const { return m_topic; }
  bool IsLoading() const { return m_loading; }
  // The file the topic is read from: help/<topic>.md beside the program, or
  // in the folder set here (tests and the screenshot tour use their own).
  static QString TopicPath(const QString& topic);
  static void SetHelpFolder(const QString& folder);

  // Moves and sizes the window beside `anchor` and remembers it (null when the
  // main window serves).
  void PlaceBeside(QWidget* anchor, bool anchorIsMainWindow);
  QWidget* Anchor() const { return m_anchor; }

  CMarkdownTextCtrl* TextCtrl() const { return m_text; }

 signals:
  void TopicShown(const QString& topic);

 public slots:
  void reject() override;

 private:
  void ShowLoadedText(int request, const QString& text);

  CMarkdownTextCtrl* m_text = nullptr;
  QString m_topic;
  QPointer<QWidget> m_anchor;
  int m_request = 0;
  bool m_loading = false;
};

}  // namespace razirov
