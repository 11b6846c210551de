/*
 * Runs a list control that keeps its rows, selection and top row itself, paints them through a
 * memory buffer and scrolls by whole rows. WindowProc takes input and the WM_USER messages and
 * passes them to the selection and scrolling methods, which change m_curSel or m_top and then
 * repaint. Row geometry rests on GetItemHeight, while UpdateScrollBar copies row count, page and
 * top row to the child bar. Parents hear of changes through Notify, a synchronous send during
 * which the object may be destroyed, so code that goes on afterwards checks m_alive first. The DDX
 * functions at the end know the control only by its messages.
 */
#include "controls/picklist.h"

#include <QWidget>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "afx/syscolor.h"
#include "controls/memdc.h"

#ifndef CS_DBLCLKS
#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define CS_DBLCLKS 0x0008u
#endif
#ifndef MA_NOACTIVATE
#define MA_NOACTIVATE 3
#endif

namespace {
constexpr const char16_t* kClassName = u"wyrPickListCtl";
constexpr UINT kScrollBarId = 1;
}  // namespace

// Repeated calls are harmless: a class that GetClassInfo already finds counts as success.
bool RegisterPickListClass() {
  WNDCLASS wc{};
  if (GetClassInfo(AfxGetInstanceHandle(), kClassName, &wc)) return true;
  // The font a window is given stays with the window itself (CWnd::SetFont), so the class needs
  // no procedure of its own to keep it before the control object attaches.
  wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.cbWndExtra = 4;
  wc.hInstance = AfxGetInstanceHandle();
  // Windows takes a system colour as a class brush in the form of its index plus one.
  wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  return AfxRegisterClass(&wc) != FALSE;
}

CPickList::CPickList() : m_scrollWidth(GetSystemMetrics(SM_CXVSCROLL)) {}

CPickList::~CPickList() {
  // Take the window down while this object can still answer its messages.
  if (m_hWnd && CWnd::FromHandlePermanent(m_hWnd) == this) DestroyWindow();
  *m_alive = false;
}

BOOL CPickList::Create(DWORD exStyle, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // WS_CLIPCHILDREN keeps the list's own painting from drawing over the scroll bar, which is a
  // child window.
  if (!CreateEx(exStyle, kClassName, nullptr, style | WS_CLIPCHILDREN, rect, parent, id)) return FALSE;
  PrepareWidget();
  CreateScrollBar();
  return TRUE;
}

// Called from WindowProc and UpdateScrollBar as well as Create, because a control placed by a
// dialog template never passes through Create. It does its work once, on the first call that finds
// a widget, so style bits changed later do not alter these settings.
void CPickList::PrepareWidget() {
  QWidget* widget = GetWidget();
  if (m_prepared || !widget) return;
  m_prepared = true;
  // A click selects without taking the keyboard focus; Tab still reaches a tab stop.
  widget->setFocusPolicy((GetStyle() & WS_TABSTOP) ? Qt::TabFocus : Qt::NoFocus);
  widget->setMouseTracking((GetStyle() & PLS_HOVERTRACK) != 0);
  widget->setCursor(Qt::ArrowCursor);
  // Paint fills the whole client area, so Qt need not clear it beforehand.
  widget->setAttribute(Qt::WA_OpaquePaintEvent);
}

int CPickList::AddItem(LPCWSTR text, BOOL greyed, BOOL select) {
  PickListItem item;
  item.separator = text == nullptr;
  if (text) item.text = text;
  item.greyed = greyed != FALSE;
  m_items.push_back(std::move(item));
  const int index = GetCount() - 1;
  // The last row added with select set wins, and a separator never becomes the current row.
  if (select && !m_items.back().separator) m_curSel = index;
  UpdateScrollBar();
  return index;
}

void CPickList::ResetContent() {
  m_items.clear();
  m_top = 0;
  m_curSel = -1;
  UpdateScrollBar();
  Invalidate(FALSE);
}

// Out-of-range indexes are ignored, so passing -1 does not clear the selection; ResetContent does
// that. Setting the current row again sends nothing.
void CPickList::SetCurSel(int index) {
  if (index < 0 || index >= GetCount() || index == m_curSel) return;
  m_curSel = index;
  // The local copy keeps the flag itself in existence after the object is gone; reading the member
  // after Notify could touch freed memory.
  auto alive = m_alive;
  Notify(PLN_SELCHANGE);
  if (*alive) Invalidate(FALSE);
}

const VARIANT* CPickList::GetItemValue(int index) const {
  static const _variant_t empty;
  if (index < 0 || index >= GetCount()) return &empty;
  return &m_items[index].value;
}

void CPickList::SetItemValue(int index, const VARIANT& value) {
  if (index < 0 || index >= GetCount()) return;
  // Copied aside first: a failed copy raises before the row is touched.
  _variant_t copy(value);
  m_items[index].value = std::move(copy);
}

CString CPickList::GetItemText(int index) const {
  return index >= 0 && index < GetCount() ? m_items[index].text : CString();
}

bool CPickList::IsSeparator(int index) const {
  return index >= 0 && index < GetCount() && m_items[index].separator;
}

bool CPickList::IsGreyed(int index) const {
  return index >= 0 && index < GetCount() && m_items[index].greyed;
}

void CPickList::SetItemHeight(int pixels) {
  // The -1 makes the next GetItemHeight measure the font again.
  m_rowHeight = pixels > 0 ? pixels : -1;
  m_heightSet = pixels > 0;
  UpdateScrollBar();
  Invalidate(FALSE);
}

// A height set by SetItemHeight wins; otherwise the font is measured on first use and again when
// the font differs from the measured one. If measuring fails, m_measuredFont stays as it was, so a
// later call tries again.
int CPickList::GetItemHeight() {
  CFont* font = GetFont();
  // A height measured before the window got its font follows the font it has now.
  if (m_rowHeight < 0 || (!m_heightSet && font != m_measuredFont)) {
    CClientDC dc(this);
    if (font) dc.SelectObject(font);
    TEXTMETRIC metrics{};
    if (dc.GetTextMetrics(&metrics) && metrics.tmHeight + metrics.tmExternalLeading > 0) {
      m_rowHeight = metrics.tmHeight + metrics.tmExternalLeading;
      m_measuredFont = font;
    }
  }
  // Every division by the row height stays defined, measured or not.
  return std::max(1, m_rowHeight);
}

int CPickList::GetVisibleRows() {
  CRect client;
  GetClientRect(&client);
  return client.Height() / GetItemHeight();
}

// Rows above the top one get coordinates above the client area, which EnsureVisible relies on.
// With top row 3 and height 16, row 5 spans 32 to 48.
CRect CPickList::GetItemRect(int index) {
  CRect client;
  GetClientRect(&client);
  const int height = GetItemHeight();
  const int top = client.top + (index - m_top) * height;
  return CRect(client.left, top, client.right, top + height);
}

void CPickList::SetTopIndex(int index) {
  // The last page stays full: 20 rows with 6 visible allow a top row of at most 14. With fewer
  // rows than fit, the limit is 0.
  const int top = std::clamp(index, 0, std::max(0, GetCount() - GetVisibleRows()));
  if (top == m_top) return;
  m_top = top;
  Invalidate(FALSE);
  UpdateScrollBar();
}

void CPickList::EnsureVisible(int index) {
  CRect client;
  GetClientRect(&client);
  const CRect row = GetItemRect(index);
  if (row.top >= client.top && row.bottom <= client.bottom) return;
  if (row.top < client.top)
    SetTopIndex(index);
  else
    SetTopIndex(index + 1 - GetVisibleRows());
}

// Separators are skipped but greyed rows are not. Without a selection the search starts at row 0;
// when no selectable row follows, the selection stays and is only scrolled into view.
void CPickList::SelectNext() {
  for (int i = m_curSel + 1; i < GetCount(); ++i) {
    if (!Selectable(i)) continue;
    m_curSel = i;
    break;
  }
  if (m_curSel >= 0) EnsureVisible(m_curSel);
  Invalidate(FALSE);
}

void CPickList::SelectPrevious() {
  // Without a selection the search starts from the last row.
  for (int i = (m_curSel < 0 ? GetCount() : m_curSel) - 1; i >= 0; --i) {
    if (!Selectable(i)) continue;
    m_curSel = i;
    break;
  }
  if (m_curSel >= 0) EnsureVisible(m_curSel);
  Invalidate(FALSE);
}

// The last whole row becomes the top one, so pages overlap by a row: from top 0 with 6 visible it
// goes to 5, and PageUp goes back to 0. On an empty list the -1 is clamped to 0 by SetTopIndex.
void CPickList::PageDown() { SetTopIndex(std::min(GetCount(), m_top + GetVisibleRows()) - 1); }

void CPickList::PageUp() { SetTopIndex(std::max(0, m_top - GetVisibleRows() + 1)); }

void CPickList::OnItemClick(int) {}
void CPickList::OnItemDblClick(int) {}

void CPickList::Notify(UINT code) {
  if (!m_hWnd) return;
  CWnd* parent = GetParent();
  if (!parent) return;
  NMHDR header{m_hWnd, (UINT_PTR)GetDlgCtrlID(), code};
  // The header lives on the stack, which is enough because SendMessage returns only after the
  // parent has handled it. No member is used after the send, as the object may be gone.
  parent->SendMessage(WM_NOTIFY, (WPARAM)GetDlgCtrlID(), (LPARAM)&header);
}

bool CPickList::MoveForKey(WPARAM virtualKey) {
  switch (virtualKey) {
    case VK_PRIOR:
      PageUp();
      return true;
    case VK_NEXT:
      PageDown();
      return true;
    case VK_UP:
      SelectPrevious();
      return true;
    case VK_DOWN:
      SelectNext();
      return true;
    default:
      return false;
  }
}

// Does nothing when the bar exists. The bar starts without WS_VISIBLE; UpdateScrollBar decides
// whether to show it.
bool CPickList::CreateScrollBar() {
  if (m_scrollBar.m_hWnd) return true;
  if (!m_hWnd) return false;
  CRect client;
  GetClientRect(&client);
  return m_scrollBar.Create(WS_CHILD | SBS_VERT | SBS_RIGHTALIGN,
                            CRect(client.right - m_scrollWidth, client.top, client.right, client.bottom),
                            this, kScrollBarId) != FALSE;
}

void CPickList::UpdateScrollBar() {
  if (!m_hWnd) return;
  PrepareWidget();
  if (!CreateScrollBar()) return;
  const int visible = GetVisibleRows();
  // With a range of 0 to count - 1 and a page of the visible rows, the furthest bar position is
  // count minus visible, the same limit SetTopIndex uses.
  SCROLLINFO info{sizeof(SCROLLINFO),
                  SIF_RANGE | SIF_PAGE | SIF_POS,
                  0,
                  GetCount() - 1,
                  (UINT)std::max(0, visible),
                  m_top,
                  0};
  m_scrollBar.SetScrollInfo(&info, TRUE);
  m_scrollShown = GetCount() - 1 >= visible;
  m_scrollBar.ShowWindow(m_scrollShown ? SW_SHOW : SW_HIDE);
}

// The result can lie past the last row, so callers must check it. Negative y is caught first
// because integer division rounds towards zero: -5 / 16 would otherwise name the top row.
int CPickList::RowAt(CPoint point) {
  if (point.y < 0) return -1;
  return m_top + point.y / GetItemHeight();
}

void CPickList::Paint() {
  CPaintDC target(this);
  CRect client;
  GetClientRect(&client);
  CMemDC dc(&target, &client);
  dc.FillSolidRect(&client, GetSysColor(COLOR_WINDOW));
  CFont* font = GetFont();
  CFont* previousFont = font ? dc.SelectObject(font) : nullptr;
  dc.SetBkMode(TRANSPARENT);
  // Read before the loop, since each text row sets the colour and a plain row must get the
  // original one back.
  const COLORREF normalText = dc.GetTextColor();
  const int height = GetItemHeight();
  const int visible = client.Height() / height;
  // A quarter of the horizontal base unit is one horizontal dialog unit.
  const int margin = LOWORD(GetDialogBaseUnits()) / 4;
  // One partly visible row more than fit whole.
  for (int slot = 0; slot <= visible; ++slot) {
    const int index = m_top + slot;
    if (index >= GetCount()) break;
    const PickListItem& item = m_items[index];
    const CRect row(client.left, client.top + slot * height, client.right, client.top + (slot + 1) * height);
    if (item.separator) {
      const int middle = (row.top + row.bottom) / 2;
      const CRect line(row.left, middle, row.right, middle + 1);
      dc.Draw3dRect(&line, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_BTNSHADOW));
      continue;
    }
    // The current row takes the highlight colours even when it is greyed.
    if (index == m_curSel) {
      dc.FillSolidRect(&row, GetSysColor(COLOR_HIGHLIGHT));
      dc.SetTextColor(GetSysColor(COLOR_HIGHLIGHTTEXT));
    } else {
      dc.SetTextColor(item.greyed ? GetSysColor(COLOR_GRAYTEXT) : normalText);
    }
    CRect text = row;
    text.DeflateRect(margin, 0);
    dc.DrawText(item.text, &text, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  if (previousFont) dc.SelectObject(previousFont);
  dc.CopyToTarget();
}

LRESULT CPickList::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  PrepareWidget();
  switch (message) {
    case WM_USER:
      return m_curSel;
    case WM_USER + 1:
      SetCurSel((int)wParam);
      return (LRESULT)wParam;
    case WM_USER + 2:
      // Counts characters including the terminating null, so "Alpha" gives 6 and no selection
      // gives 1.
      return (m_curSel >= 0 ? m_items[m_curSel].text.GetLength() : 0) + 1;
    case WM_USER + 3: {
      const CString text = GetItemText(m_curSel);
      auto* buffer = (char16_t*)lParam;
      if (!buffer) return 0;
      // The caller must supply room for the count that WM_USER + 2 returns, since the terminator
      // is copied too.
      std::memcpy(buffer, text.GetString(), ((size_t)text.GetLength() + 1) * sizeof(char16_t));
      return text.GetLength();
    }
    case WM_SETFONT:
      CWnd::SetFont((CFont*)CGdiObject::FromHandle((HGDIOBJ)wParam), (BOOL)lParam);
      return 0;
    case WM_MOUSEWHEEL:
      return TRUE;
    case WM_ERASEBKGND:
      return TRUE;
    case WM_ENABLE: {
      const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
      Invalidate(FALSE);
      return result;
    }
    case WM_PAINT:
      Paint();
      return 0;
    case WM_SIZE:
      if (m_scrollBar.m_hWnd)
        m_scrollBar.MoveWindow(LOWORD(lParam) - m_scrollWidth, 0, m_scrollWidth, HIWORD(lParam));
      UpdateScrollBar();
      return 0;
    case WM_VSCROLL:
      switch (LOWORD(wParam)) {
        case SB_LINEUP:
          SetTopIndex(m_top - 1);
          break;
        case SB_LINEDOWN:
          SetTopIndex(m_top + 1);
          break;
        case SB_PAGEUP:
          PageUp();
          break;
        case SB_PAGEDOWN:
          PageDown();
          break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: {
          // The message carries 16 bits of the position; the bar has all of it.
          int position = HIWORD(wParam);
          SCROLLINFO info{sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0};
          // The bar's position is used only if its low 16 bits match the message: for 70000 the
          // message carries 4464, and so do the low bits of 70000.
          if (m_scrollBar.GetScrollInfo(&info, SIF_TRACKPOS) && (WORD)info.nTrackPos == (WORD)position)
            position = info.nTrackPos;
          SetTopIndex(position);
          break;
        }
        default:
          break;
      }
      // The bar moved on its own; it shows the top row again.
      UpdateScrollBar();
      return 0;
    case WM_LBUTTONDOWN: {
      const int row = RowAt(CPoint(lParam));
      if (!Selectable(row)) return 0;
      auto alive = m_alive;
      // The order is selection change, OnItemClick, then NM_CLICK, and either of the first two may
      // destroy the control, hence a check after each.
      SetCurSel(row);
      if (!*alive) return 0;
      OnItemClick(row);
      if (*alive) Notify(NM_CLICK);
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      int row = RowAt(CPoint(lParam));
      // A point below the last row counts as no row. That equals m_curSel when nothing is
      // selected, so OnItemDblClick can receive -1.
      if (row >= GetCount()) row = -1;
      if (row != m_curSel) return 0;
      auto alive = m_alive;
      OnItemDblClick(row);
      if (*alive) Notify(NM_DBLCLK);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (GetStyle() & PLS_HOVERTRACK) {
        const int row = RowAt(CPoint(lParam));
        // SetCurSel ignores the row that is already current, so moves within one row do not notify
        // again.
        if (Selectable(row)) SetCurSel(row);
      }
      return 0;
    case WM_MOUSEACTIVATE:
      if (GetStyle() & PLS_HOVERTRACK) return MA_NOACTIVATE;
      return CWnd::WindowProc(message, wParam, lParam);
    case WM_KEYDOWN: {
      // The page keys only scroll, so comparing the selection before and after keeps them from
      // reporting a change.
      const int before = m_curSel;
      if (!MoveForKey(wParam)) return CWnd::WindowProc(message, wParam, lParam);
      // A row the user picked with the keys is a selection change the parent must hear of.
      if (m_curSel != before) Notify(PLN_SELCHANGE);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
      auto alive = m_alive;
      Notify(message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
      if (*alive) Invalidate(FALSE);
      return result;
    }
    default:
      return CWnd::WindowProc(message, wParam, lParam);
  }
}

void DDX_PickListText(CDataExchange* dx, int id, CString& text) {
  HWND control = dx->PrepareCtrl(id);
  if (!dx->m_bSaveAndValidate || !control) return;
  const LRESULT length = ::SendMessage(control, WM_USER + 2, 0, 0);
  // At least one character is reserved, so a control that answers 0 still yields an empty,
  // terminated string.
  std::u16string buffer((size_t)std::max<LRESULT>(length, 1), u'\0');
  ::SendMessage(control, WM_USER + 3, 0, (LPARAM)buffer.data());
  text = CString(buffer.c_str());
}

void DDX_MenuList(CDataExchange* dx, int id, int& index) {
  HWND control = dx->PrepareCtrl(id);
  if (!control) return;
  if (dx->m_bSaveAndValidate)
    index = (int)::SendMessage(control, WM_USER, 0, 0);
  else
    ::SendMessage(control, WM_USER + 1, (WPARAM)index, 0);
}
