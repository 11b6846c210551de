// The splash window: a borderless picture with the program's title and copyright lines. It
// stands during start-up and three seconds after it, or until a key or mouse press; the same
// window is the About box, which stays until a press. At most one exists at a time.
#pragma once

#include "afx/gdi.h"
#include "afx/wnd.h"

class CSplashWnd : public CWnd {
 public:
  // startup: the start-up form (closed by the timer after StartupDone); otherwise the About box.
  static void ShowSplash(bool startup, CWnd* owner);
  static void StartupDone();
  // Runs the message loop until the splash is gone.
  static void WaitUntilClosed();
  // True when the message closed the splash and is to be swallowed.
  static bool FilterMessage(const MSG* msg);
  static CSplashWnd* Current();
  // The title line: product and version, or the private build's description.
  static CString TitleText(const CString& moduleFile);

 protected:
  DECLARE_MESSAGE_MAP()
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnPaint() override;
  void OnTimer(UINT_PTR id) override;
  void PostNcDestroy() override;

 private:
  CSplashWnd() = default;
  static bool ClosesSplash(UINT message);

  CBitmap m_picture;
};
