/*
 * Moves a splitter's layout between the profile and the panes. SaveLayout writes a size and a
 * minimum for each row and then each column, and LoadLayout reads them back under the same
 * numbered keys, so both depend on the splitter having its final row and column counts before they
 * run. RecalcLayout passes every re-layout on to the parent.
 */
#include "shell/mysplitterwnd.h"

#include "afx/afxwin.h"

BEGIN_MESSAGE_MAP(CMySplitterWnd, CSplitterWnd)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

namespace {
CString Key(LPCWSTR format, int index) {
  CString key;
  key.Format(format, index);
  return key;
}
}  // namespace

bool CMySplitterWnd::LoadLayout(LPCWSTR section) {
  CWinApp* app = AfxGetApp();
  if (!app) return false;
  for (int row = 0; row < GetRowCount(); ++row) {
    // The default -1 stands for a missing entry, so a stored -1 counts as missing too. The key
    // texts must stay letter for letter those of SaveLayout, or stored layouts are no longer
    // found.
    const int size = (int)app->GetProfileInt(section, Key(u"Row%d Size", row), -1);
    const int minimum = (int)app->GetProfileInt(section, Key(u"Row%d Minumum", row), -1);
    if (size == -1 || minimum == -1) return false;
    SetRowInfo(row, size, minimum);
  }
  for (int col = 0; col < GetColumnCount(); ++col) {
    const int size = (int)app->GetProfileInt(section, Key(u"Col%d Size", col), -1);
    const int minimum = (int)app->GetProfileInt(section, Key(u"Col%d Minumum", col), -1);
    if (size == -1 || minimum == -1) return false;
    SetColumnInfo(col, size, minimum);
  }
  return true;
}

void CMySplitterWnd::SaveLayout(LPCWSTR section) {
  CWinApp* app = AfxGetApp();
  if (!app) return;
  for (int row = 0; row < GetRowCount(); ++row) {
    int current = 0, minimum = 0;
    GetRowInfo(row, current, minimum);
    app->WriteProfileInt(section, Key(u"Row%d Size", row), current);
    app->WriteProfileInt(section, Key(u"Row%d Minumum", row), minimum);
  }
  for (int col = 0; col < GetColumnCount(); ++col) {
    int current = 0, minimum = 0;
    GetColumnInfo(col, current, minimum);
    app->WriteProfileInt(section, Key(u"Col%d Size", col), current);
    app->WriteProfileInt(section, Key(u"Col%d Minumum", col), minimum);
  }
}

void CMySplitterWnd::RecalcLayout() {
  // The base class goes first, so the parent finds the panes already in place when the
  // notification reaches it.
  CSplitterWnd::RecalcLayout();
  CWnd* parent = GetParent();
  if (!parent || !m_hWnd) return;
  NMHDR header{m_hWnd, (UINT_PTR)GetDlgCtrlID(), 1};
  parent->SendMessage(WM_NOTIFY, (WPARAM)GetDlgCtrlID(), (LPARAM)&header);
}

// TRUE tells Windows that the background is dealt with.
BOOL CMySplitterWnd::OnEraseBkgnd(CDC*) { return TRUE; }
