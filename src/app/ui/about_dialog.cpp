/*
 * Builds the About box: the application icon at 48 by 48 pixels beside a word-wrapped label with
 * the program version, and one OK button that accepts the dialog.
 */
#include "app/ui/about_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/tray_icon.h"
#include "app/version.h"

namespace razirov {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CAboutDlg"));
  setWindowTitle(QStringLiteral("About Razirov"));
  auto* icon = new QLabel(this);
  icon->setPixmap(ApplicationIcon().pixmap(48, 48));
  auto* text =
      new QLabel(QStringLiteral("Razirov, Version %1\n\nSnapshot backups of your working folders: "
                                "frequent, cheap and safe rollback points.")
                     .arg(QString::fromLatin1(ProgramVersion())),
                 this);
  text->setWordWrap(true);
  // The row has no parent of its own; adding it to the outer layout makes that layout own it.
  auto* row = new QHBoxLayout;
  row->addWidget(icon, 0, Qt::AlignTop);
  // Stretch 1 gives the text all spare width, and the icon stays pinned to the top as the text
  // wraps.
  row->addWidget(text, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(buttons);
  setMinimumWidth(360);
}

}  // namespace razirov
