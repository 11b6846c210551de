// Windows: a CWnd is backed by a QWidget, whose address is the window handle. Qt's events
// reach a CWnd as window messages through its message map; what the map leaves to the
// default procedure goes back to the widget's own Qt handling.
#pragma once

#include <functional>

#include "afx/cmdtarget.h"

class QWidget;
class CDC;
class CFont;

struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};
typedef NMHDR* LPNMHDR;

struct CREATESTRUCT {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};
typedef CREATESTRUCT* LPCREATESTRUCT;

struct WNDCLASS {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};

struct WINDOWPLACEMENT {
  UINT length;
  UINT flags;
  UINT showCmd;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
};

class CWnd : public CCmdTarget {
 public:
  CWnd();
  ~CWnd() override;

  HWND m_hWnd = nullptr;

  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return GetSafeHwnd(); }
  QWidget* GetWidget() const { return (QWidget*)GetSafeHwnd(); }

  // The object attached to a window; for a window without one, a wrapper that lives as long
  // as the window.
  static CWnd* FromHandle(HWND hwnd);
  static CWnd* FromHandlePermanent(HWND hwnd);
  BOOL Attach(HWND hwnd);
  HWND Detach();
  // Attaches to a dialog's control so that this object's class handles its messages.
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  BOOL SubclassWindow(HWND hwnd) { return Attach(hwnd); }

  // A child (WS_CHILD) or top-level window; the rectangle is in the parent's client coordinates.
  virtual BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                      UINT id, void* context = nullptr);
  BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                CWnd* parent, UINT id, void* param = nullptr);
  virtual BOOL DestroyWindow();

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL deep = TRUE);

  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Runs the default procedure for the message being handled.
  LRESULT Default();
  virtual BOOL PreTranslateMessage(MSG* msg);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  // Called after the window is gone; the default does nothing (frames delete themselves).
  virtual void PostNcDestroy();
  // Updates the command state of the dialog's or bar's controls from the target.
  void UpdateDialogControls(CCmdTarget* target, BOOL disableIfNoHandler);

  // State and geometry.
  BOOL ShowWindow(int cmdShow);
  void UpdateWindow();
  void Invalidate(BOOL erase = TRUE);
  void InvalidateRect(LPCRECT rect, BOOL erase = TRUE);
  void RedrawWindow();
  BOOL IsWindowVisible() const;
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  void GetClientRect(LPRECT rect) const;
  void GetWindowRect(LPRECT rect) const;
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
  void ClientToScreen(LPPOINT point) const;
  void ClientToScreen(LPRECT rect) const;
  void ScreenToClient(LPPOINT point) const;
  void ScreenToClient(LPRECT rect) const;
  void CenterWindow(CWnd* alternateOwner = nullptr);
  BOOL GetWindowPlacement(WINDOWPLACEMENT* placement) const;
  BOOL SetWindowPlacement(const WINDOWPLACEMENT* placement);
  BOOL IsIconic() const;
  BOOL IsZoomed() const;

  void SetWindowText(LPCWSTR text);
  CString GetWindowTextString() const;
  void GetWindowText(CString& text) const { text = GetWindowTextString(); }
  int GetWindowTextLength() const { return GetWindowTextString().GetLength(); }
  void SetFont(CFont* font, BOOL redraw = TRUE);
  CFont* GetFont() const;

  CWnd* GetParent() const;
  // Moves the window into another parent, keeping its visibility; answers the previous parent.
  CWnd* SetParent(CWnd* parent);
  CWnd* GetTopLevelParent() const;
  CWnd* GetDlgItem(int id) const;
  int GetDlgCtrlID() const;
  int SetDlgCtrlID(int id);
  void SetDlgItemText(int id, LPCWSTR text);
  CString GetDlgItemTextString(int id) const;
  int GetDlgItemText(int id, CString& text) const;
  void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE);
  UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const;
  void CheckDlgButton(int id, UINT check);
  UINT IsDlgButtonChecked(int id) const;
  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  // WS_EX_APPWINDOW on a window makes it a top-level window of its own, with its own taskbar
  // button, no longer tied to the window that owned it.
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);

  CWnd* SetFocus();
  static CWnd* GetFocus();
  CWnd* SetCapture();
  static CWnd* GetCapture();
  static CWnd* WindowFromPoint(POINT point);
  static CWnd* GetActiveWindow();

  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr);
  BOOL KillTimer(UINT_PTR id);

  // Message handlers; each default runs the default window procedure.
  virtual int OnCreate(LPCREATESTRUCT cs);
  virtual void OnDestroy();
  virtual void OnNcDestroy();
  virtual void OnClose();
  virtual void OnPaint();
  virtual BOOL OnEraseBkgnd(CDC* dc);
  virtual void OnSize(UINT type, int cx, int cy);
  virtual void OnTimer(UINT_PTR id);
  virtual void OnChar(UINT ch, UINT repeat, UINT flags);
  virtual void OnKeyDown(UINT key, UINT repeat, UINT flags);
  virtual void OnKeyUp(UINT key, UINT repeat, UINT flags);
  virtual void OnSysKeyDown(UINT key, UINT repeat, UINT flags);
  virtual void OnMouseMove(UINT flags, CPoint point);
  virtual void OnLButtonDown(UINT flags, CPoint point);
  virtual void OnLButtonUp(UINT flags, CPoint point);
  virtual void OnLButtonDblClk(UINT flags, CPoint point);
  virtual void OnRButtonDown(UINT flags, CPoint point);
  virtual void OnRButtonUp(UINT flags, CPoint point);
  virtual BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  virtual void OnSetFocus(CWnd* oldWnd);
  virtual void OnKillFocus(CWnd* newWnd);
  virtual BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  virtual void OnShowWindow(BOOL show, UINT status);
  virtual void OnContextMenu(CWnd* wnd, CPoint point);
  virtual void OnCaptureChanged(CWnd* wnd);
  virtual void OnEnable(BOOL enable);

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  const AFX_MSGMAP* GetMessageMap() const override;

  // Makes the widget that backs a new window; controls and dialogs make their own kind.
  virtual QWidget* CreateWidget(QWidget* parent, DWORD style);

 public:
  // The widget is being destroyed under this object (with its parent): the window ends here.
  void WidgetGone();
};

// The window-handle forms.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u
// The first posted message still queued for the window (null: any) within the range (0, 0: any);
// PM_REMOVE takes it off the queue. Messages sent, timers and input are not searched.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// A window handle is the address of the widget behind it, checked against the live widgets
// before anything reads it: an unknown handle fails with ERROR_INVALID_WINDOW_HANDLE.
BOOL IsWindow(HWND hwnd);
BOOL DestroyWindow(HWND hwnd);
HWND GetFocus();
HWND SetFocus(HWND hwnd);
HWND GetCapture();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND WindowFromPoint(POINT point);
HWND GetParent(HWND hwnd);
BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL GetCursorPos(LPPOINT point);
// Thread timers (null window: the identifier is chosen, the procedure or the thread's
// message filter gets WM_TIMER) and window timers.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
int GetSystemMetrics(int index);
UINT RegisterWindowMessage(LPCWSTR name);
// Window classes are names with their defaults; the widget is always ours.
BOOL AfxRegisterClass(WNDCLASS* wndClass);
BOOL GetClassInfo(HINSTANCE instance, LPCWSTR className, WNDCLASS* wndClass);
