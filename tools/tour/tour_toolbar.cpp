// The toolbar host with every icon of the program, in its four themes and in
// the diff window's dark colours, with hot, checked, disabled and collapsed
// items: the reference picture for the panes that use it.

#include <QLabel>
#include <QVBoxLayout>

#include "desktop/toolbar_host_wnd.h"
#include "tour.h"

namespace razirov::tour {
namespace {

// Answers for the gallery: one command disabled, one checked.
class GalleryOwner : public QWidget, public ToolbarCommandOwner {
 public:
  // Every command is enabled except 4, and only 7 is checked, so in the icon order below "next"
  // appears disabled and "compare1" checked.
  ToolbarCommandState QueryToolbarCommand(int commandId) override {
    return {commandId != 4, commandId == 7};
  }
  // Clicks are ignored because the gallery is only a picture.
  void OnToolbarCommand(int, CToolbarHostWnd*) override {}
};

std::vector<ToolbarItem> AllIcons() {
  const char* icons[] = {"zoomall",       "first",        "prev",     "next",      "last",
                         "scale",         "compare1",     "compare2", "diff",      "editname",
                         "add_snapshot",  "edit",         "delete",   "backupnow", "schedule",
                         "diff_previous", "diff_current", "savediff", "play",      "pause",
                         "stop",          "help"};
  std::vector<ToolbarItem> items;
  int command = 0;
  for (const char* icon : icons) {
    // Commands are numbered 1 to 22 in icon order, and separators follow commands 1, 5, 10 and 18:
    // "zoomall", "last", "editname" and "savediff".
    items.push_back(ToolbarItem::MakeButton(++command, icon, icon, "Tooltip text."));
    if (command == 1 || command == 5 || command == 10 || command == 18) {
      items.push_back(ToolbarItem::MakeSeparator(12));
    }
  }
  // Command 90 is a group toggle and 91 follows it, captioned as the item the group hides; 92
  // shows its caption beside the icon.
  ToolbarItem group = ToolbarItem::MakeGroupToggle(90, "scale", "Group", "", 1, false);
  items.push_back(group);
  items.push_back(ToolbarItem::MakeButton(91, "diff", "Hidden by the group", ""));
  ToolbarItem labelled = ToolbarItem::MakeButton(92, "backupnow", "Snapshot Now", "");
  labelled.labelMode = ToolbarLabelMode::IconAndCaption;
  items.push_back(labelled);
  items.push_back(ToolbarItem::MakeTextLabel("12 snapshots"));
  return items;
}

QWidget* ShowGallery(TourContext&) {
  auto* gallery = new GalleryOwner;
  gallery->setWindowTitle(QStringLiteral("Toolbar themes"));
  gallery->setStyleSheet(QStringLiteral("background: white;"));
  auto* layout = new QVBoxLayout(gallery);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  // Five bars: themes 0 to 3 come from SetTheme, and the fifth sets its own colours, inverts icons
  // and pads them before Refresh applies the change.
  for (int theme = 0; theme < 5; ++theme) {
    auto* toolbar = new CToolbarHostWnd(gallery);
    // The gallery is each bar's owner, so the disabled and checked states above apply to every
    // bar.
    toolbar->SetOwner(gallery);
    toolbar->setFixedHeight(theme == 0 ? 42 : 36);
    if (theme < 4) {
      toolbar->SetTheme(theme);
    } else {  // the diff window's dark colours, icons inverted
      toolbar->colours = {{32, 32, 32},    {48, 48, 48},   {48, 52, 58},    {86, 96, 112},
                          {58, 62, 70},    {58, 68, 84},   {120, 160, 210}, {150, 150, 150},
                          {225, 225, 225}, {115, 115, 115}};
      toolbar->invertIconsOnDark = true;
      toolbar->iconPadding = 7;
      toolbar->Refresh();
    }
    // Items are set after the colours, so every bar's icons are drawn in its own theme.
    toolbar->SetItems(AllIcons());
    layout->addWidget(toolbar);
  }
  // Room for five bars of about 38 pixels plus 40 for margins: 5 × 38 + 40 = 230.
  gallery->resize(1220, 5 * 38 + 40);
  gallery->show();
  return gallery;
}

const TourRegistration kSteps({
    {"toolbar", "themes", 90, ShowGallery, [](TourContext&, QWidget* widget) { delete widget; }},
});

}  // namespace
}  // namespace razirov::tour
