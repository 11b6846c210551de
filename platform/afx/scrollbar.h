// The scroll bar control. Like the system's, it tells its parent what the user asked for
// (WM_VSCROLL or WM_HSCROLL with an SB_ code and, for the thumb, its position) and the parent
// decides the position with SetScrollInfo.
#pragma once

#include "afx/wnd.h"

#ifndef SB_LINEUP
#define SB_HORZ 0
#define SB_VERT 1
#define SB_CTL 2
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8
#endif
#ifndef SBS_VERT
#define SBS_HORZ 0x0000u
#define SBS_VERT 0x0001u
#define SBS_TOPALIGN 0x0002u
#define SBS_LEFTALIGN 0x0002u
#define SBS_BOTTOMALIGN 0x0004u
#define SBS_RIGHTALIGN 0x0004u
#endif
#ifndef SIF_RANGE
#define SIF_RANGE 0x0001u
#define SIF_PAGE 0x0002u
#define SIF_POS 0x0004u
#define SIF_DISABLENOSCROLL 0x0008u
#define SIF_TRACKPOS 0x0010u
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)
#endif

struct SCROLLINFO {
  UINT cbSize;
  UINT fMask;
  int nMin;
  int nMax;
  UINT nPage;
  int nPos;
  int nTrackPos;
};
typedef SCROLLINFO* LPSCROLLINFO;

class CScrollBar : public CWnd {
 public:
  // SBS_VERT makes a vertical bar; the rectangle is used as given.
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // The range runs from nMin to nMax with nPage of it visible, so the highest position is
  // nMax - nPage + 1; positions outside are clamped.
  BOOL SetScrollInfo(LPSCROLLINFO info, BOOL redraw = TRUE);
  BOOL GetScrollInfo(LPSCROLLINFO info, UINT mask = SIF_ALL) const;
  int SetScrollPos(int pos, BOOL redraw = TRUE);
  int GetScrollPos() const;
  void ShowScrollBar(BOOL show = TRUE) { ShowWindow(show ? SW_SHOW : SW_HIDE); }

 protected:
  QWidget* CreateWidget(QWidget* parent, DWORD style) override;

 private:
  void Apply();

  int m_min = 0;
  int m_max = 100;
  UINT m_page = 0;
};
