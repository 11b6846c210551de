// The procedures of the system's control classes, which a program may replace for the whole
// process as it replaces a class's window procedure on the system. A dialog template's control
// of such a class is made by sending WM_CREATE through the class's current procedure, with the
// template's module as instance; a replacement passes on what it leaves alone with
// CallWindowProc and the procedure it replaced. So far "Static" is the one such class.
#pragma once

#include "afx/wnd.h"

#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173

// The current procedure of a class (compared without regard to case); null for a class the
// class library makes without one.
WNDPROC AfxGetClassWndProc(LPCWSTR className);
// Answers the procedure it replaced; null, changing nothing, for a class without one or a null
// procedure.
WNDPROC AfxSetClassWndProc(LPCWSTR className, WNDPROC proc);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

namespace afx {
// The class library's own "Static" procedure. WM_CREATE shows the window name, or for
// SS_BITMAP the bitmap resource it names ("name", "#12" or 0xFFFF followed by the number) of
// the instance; STM_SETIMAGE and STM_GETIMAGE take and give the bitmap shown (IMAGE_BITMAP).
// Bitmaps shown are not the control's: whoever set one deletes it.
LRESULT CALLBACK StaticWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
}  // namespace afx
