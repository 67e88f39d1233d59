#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <map>
#include <set>
#include <vector>

#include "desktop/icons.h"

class QAction;

namespace razirov {

class CToolbarHostWnd;

enum class ToolbarItemKind : int { Button = 0, Separator = 1, GroupToggle = 2, TextLabel = 3 };

// How a button shows its caption: not at all, in a fixed width, or beside the icon.
enum class ToolbarLabelMode : int { IconOnly = 0, FixedWidth = 1, IconAndCaption = 2 };

// One item of a toolbar, in display order. Sizes are device-independent pixels.
struct ToolbarItem {
  ToolbarItemKind kind = ToolbarItemKind::Button;

  // Button and GroupToggle.
  int commandId = 0;
  QString iconName;
  int iconSource = kIconFromResourcesFolder;
  QString name;     // the tooltip's title
  QString tooltip;  // the tooltip's text
  QString caption;  // drawn beside the icon in label mode IconAndCaption
  bool visible = true;
  bool enabled = true;
  ToolbarLabelMode labelMode = ToolbarLabelMode::IconOnly;
  int fixedWidth = 0;

  // Separator.
  int separatorWidth = 8;

  // GroupToggle: while collapsed it hides either the `groupCount` items that
  // follow it or, when `groupCommandIds` is not empty, the buttons with those ids.
  bool expanded = true;
  int groupCount = 0;
  std::vector<int> groupCommandIds;

  // TextLabel (also uses `visible`).
  QString text;
  int minimumWidth = 0;

  // Worked out by the toolbar.
  QRect rect;  // empty when hidden or when it does not fit
  bool currentEnabled = true;
  bool checked = false;
  QString title;
  QString tip;

  static ToolbarItem MakeButton(int commandId, const QString& iconName, const QString& name,
                                const QString& tooltip);
  static ToolbarItem MakeSeparator(int width = 8);
  static ToolbarItem MakeGroupToggle(int commandId, const QString& iconName, const QString& name,
                                     const QString& tooltip, int groupCount, bool expanded = true);
  static ToolbarItem MakeTextLabel(const QString& text, int minimumWidth = 0);
};

// What the owner says of a command right now.
struct ToolbarCommandState {
  bool enabled = true;
  bool checked = false;
};

// The window that receives a toolbar's commands and reports their state.
// Windows that own a toolbar implement it; when a toolbar finds none among its
// parent and top-level window, it goes by the top-level window's actions that
// carry the command id as their data (enabled, checked, triggered on click).
class ToolbarCommandOwner {
 public:
  virtual ~ToolbarCommandOwner() = default;
  virtual ToolbarCommandState QueryToolbarCommand(int commandId) = 0;
  virtual void OnToolbarCommand(int commandId, CToolbarHostWnd* sender) = 0;
};

// The colours of a toolbar, in the order of the themes.
struct ToolbarColours {
  QColor background;
  QColor border;
  QColor hotFill;
  QColor hotBorder;
  QColor pressedFill;
  QColor checkedFill;
  QColor checkedBorder;
  QColor disabledTint;
  // Text of captions and of text labels; dark schemes set light ones.
  QColor captionText{30, 30, 30};
  QColor labelText{72, 72, 72};
};

// Theme 0 (neutral grey, the timeline), 1 (blue, the plan manager), 2 (amber) and 3 (slate).
ToolbarColours ToolbarThemeColours(int theme);

// The program's own flat toolbar: a row of icon buttons with optional captions,
// separators, collapsible groups and text labels, drawn by itself. It follows
// the enabled and checked state of each button's command, sends the command to
// its owner on a click, and keeps every icon decoded once per name and scaled
// once per height.
class CToolbarHostWnd : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDefaultPreferredHeight = 36;
  static constexpr int kDefaultIconPadding = 8;
  static constexpr int kFirstToolId = 20480;

  explicit CToolbarHostWnd(QWidget* parent = nullptr, int controlId = 0);
  ~CToolbarHostWnd() override;

  // Replaces every item, shows all hidden commands again, lays out, asks the
  // owner for the command states and repaints.
  void SetItems(std::vector<ToolbarItem> items);
  const std::vector<ToolbarItem>& Items() const { return m_items; }
  // Hides or shows again the buttons with this command id.
  void SetCommandHidden(int commandId, bool hidden);

  void SetTheme(int theme);
  void SetOwner(ToolbarCommandOwner* owner) { m_owner = owner; }

  // Settings the owner changes directly and then applies with Refresh().
  int preferredHeight = kDefaultPreferredHeight;
  int iconPadding = kDefaultIconPadding;
  QString resourcesFolder = QStringLiteral("resources");
  bool resourcesRelativeToExecutable = true;
  ToolbarColours colours = ToolbarThemeColours(0);
  bool invertIconsOnDark = false;
  // Empties both icon caches, lays out and repaints.
  void Refresh();

  // Asks the owner whether each command is enabled and checked; repaints when
  // anything changed. Runs on a short timer while the toolbar is visible and
  // after every click.
  void UpdateCommandStates();

  QSize sizeHint() const override;

  // For the owner's layout and for tests.
  int HotItem() const { return m_hotItem; }
  // The button the keyboard is on (drawn with a focus frame while the toolbar
  // has the focus); -1 before the toolbar first had the focus.
  int FocusItem() const { return m_focusItem; }
  int PressedItem() const { return m_pressedItem; }
  bool HasOverflow() const { return m_overflow; }
  int ItemAt(const QPoint& position) const;
  int ControlId() const { return m_controlId; }
  // How often an icon file was decoded and scaled: each happens once per name / height.
  int IconDecodeCount() const { return m_decodeCount; }
  int IconScaleCount() const { return m_scaleCount; }

 signals:
  // A button or group toggle was clicked (after the owner got the command).
  void CommandSent(int commandId);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Layout();
  std::set<int> HiddenIndexes() const;
  int ItemHeight() const;
  void ComputeTitleAndTip(ToolbarItem& item) const;
  ToolbarCommandOwner* ResolveOwner() const;
  QAction* ActionFor(int commandId) const;
  ToolbarCommandState QueryState(const ToolbarItem& item) const;
  void SendCommand(int commandId);
  // Presses a button or group toggle as a click does.
  void ActivateItem(int index);

  // Keyboard (toolbar_host_keyboard.cpp): Tab reaches the toolbar, the arrow
  // keys, Home and End move between the enabled buttons, Space and Enter
  // press the one the keyboard is on, and Alt with a caption's underlined
  // letter presses that button from anywhere in the window.
  bool IsFocusable(int index) const;
  int NextFocusable(int from, int step) const;
  void MoveFocusItem(int index);
  void CreateMnemonicShortcuts();
  void RepaintItem(int index);
  void ShowTooltip(const QPoint& position, const QPoint& globalPosition);

  const QImage* LoadedIcon(const ToolbarItem& item);
  // The icon scaled to `height` device pixels, faded when disabled; null when none loads.
  const QImage* ScaledIcon(const ToolbarItem& item, int height, bool disabled);
  QSize IconLogicalSize(const ToolbarItem& item, int logicalHeight);
  void ClearIconCaches();

  void PaintButton(QPainter& painter, const ToolbarItem& item, int index);
  void PaintChevron(QPainter& painter, const QRect& area, bool expanded, bool enabled);

  int m_controlId = 0;
  std::vector<ToolbarItem> m_items;
  std::set<int> m_hiddenCommands;
  int m_theme = 0;
  ToolbarCommandOwner* m_owner = nullptr;
  int m_hotItem = -1;
  int m_pressedItem = -1;
  int m_focusItem = -1;
  std::vector<QObject*> m_mnemonicShortcuts;
  bool m_overflow = false;
  QTimer m_stateTimer;

  // Decoded icons by "source|name", scaled ones by "source|command|name" and
  // height in device pixels (negative heights hold the faded copies).
  QHash<QString, QImage> m_loadedIcons;
  QHash<QString, std::map<int, QImage>> m_scaledIcons;
  int m_decodeCount = 0;
  int m_scaleCount = 0;
};

}  // namespace razirov
