// Menus: pop-up menus built in code and tracked at a point. Menu bars and menu resources are
// the frames' part.
#pragma once

#include <functional>
#include <vector>

#include "afx/wnd.h"

#define MF_STRING 0x0000u
#define MF_GRAYED 0x0001u
#define MF_DISABLED 0x0002u
#define MF_CHECKED 0x0008u
#define MF_POPUP 0x0010u
#define MF_SEPARATOR 0x0800u
#define MF_BYCOMMAND 0x0000u
#define MF_BYPOSITION 0x0400u
#define TPM_LEFTALIGN 0x0000u
#define TPM_RIGHTBUTTON 0x0002u
#define TPM_NONOTIFY 0x0080u
#define TPM_RETURNCMD 0x0100u

struct MenuItem {
  UINT flags;
  UINT id;
  CString text;
};

class CMenu {
 public:
  BOOL CreatePopupMenu();
  BOOL DestroyMenu();
  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCWSTR text = nullptr);
  UINT GetMenuItemCount() const { return (UINT)m_items.size(); }
  const std::vector<MenuItem>& Items() const { return m_items; }
  // Shows the menu at a screen point. With TPM_RETURNCMD answers the chosen command (0 when
  // dismissed); otherwise sends it to the owner as WM_COMMAND and answers TRUE when one was chosen.
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect = nullptr);

 private:
  bool m_created = false;
  std::vector<MenuItem> m_items;
};

namespace afx {
// Answers tracked pop-up menus in place of the person (the chosen command, 0 to dismiss).
using MenuTrackHook = std::function<UINT(const CMenu& menu, POINT at)>;
void SetMenuTrackHook(MenuTrackHook hook);
}  // namespace afx
