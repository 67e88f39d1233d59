// The small dialogs of the main window.

#include "app/ui/about_dialog.h"
#include "app/ui/main_frame.h"
#include "desktop/create_snapshot_dialog.h"
#include "tour.h"

namespace razirov::tour {
namespace {

// The done handler of every step here deletes the dialog the step created, so it does not stay
// over the main window in later pictures.
void DeleteWidget(TourContext&, QWidget* widget) {
  delete widget;
}

const TourRegistration kSteps({
    {"about", "default", 40,
     [](TourContext& context) -> QWidget* {
       auto* about = new CAboutDlg(context.frame);
       about->show();
       return about;
     },
     DeleteWidget},
    {"create-snapshot", "label", 41,
     [](TourContext& context) -> QWidget* {
       // The create and rename steps both use this dialog class. The rename step prepares it with
       // a snapshot's time text before setting the same label.
       auto* dialog = new CCreateSnapshotDialog(context.frame);
       dialog->SetLabel(QStringLiteral("before the cart rewrite"));
       dialog->show();
       return dialog;
     },
     DeleteWidget},
    {"rename-snapshot", "label", 42,
     [](TourContext& context) -> QWidget* {
       auto* dialog = new CCreateSnapshotDialog(context.frame);
       // The label is set after preparing the dialog, so the picture shows this label.
       PrepareRenameDialog(*dialog, QStringLiteral("2026-11-23 10:57 (UTC 10:57)"));
       dialog->SetLabel(QStringLiteral("before the cart rewrite"));
       dialog->show();
       return dialog;
     },
     DeleteWidget},
});

}  // namespace
}  // namespace razirov::tour
