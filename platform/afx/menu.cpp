/*
 * Keeps menus as lists of MenuItem, with sub-menus held by shared pointers, and builds a QMenu
 * only while one is tracked. Registrars put templates into a table by number, and LoadMenu has
 * Build turn one into a tree of CMenu objects. Find serves the methods that read or change an
 * item's state. A menu has to be created or loaded before items can be appended.
 */
#include "afx/menu.h"

#include <QAction>
#include <QMenu>
#include <map>

#include "afx/qtbridge.h"

namespace afx {
namespace {
MenuTrackHook& Hook() {
  static MenuTrackHook hook;
  return hook;
}
// Built at the first call, so registrars that are static objects elsewhere can use it whatever the
// order of static construction.
std::map<UINT, std::vector<MenuTemplateItem>>& Templates() {
  static std::map<UINT, std::vector<MenuTemplateItem>> templates;
  return templates;
}
}  // namespace
void SetMenuTrackHook(MenuTrackHook hook) { Hook() = std::move(hook); }
// The pointer leads into the table itself and is good only until the entry for that number is
// erased.
const std::vector<MenuTemplateItem>* FindMenuTemplate(UINT id) {
  auto it = Templates().find(id);
  return it == Templates().end() ? nullptr : &it->second;
}
}  // namespace afx

MenuTemplateRegistrar::MenuTemplateRegistrar(UINT id, std::vector<MenuTemplateItem> items) : m_id(id) {
  afx::Templates()[id] = std::move(items);
}

MenuTemplateRegistrar::~MenuTemplateRegistrar() { afx::Templates().erase(m_id); }

namespace {
void Build(CMenu& menu, const std::vector<MenuTemplateItem>& items) {
  for (const MenuTemplateItem& item : items) {
    // MF_POPUP without any items still makes a sub-menu, an empty one. It is created before it is
    // filled, because appending to a menu not yet created fails.
    if (!item.popup.empty() || (item.flags & MF_POPUP)) {
      auto popup = std::make_shared<CMenu>();
      popup->CreatePopupMenu();
      Build(*popup, item.popup);
      menu.AppendPopup(popup, item.text, item.flags & ~MF_POPUP);
    } else {
      menu.AppendMenu(item.flags, item.id, item.text);
    }
  }
}
}  // namespace

BOOL CMenu::CreatePopupMenu() {
  m_items.clear();
  m_created = true;
  return TRUE;
}

BOOL CMenu::LoadMenu(UINT id) {
  const std::vector<MenuTemplateItem>* items = afx::FindMenuTemplate(id);
  if (!items) return FALSE;
  // Reached only when the template exists: an unknown number leaves the menu's present items
  // alone, a known one replaces them.
  CreatePopupMenu();
  Build(*this, *items);
  return TRUE;
}

BOOL CMenu::DestroyMenu() {
  const bool was = m_created;
  m_items.clear();
  m_created = false;
  return was;
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCWSTR text) {
  if (!m_created) return FALSE;
  m_items.push_back(MenuItem{flags, (UINT)id, text ? CString(text) : CString(), nullptr});
  return TRUE;
}

BOOL CMenu::AppendPopup(std::shared_ptr<CMenu> popup, LPCWSTR text, UINT flags) {
  if (!m_created || !popup) return FALSE;
  // A sub-menu has no command of its own, so it carries (UINT)-1 as its number.
  m_items.push_back(MenuItem{flags | MF_POPUP, (UINT)-1, text ? CString(text) : CString(), std::move(popup)});
  return TRUE;
}

UINT CMenu::GetMenuItemID(int pos) const {
  if (pos < 0 || pos >= (int)m_items.size() || m_items[pos].popup) return (UINT)-1;
  return (m_items[pos].flags & MF_SEPARATOR) ? 0 : m_items[pos].id;
}

// The caller gets no share in the sub-menu: the pointer is good only while this item or another
// holder keeps it. GetSubMenuShared gives a share.
CMenu* CMenu::GetSubMenu(int pos) const { return GetSubMenuShared(pos).get(); }

std::shared_ptr<CMenu> CMenu::GetSubMenuShared(int pos) const {
  if (pos < 0 || pos >= (int)m_items.size()) return nullptr;
  return m_items[pos].popup;
}

// A position counts in this menu alone. A command is searched depth first in item order and the
// first match wins; separators and the sub-menu entries themselves never match. The answer points
// into m_items, so appending or deleting items can invalidate it.
MenuItem* CMenu::Find(UINT item, UINT flags) {
  if (flags & MF_BYPOSITION) return item < m_items.size() ? &m_items[item] : nullptr;
  for (MenuItem& entry : m_items) {
    if (entry.popup) {
      if (MenuItem* found = entry.popup->Find(item, flags)) return found;
    } else if (!(entry.flags & MF_SEPARATOR) && entry.id == item) {
      return &entry;
    }
  }
  return nullptr;
}

// Walks in the same order as Find, but each menu erases from its own list, since a found item
// alone does not tell which list holds it.
BOOL CMenu::DeleteMenu(UINT item, UINT flags) {
  if (flags & MF_BYPOSITION) {
    if (item >= m_items.size()) return FALSE;
    m_items.erase(m_items.begin() + item);
    return TRUE;
  }
  for (size_t i = 0; i < m_items.size(); ++i) {
    MenuItem& entry = m_items[i];
    if (entry.popup) {
      if (entry.popup->DeleteMenu(item, flags)) return TRUE;
    } else if (!(entry.flags & MF_SEPARATOR) && entry.id == item) {
      m_items.erase(m_items.begin() + (long)i);
      return TRUE;
    }
  }
  return FALSE;
}

// (UINT)-1 has all flag bits set, so callers must compare with it before testing a single flag.
UINT CMenu::GetMenuState(UINT item, UINT flags) const {
  const MenuItem* entry = Find(item, flags);
  return entry ? entry->flags : (UINT)-1;
}

// A missing item empties the text and answers 0, just as an item without text does.
int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const {
  const MenuItem* entry = Find(item, flags);
  text = entry ? entry->text : CString();
  return text.GetLength();
}

UINT CMenu::EnableMenuItem(UINT item, UINT enable) {
  MenuItem* entry = Find(item, enable & MF_BYPOSITION);
  if (!entry) return (UINT)-1;
  const UINT previous = entry->flags & (MF_GRAYED | MF_DISABLED);
  // Only these two bits are replaced. MF_ENABLED is 0 and so clears both: flags 0x0009 become
  // 0x0008, and the answer is 0x0001.
  entry->flags = (entry->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return previous;
}

UINT CMenu::CheckMenuItem(UINT item, UINT check) {
  MenuItem* entry = Find(item, check & MF_BYPOSITION);
  if (!entry) return (UINT)-1;
  const UINT previous = entry->flags & MF_CHECKED;
  entry->flags = (entry->flags & ~MF_CHECKED) | (check & MF_CHECKED);
  return previous;
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT) {
  UINT chosen = 0;
  // With a hook set no QMenu is built, and its answer takes the same way onward as a person's
  // choice.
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
    // exec waits until the menu closes and gives null when it was dismissed, so chosen stays 0. An
    // item with number 0 cannot be told from that.
    if (QAction* action = menu.exec(QPoint(x, y))) chosen = action->data().toUInt();
  }
  if (flags & TPM_RETURNCMD) return (BOOL)chosen;
  // The command is posted, not sent, so the owner handles it later from its message queue and not
  // inside this call.
  if (chosen && owner && !(flags & TPM_NONOTIFY)) owner->PostMessage(WM_COMMAND, chosen, 0);
  return chosen != 0;
}
