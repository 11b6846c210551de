// Frame windows: the top-level window that holds a program's bars and views. Menus, bars,
// splitters and views are added to it by the frame's own class.
#pragma once

#include "afx/wnd.h"

class CFrameWnd : public CWnd {
 public:
  CFrameWnd() = default;

  // A top-level window titled with string resource nIDResource (the first line of it).
  virtual BOOL LoadFrame(UINT nIDResource, DWORD style = WS_OVERLAPPEDWINDOW, CWnd* parent = nullptr);
  BOOL Create(LPCWSTR className, LPCWSTR title, DWORD style = WS_OVERLAPPEDWINDOW,
              const RECT& rect = RECT{0, 0, 0, 0}, CWnd* parent = nullptr, LPCWSTR menuName = nullptr,
              DWORD exStyle = 0);
  // Commands go to the frame's own map and, when it has none, to the application.
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  // Frames live on the heap and go with their window.
  void PostNcDestroy() override;

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  const AFX_MSGMAP* GetMessageMap() const override;
};
