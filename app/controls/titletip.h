// The title tip: the full text of a clipped cell in a thin-bordered pop-up laid exactly over the
// cell while the mouse rests there. Keys and clicks go on to the window underneath as though the
// tip were not there.
#pragma once

#include "afx/afxwin.h"

class CTitleTip : public CWnd {
 public:
  CTitleTip();
  ~CTitleTip() override;

  BOOL Create(CWnd* parent);
  // Rectangles in the parent's client coordinates; the x offset is the cell's text margin.
  void Show(const RECT& titleRect, LPCWSTR text, int xOffset, const RECT* hoverRect = nullptr,
            const LOGFONT* font = nullptr);
  void Hide();
  bool IsShown() const;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Sees the input meant for the tip before it is delivered (keys, buttons).
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  void Paint();
  // The window under a screen point, the tip counting as its parent; null for none.
  CWnd* WindowUnder(CPoint screen);

  CWnd* m_parent = nullptr;
  CRect m_hoverRect;
  CString m_text;
  LOGFONT m_logFont{};
  bool m_hasFont = false;
};
