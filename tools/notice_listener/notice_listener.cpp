// Owns the desktop notification service's name on the session bus and
// prints each notice it is sent as "<summary>|<body>", one per line, so that
// a test can see what the program told the user.
//
//   razirov_notice_listener   (runs until ended; exits 1 when the name is taken)

#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>

class Notifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public slots:
  uint Notify(const QString& /*application*/, uint /*replaces*/, const QString& /*icon*/,
              const QString& summary, const QString& body, const QStringList& /*actions*/,
              const QVariantMap& /*hints*/, int /*timeout*/) {
    std::printf("%s|%s\n", qPrintable(summary), qPrintable(body));
    std::fflush(stdout);
    return ++m_lastId;
  }
  QStringList GetCapabilities() { return {QStringLiteral("body")}; }
  void CloseNotification(uint /*id*/) {}
  QString GetServerInformation(QString& vendor, QString& version, QString& protocolVersion) {
    vendor = QStringLiteral("tests");
    version = QStringLiteral("1");
    protocolVersion = QStringLiteral("1.2");
    return QStringLiteral("notice listener");
  }

 private:
  uint m_lastId = 0;
};

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  Notifications notifications;
  if (!bus.isConnected() ||
      !bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                          QDBusConnection::ExportAllSlots) ||
      !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
    std::fprintf(stderr, "notice listener: the session bus or the service name is not available\n");
    return 1;
  }
  return QCoreApplication::exec();
}

#include "notice_listener.moc"
