#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "app/desktop_notices.h"

namespace razirov {

// Shows notices through the desktop's notification service (the
// freedesktop one, on the session bus), or, where none answers, through
// `fallback` (the tray icon's balloon). The call never waits for the bus.
class DesktopNotifier : public QObject {
  Q_OBJECT

 public:
  using Fallback = std::function<void(const QString& title, const QString& text, bool failure)>;

  explicit DesktopNotifier(Fallback fallback, QObject* parent = nullptr);

  void Show(const DesktopNotice& notice);

 private:
  Fallback m_fallback;
};

}  // namespace razirov
