// The program's splitter: keeps its row and column sizes in the profile, tells its parent after
// every re-layout (WM_NOTIFY, code 1) and never erases its background.
#pragma once

#include "afx/splitter.h"

class CMySplitterWnd : public CSplitterWnd {
 public:
  // Sizes from the profile section, applied at the next re-layout; false when a value is
  // missing (the rows or columns read before it keep their new sizes).
  bool LoadLayout(LPCWSTR section);
  void SaveLayout(LPCWSTR section);
  void RecalcLayout() override;

 protected:
  DECLARE_MESSAGE_MAP()
  BOOL OnEraseBkgnd(CDC* dc) override;
};
