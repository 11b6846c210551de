// The pick list: an owner-drawn list of text rows, each with a value, with one current row,
// separator rows, greyed rows and a scroll bar that shows only when the rows do not fit.
// Dialog templates place it as the window class "wyrPickListCtl"; dialogs that do not know
// the class read its selection through its messages (WM_USER .. WM_USER+3).
#pragma once

#include <memory>
#include <vector>

#include "afx/afxwin.h"
#include "afx/scrollbar.h"
#include "com/comdef.h"

// Selection-changed notification code (WM_NOTIFY) of the pick list.
#define PLN_SELCHANGE 1
#ifndef NM_CLICK
#define NM_CLICK ((UINT)-2)
#define NM_DBLCLK ((UINT)-3)
#define NM_SETFOCUS ((UINT)-7)
#define NM_KILLFOCUS ((UINT)-8)
#endif
// The control's own style bit: the row under the mouse becomes the current one, and clicks
// do not activate the window (the drop-down use).
#define PLS_HOVERTRACK 0x0001u

struct PickListItem {
  bool separator = false;
  CString text;
  _variant_t value;
  bool greyed = false;
};

class CPickList : public CWnd {
 public:
  CPickList();
  ~CPickList() override;

  BOOL Create(DWORD exStyle, DWORD style, const RECT& rect, CWnd* parent, UINT id);

  // Null text adds a separator. A row selected here is selected silently; nothing repaints
  // until the next paint.
  int AddItem(LPCWSTR text, BOOL greyed = FALSE, BOOL select = FALSE);
  void ResetContent();
  int GetCount() const { return (int)m_items.size(); }
  int GetCurSel() const { return m_curSel; }
  // Notifies the parent when the selection really changes.
  void SetCurSel(int index);
  // The row's value; for an index out of range, one shared empty value.
  const VARIANT* GetItemValue(int index) const;
  // Raises the COM error of a value that cannot be copied; the row then keeps its old value.
  void SetItemValue(int index, const VARIANT& value);
  CString GetItemText(int index) const;
  bool IsSeparator(int index) const;
  bool IsGreyed(int index) const;
  // Zero or less goes back to the font's height.
  void SetItemHeight(int pixels);
  int GetItemHeight();
  CRect GetItemRect(int index);
  int GetTopIndex() const { return m_top; }
  void SetTopIndex(int index);
  void EnsureVisible(int index);
  int GetVisibleRows();
  bool IsScrollBarShown() const { return m_scrollShown; }

  // Keyboard moves; they do not notify.
  void SelectNext();
  void SelectPrevious();
  // Scroll by a page, keeping the selection.
  void PageDown();
  void PageUp();
  // Page Up, Page Down, Up and Down typed elsewhere (a search edit) act on the list as the
  // list's own keys do; false for any other key.
  bool MoveForKey(WPARAM virtualKey);

  // Called before the click and double-click notifications.
  virtual void OnItemClick(int index);
  virtual void OnItemDblClick(int index);

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void Notify(UINT code);
  bool CreateScrollBar();
  void UpdateScrollBar();
  void Paint();
  int RowAt(CPoint point);
  bool Selectable(int index) const { return index >= 0 && index < GetCount() && !m_items[index].separator; }
  // Input settings of the widget: a press never takes the focus; hover tracking needs moves.
  void PrepareWidget();

  int m_scrollWidth;
  bool m_scrollShown = false;
  CScrollBar m_scrollBar;
  std::vector<PickListItem> m_items;
  int m_top = 0;
  int m_curSel = -1;
  int m_rowHeight = -1;
  bool m_heightSet = false;
  CFont* m_measuredFont = nullptr;
  bool m_prepared = false;
  // Cleared when the object goes: a hook or a parent may destroy it while it notifies.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Registers "wyrPickListCtl" once per process; true when it is registered.
bool RegisterPickListClass();

// The selected row's text, read through the control's messages; empty without a selection.
// Loading leaves the control as it is.
void DDX_PickListText(CDataExchange* dx, int id, CString& text);
// The selection of a list control that answers WM_USER (its selection) and WM_USER+1 (select).
void DDX_MenuList(CDataExchange* dx, int id, int& index);
