// Desktop notices as the tray's balloon shows them where the desktop has no
// notification service of its own. They need a notification area: the
// screenshot script takes them in a pass of their own with a window manager
// and its tray; without one they are skipped.

#include <QApplication>
#include <QWidget>

#include "app/desktop_notices.h"
#include "app/ui/main_frame.h"
#include "app/ui/tray_icon.h"
#include "tour.h"

namespace razirov::tour {
namespace {

constexpr int kShownMs = 60000;

QWidget* ShowNotice(TourContext& context, const DesktopNotice& notice) {
  if (!context.frame->IsTrayIconAdded()) return nullptr;
  const QString title = QString::fromStdString(notice.title);
  const QString text = QString::fromStdString(notice.text);
  if (notice.failure) {
    context.frame->Tray()->ShowWarningBalloon(title, text, kShownMs);
  } else {
    context.frame->Tray()->ShowBalloon(title, text, kShownMs);
  }
  QWidget* balloon = nullptr;
  context.WaitUntil(
      [&balloon] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          if (widget->isVisible() && widget->inherits("QBalloonTip")) balloon = widget;
        }
        return balloon != nullptr;
      },
      5000);
  context.Settle();
  return balloon;
}

void HideNotice(TourContext&, QWidget* balloon) {
  if (balloon != nullptr) balloon->hide();
}

SnapshotOutcome IncompleteSnapshot() {
  SnapshotOutcome outcome;
  outcome.scheduled = true;
  outcome.succeeded = true;
  outcome.planName = "Website";
  outcome.result.written = true;
  outcome.result.skippedFileCount = 2;
  outcome.result.skippedFiles = {"unreadable: a", "unreadable: b"};
  return outcome;
}

const TourRegistration kSteps({
    {"notification", "restore-finished", 90,
     [](TourContext& context) {
       RestoreFinishedUpdate finished;
       finished.restored = 3;
       finished.alreadyCurrent = 28;
       finished.deleted = 1;
       return ShowNotice(context, NoticeForRestore("Website", finished));
     },
     HideNotice},
    {"notification", "snapshot-incomplete", 91,
     [](TourContext& context) {
       return ShowNotice(context, *NoticeForAutomaticSnapshot(IncompleteSnapshot(), false));
     },
     HideNotice},
});

}  // namespace
}  // namespace razirov::tour
