#include "afx/frame.h"

#include <QMenu>
#include <QMenuBar>

#include "afx/qtbridge.h"
#include "afx/winapp.h"
#include "win32/resources.h"

namespace {

// Menu items take the update handlers' answers.
class CMenuCmdUI : public CCmdUI {
 public:
  CMenu* m_menu = nullptr;
  void Enable(BOOL on) override {
    m_menu->EnableMenuItem(m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
    m_bEnableChanged = TRUE;
  }
  void SetCheck(int check) override {
    m_menu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : 0));
  }
  void SetRadio(BOOL on) override { SetCheck(on ? 1 : 0); }
  void SetText(LPCWSTR) override {}
};

class CTestCmdUI : public CCmdUI {
 public:
  bool m_enabled = true;
  bool m_checked = false;
  void Enable(BOOL on) override {
    m_enabled = on;
    m_bEnableChanged = TRUE;
  }
  void SetCheck(int check) override { m_checked = check != 0; }
  void SetRadio(BOOL on) override { m_checked = on; }
  void SetText(LPCWSTR) override {}
};

}  // namespace

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_SIZE()
END_MESSAGE_MAP()

CFrameWnd::~CFrameWnd() = default;

BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD style, CWnd* parent) {
  CString title;
  title.LoadString(nIDResource);
  if (int newline = title.Find(u'\n'); newline >= 0) title = title.Left(newline);
  return Create(nullptr, title, style, RECT{0, 0, 0, 0}, parent);
}

BOOL CFrameWnd::Create(LPCWSTR className, LPCWSTR title, DWORD style, const RECT& rect, CWnd* parent, LPCWSTR,
                       DWORD exStyle) {
  return CreateEx(exStyle, className, title, style, rect, parent, 0);
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  CWinApp* app = AfxGetApp();
  return app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CFrameWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT code = HIWORD(wParam);
  if (lParam == 0 && code <= 1) {
    // Menus and accelerators: only an enabled command runs.
    if (!IsCommandEnabled(LOWORD(wParam))) return TRUE;
    return OnCmdMsg(LOWORD(wParam), CN_COMMAND, nullptr, nullptr);
  }
  return CWnd::OnCommand(wParam, lParam);
}

BOOL CFrameWnd::PreTranslateMessage(MSG* msg) {
  if (CWnd::PreTranslateMessage(msg)) return TRUE;
  HACCEL table = GetDefaultAccelerator();
  return table && ::TranslateAccelerator(m_hWnd, table, msg);
}

void CFrameWnd::PostNcDestroy() { delete this; }

bool CFrameWnd::IsCommandEnabled(UINT id, bool* checked) {
  CTestCmdUI state;
  state.m_nID = id;
  state.DoUpdate(this, TRUE);
  if (checked) *checked = state.m_checked;
  return state.m_enabled;
}

void CFrameWnd::UpdateMenuCommands(CMenu* popup) {
  if (!popup) return;
  CMenuCmdUI state;
  state.m_menu = popup;
  for (UINT i = 0; i < popup->GetMenuItemCount(); ++i) {
    const UINT id = popup->GetMenuItemID((int)i);
    if (id == 0 || id == (UINT)-1) continue;
    state.m_nID = id;
    state.m_nIndex = i;
    state.DoUpdate(this, TRUE);
  }
}

namespace {

void FillQMenu(CFrameWnd* frame, QMenu* qmenu, const std::shared_ptr<CMenu>& menu, bool topLevel, int index);

void AddItems(CFrameWnd* frame, QMenu* qmenu, const std::shared_ptr<CMenu>& menu) {
  int position = 0;
  for (const MenuItem& item : menu->Items()) {
    const int at = position++;
    if (item.flags & MF_SEPARATOR) {
      qmenu->addSeparator();
      continue;
    }
    if (item.popup) {
      QMenu* sub = qmenu->addMenu(afx::ToQString(item.text));
      sub->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
      std::shared_ptr<CMenu> popup = item.popup;
      QObject::connect(sub, &QMenu::aboutToShow, sub,
                       [frame, sub, popup, at]() { FillQMenu(frame, sub, popup, false, at); });
      continue;
    }
    QAction* action = qmenu->addAction(afx::ToQString(item.text));
    action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
    if (item.flags & MF_CHECKED) {
      action->setCheckable(true);
      action->setChecked(true);
    }
    const UINT id = item.id;
    const HWND hwnd = frame->m_hWnd;
    QObject::connect(action, &QAction::triggered, action,
                     [hwnd, id]() { ::PostMessage(hwnd, WM_COMMAND, id, 0); });
  }
}

void FillQMenu(CFrameWnd* frame, QMenu* qmenu, const std::shared_ptr<CMenu>& menu, bool topLevel, int index) {
  if (topLevel) frame->SendMessage(WM_INITMENU, (WPARAM)frame->GetMenu(), 0);
  frame->SendMessage(WM_INITMENUPOPUP, (WPARAM)menu.get(), index);
  frame->UpdateMenuCommands(menu.get());
  qmenu->clear();
  AddItems(frame, qmenu, menu);
}

}  // namespace

void CFrameWnd::SetMenu(std::shared_ptr<CMenu> menu) {
  m_menu = std::move(menu);
  DrawMenuBar();
}

void CFrameWnd::DrawMenuBar() {
  QWidget* widget = GetWidget();
  if (!widget) return;
  if (!m_menu) {
    delete m_menuBar;
    m_menuBar = nullptr;
    RecalcLayout();
    return;
  }
  if (!m_menuBar) {
    m_menuBar = new QMenuBar(widget);
    m_menuBar->setNativeMenuBar(false);
    m_menuBar->show();
  }
  m_menuBar->clear();
  int position = 0;
  for (const MenuItem& item : m_menu->Items()) {
    const int at = position++;
    if (item.flags & MF_SEPARATOR) continue;
    const bool enabled = !(item.flags & (MF_GRAYED | MF_DISABLED));
    if (item.popup) {
      QMenu* qmenu = m_menuBar->addMenu(afx::ToQString(item.text));
      qmenu->menuAction()->setEnabled(enabled);
      std::shared_ptr<CMenu> popup = item.popup;
      QObject::connect(qmenu, &QMenu::aboutToShow, qmenu,
                       [this, qmenu, popup, at]() { FillQMenu(this, qmenu, popup, true, at); });
      // Filled now too, so that the bar's pop-ups can be read before they first open.
      AddItems(this, qmenu, popup);
    } else {
      QAction* action = m_menuBar->addAction(afx::ToQString(item.text));
      action->setEnabled(enabled);
      const UINT id = item.id;
      const HWND hwnd = m_hWnd;
      QObject::connect(action, &QAction::triggered, action,
                       [hwnd, id]() { ::PostMessage(hwnd, WM_COMMAND, id, 0); });
    }
  }
  RecalcLayout();
}

void CFrameWnd::AddControlBar(CWnd* bar, bool bottom) {
  if (!bar) return;
  m_bars.push_back(Bar{bar, bottom});
  RecalcLayout();
}

void CFrameWnd::RemoveControlBar(CWnd* bar) {
  std::erase_if(m_bars, [bar](const Bar& b) { return b.wnd == bar; });
}

CWnd* CFrameWnd::GetControlBar(UINT id) const {
  for (const Bar& bar : m_bars)
    if (bar.wnd->m_hWnd && (UINT)bar.wnd->GetDlgCtrlID() == id) return bar.wnd;
  return nullptr;
}

void CFrameWnd::ShowControlBar(CWnd* bar, BOOL show, BOOL) {
  if (!bar || !bar->m_hWnd) return;
  bar->ShowWindow(show ? SW_SHOWNA : SW_HIDE);
  RecalcLayout();
}

void CFrameWnd::GetFreeClientRect(LPRECT rect) const {
  CRect client;
  GetClientRect(&client);
  if (m_menuBar) client.top += m_menuBar->sizeHint().height();
  for (const Bar& bar : m_bars) {
    QWidget* widget = bar.wnd->GetWidget();
    if (!widget || widget->isHidden()) continue;
    const int height = widget->sizeHint().height() > 0 ? widget->sizeHint().height() : widget->height();
    if (bar.bottom)
      client.bottom -= height;
    else
      client.top += height;
  }
  if (client.bottom < client.top) client.bottom = client.top;
  *rect = client;
}

void CFrameWnd::RecalcLayout() {
  QWidget* widget = GetWidget();
  if (!widget) return;
  const int width = widget->width();
  int top = 0;
  int bottom = widget->height();
  if (m_menuBar) {
    const int height = m_menuBar->sizeHint().height();
    m_menuBar->setGeometry(0, 0, width, height);
    top += height;
  }
  for (const Bar& bar : m_bars) {
    QWidget* barWidget = bar.wnd->GetWidget();
    if (!barWidget || barWidget->isHidden()) continue;
    const int height =
        barWidget->sizeHint().height() > 0 ? barWidget->sizeHint().height() : barWidget->height();
    if (bar.bottom) {
      bottom -= height;
      barWidget->setGeometry(0, bottom, width, height);
    } else {
      barWidget->setGeometry(0, top, width, height);
      top += height;
    }
  }
}

void CFrameWnd::OnSize(UINT, int, int) { RecalcLayout(); }

void CFrameWnd::SaveBarState(LPCWSTR section) const {
  CWinApp* app = AfxGetApp();
  if (!app) return;
  const CString base(section);
  int count = 0;
  for (const Bar& bar : m_bars) {
    if (!bar.wnd->m_hWnd) continue;
    CString name;
    name.Format(u"%s-Bar%d", (LPCWSTR)base, count++);
    app->WriteProfileInt(name, u"BarID", bar.wnd->GetDlgCtrlID());
    app->WriteProfileInt(name, u"Visible", bar.wnd->GetWidget()->isHidden() ? 0 : 1);
  }
  app->WriteProfileInt(base + u"-Summary", u"Bars", count);
}

void CFrameWnd::LoadBarState(LPCWSTR section) {
  CWinApp* app = AfxGetApp();
  if (!app) return;
  const CString base(section);
  const int count = (int)app->GetProfileInt(base + u"-Summary", u"Bars", 0);
  for (int i = 0; i < count; ++i) {
    CString name;
    name.Format(u"%s-Bar%d", (LPCWSTR)base, i);
    const int id = (int)app->GetProfileInt(name, u"BarID", 0);
    const int visible = (int)app->GetProfileInt(name, u"Visible", -1);
    CWnd* bar = id ? GetControlBar((UINT)id) : nullptr;
    if (bar && visible >= 0) bar->ShowWindow(visible ? SW_SHOWNA : SW_HIDE);
  }
  RecalcLayout();
}
