#include "app/ui/desktop_program.h"

#include <QApplication>
#include <QMessageBox>
#include <QSessionManager>
#include <QTimer>

#include "app/console_output.h"
#include "app/display_availability.h"
#include "app/instance_forwarding.h"
#include "app/ui/zudazaro_app.h"
#include "platform/file_system.h"
#include "platform/instance_channel.h"
#include "platform/stop_requests.h"

namespace razirov {

namespace {

constexpr const char* kNotForwardedMessage =
    "Razirov is running but did not take this command line; nothing was carried out.";

bool DisplayAvailable() {
  return IsDisplayAvailable([](const char* name) { return GetEnvironment(name); });
}

}  // namespace

int RunDesktopProgram(const std::vector<std::string>& arguments) {
  std::string folder;
  std::string error;
  InstanceLock lock;
  bool heldElsewhere = false;
  if (!InstanceFolder(folder, error) || !lock.TryAcquire(folder, heldElsewhere, error)) {
    if (heldElsewhere) {
      if (ForwardToRunningInstance(folder, arguments)) return 0;
      // Not accepted: the running instance may just have ended, and this
      // start can take its place; otherwise nothing was carried out.
      if (!lock.TryAcquire(folder, heldElsewhere, error)) {
        WriteErrorLine(kNotForwardedMessage);
        return 1;
      }
    }
  }
  if (!lock.held()) {
    const char* text = "Failed to initialize single-instance protection.";
    if (!DisplayAvailable()) {
      WriteErrorLine(std::string(text) + " " + error);
      return 1;
    }
    int argc = 1;
    char* argv[] = {const_cast<char*>(arguments.front().c_str()), nullptr};
    QApplication application(argc, argv);
    QMessageBox::critical(nullptr, QStringLiteral("Razirov"), QString::fromLatin1(text));
    return 1;
  }
  if (!DisplayAvailable()) {
    WriteErrorLine(NoDisplayMessage());
    return 1;
  }

  // Only the program path goes to Qt, so no command-line word is taken for
  // one of Qt's own options.
  int argc = 1;
  char* argv[] = {const_cast<char*>(arguments.front().c_str()), nullptr};
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Razirov"));
  QApplication::setApplicationName(QStringLiteral("Razirov"));
  // The window hides into the tray; the program ends only when the main
  // frame is destroyed, not when the last visible window closes.
  QApplication::setQuitOnLastWindowClosed(false);

  CZudazaroApp app;
  app.SetInstanceFolder(folder);
#ifndef QT_NO_SESSIONMANAGER
  QObject::connect(&application, &QGuiApplication::commitDataRequest, &app,
                   [&app](QSessionManager& manager) {
                     if (app.QueryEndSession()) return;
                     app.Log(LogLevel::Warning, app.ShutdownBlockReason());
                     manager.cancel();
                   });
#endif
  if (!app.InitInstance(arguments)) return app.ExitInstance();
  // A stop signal exits as the tray's Exit does: at once, or, while a
  // snapshot runs, as soon as it has finished.
  WatchForStopRequests();
  QTimer stopWatch;
  QObject::connect(&stopWatch, &QTimer::timeout, &app, [&app] {
    if (!TakeStopRequest()) return;
    app.RequestExit();
  });
  stopWatch.start(200);
  QApplication::exec();
  return app.ExitInstance();
}

}  // namespace razirov
