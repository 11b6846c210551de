/*
 * Turns window messages into virtual calls that an owner object or a derived control can override.
 * When a control has an owner, paint, mouse and key events go to the owner, whose default versions
 * call the control's own handler; without one they go straight to that handler. Focus, timer and
 * set-up calls bypass the owner. Painting can be asked for at once, at the next WM_PAINT or after
 * a delay, with m_pendingRedraw holding the timer of a delayed one.
 */
#include "controls/ownerctl.h"

#include "afx/afxwin.h"

#ifndef CS_DBLCLKS
#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define CS_DBLCLKS 0x0008u
#endif
#ifndef COLOR_BTNFACE
#define COLOR_BTNFACE 15
#endif

namespace {
// Read only by the COwnerCtl constructor, so it must be set before the controls that should join
// it are created.
EventSource* g_source = nullptr;

bool RegisterClassNamed(LPCWSTR name) {
  WNDCLASS existing{};
  // Makes repeated calls harmless: a class that is already registered counts as success.
  if (GetClassInfo(AfxGetInstanceHandle(), name, &existing)) return true;
  WNDCLASS wc{};
  // Windows sends double-click messages only to classes with CS_DBLCLKS. The two redraw styles
  // repaint the whole control when its size changes, so WM_SIZE needs no work of its own.
  wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.hInstance = AfxGetInstanceHandle();
  wc.hCursor = (HCURSOR)IDC_ARROW;
  wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  wc.lpszClassName = name;
  return AfxRegisterClass(&wc) != FALSE;
}
}  // namespace

void SetOwnerCtlEventSource(EventSource* source) { g_source = source; }
bool RegisterOwnerCtlClass() { return RegisterClassNamed(u"yvoOwnerCtl"); }
bool RegisterOwnerCellCtlClass() { return RegisterClassNamed(u"yvoOwnerCellCtl"); }

// Owners override what they need; the rest goes to the control's own operations.
void COwnerCtlOwner::OnCtlPaint(COwnerCtl* ctl, CDC* dc, const RECT* client, const RECT* update) {
  // Calls the control's handler directly rather than through its window procedure, so the event
  // does not come back to the owner. The functions below do the same.
  ctl->OnCtlPaint(dc, client, update);
}
void COwnerCtlOwner::OnCtlLButtonDown(COwnerCtl* ctl, UINT f, int x, int y) {
  ctl->OnCtlLButtonDown(f, x, y);
}
void COwnerCtlOwner::OnCtlLButtonUp(COwnerCtl* ctl, UINT f, int x, int y) { ctl->OnCtlLButtonUp(f, x, y); }
void COwnerCtlOwner::OnCtlLButtonDblClk(COwnerCtl* ctl, UINT f, int x, int y) {
  ctl->OnCtlLButtonDblClk(f, x, y);
}
void COwnerCtlOwner::OnCtlRButtonDown(COwnerCtl* ctl, UINT f, int x, int y) {
  ctl->OnCtlRButtonDown(f, x, y);
}
void COwnerCtlOwner::OnCtlRButtonUp(COwnerCtl* ctl, UINT f, int x, int y) { ctl->OnCtlRButtonUp(f, x, y); }
void COwnerCtlOwner::OnCtlRButtonDblClk(COwnerCtl* ctl, UINT f, int x, int y) {
  ctl->OnCtlRButtonDblClk(f, x, y);
}
void COwnerCtlOwner::OnCtlMouseMove(COwnerCtl* ctl, UINT f, int x, int y) { ctl->OnCtlMouseMove(f, x, y); }
void COwnerCtlOwner::OnCtlMouseWheel(COwnerCtl* ctl, UINT f, short d, int x, int y) {
  ctl->OnCtlMouseWheel(f, d, x, y);
}
void COwnerCtlOwner::OnCtlKeyDown(COwnerCtl* ctl, UINT k, UINT r, UINT f) { ctl->OnCtlKeyDown(k, r, f); }
void COwnerCtlOwner::OnCtlKeyUp(COwnerCtl* ctl, UINT k, UINT r, UINT f) { ctl->OnCtlKeyUp(k, r, f); }
void COwnerCtlOwner::OnCtlChar(COwnerCtl* ctl, UINT c, UINT r, UINT f) { ctl->OnCtlChar(c, r, f); }

COwnerCtl::COwnerCtl(COwnerCtlOwner* owner) : m_owner(owner) {
  if (g_source) g_source->AddSink(this);
}

COwnerCtl::~COwnerCtl() = default;

bool COwnerCtl::SubclassDlgItem(UINT id, CWnd* parent) {
  if (!CWnd::SubclassDlgItem(id, parent)) return false;
  // Runs only once the window is attached, so an override can use m_hWnd.
  OnCtlInit();
  return true;
}

void COwnerCtl::Invalidate() { CWnd::Invalidate(FALSE); }

// Paints within the call instead of waiting for WM_PAINT. It passes the whole client area as the
// update area, validates nothing and leaves a delayed redraw pending.
void COwnerCtl::RedrawNow() {
  if (!m_hWnd) return;
  CClientDC dc(this);
  CRect client;
  GetClientRect(&client);
  PaintRouted(&dc, &client, &client);
}

void COwnerCtl::InvalidateLater(UINT milliseconds) {
  // A new call restarts the wait: with 100 ms requested at 0 and again at 60, the control is
  // invalidated at about 160, once. If SetTimer fails, the field is 0 and no redraw is pending.
  if (m_pendingRedraw) {
    KillTimer(m_pendingRedraw);
    m_pendingRedraw = 0;
  }
  m_pendingRedraw = SetTimer(RedrawTimerId(), milliseconds);
}

void COwnerCtl::OnCtlPaint(CDC*, const RECT*, const RECT*) {}
void COwnerCtl::OnCtlLButtonDown(UINT, int, int) {}
void COwnerCtl::OnCtlLButtonUp(UINT, int, int) {}
void COwnerCtl::OnCtlLButtonDblClk(UINT, int, int) {}
void COwnerCtl::OnCtlRButtonDown(UINT, int, int) {}
void COwnerCtl::OnCtlRButtonUp(UINT, int, int) {}
void COwnerCtl::OnCtlRButtonDblClk(UINT, int, int) {}
void COwnerCtl::OnCtlMouseMove(UINT, int, int) {}
void COwnerCtl::OnCtlMouseWheel(UINT, short, int, int) {}
void COwnerCtl::OnCtlKeyDown(UINT, UINT, UINT) {}
void COwnerCtl::OnCtlKeyUp(UINT, UINT, UINT) {}
void COwnerCtl::OnCtlChar(UINT, UINT, UINT) {}
void COwnerCtl::OnCtlSetFocus(CWnd*) {}
void COwnerCtl::OnCtlKillFocus(CWnd*) {}
// Timers that no override handles go on to the default window procedure.
void COwnerCtl::OnCtlTimer(UINT_PTR) { Default(); }
void COwnerCtl::OnCtlInit() {}

void COwnerCtl::Notify(int code) {
  CWnd* parent = GetParent();
  if (!parent) return;
  // Codes are passed as negative numbers and stored unsigned, so the parent has to compare them in
  // the same form. SendMessage returns only after the parent has handled the notification.
  NMHDR header{m_hWnd, (UINT_PTR)GetDlgCtrlID(), (UINT)code};
  parent->SendMessage(WM_NOTIFY, (WPARAM)GetDlgCtrlID(), (LPARAM)&header);
}

void COwnerCtl::PaintRouted(CDC* dc, const RECT* client, const RECT* update) {
  // A failing paint leaves the control as it is; nothing may escape the window procedure.
  try {
    if (m_owner)
      m_owner->OnCtlPaint(this, dc, client, update);
    else
      OnCtlPaint(dc, client, update);
  } catch (CException* e) {
    // MFC exceptions caught by pointer must be released with Delete.
    e->Delete();
  } catch (...) {
  }
}

LRESULT COwnerCtl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // What wParam holds depends on the message: button and modifier flags for the mouse, a virtual
  // key for key messages, a character for WM_CHAR.
  const UINT flags = (UINT)wParam;
  // These macros keep the sign, which matters when a captured mouse is left of or above the
  // control: a low word of 0xFFFE is -2, where LOWORD would give 65534.
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  const UINT repeat = LOWORD(lParam), keyFlags = HIWORD(lParam);
  switch (message) {
    case WM_PAINT: {
      // This paint takes the place of the delayed one. Invalidating must come before CPaintDC,
      // which fixes the update rectangle; otherwise only the part already invalid would be painted
      // and the rest of the delayed redraw lost.
      if (m_pendingRedraw) {
        KillTimer(m_pendingRedraw);
        m_pendingRedraw = 0;
        CWnd::Invalidate(FALSE);
      }
      CPaintDC dc(this);
      CRect client;
      GetClientRect(&client);
      const RECT update = dc.m_ps.rcPaint;
      PaintRouted(&dc, &client, &update);
      return 0;
    }
    case WM_ERASEBKGND:
      return TRUE;
    case WM_TIMER:
      if ((UINT_PTR)wParam == RedrawTimerId()) {
        // Windows timers repeat until killed, and this one is meant to fire once.
        KillTimer(RedrawTimerId());
        m_pendingRedraw = 0;
        CWnd::Invalidate(FALSE);
      } else {
        OnCtlTimer((UINT_PTR)wParam);
      }
      return 0;
    case WM_LBUTTONDOWN:
      // The parent hears of a press before the owner or the control acts on it. Both buttons
      // notify on press and release, but not on a double click.
      Notify(-2);
      m_owner ? m_owner->OnCtlLButtonDown(this, flags, x, y) : OnCtlLButtonDown(flags, x, y);
      return 0;
    case WM_LBUTTONUP:
      Notify(-3);
      m_owner ? m_owner->OnCtlLButtonUp(this, flags, x, y) : OnCtlLButtonUp(flags, x, y);
      return 0;
    case WM_LBUTTONDBLCLK:
      m_owner ? m_owner->OnCtlLButtonDblClk(this, flags, x, y) : OnCtlLButtonDblClk(flags, x, y);
      return 0;
    case WM_RBUTTONDOWN:
      Notify(-5);
      m_owner ? m_owner->OnCtlRButtonDown(this, flags, x, y) : OnCtlRButtonDown(flags, x, y);
      return 0;
    case WM_RBUTTONUP:
      Notify(-6);
      m_owner ? m_owner->OnCtlRButtonUp(this, flags, x, y) : OnCtlRButtonUp(flags, x, y);
      return 0;
    case WM_RBUTTONDBLCLK:
      m_owner ? m_owner->OnCtlRButtonDblClk(this, flags, x, y) : OnCtlRButtonDblClk(flags, x, y);
      return 0;
    case WM_MOUSEMOVE:
      m_owner ? m_owner->OnCtlMouseMove(this, flags, x, y) : OnCtlMouseMove(flags, x, y);
      return 0;
    case WM_MOUSEWHEEL: {
      const UINT keys = LOWORD(wParam);
      // The cast restores the sign: a high word of 0xFF88 is -120, a turn towards the user. For
      // this message x and y are screen coordinates, not client ones.
      const short delta = (short)HIWORD(wParam);
      m_owner ? m_owner->OnCtlMouseWheel(this, keys, delta, x, y) : OnCtlMouseWheel(keys, delta, x, y);
      return TRUE;
    }
    case WM_KEYDOWN:
      m_owner ? m_owner->OnCtlKeyDown(this, flags, repeat, keyFlags) : OnCtlKeyDown(flags, repeat, keyFlags);
      return 0;
    case WM_KEYUP:
      m_owner ? m_owner->OnCtlKeyUp(this, flags, repeat, keyFlags) : OnCtlKeyUp(flags, repeat, keyFlags);
      return 0;
    case WM_CHAR:
      m_owner ? m_owner->OnCtlChar(this, flags, repeat, keyFlags) : OnCtlChar(flags, repeat, keyFlags);
      return 0;
    case WM_SETFOCUS:
      OnCtlSetFocus(CWnd::FromHandle((HWND)wParam));
      return 0;
    case WM_KILLFOCUS:
      OnCtlKillFocus(CWnd::FromHandle((HWND)wParam));
      return 0;
    case WM_ENABLE: {
      // The base class goes first, so the repaint shows the new state.
      const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
      CWnd::Invalidate(FALSE);
      return result;
    }
    case WM_GETDLGCODE:
      // Asks a dialog for the arrow keys only; Tab and Enter keep their usual dialog meaning.
      return DLGC_WANTARROWS;
    case WM_SIZE:
      return 0;
    default:
      return CWnd::WindowProc(message, wParam, lParam);
  }
}
