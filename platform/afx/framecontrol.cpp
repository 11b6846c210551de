/*
 * Draws the size grip of a scroll control through the context's CDC wrapper.
 */
#include "afx/framecontrol.h"

#include <algorithm>

#include "afx/syscolor.h"

BOOL DrawFrameControl(HDC dc, LPRECT rect, UINT type, UINT state) {
  if (!dc || !rect || type != DFC_SCROLL || !(state & DFCS_SCROLLSIZEGRIP)) return FALSE;
  CDC* target = CDC::FromHandle(dc);
  const CRect box(*rect);
  target->FillSolidRect(&box, ::GetSysColor(COLOR_BTNFACE));
  // Three pairs of diagonal ridges towards the bottom-right corner.
  CPen light, dark;
  light.CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
  dark.CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
  CPen* old = target->SelectObject(&dark);
  const int side = std::min(box.Width(), box.Height());
  // A side of 16 gives the offsets 13, 9 and 5, with the dark line one pixel nearer the corner
  // than the light one.
  for (int offset = side - 3; offset > 1; offset -= 4) {
    for (int k = 0; k < 2; ++k) {
      target->SelectObject(k == 0 ? &light : &dark);
      const int d = offset - k;
      target->MoveTo(box.right - 1, box.bottom - 1 - d);
      target->LineTo(box.right - 1 - d, box.bottom - 1);
    }
  }
  // Puts the caller's pen back before the local pens are destroyed.
  target->SelectObject(old);
  return TRUE;
}
