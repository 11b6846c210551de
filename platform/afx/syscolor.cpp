/*
 * Answers colour queries from a fixed table and draws three-dimensional edges with those colours.
 * DrawEdge works on a copy of the rectangle, shrinking it after each border so that the inner one
 * lies inside the outer one.
 */
#include "afx/syscolor.h"

#include "afx/gdi.h"

COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_SCROLLBAR:
      return RGB(200, 200, 200);
    case COLOR_WINDOW:
    case COLOR_HIGHLIGHTTEXT:
    case COLOR_BTNHIGHLIGHT:
      return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME:
      return RGB(100, 100, 100);
    case COLOR_HIGHLIGHT:
      return RGB(0, 120, 215);
    case COLOR_BTNFACE:
      return RGB(240, 240, 240);
    case COLOR_BTNSHADOW:
      return RGB(160, 160, 160);
    case COLOR_GRAYTEXT:
      return RGB(109, 109, 109);
    case COLOR_3DDKSHADOW:
      return RGB(105, 105, 105);
    case COLOR_3DLIGHT:
      return RGB(227, 227, 227);
    default:
      // The text colours for windows and buttons have no case of their own and get their black
      // here.
      return RGB(0, 0, 0);
  }
}

BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags) {
  if (!rect) return FALSE;
  struct Border {
    UINT raised, sunken;
    int topLeftRaised, bottomRightRaised, topLeftSunken, bottomRightSunken;
  };
  const Border borders[] = {
      {BDR_RAISEDOUTER, BDR_SUNKENOUTER, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_BTNSHADOW,
       COLOR_BTNHIGHLIGHT},
      {BDR_RAISEDINNER, BDR_SUNKENINNER, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW, COLOR_3DDKSHADOW,
       COLOR_3DLIGHT},
  };
  RECT r = *rect;
  for (const Border& border : borders) {
    if (!(edge & (border.raised | border.sunken))) continue;
    // If both bits of a border are set, sunken wins.
    const bool sunken = (edge & border.sunken) != 0;
    const COLORREF topLeft = GetSysColor(sunken ? border.topLeftSunken : border.topLeftRaised);
    const COLORREF bottomRight = GetSysColor(sunken ? border.bottomRightSunken : border.bottomRightRaised);
    if (CDC* target = dc ? CDC::FromHandle(dc) : nullptr) {
      // A rectangle used up by the outer border gets no inner one.
      if (r.right > r.left && r.bottom > r.top) {
        if (flags & BF_TOP) target->FillSolidRect(r.left, r.top, r.right - r.left, 1, topLeft);
        if (flags & BF_LEFT) target->FillSolidRect(r.left, r.top, 1, r.bottom - r.top, topLeft);
        // Bottom and right are painted after top and left, so they own the corners they share with
        // them.
        if (flags & BF_BOTTOM) target->FillSolidRect(r.left, r.bottom - 1, r.right - r.left, 1, bottomRight);
        if (flags & BF_RIGHT) target->FillSolidRect(r.right - 1, r.top, 1, r.bottom - r.top, bottomRight);
      }
    }
    // Only the sides named in the flags move. EDGE_SUNKEN with BF_RECT turns (0, 0, 20, 20) into
    // (2, 2, 18, 18).
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_RIGHT) --r.right;
    if (flags & BF_BOTTOM) --r.bottom;
  }
  if (flags & BF_ADJUST) *rect = r;
  return TRUE;
}
