/*
 * Wraps QSystemTrayIcon as the desktop TrayIcon: the constructor builds the icon and its three
 * item menu, and turns each item and a click on the icon into the TrayIcon signals rather than
 * acting on them here. Add, Remove, the balloons and the tooltip pass straight to the underlying
 * icon.
 */
#include "app/ui/tray_icon.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include "desktop/command_ids.h"

namespace razirov {

SystemTrayIcon::SystemTrayIcon(const QIcon& icon, QObject* parent)
    : TrayIcon(parent), m_menu(std::make_unique<QMenu>()) {
  // The icon is a QObject child of this object; the menu is held in a unique_ptr because
  // QSystemTrayIcon does not take ownership of a context menu.
  m_icon = new QSystemTrayIcon(icon, this);
  m_icon->setToolTip(QStringLiteral("Razirov"));

  QAction* open = m_menu->addAction(QStringLiteral("&Open Razirov"));
  // The command ids go on each action's data, where this file does not read them.
  open->setData(command::kTrayOpen);
  QFont bold = open->font();
  bold.setBold(true);
  open->setFont(bold);  // the default item
  m_menu->addSeparator();
  QAction* snapshot = m_menu->addAction(QStringLiteral("Create &Snapshot"));
  snapshot->setData(command::kTraySnapshot);
  m_menu->addSeparator();
  QAction* exit = m_menu->addAction(QStringLiteral("E&xit"));
  exit->setData(command::kTrayExit);
  m_menu->setDefaultAction(open);
  // Queued, so the menu has closed before a command opens a dialog.
  connect(open, &QAction::triggered, this, &TrayIcon::OpenRequested, Qt::QueuedConnection);
  connect(snapshot, &QAction::triggered, this, &TrayIcon::SnapshotRequested, Qt::QueuedConnection);
  connect(exit, &QAction::triggered, this, &TrayIcon::ExitRequested, Qt::QueuedConnection);
  m_icon->setContextMenu(m_menu.get());
  connect(m_icon, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            // Hosts speaking the StatusNotifierItem protocol send one
            // activation for a single click and no double click at all.
            if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) {
              emit OpenRequested();
            }
          });
}

// Hiding first removes the icon from the notification area before its object is destroyed.
SystemTrayIcon::~SystemTrayIcon() {
  m_icon->hide();
}

bool SystemTrayIcon::Add() {
  // False both without a notification area and when the icon did not become visible after show.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
  m_icon->show();
  return m_icon->isVisible();
}

void SystemTrayIcon::Remove() {
  m_icon->hide();
}

void SystemTrayIcon::ShowWarningBalloon(const QString& title, const QString& text,
                                        int milliseconds) {
  m_icon->showMessage(title, text, QSystemTrayIcon::Warning, milliseconds);
}

void SystemTrayIcon::SetToolTip(const QString& text) {
  m_icon->setToolTip(text);
}

void SystemTrayIcon::ShowBalloon(const QString& title, const QString& text, int milliseconds) {
  m_icon->showMessage(title, text, QSystemTrayIcon::Information, milliseconds);
}

}  // namespace razirov
