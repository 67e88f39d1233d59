// Desktop notices and the question asked before quitting while automatic
// snapshots run.
#include <QString>

#include "app/desktop_notices.h"
#include "app/settings.h"
#include "app/ui/desktop_notifier.h"
#include "app/ui/main_frame.h"
#include "app/ui/tray_icon.h"
#include "app/ui/zudazaro_app.h"
#include "desktop/user_prompts.h"

namespace razirov {

namespace {

// Display time in milliseconds used for both the normal and the warning balloon.
constexpr int kBalloonMs = 10000;

}  // namespace

// The notifier is created at the first notice. Its callback drops notices when there is no frame
// or the tray icon is not added, and a failure uses the warning balloon.
void CZudazaroApp::Notify(const DesktopNotice& notice) {
  if (m_notifier == nullptr) {
    m_notifier = std::make_unique<DesktopNotifier>(
        [this](const QString& title, const QString& text, bool failure) {
          if (m_frame == nullptr || !m_frame->IsTrayIconAdded()) return;
          if (failure) {
            m_frame->Tray()->ShowWarningBalloon(title, text, kBalloonMs);
          } else {
            m_frame->Tray()->ShowBalloon(title, text, kBalloonMs);
          }
        });
  }
  m_notifier->Show(notice);
}

bool CZudazaroApp::NotifyEverySnapshot() const {
  return ReadNotifyEverySnapshot(*m_settings);
}

void CZudazaroApp::OnNotifyEverySnapshot() {
  // Reads the current setting and writes its inverse; if saving fails, an error is shown and
  // nothing is logged.
  const bool on = !NotifyEverySnapshot();
  if (!WriteNotifyEverySnapshot(*m_settings, on)) {
    m_prompts->ShowError(DialogParent(), QStringLiteral("The setting could not be saved."));
    return;
  }
  Log(LogLevel::Info, on ? "Every automatic snapshot that stores changes is now announced."
                         : "Only automatic snapshots that fail or leave files out are announced.");
}

// Only schedules that exist and are in the Running state count; paused or stopped ones do not.
bool CZudazaroApp::HasActiveAutomation() const {
  for (const CatalogEntry& entry : m_catalog.Entries()) {
    if (entry.schedule.exists && entry.schedule.runState == ScheduleRunState::Running) return true;
  }
  return false;
}

bool CZudazaroApp::ConfirmQuit() {
  // With start-with-Windows on, quitting never asks; otherwise it asks only while some schedule is
  // running.
  if (m_startWithWindows || !HasActiveAutomation()) return true;
  return m_prompts->AskYesNo(
      DialogParent(),
      QStringLiteral("Automatic snapshots stop until Razirov starts again. Quit anyway?"));
}

}  // namespace razirov
