// Bitmap resources loaded the way the system's image loader loads them.
#pragma once

#include "afx/gdi.h"

#define IMAGE_BITMAP 0
#define LR_DEFAULTCOLOR 0x0000u
#define LR_LOADMAP3DCOLORS 0x1000u
#define LR_SHARED 0x8000u

// A bitmap resource of a module (RT_BITMAP: the header, a colour table for 1, 4 and 8 bits,
// the rows), at its own size when cx and cy are 0, else stretched to them. Only IMAGE_BITMAP.
// LR_LOADMAP3DCOLORS puts the current 3-D colours (shadow, face, light) in place of the greys
// 128, 192 and 223: in the colour table, or in the pixels of a bitmap that has none.
// LR_SHARED answers the one bitmap every such load of the resource shares; nobody deletes it.
// Null when the resource is missing (ERROR_RESOURCE_NAME_NOT_FOUND) or no bitmap we read
// (ERROR_INVALID_DATA).
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
inline HANDLE LoadImage(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  return LoadImageW(instance, name, type, cx, cy, flags);
}
