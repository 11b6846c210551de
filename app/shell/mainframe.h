// The main frame of the program. This is its first form: a top-level window with the base
// title that asks the application before it closes and carries the busy state; its bars,
// views and commands are added by the frame's own part.
#pragma once

#include "afx/frame.h"

class CMainFrame_Bundrix : public CFrameWnd {
 public:
  CMainFrame_Bundrix() = default;

  // Creates the window and its parts; FALSE ends start-up.
  virtual BOOL CreateParts();
  // Busy: the frame's commands are disabled; a call with the state it has does nothing.
  void SetBusy(bool busy);
  bool IsBusy() const { return m_busy; }

 protected:
  DECLARE_MESSAGE_MAP()
  void OnClose() override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(CDC* dc) override;

 private:
  bool m_busy = false;
};
