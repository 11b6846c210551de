// The menu list: a small box showing the chosen item's text that opens a pop-up menu of all
// items, with a check mark at the chosen one. Its selection is a value, not an index. Dialog
// templates place it as the window class "wyrMenuListCtl".
#pragma once

#include <vector>

#include "afx/afxwin.h"
#include "com/comdef.h"

// Sent to the parent (WM_NOTIFY) after a choice from the menu.
#define MLN_SELCHANGE 1

struct MenuListItem {
  _variant_t value;
  CString text;
};

// Equal by type and content, as the lists match values.
bool VariantEquals(const VARIANT& a, const VARIANT& b);

class CMenuList : public CWnd {
 public:
  CMenuList() = default;
  ~CMenuList() override;

  void AddItem(const VARIANT& value, LPCWSTR text, bool select = false);
  void ResetContent();
  _variant_t GetSelectedValue() const;
  void SelectValue(const VARIANT& value);
  bool HasSelection() const { return m_hasSelection; }
  const std::vector<MenuListItem>& Items() const { return m_items; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void OpenMenu();
  void Paint();

  std::vector<MenuListItem> m_items;
  bool m_hasSelection = false;
  MenuListItem m_selection;
};

// Registers "wyrMenuListCtl" once per process; true when it is registered.
bool RegisterMenuListClass();

// The selection as a whole number (WM_USER / WM_USER+1); DDX_MenuList is in picklist.h.
void DDX_MenuListValue(CDataExchange* dx, int id, VARIANT& value);
