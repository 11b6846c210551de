#include "shell/windowclasses.h"

#include "afx/afxwin.h"

#ifndef COLOR_BTNFACE
#define COLOR_BTNFACE 15
#endif

bool RegisterButtonListClass() {
  const HINSTANCE instance = AfxGetInstanceHandle();
  WNDCLASS wc{};
  if (GetClassInfo(instance, u"yvoButtonListCtl", &wc)) return true;
  if (!GetClassInfo(instance, u"wyrGridCtl", &wc)) return false;
  // Styles, extra bytes and icon stay the grid's.
  wc.lpfnWndProc = nullptr;
  wc.hInstance = instance;
  wc.hCursor = nullptr;
  wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = u"yvoButtonListCtl";
  return AfxRegisterClass(&wc) != FALSE;
}
