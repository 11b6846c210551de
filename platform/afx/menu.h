// Menus: pop-up menus and menu bars built in code or loaded from menu resources (C++ tables
// registered under their numeric identifiers), tracked at a point or shown as a frame's bar.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "afx/wnd.h"

#define MF_STRING 0x0000u
#define MF_ENABLED 0x0000u
#define MF_UNCHECKED 0x0000u
#define MF_GRAYED 0x0001u
#define MF_DISABLED 0x0002u
#define MF_CHECKED 0x0008u
#define MF_POPUP 0x0010u
#define MF_MENUBARBREAK 0x0020u
#define MF_MENUBREAK 0x0040u
#define MF_SEPARATOR 0x0800u
#define MF_BYCOMMAND 0x0000u
#define MF_BYPOSITION 0x0400u
#define TPM_LEFTALIGN 0x0000u
#define TPM_RIGHTBUTTON 0x0002u
#define TPM_NONOTIFY 0x0080u
#define TPM_RETURNCMD 0x0100u

class CMenu;

struct MenuItem {
  UINT flags;
  UINT id;
  CString text;
  std::shared_ptr<CMenu> popup;  // the sub-menu of an MF_POPUP item
};

// One item of a menu resource; a non-empty popup list makes it a sub-menu.
struct MenuTemplateItem {
  UINT flags;
  UINT id;
  LPCWSTR text;
  std::vector<MenuTemplateItem> popup;
};

// Registers a module's menu resources for as long as the object lives.
class MenuTemplateRegistrar {
 public:
  MenuTemplateRegistrar(UINT id, std::vector<MenuTemplateItem> items);
  ~MenuTemplateRegistrar();
  MenuTemplateRegistrar(const MenuTemplateRegistrar&) = delete;
  MenuTemplateRegistrar& operator=(const MenuTemplateRegistrar&) = delete;

 private:
  UINT m_id;
};

class CMenu {
 public:
  BOOL CreateMenu() { return CreatePopupMenu(); }
  BOOL CreatePopupMenu();
  // Builds the menu from the registered resource; FALSE when there is none.
  BOOL LoadMenu(UINT id);
  BOOL DestroyMenu();
  BOOL IsMenu() const { return m_created; }
  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCWSTR text = nullptr);
  // Appends a sub-menu; the menu shares it with whoever else holds it.
  BOOL AppendPopup(std::shared_ptr<CMenu> popup, LPCWSTR text, UINT flags = 0);
  UINT GetMenuItemCount() const { return (UINT)m_items.size(); }
  const std::vector<MenuItem>& Items() const { return m_items; }
  // The command of the item at a position: (UINT)-1 for a sub-menu or no item, 0 for a separator.
  UINT GetMenuItemID(int pos) const;
  CMenu* GetSubMenu(int pos) const;
  std::shared_ptr<CMenu> GetSubMenuShared(int pos) const;
  // By command, sub-menus are searched too; FALSE when nothing was found.
  BOOL DeleteMenu(UINT item, UINT flags);
  // As DeleteMenu; a removed sub-menu lives on while someone holds it.
  BOOL RemoveMenu(UINT item, UINT flags) { return DeleteMenu(item, flags); }
  // The item's flags (with MF_POPUP for a sub-menu), or (UINT)-1 when there is no such item.
  UINT GetMenuState(UINT item, UINT flags) const;
  int GetMenuString(UINT item, CString& text, UINT flags) const;
  // Answer the previous state, or (UINT)-1 when there is no such item.
  UINT EnableMenuItem(UINT item, UINT enable);
  UINT CheckMenuItem(UINT item, UINT check);
  // Shows the menu at a screen point. With TPM_RETURNCMD answers the chosen command (0 when
  // dismissed); otherwise sends it to the owner as WM_COMMAND and answers TRUE when one was chosen.
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect = nullptr);

 private:
  MenuItem* Find(UINT item, UINT flags);
  const MenuItem* Find(UINT item, UINT flags) const { return const_cast<CMenu*>(this)->Find(item, flags); }

  bool m_created = false;
  std::vector<MenuItem> m_items;
};

namespace afx {
// Answers tracked pop-up menus in place of the person (the chosen command, 0 to dismiss).
using MenuTrackHook = std::function<UINT(const CMenu& menu, POINT at)>;
void SetMenuTrackHook(MenuTrackHook hook);
const std::vector<MenuTemplateItem>* FindMenuTemplate(UINT id);
}  // namespace afx
