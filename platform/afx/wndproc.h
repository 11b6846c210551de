// The window procedure every CWnd is served through, and the hook that wraps it.
#pragma once

#include "afx/wnd.h"

class CException;

// Runs the window's procedure; a class-library exception thrown by a handler is reported and
// deleted, and the message answers as the class library answers it.
LRESULT AfxCallWndProc(CWnd* wnd, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Reports an exception that escaped a message handler; answers the message's result.
LRESULT AfxProcessWndProcException(CException* e, const MSG* msg);

// A program's own procedure around AfxCallWndProc (for exceptions the class library does not
// know). Answers the one it replaces.
typedef LRESULT (*AFX_WNDPROC_HOOK)(CWnd* wnd, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
AFX_WNDPROC_HOOK AfxSetWndProcHook(AFX_WNDPROC_HOOK hook);

// Delivers a message to a window through the installed procedure.
LRESULT AfxDispatchToWindow(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam);
