/*
 * Shows a text that is too wide for its rectangle in a pop-up over it. Show measures the text,
 * does nothing if it fits, and otherwise places the pop-up and takes the mouse capture. From then
 * on WindowProc and PreTranslateMessage watch the input: a move off the hover rectangle, a button
 * press or a key hides the tip and is posted on, keys to the parent and mouse input to the window
 * under the pointer. Show has no effect until Create has made the window.
 */
#include "controls/titletip.h"

#include <QApplication>
#include <QWidget>

#include "afx/resexception.h"
#include "afx/syscolor.h"

#ifndef CS_SAVEBITS
#define CS_SAVEBITS 0x0800u
#endif
#ifndef COLOR_INFOBK
#define COLOR_INFOBK 24
#endif

namespace {
constexpr const char16_t* kClassName = u"ZTitleTip";
}  // namespace

CTitleTip::CTitleTip() {
  WNDCLASS wc{};
  // The window class is registered once per process; a later tip finds it and returns here.
  if (GetClassInfo(AfxGetInstanceHandle(), kClassName, &wc)) return;
  wc.style = CS_SAVEBITS;
  wc.hInstance = AfxGetInstanceHandle();
  wc.hCursor = (HCURSOR)IDC_ARROW;
  wc.hbrBackground = (HBRUSH)(COLOR_INFOBK + 1);
  wc.lpszClassName = kClassName;
  if (!AfxRegisterClass(&wc)) AfxThrowResourceException();
}

CTitleTip::~CTitleTip() {
  // Destroys the window only while its handle still maps to this object.
  if (m_hWnd && CWnd::FromHandlePermanent(m_hWnd) == this) DestroyWindow();
}

BOOL CTitleTip::Create(CWnd* parent) {
  m_parent = parent;
  // The tip has no owner: the parent only places it and hears the keys it passes on.
  if (!CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kClassName, nullptr, WS_POPUP | WS_BORDER, CRect(), nullptr,
                0))
    return FALSE;
  if (QWidget* widget = GetWidget()) {
    // The tip must not take activation or focus; tracking delivers moves with no button down,
    // which is how the tip learns that the mouse has left.
    widget->setAttribute(Qt::WA_ShowWithoutActivating);
    widget->setFocusPolicy(Qt::NoFocus);
    widget->setMouseTracking(true);
  }
  return TRUE;
}

bool CTitleTip::IsShown() const { return m_hWnd && IsWindowVisible(); }

void CTitleTip::Show(const RECT& titleRect, LPCWSTR text, int xOffset, const RECT* hoverRect,
                     const LOGFONT* font) {
  const CRect title(titleRect);
  if (!m_hWnd || title.IsRectEmpty() || !m_parent) return;
  CRect hover = hoverRect ? CRect(*hoverRect) : title;
  m_parent->ClientToScreen(&hover);
  ScreenToClient(&hover);
  m_hoverRect = hover;
  // A tip already showing keeps its text and place and only has its hover rectangle renewed.
  if (IsWindowVisible() || !::GetFocus()) return;
  m_text = CString(u" ") + CString(text ? text : u"") + CString(u" ");
  m_hasFont = font != nullptr;
  if (font) m_logFont = *font;
  CClientDC dc(this);
  CFont made;
  CFont* old = nullptr;
  if (font) {
    made.CreateFontIndirect(font);
    old = dc.SelectObject(&made);
  } else if (HGDIOBJ parentFont = (HGDIOBJ)m_parent->SendMessage(WM_GETFONT)) {
    old = dc.SelectObject((CFont*)CGdiObject::FromHandle(parentFont));
  }
  const CSize extent = dc.GetTextExtent(m_text);
  const int overhang = 0;
  if (old) dc.SelectObject(old);
  CRect screen = title;
  m_parent->ClientToScreen(&screen);
  const int width = xOffset + extent.cx + overhang;
  // The text fits when the title is at least as wide as the text plus three offsets. With a title
  // from 0 to 100 and an offset of 4, an extent of 88 gives 96 >= 96 and no tip, while 89 shows
  // one 93 wide.
  if (title.right - xOffset >= title.left + xOffset + extent.cx + overhang + xOffset) return;
  SetWindowPos(nullptr, screen.left + xOffset, screen.top, width, screen.Height(),
               SWP_SHOWWINDOW | SWP_NOACTIVATE);
  Invalidate(FALSE);
  // With the capture, moves outside the tip still reach WindowProc, which can then hide it.
  SetCapture();
}

void CTitleTip::Hide() {
  if (!m_hWnd) return;
  if (GetCapture() == this) ReleaseCapture();
  ShowWindow(SW_HIDE);
}

CWnd* CTitleTip::WindowUnder(CPoint screen) {
  HWND under = ::WindowFromPoint(screen);
  if (under == m_hWnd) return m_parent;
  return under ? CWnd::FromHandle(under) : m_parent;
}

void CTitleTip::Paint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, GetSysColor(COLOR_INFOBK));
  CFont made;
  CFont* old = nullptr;
  if (m_hasFont) {
    made.CreateFontIndirect(&m_logFont);
    old = dc.SelectObject(&made);
  }
  dc.SetBkMode(TRANSPARENT);
  dc.TextOut(0, 0, m_text);
  // The font must leave the DC here, because made is destroyed before dc and deletes its font.
  if (old) dc.SelectObject(old);
}

BOOL CTitleTip::PreTranslateMessage(MSG* msg) {
  if (!IsShown()) return CWnd::PreTranslateMessage(msg);
  switch (msg->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      Hide();
      if (m_parent) m_parent->PostMessage(msg->message, msg->wParam, msg->lParam);
      // TRUE stops dispatch, so WindowProc does not post the same key again.
      return TRUE;
    default:
      return CWnd::PreTranslateMessage(msg);
  }
}

LRESULT CTitleTip::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      return TRUE;
    case WM_MOUSEMOVE: {
      const CPoint point(lParam);
      if (m_hoverRect.PtInRect(point)) return 0;
      // Hiding comes first, so that the hit test finds the window beneath and the capture is
      // released before the move is posted.
      Hide();
      CPoint screen = point;
      ClientToScreen(&screen);
      CWnd* target = WindowUnder(screen);
      if (!target) return 0;
      CPoint local = screen;
      target->ScreenToClient(&local);
      target->PostMessage(WM_MOUSEMOVE, wParam, MAKELPARAM((WORD)(short)local.x, (WORD)(short)local.y));
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      CPoint screen(lParam);
      ClientToScreen(&screen);
      CWnd* target = WindowUnder(screen);
      Hide();
      if (!target) return 0;
      CPoint local = screen;
      target->ScreenToClient(&local);
      // A double-click goes on as a plain left press. The casts keep the low 16 bits, so a
      // coordinate of -3 travels as 0xFFFD.
      target->PostMessage(message == WM_LBUTTONDBLCLK ? WM_LBUTTONDOWN : message, wParam,
                          MAKELPARAM((WORD)(short)local.x, (WORD)(short)local.y));
      return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      Hide();
      if (m_parent) m_parent->PostMessage(message, wParam, lParam);
      return 0;
    default:
      return CWnd::WindowProc(message, wParam, lParam);
  }
}
