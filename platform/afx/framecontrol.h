// Frame controls drawn on a context (the size grip) and the hit-test codes of a window's parts.
#pragma once

#include "afx/gdi.h"

#define DFC_CAPTION 1
#define DFC_MENU 2
#define DFC_SCROLL 3
#define DFC_BUTTON 4
#define DFCS_SCROLLSIZEGRIP 0x0008u

#ifndef HTNOWHERE
#define HTNOWHERE 0
#endif
#define HTBOTTOMRIGHT 17

// Only the size grip (DFC_SCROLL, DFCS_SCROLLSIZEGRIP) is drawn; other kinds answer FALSE.
BOOL DrawFrameControl(HDC dc, LPRECT rect, UINT type, UINT state);
