#include "afx/frame.h"

#include "afx/winapp.h"
#include "win32/resources.h"

const AFX_MSGMAP* CFrameWnd::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
  static const AFX_MSGMAP map = {&CWnd::GetThisMessageMap, entries};
  return &map;
}

const AFX_MSGMAP* CFrameWnd::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD style, CWnd* parent) {
  CString title;
  title.LoadString(nIDResource);
  if (int newline = title.Find(u'\n'); newline >= 0) title = title.Left(newline);
  return Create(nullptr, title, style, RECT{0, 0, 0, 0}, parent);
}

BOOL CFrameWnd::Create(LPCWSTR className, LPCWSTR title, DWORD style, const RECT& rect, CWnd* parent, LPCWSTR,
                       DWORD exStyle) {
  return CreateEx(exStyle, className, title, style & ~WS_CHILD, rect, parent, 0);
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  CWinApp* app = AfxGetApp();
  return app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CFrameWnd::PostNcDestroy() { delete this; }
