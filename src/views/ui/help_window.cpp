#include "views/ui/help_window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThreadPool>
#include <QVBoxLayout>

#include "desktop/icons.h"
#include "platform/executable_path.h"
#include "views/help_placement.h"
#include "views/help_topic.h"
#include "views/ui/markdown_text_ctrl.h"

namespace razirov {

namespace {

QPointer<CHelpWindow> g_helpWindow;
QString g_helpFolder;  // empty: beside the program

const QColor kHelpCodeColour(0, 94, 160);  // readable on white

QWidget* MainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String("RazirovMainFrame")) return widget;
  }
  return nullptr;
}

PlacementRect ToPlacement(const QRect& rect) {
  return {rect.left(), rect.top(), rect.width(), rect.height()};
}

// The anchor's outer rectangle on the screen.
QRect OuterRect(QWidget* anchor) {
  if (anchor->isWindow()) return anchor->frameGeometry();
  return {anchor->mapToGlobal(QPoint(0, 0)), anchor->size()};
}

}  // namespace

void ShowHelpTopic(const QString& topic, QWidget* anchor) {
  QWidget* mainWindow = MainWindow();
  const bool anchorIsMainWindow = anchor == nullptr || anchor == mainWindow;
  if (anchor == nullptr) anchor = mainWindow;
  // Opened from a dialog, the help belongs to it: it stays usable while the
  // dialog is modal and goes when the dialog goes.
  QWidget* owner = anchor != nullptr && qobject_cast<QDialog*>(anchor->window()) != nullptr
                       ? anchor->window()
                       : mainWindow;
  CHelpWindow* help = g_helpWindow;
  if (help == nullptr) {
    help = new CHelpWindow(owner);
  } else if (help->parentWidget() != owner) {
    help->setParent(owner, help->windowFlags());
  }
  help->LoadTopic(topic);
  if (anchor != nullptr) help->PlaceBeside(anchor, anchorIsMainWindow);
  help->show();
  // Only a shown window knows the frame the window manager gave it.
  if (anchor != nullptr) help->PlaceBeside(anchor, anchorIsMainWindow);
  help->raise();
  if (auto* dialog = qobject_cast<QDialog*>(anchor != nullptr ? anchor->window() : nullptr);
      dialog != nullptr && dialog != help && !anchorIsMainWindow) {
    QObject::connect(dialog, &QDialog::finished, help, [help, dialog] {
      if (help->Anchor() == dialog) help->close();
    });
  }
}

CHelpWindow::CHelpWindow(QWidget* parent) : QDialog(parent) {
  g_helpWindow = this;
  setObjectName(QStringLiteral("HelpWindow"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Razirov Help"));
  setWindowIcon(ApplicationIcon());
  setModal(false);
  setSizeGripEnabled(true);
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  resize(720, 585);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_text = new CMarkdownTextCtrl(this);
  m_text->setObjectName(QStringLiteral("HelpText"));
  m_text->SetColours(Qt::black, Qt::white);
  m_text->SetCodeColour(kHelpCodeColour);
  m_text->SetBaseSize(15);
  m_text->SetMarkdown(true);
  layout->addWidget(m_text);
}

CHelpWindow::~CHelpWindow() = default;

CHelpWindow* CHelpWindow::Current() {
  return g_helpWindow;
}

void CHelpWindow::SetHelpFolder(const QString& folder) {
  g_helpFolder = folder;
}

QString CHelpWindow::TopicPath(const QString& topic) {
  if (!g_helpFolder.isEmpty()) return g_helpFolder + QStringLiteral("/%1.md").arg(topic);
  return QString::fromStdString(HelpTopicPath(ExecutablePath(), topic.toStdString()));
}

void CHelpWindow::LoadTopic(const QString& topic) {
  m_topic = topic;
  m_loading = true;
  setWindowTitle(QStringLiteral("Razirov Help - %1").arg(topic));
  const int request = ++m_request;
  const std::string path = TopicPath(topic).toStdString();
  const std::string name = topic.toStdString();
  QThreadPool::globalInstance()->start([request, path, name] {
    std::string text;
    std::string reason;
    if (!LoadHelpTopicFile(path, text, reason))
      text = HelpTopicNotAvailablePage(name, path, reason);
    QString page = QString::fromStdString(text);
    // Handed to the user-interface thread, where the window may be gone or on
    // another topic by now.
    QMetaObject::invokeMethod(
        qApp,
        [request, page] {
          if (CHelpWindow* help = g_helpWindow) help->ShowLoadedText(request, page);
        },
        Qt::QueuedConnection);
  });
}

void CHelpWindow::ShowLoadedText(int request, const QString& text) {
  if (request != m_request) return;
  m_loading = false;
  m_text->SetText(text);
  m_text->viewport()->repaint();
  emit TopicShown(m_topic);
}

void CHelpWindow::PlaceBeside(QWidget* anchor, bool anchorIsMainWindow) {
  m_anchor = anchorIsMainWindow ? nullptr : anchor;
  const QRect outer = OuterRect(anchor);
  QScreen* screen = QGuiApplication::screenAt(outer.center());
  if (screen == nullptr) screen = anchor->screen();
  const QRect work = screen != nullptr ? screen->availableGeometry() : outer;
  // The frame the window manager adds; none known before the first show.
  const QRect frame = isVisible() ? frameGeometry() : geometry();
  const QMargins decoration(geometry().left() - frame.left(), geometry().top() - frame.top(),
                            frame.right() - geometry().right(),
                            frame.bottom() - geometry().bottom());
  const PlacementRect placed = PlaceBesideAnchor(ToPlacement(outer), ToPlacement(work),
                                                 width() + decoration.left() + decoration.right());
  const int clientHeight =
      std::max(kMinimumHeight, placed.height - decoration.top() - decoration.bottom());
  resize(width(), clientHeight);
  // A window's position is that of its frame: before the first show the frame
  // is not known yet, and placing the client there put the title bar above
  // the screen, out of the mouse's reach.
  move(placed.left, placed.top);
}

void CHelpWindow::reject() {
  QDialog::reject();
  deleteLater();  // the next ShowHelpTopic makes a new window
}

}  // namespace razirov
