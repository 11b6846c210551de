/*
 * Shows a pop-up pick list under a grid cell and reports the outcome to the grid once. Both
 * constructors call Open to make the windows, give the rows their values, select the row that
 * equals the cell's content and take the focus last. A click, an ending key, loss of the focus and
 * destruction of the window all lead to Finish, where m_finished lets only the first of them
 * report. The object deletes itself in PostNcDestroy, so it must be created with new.
 */
#include "controls/inplacelist.h"

#include <QWidget>

#include "afx/keystate.h"
#include "controls/gridctrl.h"

CInPlaceList::CInPlaceList(CWnd* parent, const RECT& rect, DWORD, UINT id, int row, int col,
                           std::shared_ptr<const std::vector<MenuListItem>> choices, const VARIANT& value,
                           UINT)
    : m_row(row), m_col(col), m_valueKind(true), m_originalValue(value) {
  std::vector<CString> texts;
  for (const MenuListItem& choice : *choices) texts.push_back(choice.text);
  Open(parent, rect, id, texts);
  if (!m_hWnd) return;
  for (size_t i = 0; i < choices->size(); ++i) SetItemValue((int)i, (*choices)[i].value);
  // The first equal choice wins. VariantEquals compares the type too, so a VT_I4 cell value finds
  // no VT_INT choice and m_initial stays -1.
  for (size_t i = 0; i < choices->size(); ++i)
    if (VariantEquals((*choices)[i].value, value)) {
      m_initial = (int)i;
      break;
    }
  SetCurSel(m_initial);
  SetFocus();
}

CInPlaceList::CInPlaceList(CWnd* parent, const RECT& rect, DWORD, UINT id, int row, int col,
                           const std::vector<CString>& texts, const CString& text, UINT)
    : m_row(row), m_col(col), m_valueKind(false), m_originalText(text) {
  Open(parent, rect, id, texts);
  if (!m_hWnd) return;
  for (size_t i = 0; i < texts.size(); ++i) SetItemValue((int)i, _variant_t(texts[i].GetString()));
  for (size_t i = 0; i < texts.size(); ++i)
    if (texts[i] == text) {
      m_initial = (int)i;
      break;
    }
  SetCurSel(m_initial);
  SetFocus();
}

void CInPlaceList::Open(CWnd* parent, const RECT& cell, UINT id, const std::vector<CString>& texts) {
  m_grid = parent ? parent->GetSafeHwnd() : nullptr;
  if (!m_grid) return;
  HFONT gridFont = (HFONT)::SendMessage(m_grid, WM_GETFONT, 0, 0);
  int widest = 0, space = 0;
  {
    CClientDC dc(parent);
    CFont* font = (CFont*)CGdiObject::FromHandle(gridFont);
    CFont* old = font ? dc.SelectObject(font) : nullptr;
    for (const CString& text : texts) widest = std::max(widest, (int)dc.GetTextExtent(text).cx);
    space = dc.GetTextExtent(CString(u" ")).cx;
    if (old) dc.SelectObject(old);
  }
  // Room for the widest text, a scroll bar and a space on either side. With a scroll bar of 17, a
  // widest text of 80 and a space of 4 this is 105, so a cell from x 10 to 60 gets a list from 10
  // to 115; a wider cell keeps its own width.
  const int needed = GetSystemMetrics(SM_CXVSCROLL) + widest + 2 * space;
  m_standIn.Create(u"", WS_CHILD, CRect(0, 0, 0, 0), parent, id);
  const CRect c(cell);
  CRect popup(c.left, c.bottom, std::max((int)c.right, (int)c.left + needed), c.bottom + 4 * c.Height());
  parent->ClientToScreen(&popup);
  RegisterPickListClass();
  if (!Create(0, WS_POPUP | WS_VISIBLE | WS_BORDER | PLS_HOVERTRACK, popup, parent, 0)) return;
  if (gridFont) SetFont((CFont*)CGdiObject::FromHandle(gridFont));
  for (const CString& text : texts) AddItem(text);
}

void CInPlaceList::OnItemClick(int) { EndWith(VK_RETURN); }

void CInPlaceList::EndWith(UINT key) {
  // The key must be stored before the focus moves: SetFocus sends WM_KILLFOCUS to the list at
  // once, and that runs Finish, which reads m_endKey. The call to Finish below covers the case
  // where the list did not have the focus.
  m_endKey = key;
  if (m_grid && IsWindow(m_grid)) ::SetFocus(m_grid);
  if (!m_finished) Finish();
}

void CInPlaceList::Finish() {
  if (m_finished) return;
  // Set before the grid is told, because its handler may move the focus or destroy the list and so
  // enter Finish again.
  m_finished = true;
  _variant_t value(*GetItemValue(GetCurSel()));
  // After Esc the cell's own content is reported, even when it equals none of the rows.
  if (m_escaped) value = m_valueKind ? m_originalValue : _variant_t(m_originalText.GetString());
  GridDispInfo info{};
  const HWND standIn = m_standIn.GetSafeHwnd();
  info.hdr =
      NMHDR{standIn, (UINT_PTR)(standIn ? m_standIn.GetDlgCtrlID() : GRID_EDITOR_ID), GVN_ENDLABELEDIT};
  info.item.row = m_row;
  info.item.col = m_col;
  info.item.param = m_endKey;
  if (m_valueKind) {
    info.item.value = value;
    info.item.textAbsent = 1;
    info.item.mask = GVIF_VALUE | GVIF_PARAM;
  } else {
    if (value.vt == VT_EMPTY) {
      info.item.textAbsent = 1;
    } else {
      _variant_t text;
      HRESULT hr = S_OK;
      if (value.vt == VT_BSTR) {
        text = value;
      } else {
        VARIANT converted;
        VariantInit(&converted);
        hr = VariantChangeType(&converted, &value, 0, VT_BSTR);
        if (FAILED(hr)) _com_issue_error(hr);
        // False hands the converted string over without a copy, so text frees it.
        text = _variant_t(converted, false);
      }
      info.item.text = CString(text.bstrVal ? (const char16_t*)text.bstrVal : u"");
      info.item.textAbsent = 0;
    }
    info.item.mask = GVIF_TEXT | GVIF_PARAM;
  }
  // Kept in a local because the grid's handler may destroy the window, which deletes this object;
  // no member may be read after the SendMessage. WM_CLOSE is posted so that the window outlives
  // the message now being handled.
  const HWND self = m_hWnd;
  if (m_grid && IsWindow(m_grid)) ::SendMessage(m_grid, WM_NOTIFY, (WPARAM)info.hdr.idFrom, (LPARAM)&info);
  if (self && IsWindow(self)) ::PostMessage(self, WM_CLOSE, 0, 0);
}

void CInPlaceList::PostNcDestroy() { delete this; }

LRESULT CInPlaceList::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETDLGCODE:
      return DLGC_WANTALLKEYS;
    case WM_SETFOCUS:
      return 0;
    case WM_CHAR:
      // 10 is the line feed that Ctrl+Enter produces. Other characters, apart from Esc, are
      // dropped.
      if (wParam == VK_TAB || wParam == 10 || wParam == VK_RETURN) {
        EndWith((UINT)wParam);
        return 0;
      }
      if (wParam == VK_ESCAPE) {
        // Esc leaves the cell as it was: with no initial row there is nothing to report back
        // but the value it had, never the row the mouse happened to rest on.
        if (m_initial >= 0)
          SetCurSel(m_initial);
        else
          m_curSel = -1;
        // Must precede EndWith, since Finish runs inside that call.
        m_escaped = true;
        EndWith(VK_ESCAPE);
        return 0;
      }
      return 0;
    case WM_KEYDOWN: {
      const UINT key = (UINT)wParam;
      // Left and Right end the edit at once; the vertical keys do so only with Ctrl held and
      // otherwise move within the list.
      if (key == VK_LEFT || key == VK_RIGHT ||
          (GetKeyState(VK_CONTROL) < 0 &&
           (key == VK_PRIOR || key == VK_NEXT || key == VK_UP || key == VK_DOWN))) {
        EndWith(key);
        return 0;
      }
      // Swallowed here because the WM_CHAR that follows ends the edit.
      if (key == VK_ESCAPE || key == VK_RETURN || key == VK_TAB) return 0;
      if (key == VK_PRIOR || key == VK_NEXT || key == VK_UP || key == VK_DOWN) {
        MoveForKey(key);
        return 0;
      }
      return CPickList::WindowProc(message, wParam, lParam);
    }
    case WM_KILLFOCUS: {
      const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
      if (!m_finished) Finish();
      return result;
    }
    case WM_DESTROY:
      if (!m_finished) Finish();
      if (m_standIn.GetSafeHwnd()) m_standIn.DestroyWindow();
      return CPickList::WindowProc(message, wParam, lParam);
    default:
      return CPickList::WindowProc(message, wParam, lParam);
  }
}
