#include "controls/sliderbutton.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

#include "afx/afxexception.h"
#include "afx/afxwin.h"
#include "afx/keystate.h"
#include "afx/syscolor.h"
#include "win32/misc.h"

#ifndef HTBORDER
#define HTBORDER 18
#endif
#ifndef WM_ACTIVATEAPP
#define WM_ACTIVATEAPP 0x001C
#endif

namespace {

// The drop-down strip: a plain child over the edit's reserved margin, whose mouse input the
// button handles as the non-client part it stands for.
class SliderButtonStrip : public QWidget {
 public:
  SliderButtonStrip(QWidget* parent, wcSliderButton* owner) : QWidget(parent), m_owner(owner) {}

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) {
      const QPoint p = mapTo(parentWidget(), e->pos());
      m_owner->SendMessage(WM_NCLBUTTONDOWN, HTBORDER, MAKELPARAM(p.x(), p.y()));
    }
  }
  void paintEvent(QPaintEvent*) override { m_owner->DrawButton(m_owner->GetButtonState()); }

 private:
  wcSliderButton* m_owner;
};

}  // namespace

BOOL wcSliderButton::Create(bool buttonOnLeft, DWORD exStyle, LPCWSTR text, DWORD style, const RECT& rect,
                            CWnd* parent, UINT id) {
  if (!CreateEx(exStyle, u"Edit", text, style | WS_CHILD, rect, parent, id)) return FALSE;
  m_buttonOnLeft = buttonOnLeft;
  RecalcFrame();
  RecalcFrame();
  if (parent) SetFont(parent->GetFont());
  return TRUE;
}

void DDX_SliderButton(CDataExchange* dx, int id, wcSliderButton& button, bool buttonOnLeft) {
  if (button.m_hWnd) return;
  if (!button.SubclassDlgItem((UINT)id, dx->m_pDlgWnd)) AfxThrowNotSupportedException();
  button.m_buttonOnLeft = buttonOnLeft;
  button.RecalcFrame();
  button.RecalcFrame();
}

void wcSliderButton::RecalcFrame() {
  auto* edit = qobject_cast<QLineEdit*>(GetWidget());
  if (!edit) return;
  if (!m_buttonShown) {
    m_buttonRect = CRect();
    edit->setTextMargins(0, 0, 0, 0);
    if (m_buttonWidget) m_buttonWidget->hide();
    return;
  }
  const QRect inner = edit->contentsRect();
  const int width = inner.height() * 8 / 10;
  m_buttonRect = m_buttonOnLeft
                     ? CRect(inner.left(), inner.top(), inner.left() + width, inner.bottom() + 1)
                     : CRect(inner.right() + 1 - width, inner.top(), inner.right() + 1, inner.bottom() + 1);
  edit->setTextMargins(m_buttonOnLeft ? width : 0, 0, m_buttonOnLeft ? 0 : width, 0);
  if (!m_buttonWidget) m_buttonWidget = new SliderButtonStrip(edit, this);
  m_buttonWidget->setGeometry(m_buttonRect.left, m_buttonRect.top, m_buttonRect.Width(),
                              m_buttonRect.Height());
  m_buttonWidget->show();
}

void wcSliderButton::SetRange(int minimum, int maximum, bool limit) {
  m_sliderMin = minimum;
  m_sliderMax = maximum;
  if (limit)
    SetLimits(minimum, maximum, 1);
  else
    ClearLimits(1);
}

int wcSliderButton::CheckText() {
  const CString text = GetWindowTextString();
  if (text == CString(u"+") || text == CString(u"-")) return 3;
  // One whole number and nothing else but white space around it, as "%ld%s" reads one field.
  const std::u16string s = text.GetStdString();
  const auto blank = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
  size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
  const size_t digits = i;
  while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') ++i;
  if (i == digits) return 2;
  while (i < s.size() && blank(s[i])) ++i;
  if (i != s.size()) return 2;
  const int value = ParseValue(text);
  return value < m_sliderMin || value > m_sliderMax ? 1 : 0;
}

void wcSliderButton::DrawButton(int state) {
  if (!m_buttonShown || !m_buttonWidget) return;
  if (!IsWindowEnabled()) state = 2;
  m_buttonState = state;
  if (!m_buttonWidget->isVisible()) return;
  if (!m_buttonWidget->testAttribute(Qt::WA_WState_InPaintEvent)) {
    m_buttonWidget->update();
    return;
  }
  CWnd strip;
  strip.Attach((HWND)m_buttonWidget);
  {
    CPaintDC dc(&strip);
    CRect r(0, 0, m_buttonRect.Width(), m_buttonRect.Height());
    dc.FillSolidRect(&r, GetSysColor(COLOR_BTNFACE));
    if (state == 1) dc.Draw3dRect(&r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    const CPoint c = r.CenterPoint();
    const POINT triangle[3] = {{c.x - 3, c.y - 1}, {c.x + 3, c.y - 1}, {c.x, c.y + 2}};
    const COLORREF ink = GetSysColor(state == 2 ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
    CBrush brush(ink);
    CPen pen(PS_SOLID, 1, ink);
    CBrush* oldBrush = dc.SelectObject(&brush);
    CPen* oldPen = dc.SelectObject(&pen);
    dc.Polygon(triangle, 3);
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
  }
  strip.Detach();
}

void wcSliderButton::OpenPopup(int x, int y, bool byKeyboard) {
  if (!m_buttonShown || m_popup) return;
  const int read = ParseValue(GetWindowTextString());
  const int limited =
      std::clamp(read, std::min(m_sliderMin, m_sliderMax), std::max(m_sliderMin, m_sliderMax));
  if (limited != read) SetTextQuietly(FormatValue(limited));
  m_value = limited;
  DrawButton(1);
  (void)y;
  CRect button = m_buttonRect;
  ClientToScreen(&button);
  m_popup = new wcSliderPopup(x, button.bottom + HIWORD(GetDialogBaseUnits()) / 8, m_value, m_sliderMin,
                              m_sliderMax, this, byKeyboard);
}

LRESULT wcSliderButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCLBUTTONDOWN: {
      SetCapture();
      m_pressed = true;
      DrawButton(1);
      CPoint p(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      ClientToScreen(&p);
      OpenPopup(p.x, p.y, false);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (m_pressed) {
        DrawButton(m_buttonRect.PtInRect(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))) ? 1 : 0);
        return 0;
      }
      break;
    case WM_LBUTTONUP:
      if (m_pressed) {
        m_pressed = false;
        ReleaseCapture();
        DrawButton(0);
        return 0;
      }
      break;
    case WM_KEYDOWN:
      if ((wParam == VK_OEM_PERIOD || wParam == VK_DECIMAL) && GetKeyState(VK_CONTROL) < 0) {
        CRect button = m_buttonRect;
        ClientToScreen(&button);
        OpenPopup(button.CenterPoint().x, button.bottom, true);
      }
      break;
    case WM_ENABLE: {
      const LRESULT result = CUpDownEdit::WindowProc(message, wParam, lParam);
      DrawButton(wParam ? 0 : 2);
      return result;
    }
    case WM_SIZE: {
      const LRESULT result = CUpDownEdit::WindowProc(message, wParam, lParam);
      RecalcFrame();
      return result;
    }
    case WM_SLIDER_CHANGED: {
      const int value = (int)wParam;
      if (value >= m_sliderMin && value <= m_sliderMax) {
        m_value = value;
        SendMessage(WM_SETTEXT, 0, (LPARAM)FormatValue(value).GetString());
        UpdateWindow();
      }
      if (CWnd* parent = GetParent()) parent->SendMessage(WM_SLIDER_CHANGED, wParam, GetDlgCtrlID());
      return 1;
    }
    case WM_SLIDER_CLOSED:
      m_popup = nullptr;
      DrawButton(0);
      if (CWnd* parent = GetParent()) parent->SendMessage(WM_SLIDER_CLOSED, wParam, GetDlgCtrlID());
      return 1;
    default:
      break;
  }
  const CString before = GetWindowTextString();
  const LRESULT result = CUpDownEdit::WindowProc(message, wParam, lParam);
  // What EN_UPDATE reports for the system's edit: a changed text whose number lies in range.
  if (m_hWnd && message != WM_SETTEXT && GetWindowTextString() != before) {
    const CString text = GetWindowTextString().Left(511);
    const int value = ParseValue(text);
    if (value >= m_sliderMin && value <= m_sliderMax) {
      m_value = value;
      if (CWnd* parent = GetParent()) parent->SendMessage(WM_SLIDER_CHANGED, (WPARAM)value, GetDlgCtrlID());
    }
  }
  return result;
}

// ---- popup --------------------------------------------------------------------------------------

wcSliderPopup::wcSliderPopup(int x, int y, int value, int minimum, int maximum, wcSliderButton* owner,
                             bool byKeyboard)
    : m_owner(owner), m_min(minimum), m_max(maximum), m_stayOpen(byKeyboard) {
  const LONG units = GetDialogBaseUnits();
  const int bx = LOWORD(units), by = HIWORD(units);
  m_width = bx * 52 / 4;
  m_height = by * 11 / 8;
  m_track = bx * 42 / 4;
  m_margin = (m_width - m_track) / 2;
  m_groove = (int)(by * 3.5 / 8);
  m_half = (by * 5 / 8) / 2;
  m_value = std::clamp(value, std::min(minimum, maximum), std::max(minimum, maximum));
  m_thumb = m_max == m_min ? 0 : MulDiv(std::abs(m_value - m_min), m_track, std::abs(m_max - m_min));
  const CRect rect(x - m_margin - m_thumb, y, x - m_margin - m_thumb + m_width, y + m_height);
  CreateEx(WS_EX_TOOLWINDOW, nullptr, u"", WS_POPUP | WS_VISIBLE, rect, owner, 0);
  if (QWidget* widget = GetWidget()) {
    widget->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
    widget->setMouseTracking(true);
    POINT cursor;
    GetCursorPos(&cursor);
    m_startX = cursor.x - rect.left;
  }
  if (!byKeyboard) SetCapture();
  SetFocus();
}

int wcSliderPopup::ValueAt(int x) const {
  const int along = std::clamp(x - m_margin, 0, m_track);
  return m_min + MulDiv(along, m_max - m_min, m_track);
}

bool wcSliderPopup::IsCapturing() const { return m_hWnd && ::GetCapture() == m_hWnd; }

void wcSliderPopup::Change(int value) {
  if (value < std::min(m_min, m_max) || value > std::max(m_min, m_max) || value == m_value) return;
  m_value = value;
  m_thumb = m_max == m_min ? 0 : MulDiv(std::abs(m_value - m_min), m_track, std::abs(m_max - m_min));
  Invalidate(FALSE);
  m_owner->SendMessage(WM_SLIDER_CHANGED, (WPARAM)m_value, 0);
  m_changed = true;
}

void wcSliderPopup::Close() {
  if (m_closing) return;
  m_closing = true;
  const bool hadFocus = GetFocus() == this;
  if (::GetCapture() == m_hWnd) ReleaseCapture();
  wcSliderButton* owner = m_owner;
  const int value = m_value;
  owner->SendMessage(WM_SLIDER_CLOSED, (WPARAM)value, 0);
  DestroyWindow();
  if (hadFocus && owner->m_hWnd) owner->SetFocus();
}

void wcSliderPopup::PostNcDestroy() { delete this; }

LRESULT wcSliderPopup::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const CPoint p(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  switch (message) {
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_RETURN:
        case VK_ESCAPE:
        case VK_SPACE:
          Close();
          break;
        case VK_HOME:
          Change(m_min);
          break;
        case VK_END:
          Change(m_max);
          break;
        case VK_LEFT:
        case VK_DOWN:
          if (m_value > m_min) Change(m_value - m_step);
          break;
        case VK_UP:
        case VK_RIGHT:
          if (m_value < m_max) Change(m_value + m_step);
          break;
        default:
          break;
      }
      return 0;
    case WM_LBUTTONDOWN:
      if (!CRect(0, 0, m_width, m_height).PtInRect(p)) {
        Close();
        return 0;
      }
      Change(ValueAt(p.x));
      m_dragging = true;
      return 0;
    case WM_MOUSEMOVE:
      if (!m_moved) {
        if (p.x == m_startX) return 0;
        m_moved = true;
      }
      if (wParam & MK_LBUTTON) {
        m_dragging = m_dragging || CRect(0, 0, m_width, m_height).PtInRect(p);
        if (m_dragging) {
          m_stayOpen = false;
          Change(ValueAt(p.x));
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (m_stayOpen || (!m_changed && !m_dragging)) {
        m_stayOpen = true;
        m_dragging = false;
        return 0;
      }
      Close();
      return 0;
    case WM_LBUTTONDBLCLK:
      Close();
      return 0;
    case WM_ACTIVATEAPP:
      if (!wParam) Close();
      return 0;
    case WM_KILLFOCUS:
      if (::GetCapture() == m_hWnd) ReleaseCapture();
      return 0;
    case WM_PAINT:
      Paint();
      return 0;
    default:
      return CWnd::WindowProc(message, wParam, lParam);
  }
}

void wcSliderPopup::Paint() {
  CPaintDC dc(this);
  CRect client(0, 0, m_width, m_height);
  dc.FillSolidRect(&client, GetSysColor(COLOR_BTNFACE));
  CPen shadow(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)), dark(PS_SOLID, 1, GetSysColor(COLOR_3DDKSHADOW));
  CPen* old = dc.SelectObject(&shadow);
  dc.MoveTo(m_margin, m_groove);
  dc.LineTo(m_margin + m_track, m_groove);
  dc.SelectObject(&dark);
  dc.MoveTo(m_margin, m_groove + 1);
  dc.LineTo(m_margin + m_track, m_groove + 1);
  const int a = m_margin + m_thumb;
  const POINT thumb[3] = {
      {a, m_groove + 2}, {a - m_half, m_groove + 2 + m_half}, {a + m_half, m_groove + 2 + m_half}};
  CBrush face(GetSysColor(COLOR_BTNHIGHLIGHT));
  CBrush* oldBrush = dc.SelectObject(&face);
  dc.Polygon(thumb, 3);
  dc.SelectObject(&shadow);
  dc.MoveTo(a - m_half, m_groove + 3 + m_half);
  dc.LineTo(a + m_half + 1, m_groove + 3 + m_half);
  dc.SelectObject(oldBrush);
  dc.SelectObject(old);
  dc.Draw3dRect(&client, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
}
