#include "shell/mainframe.h"

#include "afx/afxwin.h"
#include "shell/orlenthapp.h"
#include "shell/resource.h"

BEGIN_MESSAGE_MAP(CMainFrame_Bundrix, CFrameWnd)
ON_WM_CLOSE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL CMainFrame_Bundrix::CreateParts() {
  if (!LoadFrame(IDS_BASE_TITLE, WS_OVERLAPPEDWINDOW)) return FALSE;
  MoveWindow(40, 40, 1024, 700, FALSE);
  return TRUE;
}

void CMainFrame_Bundrix::SetBusy(bool busy) {
  if (busy == m_busy) return;
  m_busy = busy;
  // Every command of the frame waits while the program is busy.
  EnableWindow(!busy);
}

void CMainFrame_Bundrix::OnClose() {
  COrlenthApp* app = GetTheApp();
  if (app && !app->QueryExit()) return;
  DestroyWindow();
}

BOOL CMainFrame_Bundrix::OnEraseBkgnd(CDC*) { return TRUE; }

void CMainFrame_Bundrix::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, RGB(0xE8, 0xEA, 0xED));
  CFont font;
  font.CreatePointFont(200, u"Arial", &dc);
  CFont* old = dc.SelectObject(&font);
  dc.SetTextColor(RGB(0x40, 0x48, 0x58));
  dc.SetBkMode(TRANSPARENT);
  CString title;
  title.LoadString(IDS_BASE_TITLE);
  dc.DrawText(title, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  dc.SelectObject(old);
}
