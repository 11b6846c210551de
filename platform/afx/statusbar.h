// The status bar: a row of text panes along the bottom of a frame.
#pragma once

#include <vector>

#include "afx/frame.h"

#define ID_SEPARATOR 0

class CStatusBar : public CWnd {
 public:
  // The bar registers itself with its frame, which lays it out along the bottom edge.
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);
  // One pane per identifier; a pane's first text is its identifier's string resource
  // (ID_SEPARATOR: an empty pane that takes the spare width).
  BOOL SetIndicators(const UINT* ids, int count);
  int GetCount() const { return (int)m_ids.size(); }
  BOOL SetPaneText(int index, LPCWSTR text, BOOL update = TRUE);
  CString GetPaneText(int index) const;

 protected:
  QWidget* CreateWidget(QWidget* parent, DWORD style) override;

 private:
  std::vector<UINT> m_ids;
};
