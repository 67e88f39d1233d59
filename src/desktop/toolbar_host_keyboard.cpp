// The toolbar's keyboard access: focus, moving between buttons, pressing
// them, and the Alt shortcuts of underlined caption letters.
#include <QFocusEvent>
#include <QKeyEvent>
#include <QShortcut>

#include "desktop/toolbar_host_wnd.h"

namespace razirov {

// Only buttons and group toggles that are enabled and laid out take focus; Layout leaves hidden
// and overflowed items with empty rects, which rules them out.
bool CToolbarHostWnd::IsFocusable(int index) const {
  if (index < 0 || index >= static_cast<int>(m_items.size())) return false;
  const ToolbarItem& item = m_items[static_cast<size_t>(index)];
  const bool button =
      item.kind == ToolbarItemKind::Button || item.kind == ToolbarItemKind::GroupToggle;
  return button && item.currentEnabled && !item.rect.isEmpty();
}

// The first focusable item from `from` on in direction `step`; -1 when none.
int CToolbarHostWnd::NextFocusable(int from, int step) const {
  // The walk stops at either end of the list, so a start of -1 or one past the last item yields -1
  // at once.
  for (int index = from; index >= 0 && index < static_cast<int>(m_items.size()); index += step) {
    if (IsFocusable(index)) return index;
  }
  return -1;
}

void CToolbarHostWnd::MoveFocusItem(int index) {
  // A target of -1, meaning nothing focusable that way, keeps the current item, so the arrow keys
  // stop at the ends instead of wrapping.
  if (index < 0 || index == m_focusItem) return;
  const int old = m_focusItem;
  m_focusItem = index;
  RepaintItem(old);
  RepaintItem(index);
}

void CToolbarHostWnd::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // States are refreshed first so that IsFocusable judges the current enabled flags when it picks
  // the item.
  UpdateCommandStates();
  if (!IsFocusable(m_focusItem)) {
    const int last = static_cast<int>(m_items.size()) - 1;
    // Shift+Tab into the toolbar lands on the last focusable button and any other reason on the
    // first; -1 when none is focusable.
    m_focusItem =
        event->reason() == Qt::BacktabFocusReason ? NextFocusable(last, -1) : NextFocusable(0, 1);
  }
  RepaintItem(m_focusItem);
}

void CToolbarHostWnd::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  RepaintItem(m_focusItem);
}

void CToolbarHostWnd::keyPressEvent(QKeyEvent* event) {
  // Keys with any modifier other than the keypad one go to the base class, so only plain keys
  // navigate or press.
  if (event->modifiers() != Qt::NoModifier && event->modifiers() != Qt::KeypadModifier) {
    QWidget::keyPressEvent(event);
    return;
  }
  const int last = static_cast<int>(m_items.size()) - 1;
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      MoveFocusItem(NextFocusable(m_focusItem - 1, -1));
      return;
    case Qt::Key_Right:
    case Qt::Key_Down:
      MoveFocusItem(NextFocusable(m_focusItem + 1, 1));
      return;
    case Qt::Key_Home:
      MoveFocusItem(NextFocusable(0, 1));
      return;
    case Qt::Key_End:
      MoveFocusItem(NextFocusable(last, -1));
      return;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // ActivateItem ignores -1 and disabled items, so Space with nothing focused does nothing.
      ActivateItem(m_focusItem);
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void CToolbarHostWnd::CreateMnemonicShortcuts() {
  // The old shortcuts are deleted first, so rebuilding after SetItems leaves one shortcut per
  // captioned item rather than piling them up.
  for (QObject* shortcut : m_mnemonicShortcuts) delete shortcut;
  m_mnemonicShortcuts.clear();
  for (int index = 0; index < static_cast<int>(m_items.size()); ++index) {
    const ToolbarItem& item = m_items[static_cast<size_t>(index)];
    if (item.labelMode != ToolbarLabelMode::IconAndCaption) continue;
    const qsizetype marker = item.caption.indexOf(QLatin1Char('&'));
    // Only the first ampersand counts, and one at the very end of the caption gives no shortcut;
    // "&Verify" yields Alt+V.
    if (marker < 0 || marker + 1 >= item.caption.size()) continue;
    const QKeySequence keys(QStringLiteral("Alt+") + item.caption.at(marker + 1).toUpper());
    auto* shortcut = new QShortcut(keys, this, nullptr, nullptr, Qt::WindowShortcut);
    // The lambda captures the item's index, which stays right because SetItems, the only place the
    // list is replaced, rebuilds the shortcuts.
    connect(shortcut, &QShortcut::activated, this, [this, index] { ActivateItem(index); });
    m_mnemonicShortcuts.push_back(shortcut);
  }
}

}  // namespace razirov
