/*
 * Sends each notice as an asynchronous Notify call to the freedesktop notification service on the
 * session bus, waiting at most 5 seconds for its answer without blocking. The fallback callback
 * shows the notice instead when the bus is not connected, or when the call ends in an error, which
 * includes that timeout. Failures go out with critical urgency and an expiry of 0, which the
 * freedesktop specification treats as never expiring; other notices get normal urgency and a
 * 10-second expiry.
 */
#include "app/ui/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace razirov {

namespace {

constexpr int kAnswerWithinMs = 5000;
constexpr int kShownForMs = 10000;
// The service's urgency levels.
constexpr unsigned char kNormal = 1;
constexpr unsigned char kCritical = 2;

}  // namespace

DesktopNotifier::DesktopNotifier(Fallback fallback, QObject* parent)
    : QObject(parent), m_fallback(std::move(fallback)) {}

void DesktopNotifier::Show(const DesktopNotice& notice) {
  const QString title = QString::fromStdString(notice.title);
  const QString text = QString::fromStdString(notice.text);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    if (m_fallback) m_fallback(title, text, notice.failure);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("urgency"),
               QVariant::fromValue<unsigned char>(notice.failure ? kCritical : kNormal));
  call << QStringLiteral("Razirov") << 0u << QStringLiteral("razirov") << title << text
       << QStringList() << hints << (notice.failure ? 0 : kShownForMs);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kAnswerWithinMs), this);
  const bool failure = notice.failure;
  // The watcher is deleted on both outcomes; title, text and failure are captured by value because
  // the notice itself may be gone by then.
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, title, text, failure] {
    // No notification service on this desktop: the tray says it.
    if (watcher->isError() && m_fallback) m_fallback(title, text, failure);
    watcher->deleteLater();
  });
}

}  // namespace razirov
