/*
 * Draws the menu list box, runs its pop-up menu and exchanges its selection with dialogs. The
 * selection is a copy of an item, found by comparing values with VariantEquals, which the menu's
 * check mark uses as well. A click leads to OpenMenu, which selects the chosen value and then
 * notifies the parent. Selecting from code, through SelectValue or the WM_USER messages, sends no
 * notification.
 */
#include "controls/menulist.h"

#include <cstring>

#include "controls/memdc.h"

#ifndef CS_HREDRAW
#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#endif

namespace {
constexpr const char16_t* kClassName = u"wyrMenuListCtl";
}  // namespace

bool VariantEquals(const VARIANT& a, const VARIANT& b) {
  // No conversion takes place: a VT_I4 of 5 and a VT_INT of 5 are different.
  if (a.vt != b.vt) return false;
  switch (a.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return true;
    case VT_BSTR: {
      // A null string equals an empty one. Others are compared unit by unit over their stored
      // length, so case matters and embedded nulls count.
      const UINT la = a.bstrVal ? SysStringLen(a.bstrVal) : 0, lb = b.bstrVal ? SysStringLen(b.bstrVal) : 0;
      return la == lb && (la == 0 || std::memcmp(a.bstrVal, b.bstrVal, la * sizeof(OLECHAR)) == 0);
    }
    // The types are known to be equal here, so signed and unsigned numbers of one size can share a
    // comparison of their bits.
    case VT_I1:
    case VT_UI1:
      return a.bVal == b.bVal;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return a.iVal == b.iVal;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
      return a.lVal == b.lVal;
    case VT_R4:
      return a.fltVal == b.fltVal;
    case VT_R8:
    case VT_DATE:
      return a.dblVal == b.dblVal;
    case VT_CY:
    case VT_I8:
    case VT_UI8:
      return a.llVal == b.llVal;
    default:
      // Compares the raw bytes, so types that hold a pointer match only when the pointer is the
      // same, not when the contents are alike.
      return std::memcmp(&a, &b, sizeof(VARIANT)) == 0;
  }
}

bool RegisterMenuListClass() {
  WNDCLASS wc{};
  if (GetClassInfo(AfxGetInstanceHandle(), kClassName, &wc)) return true;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.cbWndExtra = 4;
  wc.hInstance = AfxGetInstanceHandle();
  wc.hCursor = (HCURSOR)IDC_ARROW;
  wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  return AfxRegisterClass(&wc) != FALSE;
}

CMenuList::~CMenuList() {
  // Only the object permanently mapped to the handle may destroy the window.
  if (m_hWnd && CWnd::FromHandlePermanent(m_hWnd) == this) DestroyWindow();
}

void CMenuList::AddItem(const VARIANT& value, LPCWSTR text, bool select) {
  MenuListItem item{_variant_t(value), CString(text ? text : u"")};
  m_items.push_back(item);
  if (select) {
    m_selection = item;
    m_hasSelection = true;
  }
}

void CMenuList::ResetContent() {
  m_items.clear();
  m_hasSelection = false;
  m_selection = MenuListItem();
  if (m_hWnd) Invalidate(FALSE);
}

_variant_t CMenuList::GetSelectedValue() const { return m_hasSelection ? m_selection.value : _variant_t(); }

void CMenuList::SelectValue(const VARIANT& value) {
  for (const MenuListItem& item : m_items) {
    // With equal values in the list the first item wins, and its text is the one shown.
    if (!VariantEquals(item.value, value)) continue;
    m_selection = item;
    m_hasSelection = true;
    if (m_hWnd) Invalidate(FALSE);
    return;
  }
  // An empty value that no item carries clears the selection; any other unknown value leaves it as
  // it was.
  if (value.vt == VT_EMPTY) {
    m_hasSelection = false;
    m_selection = MenuListItem();
    if (m_hWnd) Invalidate(FALSE);
  }
}

void CMenuList::OpenMenu() {
  // The only item is already chosen, so a menu would offer nothing.
  if (m_items.size() == 1 && m_hasSelection) return;
  CMenu menu;
  menu.CreatePopupMenu();
  const _variant_t selected = GetSelectedValue();
  // Command ids start at 1 because TrackPopupMenu returns 0 when the menu is dismissed. The third
  // item has index 2 and id 3, and a result of 3 leads back to m_items[2].
  for (size_t i = 0; i < m_items.size(); ++i)
    menu.AppendMenu(MF_STRING | (VariantEquals(m_items[i].value, selected) ? MF_CHECKED : 0), i + 1,
                    m_items[i].text);
  CRect window;
  GetWindowRect(&window);
  const UINT chosen =
      (UINT)menu.TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY, window.left + 1, window.top + 1, this);
  if (chosen >= 1 && chosen <= m_items.size()) {
    const _variant_t value = m_items[chosen - 1].value;
    // Selected before the parent is told, so its handler already reads the new value. The
    // notification is sent even if the same item was picked again.
    SelectValue(value);
    if (CWnd* parent = GetParent()) {
      NMHDR header{m_hWnd, (UINT_PTR)GetDlgCtrlID(), MLN_SELCHANGE};
      parent->SendMessage(WM_NOTIFY, (WPARAM)GetDlgCtrlID(), (LPARAM)&header);
    }
  }
  menu.DestroyMenu();
}

void CMenuList::Paint() {
  CPaintDC target(this);
  CRect client;
  GetClientRect(&client);
  ::CMemDC dc(&target, &client);
  dc.FillSolidRect(&client, RGB(64, 64, 64));
  // Leaves a dark frame one pixel wide at the left and top and two at the right and bottom: a 100
  // by 20 client has its inner part from (1,1) to (98,18), the far edges excluded.
  CRect inner(client.left + 1, client.top + 1, client.right - 2, client.bottom - 2);
  dc.FillSolidRect(&inner, IsWindowEnabled() ? RGB(255, 255, 255) : RGB(194, 194, 194));
  if (::GetFocus() == m_hWnd) dc.DrawFocusRect(&inner);
  if (m_hasSelection) {
    CFont* font = GetFont();
    CFont* old = font ? dc.SelectObject(font) : nullptr;
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 0));
    dc.DrawText(m_selection.text, &inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (old) dc.SelectObject(old);
  }
  // Nothing drawn into the buffer shows until this call.
  dc.CopyToTarget();
}

LRESULT CMenuList::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_USER: {
      const _variant_t value = GetSelectedValue();
      if (value.vt == VT_INT) return value.intVal;
      // No selection reads as 0, the same as a selected value of 0; HasSelection tells them apart.
      if (value.vt == VT_EMPTY) return 0;
      VARIANT converted;
      VariantInit(&converted);
      const HRESULT hr = VariantChangeType(&converted, &value, 0, VT_INT);
      if (FAILED(hr)) _com_issue_error(hr);
      return converted.intVal;
    }
    case WM_USER + 1: {
      _variant_t value;
      // Only items whose value was added as VT_INT can match. The number is returned whether or
      // not one did.
      value.vt = VT_INT;
      value.intVal = (int)wParam;
      SelectValue(value);
      return (LRESULT)wParam;
    }
    case WM_SETFONT:
      CWnd::SetFont((CFont*)CGdiObject::FromHandle((HGDIOBJ)wParam), (BOOL)lParam);
      return 0;
    case WM_LBUTTONDOWN:
      OpenMenu();
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_UP || wParam == VK_DOWN) return 0;
      return CWnd::WindowProc(message, wParam, lParam);
    case WM_MOUSEWHEEL:
      return TRUE;
    // Paint covers the whole client area, so erasing first would only flicker.
    case WM_ERASEBKGND:
      return TRUE;
    case WM_PAINT:
      Paint();
      return 0;
    // The frame's look depends on the focus and the enabled state, so the box is repainted once
    // the base class has handled the change.
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE: {
      const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
      Invalidate(FALSE);
      return result;
    }
    default:
      return CWnd::WindowProc(message, wParam, lParam);
  }
}

void DDX_MenuListValue(CDataExchange* dx, int id, VARIANT& value) {
  HWND control = dx->PrepareCtrl(id);
  auto* list = dynamic_cast<CMenuList*>(CWnd::FromHandlePermanent(control));
  if (!list) return;
  if (dx->m_bSaveAndValidate) {
    _variant_t selected = list->GetSelectedValue();
    // Frees the old content before it is overwritten. Detach then passes ownership to the caller's
    // variant, which the caller must clear.
    VariantClear(&value);
    value = selected.Detach();
  } else {
    list->SelectValue(value);
  }
}
