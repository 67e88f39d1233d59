#include "app/ui/tray_icon.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

#include "app/ui/command_ids.h"

namespace razirov {

SystemTrayIcon::SystemTrayIcon(const QIcon& icon, QObject* parent)
    : TrayIcon(parent), m_menu(std::make_unique<QMenu>()) {
  m_icon = new QSystemTrayIcon(icon, this);
  m_icon->setToolTip(QStringLiteral("Razirov"));

  QAction* open = m_menu->addAction(QStringLiteral("&Open Razirov"));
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

SystemTrayIcon::~SystemTrayIcon() {
  m_icon->hide();
}

bool SystemTrayIcon::Add() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
  m_icon->show();
  return m_icon->isVisible();
}

void SystemTrayIcon::Remove() {
  m_icon->hide();
}

void SystemTrayIcon::ShowBalloon(const QString& title, const QString& text, int milliseconds) {
  m_icon->showMessage(title, text, QSystemTrayIcon::Information, milliseconds);
}

QIcon ApplicationIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal margin = size / 16.0;
    const QRectF body(margin, margin, size - 2 * margin, size - 2 * margin);
    QPainterPath rounded;
    rounded.addRoundedRect(body, size / 5.0, size / 5.0);
    painter.fillPath(rounded, QColor(61, 142, 88));
    // A clock hand sweeping back: a rollback point.
    QPen pen(Qt::white, std::max(1.5, size / 12.0), Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    const QRectF dial = body.adjusted(size / 5.0, size / 5.0, -size / 5.0, -size / 5.0);
    painter.drawArc(dial, 90 * 16, 300 * 16);
    painter.drawLine(dial.center(), QPointF(dial.center().x(), dial.top() + size / 10.0));
    painter.drawLine(dial.center(), QPointF(dial.right() - size / 10.0, dial.center().y()));
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace razirov
