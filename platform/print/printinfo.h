// The class library's print information: which page is being printed, the page count and the
// rectangle a page may draw in. A printing view fills it and hands it to the print steps.
#pragma once

#include "afx/afxtypes.h"

class CPrintInfo {
 public:
  UINT m_nCurPage = 1;
  BOOL m_bContinuePrinting = TRUE;
  CRect m_rectDraw;

  void SetMinPage(UINT page) { m_minPage = page; }
  void SetMaxPage(UINT page) { m_maxPage = page; }
  UINT GetMinPage() const { return m_minPage; }
  UINT GetMaxPage() const { return m_maxPage; }

 private:
  UINT m_minPage = 1;
  UINT m_maxPage = 0xFFFF;
};
