#include "controls/childframe.h"

#include "afx/gdi.h"

BEGIN_MESSAGE_MAP(CChildFrame, CFrameWnd)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL CChildFrame::Create(CWnd* parent, const RECT& rect, UINT id) {
  // Hidden whatever the creator asks: showing is the mode switch's business.
  if (!CreateEx(0, nullptr, nullptr, WS_CHILD, rect, parent, id)) return FALSE;
  // Kept hidden when the parent shows.
  ShowWindow(SW_HIDE);
  return TRUE;
}

void CChildFrame::ShowFrame() {
  if (m_shown) return;
  m_shown = true;
  ShowWindow(SW_SHOW);
  OnFrameShown();
}

void CChildFrame::HideFrame() {
  if (!m_shown) return;
  m_shown = false;
  ShowWindow(SW_HIDE);
  OnFrameHidden();
}

// The frame's views cover it.
BOOL CChildFrame::OnEraseBkgnd(CDC*) { return TRUE; }
