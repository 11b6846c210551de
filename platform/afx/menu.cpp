#include "afx/menu.h"

#include <QAction>
#include <QMenu>

#include "afx/qtbridge.h"

namespace afx {
namespace {
MenuTrackHook& Hook() {
  static MenuTrackHook hook;
  return hook;
}
}  // namespace
void SetMenuTrackHook(MenuTrackHook hook) { Hook() = std::move(hook); }
}  // namespace afx

BOOL CMenu::CreatePopupMenu() {
  m_items.clear();
  m_created = true;
  return TRUE;
}

BOOL CMenu::DestroyMenu() {
  m_items.clear();
  m_created = false;
  return TRUE;
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCWSTR text) {
  if (!m_created) return FALSE;
  m_items.push_back(MenuItem{flags, (UINT)id, text ? CString(text) : CString()});
  return TRUE;
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT) {
  UINT chosen = 0;
  if (afx::Hook()) {
    chosen = afx::Hook()(*this, POINT{x, y});
  } else {
    QMenu menu(owner ? owner->GetWidget() : nullptr);
    for (const MenuItem& item : m_items) {
      if (item.flags & MF_SEPARATOR) {
        menu.addSeparator();
        continue;
      }
      // A tab separates the text from its right-aligned shortcut column, as Qt shows it too.
      QAction* action = menu.addAction(afx::ToQString(item.text));
      action->setData(item.id);
      action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
      if (item.flags & MF_CHECKED) {
        action->setCheckable(true);
        action->setChecked(true);
      }
    }
    if (QAction* action = menu.exec(QPoint(x, y))) chosen = action->data().toUInt();
  }
  if (flags & TPM_RETURNCMD) return (BOOL)chosen;
  if (chosen && owner && !(flags & TPM_NONOTIFY)) owner->PostMessage(WM_COMMAND, chosen, 0);
  return chosen != 0;
}
