#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <memory>

#include "desktop/icons.h"

class QMenu;
class QSystemTrayIcon;

namespace razirov {

// The program's icon in the notification area, with its menu. Without a
// notification area Add fails and the program minimises instead of hiding.
class TrayIcon : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Shows the icon; false when there is no notification area.
  virtual bool Add() = 0;
  virtual void Remove() = 0;
  // A balloon with an information icon.
  virtual void ShowBalloon(const QString& title, const QString& text, int milliseconds) = 0;
  // A balloon with a warning icon, for failures.
  virtual void ShowWarningBalloon(const QString& title, const QString& text, int milliseconds) {
    ShowBalloon(title, text, milliseconds);
  }
  virtual void SetToolTip(const QString& /*text*/) {}

 signals:
  // "&Open Razirov", a click or a double click.
  void OpenRequested();
  // "Create &Snapshot".
  void SnapshotRequested();
  // "E&xit".
  void ExitRequested();
};

// The notification-area icon of the desktop.
class SystemTrayIcon final : public TrayIcon {
  Q_OBJECT

 public:
  explicit SystemTrayIcon(const QIcon& icon, QObject* parent = nullptr);
  ~SystemTrayIcon() override;

  bool Add() override;
  void Remove() override;
  void ShowBalloon(const QString& title, const QString& text, int milliseconds) override;
  void ShowWarningBalloon(const QString& title, const QString& text, int milliseconds) override;
  void SetToolTip(const QString& text) override;

 private:
  std::unique_ptr<QMenu> m_menu;
  QSystemTrayIcon* m_icon = nullptr;
};

}  // namespace razirov
