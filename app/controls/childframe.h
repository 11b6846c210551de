// The base of the main window's mode frames: a child frame that the main frame shows one at a
// time. Each mode frame names the menu and accelerator resource that the main window takes
// while it is shown.
#pragma once

#include "afx/frame.h"

class CChildFrame : public CFrameWnd {
 public:
  CChildFrame() = default;

  // Always made hidden; the main frame shows the frame of the current mode.
  BOOL Create(CWnd* parent, const RECT& rect, UINT id);
  void ShowFrame();
  void HideFrame();
  bool IsFrameShown() const { return m_shown; }

  virtual void OnFrameHidden() {}
  virtual void OnFrameShown() {}
  // The menu and accelerator resource of the frame; 0 for none.
  virtual UINT GetMenuId() { return 0; }

 protected:
  DECLARE_MESSAGE_MAP()
  BOOL OnEraseBkgnd(CDC* dc) override;

 private:
  bool m_shown = false;
};
