/*
 * Implements a self-drawn toolbar that lays out buttons, group toggles, separators and text
 * labels, paints them and turns clicks into commands. SetItems, SetCommandHidden and group
 * toggling feed Layout, which gives each shown item a rectangle and leaves hidden or overflowing
 * ones empty; painting, hit testing and focus all rely on those rectangles. Enabled and checked
 * states are pulled from a command owner or the window's QActions on show, after each activation
 * and on a timer while visible. Icons are decoded once per source and name and scaled once per
 * pixel height, cached until Refresh.
 */
#include "desktop/toolbar_host_wnd.h"

#include <QAction>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace razirov {

namespace {

constexpr int kLeftPadding = 8;
constexpr int kRightPadding = 8;
constexpr int kItemGap = 2;
constexpr int kChevronWidth = 14;
// Interval of the enabled/checked poll, which showEvent starts and hideEvent stops.
constexpr int kStatePollMs = 250;
const QColor kDisabledCaptionColour(140, 140, 140);
const QColor kPlaceholderColour(170, 170, 170);

bool IsClickable(const ToolbarItem& item) {
  return item.kind == ToolbarItemKind::Button || item.kind == ToolbarItemKind::GroupToggle;
}

bool ShowsCaption(const ToolbarItem& item) {
  return item.labelMode == ToolbarLabelMode::IconAndCaption && !item.caption.isEmpty();
}

// Decoded icons are keyed by source and name only, so items sharing an icon share one decode.
QString LoadedKey(const ToolbarItem& item) {
  return QStringLiteral("%1|%2").arg(item.iconSource).arg(item.iconName);
}

// Scaled icons also carry the command id, so each command keeps its own set of sizes even when two
// commands use one icon.
QString ScaledKey(const ToolbarItem& item) {
  return QStringLiteral("%1|%2|%3")
      .arg(item.iconSource)
      .arg(static_cast<unsigned>(item.commandId))
      .arg(item.iconName);
}

// A caption without its mnemonic marker, as it takes up room.
QString CaptionShown(const ToolbarItem& item) {
  QString caption = item.caption;
  const qsizetype marker = caption.indexOf(QLatin1Char('&'));
  // Only the first ampersand is removed, the same one CreateMnemonicShortcuts turns into a
  // shortcut.
  if (marker >= 0) caption.remove(marker, 1);
  return caption;
}

QString Escaped(const QString& text) {
  // Escaping comes before the line breaks are added, so ampersands and angle brackets in the text
  // show literally while newlines still break lines.
  return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

}  // namespace

ToolbarItem ToolbarItem::MakeButton(int commandId, const QString& iconName, const QString& name,
                                    const QString& tooltip) {
  ToolbarItem item;
  item.commandId = commandId;
  item.iconName = iconName;
  item.name = name;
  item.tooltip = tooltip;
  // The caption starts as the name; only a caption shown with IconAndCaption takes room.
  item.caption = name;
  return item;
}

ToolbarItem ToolbarItem::MakeSeparator(int width) {
  ToolbarItem item;
  item.kind = ToolbarItemKind::Separator;
  item.separatorWidth = width;
  return item;
}

ToolbarItem ToolbarItem::MakeGroupToggle(int commandId, const QString& iconName,
                                         const QString& name, const QString& tooltip,
                                         int groupCount, bool expanded) {
  // A group toggle is a button with a chevron; groupCount is how many following items it folds
  // away when it has no groupCommandIds (see HiddenIndexes).
  ToolbarItem item = MakeButton(commandId, iconName, name, tooltip);
  item.kind = ToolbarItemKind::GroupToggle;
  item.groupCount = groupCount;
  item.expanded = expanded;
  return item;
}

ToolbarItem ToolbarItem::MakeTextLabel(const QString& text, int minimumWidth) {
  ToolbarItem item;
  item.kind = ToolbarItemKind::TextLabel;
  item.text = text;
  item.minimumWidth = minimumWidth;
  return item;
}

ToolbarColours ToolbarThemeColours(int theme) {
  // Four palettes, each giving its eight colours in the field order of ToolbarColours; any theme
  // number outside 0 to 3 is clamped to the nearest.
  static const std::array<ToolbarColours, 4> kThemes = {{
      {{248, 248, 248},
       {218, 218, 218},
       {236, 242, 249},
       {170, 196, 227},
       {222, 232, 245},
       {226, 236, 248},
       {158, 186, 218},
       {150, 150, 150}},
      {{241, 244, 251},
       {196, 206, 224},
       {223, 236, 252},
       {122, 166, 219},
       {203, 224, 248},
       {209, 227, 248},
       {98, 142, 198},
       {150, 150, 150}},
      {{249, 249, 246},
       {221, 221, 214},
       {255, 243, 210},
       {226, 176, 67},
       {252, 231, 177},
       {255, 236, 190},
       {205, 149, 42},
       {150, 150, 150}},
      {{243, 244, 246},
       {205, 210, 217},
       {225, 231, 239},
       {128, 144, 162},
       {207, 216, 226},
       {214, 222, 232},
       {109, 126, 147},
       {150, 150, 150}},
  }};
  return kThemes[static_cast<size_t>(std::clamp(theme, 0, 3))];
}

CToolbarHostWnd::CToolbarHostWnd(QWidget* parent, int controlId)
    : QWidget(parent), m_controlId(controlId) {
  setObjectName(QStringLiteral("ToolbarHost"));
  setWindowTitle(QStringLiteral("ToolbarHost"));
  setMouseTracking(true);
  // The opaque-paint attribute is correct only because paintEvent fills the whole background
  // itself, letting Qt skip erasing it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::ArrowCursor);
  // Tab focus only: a click on a button does not take keyboard focus from the view.
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  m_stateTimer.setInterval(kStatePollMs);
  connect(&m_stateTimer, &QTimer::timeout, this, &CToolbarHostWnd::UpdateCommandStates);
  Layout();
}

CToolbarHostWnd::~CToolbarHostWnd() = default;

QSize CToolbarHostWnd::sizeHint() const {
  // Only the height counts under the fixed vertical size policy; preferredHeight is read each time
  // the layout asks.
  return {200, preferredHeight};
}

void CToolbarHostWnd::SetItems(std::vector<ToolbarItem> items) {
  m_items = std::move(items);
  // Hidden commands and the hot, pressed and focused indexes refer to the old list, so they are
  // reset before the new items are laid out.
  m_hiddenCommands.clear();
  m_hotItem = -1;
  m_pressedItem = -1;
  m_focusItem = -1;
  // Titles and tips are derived once here from each item's name, caption and tooltip.
  for (ToolbarItem& item : m_items) ComputeTitleAndTip(item);
  // Shortcuts are rebuilt before Layout; UpdateCommandStates then fills currentEnabled, on which
  // focus and clicks of the new items depend.
  CreateMnemonicShortcuts();
  Layout();
  UpdateCommandStates();
  update();
}

void CToolbarHostWnd::SetCommandHidden(int commandId, bool hidden) {
  // insert and erase report whether the set changed, so repeating a call costs no relayout.
  const bool changed =
      hidden ? m_hiddenCommands.insert(commandId).second : m_hiddenCommands.erase(commandId) > 0;
  if (!changed) return;
  Layout();
  update();
}

void CToolbarHostWnd::SetTheme(int theme) {
  m_theme = std::clamp(theme, 0, 3);
  // The colours are replaced whole, and Refresh drops the icon caches because LoadedIcon bakes
  // inversion into them according to the background's brightness.
  colours = ToolbarThemeColours(m_theme);
  Refresh();
}

void CToolbarHostWnd::Refresh() {
  ClearIconCaches();
  Layout();
  update();
}

void CToolbarHostWnd::ComputeTitleAndTip(ToolbarItem& item) const {
  QString title = item.name;
  QString tip = item.tooltip;
  // A missing name falls back to the caption, ampersand included; carriage returns are dropped and
  // line feeds become spaces so the title stays on one line, while the tip keeps its line feeds
  // for Escaped to turn into breaks.
  if (title.isEmpty()) title = item.caption;
  title.remove(QLatin1Char('\r'));
  title.replace(QLatin1Char('\n'), QLatin1Char(' '));
  tip.remove(QLatin1Char('\r'));
  item.title = title.trimmed();
  item.tip = tip.trimmed();
}

int CToolbarHostWnd::ItemHeight() const {
  // Two pixels of border and four of margin at top and bottom come off the height, never below 16:
  // a 40-pixel bar gives 40 - 2 - 8 = 30.
  return std::max(16, std::max(16, height() - 2) - 2 * 4);
}

std::set<int> CToolbarHostWnd::HiddenIndexes() const {
  std::set<int> hidden;
  std::set<int> hiddenByGroup;
  for (int i = 0; i < static_cast<int>(m_items.size()); ++i) {
    const ToolbarItem& group = m_items[static_cast<size_t>(i)];
    // Only collapsed group toggles hide anything.
    if (group.kind != ToolbarItemKind::GroupToggle || group.expanded) continue;
    // Without command ids a collapsed group hides the next groupCount items by position, clipped
    // at the end of the list; with ids it hides the buttons carrying those commands wherever they
    // sit.
    if (group.groupCommandIds.empty()) {
      for (int k = 1; k <= group.groupCount && i + k < static_cast<int>(m_items.size()); ++k) {
        hidden.insert(i + k);
      }
    } else {
      hiddenByGroup.insert(group.groupCommandIds.begin(), group.groupCommandIds.end());
    }
  }
  for (int i = 0; i < static_cast<int>(m_items.size()); ++i) {
    const ToolbarItem& item = m_items[static_cast<size_t>(i)];
    // Separators skip their own visible flag here, so only a positional group can hide one.
    if (item.kind == ToolbarItemKind::Separator) continue;
    if (!item.visible) hidden.insert(i);
    // Hiding by command applies to plain buttons only; group toggles and labels stay. Id 0 is
    // exempt from group hiding but not from m_hiddenCommands.
    if (item.kind == ToolbarItemKind::Button &&
        (m_hiddenCommands.count(item.commandId) > 0 ||
         (item.commandId != 0 && hiddenByGroup.count(item.commandId) > 0))) {
      hidden.insert(i);
    }
  }
  return hidden;
}

void CToolbarHostWnd::Layout() {
  const int clientWidth = width();
  const int itemHeight = ItemHeight();
  const int top = (height() - itemHeight) / 2;
  // Widths are measured with icons at itemHeight - 6, at least 12, while PaintButton draws them at
  // the rect height - 8.
  const int layoutIconHeight = std::max(12, itemHeight - 6);
  const std::set<int> hidden = HiddenIndexes();
  const QFontMetrics metrics(font());
  m_overflow = false;
  int x = kLeftPadding;
  for (int i = 0; i < static_cast<int>(m_items.size()); ++i) {
    ToolbarItem& item = m_items[static_cast<size_t>(i)];
    // Each rect is cleared first, so a hidden or overflowed item keeps an empty rect, which
    // ItemAt, IsFocusable and painting treat as absent.
    item.rect = QRect();
    if (hidden.count(i) > 0) continue;
    int itemWidth = 0;
    switch (item.kind) {
      case ToolbarItemKind::Separator:
        item.rect = QRect(x, top, item.separatorWidth, itemHeight);
        x += item.separatorWidth;
        // Separators add their width with no gap and skip the fit test, so they are placed even
        // past the right edge.
        continue;
      case ToolbarItemKind::TextLabel:
        // A label takes its text width plus 12, at least its minimumWidth and never below 12.
        itemWidth = std::max({item.minimumWidth, 12, metrics.horizontalAdvance(item.text) + 12});
        break;
      case ToolbarItemKind::Button:
      case ToolbarItemKind::GroupToggle: {
        // A button is at least 28 wide or its icon plus iconPadding each side; FixedWidth mode
        // takes fixedWidth if larger, a caption adds its width without the ampersand plus 6, a
        // group toggle its chevron: a 24-wide icon with padding 4 and a 40-wide caption gives
        // max(28, 32) + 46 = 78.
        itemWidth = 28;
        const QSize icon = IconLogicalSize(item, layoutIconHeight);
        if (!icon.isEmpty()) itemWidth = std::max(itemWidth, icon.width() + 2 * iconPadding);
        if (item.labelMode == ToolbarLabelMode::FixedWidth) {
          itemWidth = std::max(itemWidth, item.fixedWidth);
        }
        if (ShowsCaption(item)) itemWidth += metrics.horizontalAdvance(CaptionShown(item)) + 6;
        if (item.kind == ToolbarItemKind::GroupToggle) itemWidth += kChevronWidth;
        break;
      }
    }
    // Once an item does not fit, the ones after it are left out too, so the
    // toolbar always shows a leading part of its items in order.
    if (m_overflow || x + itemWidth > clientWidth - kRightPadding) {
      m_overflow = true;
      continue;
    }
    item.rect = QRect(x, top, itemWidth, itemHeight);
    x += itemWidth + kItemGap;
  }
  // A relayout that hid the hot item drops the highlight, so no hot frame is painted for an absent
  // item.
  if (m_hotItem >= 0 && m_items[static_cast<size_t>(m_hotItem)].rect.isEmpty()) m_hotItem = -1;
}

int CToolbarHostWnd::ItemAt(const QPoint& position) const {
  for (int i = 0; i < static_cast<int>(m_items.size()); ++i) {
    const ToolbarItem& item = m_items[static_cast<size_t>(i)];
    // Separators and labels are never hit and hidden items have empty rects; disabled buttons are
    // still found so that their tooltips show.
    if (IsClickable(item) && !item.rect.isEmpty() && item.rect.contains(position)) return i;
  }
  return -1;
}

ToolbarCommandOwner* CToolbarHostWnd::ResolveOwner() const {
  // An explicit owner comes first, then the parent widget, then the top-level window; nullptr when
  // none of them is a ToolbarCommandOwner.
  if (m_owner != nullptr) return m_owner;
  if (auto* owner = dynamic_cast<ToolbarCommandOwner*>(parentWidget())) return owner;
  return dynamic_cast<ToolbarCommandOwner*>(window());
}

QAction* CToolbarHostWnd::ActionFor(int commandId) const {
  // Actions are matched by an integer data() equal to the command id, the first match winning; the
  // isNumber check stops a non-numeric data value, which converts to 0, from matching.
  for (QAction* action : window()->findChildren<QAction*>()) {
    bool isNumber = false;
    if (action->data().toInt(&isNumber) == commandId && isNumber) return action;
  }
  return nullptr;
}

ToolbarCommandState CToolbarHostWnd::QueryState(const ToolbarItem& item) const {
  // Items without a command keep their own enabled flag and are never checked.
  if (item.commandId == 0) return {item.enabled, false};
  ToolbarCommandState state;
  if (ToolbarCommandOwner* owner = ResolveOwner()) {
    state = owner->QueryToolbarCommand(item.commandId);
  } else if (QAction* action = ActionFor(item.commandId)) {
    state = {action->isEnabled(), action->isChecked()};
  }
  // Group toggles never paint as checked; their chevron shows their state instead.
  if (item.kind == ToolbarItemKind::GroupToggle) state.checked = false;
  return state;
}

void CToolbarHostWnd::UpdateCommandStates() {
  bool changed = false;
  for (ToolbarItem& item : m_items) {
    if (!IsClickable(item)) continue;
    const ToolbarCommandState state = QueryState(item);
    if (state.enabled != item.currentEnabled || state.checked != item.checked) {
      item.currentEnabled = state.enabled;
      item.checked = state.checked;
      changed = true;
    }
  }
  // Only a real change repaints, so the timer poll costs no painting while states hold still.
  if (changed) update();
}

void CToolbarHostWnd::SendCommand(int commandId) {
  if (commandId == 0) return;
  // The owner may close this toolbar's window in its handler.
  QPointer<CToolbarHostWnd> alive(this);
  if (ToolbarCommandOwner* owner = ResolveOwner()) {
    owner->OnToolbarCommand(commandId, this);
  } else if (QAction* action = ActionFor(commandId)) {
    // A disabled action is not triggered, while an owner receives the command whatever it
    // reported; ActivateItem already refuses items shown as disabled.
    if (action->isEnabled()) action->trigger();
  }
  // CommandSent goes out after the handler, and only if the widget survived it.
  if (alive) emit CommandSent(commandId);
}

void CToolbarHostWnd::RepaintItem(int index) {
  if (index >= 0 && index < static_cast<int>(m_items.size())) {
    // The rect is widened by a pixel each way to cover the antialiased frame and focus ring; an
    // index of -1 or past the end repaints nothing.
    update(m_items[static_cast<size_t>(index)].rect.adjusted(-1, -1, 1, 1));
  }
}

// Icons ----------------------------------------------------------------------

void CToolbarHostWnd::ClearIconCaches() {
  m_loadedIcons.clear();
  m_scaledIcons.clear();
}

const QImage* CToolbarHostWnd::LoadedIcon(const ToolbarItem& item) {
  // Blank names load nothing and are not cached.
  if (item.iconName.trimmed().isEmpty()) return nullptr;
  const QString key = LoadedKey(item);
  auto found = m_loadedIcons.find(key);
  if (found == m_loadedIcons.end()) {
    // A failed decode is cached as a null image as well, so a missing file is tried once until
    // ClearIconCaches; the counter counts every attempt.
    ++m_decodeCount;
    QImage image =
        LoadIconImage(item.iconSource, item.iconName,
                      ResolveResourcesFolder(resourcesFolder, resourcesRelativeToExecutable));
    // Inversion happens when the theme background is darker than 140 and is baked into the cached
    // image.
    if (!image.isNull() && invertIconsOnDark && ColourBrightness(colours.background) < 140) {
      InvertIconColours(image);
    }
    found = m_loadedIcons.insert(key, image);
  }
  return found->isNull() ? nullptr : &*found;
}

const QImage* CToolbarHostWnd::ScaledIcon(const ToolbarItem& item, int height, bool disabled) {
  const QImage* source = LoadedIcon(item);
  if (source == nullptr) return nullptr;
  // operator[] creates an empty size map the first time a command's key is seen.
  std::map<int, QImage>& sizes = m_scaledIcons[ScaledKey(item)];
  auto scaled = sizes.find(height);
  if (scaled == sizes.end()) {
    ++m_scaleCount;
    // Scaled copies are keyed by device-pixel height and the faded copy of that height sits under
    // the negated key, so one map holds both looks.
    scaled = sizes.emplace(height, ScaleIconToHeight(*source, height)).first;
  }
  if (!disabled) return &scaled->second;
  auto faded = sizes.find(-height);
  if (faded == sizes.end()) {
    // Fading works on the already scaled image, so it runs once per height.
    faded = sizes.emplace(-height, FadedIcon(scaled->second, colours.disabledTint)).first;
  }
  return &faded->second;
}

QSize CToolbarHostWnd::IconLogicalSize(const ToolbarItem& item, int logicalHeight) {
  const QImage* source = LoadedIcon(item);
  if (source == nullptr || source->height() <= 0) return {};
  // Integer width proportional to the height, at least 1: a 64×32 icon at height 18 gives 64 × 18
  // / 32 = 36.
  const int iconWidth = std::max(1, source->width() * logicalHeight / source->height());
  return {iconWidth, logicalHeight};
}

// Painting -------------------------------------------------------------------

void CToolbarHostWnd::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // Partial repaints from RepaintItem arrive as small regions; the loop below skips items outside
  // them.
  painter.setClipRegion(event->region());
  painter.fillRect(rect(), colours.background);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setPen(QPen(colours.border, 1));
  // The half-pixel offset puts the one-pixel antialiased bottom line exactly on the last row.
  painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));

  for (int i = 0; i < static_cast<int>(m_items.size()); ++i) {
    const ToolbarItem& item = m_items[static_cast<size_t>(i)];
    // The one-pixel margin matches the one RepaintItem adds.
    if (item.rect.isEmpty() || !event->region().intersects(item.rect.adjusted(-1, -1, 1, 1))) {
      continue;
    }
    switch (item.kind) {
      case ToolbarItemKind::Button:
      case ToolbarItemKind::GroupToggle:
        PaintButton(painter, item, i);
        break;
      case ToolbarItemKind::Separator: {
        // Integer division plus 0.5 centres the one-pixel line on a pixel so it stays sharp under
        // antialiasing.
        const qreal x = item.rect.left() + item.rect.width() / 2 + 0.5;
        painter.setPen(QPen(colours.border, 1));
        painter.drawLine(QPointF(x, item.rect.top() + 3), QPointF(x, item.rect.bottom() - 2));
        break;
      }
      case ToolbarItemKind::TextLabel:
        painter.setPen(colours.labelText);
        painter.drawText(item.rect.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(item.text, Qt::ElideRight,
                                                  std::max(0, item.rect.width() - 12)));
        break;
    }
  }
}

void CToolbarHostWnd::PaintButton(QPainter& painter, const ToolbarItem& item, int index) {
  const bool enabled = item.currentEnabled;
  QColor fill = colours.background;
  QColor frame;
  // Pressed beats hot and hot beats checked; a disabled item, or an idle unchecked one, keeps an
  // invalid frame colour and so gets no frame or fill.
  if (enabled && index == m_pressedItem) {
    fill = colours.pressedFill;
    frame = colours.hotBorder;
  } else if (enabled && index == m_hotItem) {
    fill = colours.hotFill;
    frame = colours.hotBorder;
  } else if (enabled && item.checked) {
    fill = colours.checkedFill;
    frame = colours.checkedBorder;
  }
  const QRectF box = QRectF(item.rect).adjusted(0.5, 0.5, -0.5, -0.5);
  if (frame.isValid()) {
    painter.setPen(QPen(frame, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 3, 3);
    painter.setBrush(Qt::NoBrush);
  }

  QRect content = item.rect;
  // The chevron's strip comes off the content area, in which the icon is centred.
  if (item.kind == ToolbarItemKind::GroupToggle) content.setRight(content.right() - kChevronWidth);
  const int iconHeight = std::max(12, item.rect.height() - 2 * 4);
  const qreal ratio = devicePixelRatioF();
  const QImage* icon =
      ScaledIcon(item, static_cast<int>(std::lround(iconHeight * ratio)), !enabled);
  const QSizeF iconSize = icon != nullptr ? QSizeF(icon->size()) / ratio : QSizeF();
  const bool caption = ShowsCaption(item);
  const qreal iconTop = item.rect.top() + (item.rect.height() - iconSize.height()) / 2.0;
  const qreal iconLeft =
      caption ? item.rect.left() + 8 : content.left() + (content.width() - iconSize.width()) / 2.0;
  if (icon != nullptr) {
    QImage scaled = *icon;  // shares the pixels; only the ratio differs
    scaled.setDevicePixelRatio(ratio);
    painter.drawImage(
        QPointF(std::round(iconLeft * ratio) / ratio, std::round(iconTop * ratio) / ratio), scaled);
  } else {
    painter.setPen(QPen(kPlaceholderColour, 1));
    // Without an icon a grey outline box, inset 10 by 8, marks the button.
    painter.drawRect(QRectF(content.adjusted(10, 8, -10, -8)).adjusted(0.5, 0.5, -0.5, -0.5));
  }
  if (caption) {
    const int textLeft = static_cast<int>(iconLeft + iconSize.width()) + 6;
    // The caption runs from 6 pixels after the icon to 8 pixels before the content's right edge.
    const QRect textRect(textLeft, item.rect.top(), content.right() - 8 - textLeft + 1,
                         item.rect.height());
    painter.setPen(enabled ? colours.captionText : kDisabledCaptionColour);
    const bool fits = fontMetrics().horizontalAdvance(CaptionShown(item)) <= textRect.width();
    painter.drawText(
        textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
        fits ? item.caption
             : fontMetrics().elidedText(CaptionShown(item), Qt::ElideRight, textRect.width()));
  }
  // The focus ring shows only while the widget itself has focus; focusOutEvent repaints the item
  // to remove it.
  if (index == m_focusItem && hasFocus()) {
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawRoundedRect(QRectF(item.rect).adjusted(1, 1, -1, -1), 3, 3);
  }
  if (item.kind == ToolbarItemKind::GroupToggle) {
    PaintChevron(painter,
                 QRect(item.rect.right() - kChevronWidth, item.rect.top(), kChevronWidth,
                       item.rect.height()),
                 item.expanded, enabled);
  }
}

void CToolbarHostWnd::PaintChevron(QPainter& painter, const QRect& area, bool expanded,
                                   bool enabled) {
  const QPointF centre = QRectF(area).center();
  // The chevron spans three pixels above and below the centre and one and a half to each side.
  const qreal half = 3.0;
  QPainterPath chevron;
  if (expanded) {  // pointing left: the group can be folded away
    chevron.moveTo(centre.x() + half / 2, centre.y() - half);
    chevron.lineTo(centre.x() - half / 2, centre.y());
    chevron.lineTo(centre.x() + half / 2, centre.y() + half);
  } else {  // pointing right: there is more to unfold
    chevron.moveTo(centre.x() - half / 2, centre.y() - half);
    chevron.lineTo(centre.x() + half / 2, centre.y());
    chevron.lineTo(centre.x() - half / 2, centre.y() + half);
  }
  painter.setPen(QPen(enabled ? QColor(90, 90, 90) : kDisabledCaptionColour, 1.4, Qt::SolidLine,
                      Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(chevron);
}

// Events ---------------------------------------------------------------------

bool CToolbarHostWnd::event(QEvent* event) {
  // Tooltips are built per item here, since one widget holds many buttons and a single setToolTip
  // text could not tell them apart.
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    ShowTooltip(help->pos(), help->globalPos());
    return true;
  }
  return QWidget::event(event);
}

void CToolbarHostWnd::ShowTooltip(const QPoint& position, const QPoint& globalPosition) {
  const int index = ItemAt(position);
  if (index < 0) {
    QToolTip::hideText();
    return;
  }
  const ToolbarItem& item = m_items[static_cast<size_t>(index)];
  const QString text = item.tip.isEmpty() ? item.title : item.tip;
  // The text falls back to the title, so this fires only when both title and tip are empty.
  if (item.title.isEmpty() && text.isEmpty()) {
    QToolTip::hideText();
    return;
  }
  QString html = QStringLiteral("<div style='max-width: 420px'>");
  if (!item.title.isEmpty()) html += QStringLiteral("<b>%1</b><br>").arg(Escaped(item.title));
  html += Escaped(text) + QStringLiteral("</div>");
  // Passing the item's rect lets Qt hide the tip once the mouse leaves that button.
  QToolTip::showText(globalPosition, html, this, item.rect);
}

void CToolbarHostWnd::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A new width can move the overflow point, so the items are laid out again.
  Layout();
}

void CToolbarHostWnd::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Font and style changes alter caption widths, so the layout is redone and repainted.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    Layout();
    update();
  }
}

void CToolbarHostWnd::mouseMoveEvent(QMouseEvent* event) {
  const int hot = ItemAt(event->position().toPoint());
  // Only the items that lose and gain the hot state are repainted.
  if (hot != m_hotItem) {
    const int old = m_hotItem;
    m_hotItem = hot;
    RepaintItem(old);
    RepaintItem(hot);
  }
}

void CToolbarHostWnd::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  const int old = m_hotItem;
  m_hotItem = -1;
  RepaintItem(old);
}

void CToolbarHostWnd::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int index = ItemAt(event->position().toPoint());
  // Disabled buttons and empty spots start no press.
  if (index < 0 || !m_items[static_cast<size_t>(index)].currentEnabled) return;
  m_pressedItem = index;  // Qt keeps the mouse grabbed while the button is down
  RepaintItem(index);
}

void CToolbarHostWnd::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int pressed = m_pressedItem;
  m_pressedItem = -1;
  if (pressed < 0) return;
  RepaintItem(pressed);
  // Releasing outside the pressed item cancels it, as with ordinary buttons.
  if (ItemAt(event->position().toPoint()) != pressed) return;
  ActivateItem(pressed);
}

void CToolbarHostWnd::ActivateItem(int index) {
  if (index < 0 || index >= static_cast<int>(m_items.size())) return;
  ToolbarItem& item = m_items[static_cast<size_t>(index)];
  if (!IsClickable(item) || !item.currentEnabled) return;
  const int commandId = item.commandId;
  if (item.kind == ToolbarItemKind::GroupToggle) {
    // A group toggle flips and relayouts before its command is sent, so its group hides or shows
    // at once.
    item.expanded = !item.expanded;
    Layout();
  }
  QPointer<CToolbarHostWnd> alive(this);
  SendCommand(commandId);
  // The command's handler may have destroyed this widget; nothing is touched then.
  if (!alive) return;
  UpdateCommandStates();
  update();
}

void CToolbarHostWnd::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // States refresh at once on show, after which the timer keeps them current until the widget is
  // hidden.
  UpdateCommandStates();
  m_stateTimer.start();
}

void CToolbarHostWnd::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  m_stateTimer.stop();
}

}  // namespace razirov
