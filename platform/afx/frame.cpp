/*
 * Shows a frame's CMenu as a Qt menu bar, lays control bars round the client area and routes
 * commands, keys and prompts. DrawMenuBar builds the bar from m_menu; when a pop-up opens,
 * FillQMenu lets the window adjust the menu, runs the update handlers and rebuilds the Qt items. A
 * chosen item posts WM_COMMAND, and OnCommand asks the update handlers once more before OnCmdMsg
 * runs it. Keys pass through PreTranslateMessage, where an armed menu bar comes before the
 * accelerators. The layout and bar-state methods share m_bars, whose order is the order of
 * placement.
 */
#include "afx/frame.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

#include "afx/qtbridge.h"
#include "afx/statusbar.h"
#include "afx/winapp.h"
#include "win32/resources.h"

namespace {

// Menu items take the update handlers' answers.
class CMenuCmdUI : public CCmdUI {
 public:
  // Not owned. It must be set before the first DoUpdate, because Enable and SetCheck use it
  // without a test.
  CMenu* m_menu = nullptr;
  void Enable(BOOL on) override {
    // The item is addressed by position, so m_nIndex has to move along with m_nID.
    m_menu->EnableMenuItem(m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
    m_bEnableChanged = TRUE;
  }
  void SetCheck(int check) override {
    m_menu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : 0));
  }
  // A radio item gets the ordinary check mark, with no bullet of its own.
  void SetRadio(BOOL on) override { SetCheck(on ? 1 : 0); }
  void SetText(LPCWSTR) override {}
};

// Catches the handlers' answers in two fields, so IsCommandEnabled can ask about a command that is
// in no menu.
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

// The character after a lone "&", lower-cased; null when none.
QChar AccessKey(const QString& text) {
  // The bound leaves a trailing "&" without a key. "&File" gives f; "A&&B &C" skips the doubled
  // pair and gives c.
  for (int i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] != u'&') return text[i + 1].toLower();
    ++i;
  }
  return QChar();
}

// A menu bar takes letters only in menu mode, when one of its menus is highlighted. It can hold the focus
// outside menu mode too (a menu closed in a window with no other focus), and then a plain key is the frame's,
// not an access key.
class MenuKeyFilter : public QObject {
 public:
  // As a child of the bar, the filter is destroyed with it.
  MenuKeyFilter(QMenuBar* bar, HWND frame) : QObject(bar), m_bar(bar), m_frame(frame) {}

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (object != m_bar) return false;
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // With a menu highlighted, or with Alt or Ctrl down, the key is left to the bar.
    if (m_bar->activeAction() || (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier))) return false;
    QWidget* frame = afx::WindowWidget(m_frame);
    if (!frame) return false;
    // The focus moves first, so that the keys after this one go straight to the frame.
    frame->setFocus(Qt::OtherFocusReason);
    // The message filter saw the key on its way to the bar; the frame gets its messages direct.
    const UINT vk = afx::VirtualKeyFromQt(key->key(), key->modifiers());
    const LPARAM data = afx::KeyData(key);
    ::SendMessage(m_frame, WM_KEYDOWN, vk, data);
    // Sends one WM_CHAR per UTF-16 unit; a key without text, such as an arrow, gives just the
    // WM_KEYDOWN.
    for (QChar ch : key->text())
      if (IsWindow(m_frame)) ::SendMessage(m_frame, WM_CHAR, ch.unicode(), data);
    // Stops the bar from acting on the same key.
    return true;
  }

 private:
  QMenuBar* m_bar;
  HWND m_frame;
};

// Hovered items show their prompt; leaving the menus shows the idle text again.
void ShowPromptOnHover(QAction* action, HWND frame, UINT id) {
  // The action is also the connection's context, so the connection goes when a rebuild deletes the
  // action.
  QObject::connect(action, &QAction::hovered, action,
                   [frame, id]() { ::SendMessage(frame, WM_SETMESSAGESTRING, id, 0); });
}

void ShowIdleTextOnHide(QMenu* menu, HWND frame) {
  QObject::connect(menu, &QMenu::aboutToHide, menu,
                   [frame]() { ::SendMessage(frame, WM_SETMESSAGESTRING, AFX_IDS_IDLEMESSAGE, 0); });
}

}  // namespace

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_SIZE()
ON_MESSAGE(WM_SETMESSAGESTRING, OnSetMessageString)
END_MESSAGE_MAP()

CFrameWnd::~CFrameWnd() = default;

// A string "Editor\nDocument" gives the title "Editor".
BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD style, CWnd* parent) {
  CString title;
  title.LoadString(nIDResource);
  if (int newline = title.Find(u'\n'); newline >= 0) title = title.Left(newline);
  return Create(nullptr, title, style, RECT{0, 0, 0, 0}, parent);
}

// The menu name is not read; a menu comes through SetMenu. The idle text is posted, so it is
// handled once messages are pumped and not inside this call.
BOOL CFrameWnd::Create(LPCWSTR className, LPCWSTR title, DWORD style, const RECT& rect, CWnd* parent, LPCWSTR,
                       DWORD exStyle) {
  if (!CreateEx(exStyle, className, title, style, rect, parent, 0)) return FALSE;
  // The status bar, made while the frame was created, starts with the idle text.
  PostMessage(WM_SETMESSAGESTRING, AFX_IDS_IDLEMESSAGE);
  return TRUE;
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  CWinApp* app = AfxGetApp();
  return app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// The high word is 0 for a menu and 1 for an accelerator, and lParam is 0 for both: wParam
// 0x00010065 is accelerator command 101. A disabled command answers TRUE, so it counts as dealt
// with although nothing ran.
BOOL CFrameWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT code = HIWORD(wParam);
  if (lParam == 0 && code <= 1) {
    // Menus and accelerators: only an enabled command runs.
    if (!IsCommandEnabled(LOWORD(wParam))) return TRUE;
    return OnCmdMsg(LOWORD(wParam), CN_COMMAND, nullptr, nullptr);
  }
  // A control's notification carries its window in lParam and goes the base class's way.
  return CWnd::OnCommand(wParam, lParam);
}

// The order matters: while the menu bar is armed, a letter has to reach MenuModeKey before an
// accelerator can take it.
BOOL CFrameWnd::PreTranslateMessage(MSG* msg) {
  if (CWnd::PreTranslateMessage(msg)) return TRUE;
  if (MenuModeKey(msg)) return TRUE;
  HACCEL table = GetDefaultAccelerator();
  if (table && ::TranslateAccelerator(m_hWnd, table, msg)) return TRUE;
  // F10 that no accelerator takes puts the menu bar in menu mode (Shift+F10 is the context menu).
  if ((msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) && msg->wParam == VK_F10 && m_menuBar &&
      !(afx::KeyModifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
    EnterMenuMode();
    return TRUE;
  }
  return FALSE;
}

// Opens nothing yet; it arms the bar so that MenuModeKey reads the next keys. A hidden bar, or one
// with a highlighted menu, is not armed.
void CFrameWnd::EnterMenuMode() {
  m_menuArmed = m_menuBar && m_menuBar->isVisible() && !m_menuBar->activeAction();
}

// True means the message is used up and goes no further.
bool CFrameWnd::MenuModeKey(const MSG* msg) {
  if (!m_menuArmed) return false;
  // The bar has gone or a menu was opened some other way, so the armed state is over.
  if (!m_menuBar || m_menuBar->activeAction()) {
    m_menuArmed = false;
    return false;
  }
  switch (msg->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // Keys that give characters are decided by their character.
      if (msg->wParam == VK_ESCAPE || msg->wParam == VK_F10 || msg->wParam == VK_MENU) {
        // These keys leave menu mode and are themselves used up.
        m_menuArmed = false;
        return true;
      }
      // Digits, letters and the keys from VK_OEM_1 up pass, since swallowing them here would stop
      // the WM_CHAR that picks the menu. Others, such as the left arrow (0x25, below '0' at 0x30),
      // are swallowed.
      return !((msg->wParam >= '0' && msg->wParam <= 'Z') || msg->wParam >= VK_OEM_1);
    case WM_CHAR:
    case WM_SYSCHAR: {
      const QChar wanted = QChar((char16_t)msg->wParam).toLower();
      for (QAction* action : m_menuBar->actions()) {
        // Both sides are lower-cased, so F and f match. The first item that is enabled, visible
        // and has the key wins.
        if (!action->isEnabled() || !action->isVisible() || AccessKey(action->text()) != wanted) continue;
        m_menuArmed = false;
        m_menuBar->setActiveAction(action);
        break;
      }
      // A character that matches no item is swallowed too, and the bar stays armed.
      return true;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      // A click ends menu mode but still reaches its window.
      m_menuArmed = false;
      return false;
    default:
      return false;
  }
}

// "Open a file\nOpen" gives "Open a file". A zero identifier, a string that does not load and one
// with an empty first line such as "\nOpen" all lead to the idle text.
void CFrameWnd::GetMessageString(UINT id, CString& message) const {
  CString text;
  if (id && id != AFX_IDS_IDLEMESSAGE && text.LoadString(id)) {
    if (int newline = text.Find(u'\n'); newline >= 0) text = text.Left(newline);
    if (!text.IsEmpty()) {
      message = text;
      return;
    }
  }
  message.Empty();
  message.LoadString(AFX_IDS_IDLEMESSAGE);
}

void CFrameWnd::SetMessageText(LPCWSTR text) {
  // The cast fails when no bar has this identifier or the bar is of another class, and the text is
  // then dropped.
  if (auto* bar = dynamic_cast<CStatusBar*>(GetControlBar(AFX_IDW_STATUS_BAR)))
    bar->SetPaneText(0, text ? text : u"");
}

void CFrameWnd::SetMessageText(UINT id) {
  CString message;
  GetMessageString(id, message);
  SetMessageText((LPCWSTR)message);
}

LRESULT CFrameWnd::OnSetMessageString(WPARAM wParam, LPARAM lParam) {
  if (wParam)
    SetMessageText((UINT)wParam);
  else
    SetMessageText((LPCWSTR)lParam);
  return 0;
}

// The frame must come from new, and nothing may use it after its window is destroyed.
void CFrameWnd::PostNcDestroy() { delete this; }

// Passing TRUE to DoUpdate has a command without a handler disabled, so it answers false here.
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
  // The count is read again on each turn, as an update handler may change the menu.
  for (UINT i = 0; i < popup->GetMenuItemCount(); ++i) {
    const UINT id = popup->GetMenuItemID((int)i);
    // Separators (0) and nested pop-ups (-1) carry no command to ask about.
    if (id == 0 || id == (UINT)-1) continue;
    state.m_nID = id;
    state.m_nIndex = i;
    state.DoUpdate(this, TRUE);
  }
}

namespace {

// Declared ahead because the two functions call each other: a nested pop-up is filled when it
// opens.
void FillQMenu(CFrameWnd* frame, QMenu* qmenu, const std::shared_ptr<CMenu>& menu, bool topLevel, int index);

void AddItems(CFrameWnd* frame, QMenu* qmenu, const std::shared_ptr<CMenu>& menu) {
  int position = 0;
  for (const MenuItem& item : menu->Items()) {
    // Separators are counted too, so the number matches the CMenu position that WM_INITMENUPOPUP
    // carries: in New, separator, Recent, the pop-up Recent is 2.
    const int at = position++;
    if (item.flags & MF_SEPARATOR) {
      qmenu->addSeparator();
      continue;
    }
    if (item.popup) {
      QMenu* sub = qmenu->addMenu(afx::ToQString(item.text));
      sub->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
      // A pop-up has no command and so no prompt of its own; hovering it shows the idle text.
      ShowPromptOnHover(sub->menuAction(), frame->m_hWnd, AFX_IDS_IDLEMESSAGE);
      // The captured copy keeps the CMenu alive for as long as the connection exists.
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
    // Posting lets the command run after Qt has finished with the click. The handle is captured,
    // not the frame, so the handler holds no pointer to it.
    QObject::connect(action, &QAction::triggered, action,
                     [hwnd, id]() { ::PostMessage(hwnd, WM_COMMAND, id, 0); });
    ShowPromptOnHover(action, hwnd, id);
  }
}

// The steps depend on each other: the messages may change the menu, the handlers then set its
// states, and the Qt items are made last from the result.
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
  // Without a window nothing is built, but m_menu is kept for a later call.
  if (!widget) return;
  if (!m_menu) {
    delete m_menuBar;
    m_menuBar = nullptr;
    RecalcLayout();
    return;
  }
  if (!m_menuBar) {
    m_menuBar = new QMenuBar(widget);
    // Keeps the bar inside the frame, where RecalcLayout places it, and out of a desktop-wide menu
    // bar.
    m_menuBar->setNativeMenuBar(false);
    m_menuBar->installEventFilter(new MenuKeyFilter(m_menuBar, m_hWnd));
    m_menuBar->show();
  }
  m_menuBar->clear();
  int position = 0;
  for (const MenuItem& item : m_menu->Items()) {
    // Taken before a separator is skipped, so that the position still agrees with the CMenu.
    const int at = position++;
    if (item.flags & MF_SEPARATOR) continue;
    const bool enabled = !(item.flags & (MF_GRAYED | MF_DISABLED));
    if (item.popup) {
      QMenu* qmenu = m_menuBar->addMenu(afx::ToQString(item.text));
      qmenu->menuAction()->setEnabled(enabled);
      std::shared_ptr<CMenu> popup = item.popup;
      QObject::connect(qmenu, &QMenu::aboutToShow, qmenu,
                       [this, qmenu, popup, at]() { FillQMenu(this, qmenu, popup, true, at); });
      ShowIdleTextOnHide(qmenu, m_hWnd);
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
  // The new items may change the bar's height, which moves the bars below it.
  RecalcLayout();
}

void CFrameWnd::AddControlBar(CWnd* bar, bool bottom) {
  if (!bar) return;
  // The list holds a plain pointer. RemoveControlBar must be called before the bar is destroyed,
  // since the layout reads each entry.
  m_bars.push_back(Bar{bar, bottom});
  RecalcLayout();
}

void CFrameWnd::DockControlBar(CWnd* bar, UINT dockBarId) {
  if (!bar) return;
  // An earlier entry is dropped, so docking again moves the bar to the end of the order.
  std::erase_if(m_bars, [bar](const Bar& b) { return b.wnd == bar; });
  // Top and bottom share BAR_EDGE and differ in the bottom flag; an identifier other than the four
  // dock bars counts as top.
  const BarSide side = dockBarId == AFX_IDW_DOCKBAR_LEFT    ? BAR_LEFT
                       : dockBarId == AFX_IDW_DOCKBAR_RIGHT ? BAR_RIGHT
                                                            : BAR_EDGE;
  m_bars.push_back(Bar{bar, dockBarId == AFX_IDW_DOCKBAR_BOTTOM, side});
  RecalcLayout();
}

void CFrameWnd::AddContainedBar(CWnd* bar) {
  if (!bar) return;
  for (Bar& entry : m_bars)
    if (entry.wnd == bar) {
      // The entry is changed in place and keeps its position in the list.
      entry.side = BAR_CONTAINED;
      RecalcLayout();
      return;
    }
  m_bars.push_back(Bar{bar, false, BAR_CONTAINED});
  RecalcLayout();
}

void CFrameWnd::RemoveControlBar(CWnd* bar) {
  std::erase_if(m_bars, [bar](const Bar& b) { return b.wnd == bar; });
}

CWnd* CFrameWnd::GetControlBar(UINT id) const {
  // A bar without a window has no identifier yet and is passed over.
  for (const Bar& bar : m_bars)
    if (bar.wnd->m_hWnd && (UINT)bar.wnd->GetDlgCtrlID() == id) return bar.wnd;
  return nullptr;
}

// The delay argument is ignored: the layout runs at once.
void CFrameWnd::ShowControlBar(CWnd* bar, BOOL show, BOOL) {
  if (!bar || !bar->m_hWnd) return;
  bar->ShowWindow(show ? SW_SHOWNA : SW_HIDE);
  RecalcLayout();
}

// Repeats RecalcLayout's sums without moving anything, so the two must change together. With an
// 800 by 600 client, a 20-pixel menu bar, a 30-pixel tool bar and a 22-pixel status bar, the free
// part runs from 50 to 578.
void CFrameWnd::GetFreeClientRect(LPRECT rect) const {
  CRect client;
  GetClientRect(&client);
  if (m_menuBar) client.top += m_menuBar->sizeHint().height();
  for (const Bar& bar : m_bars) {
    QWidget* widget = bar.wnd->GetWidget();
    if (!widget || widget->isHidden() || bar.side != BAR_EDGE) continue;
    // A widget with no size hint reports -1, and its present height is used.
    const int height = widget->sizeHint().height() > 0 ? widget->sizeHint().height() : widget->height();
    if (bar.bottom)
      client.bottom -= height;
    else
      client.top += height;
  }
  for (const Bar& bar : m_bars) {
    QWidget* widget = bar.wnd->GetWidget();
    if (!widget || widget->isHidden() || (bar.side != BAR_LEFT && bar.side != BAR_RIGHT)) continue;
    const int width = widget->sizeHint().width() > 0 ? widget->sizeHint().width() : widget->width();
    if (bar.side == BAR_LEFT)
      client.left += width;
    else
      client.right -= width;
  }
  // When the bars need more room than there is, the rectangle becomes empty and not inverted.
  if (client.bottom < client.top) client.bottom = client.top;
  if (client.right < client.left) client.right = client.left;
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
    if (!barWidget || barWidget->isHidden() || bar.side != BAR_EDGE) continue;
    const int height =
        barWidget->sizeHint().height() > 0 ? barWidget->sizeHint().height() : barWidget->height();
    if (bar.bottom) {
      // The edge moves up first, because the bar's top lies there: 600 less 22 puts a status bar
      // at 578.
      bottom -= height;
      barWidget->setGeometry(0, bottom, width, height);
    } else {
      barWidget->setGeometry(0, top, width, height);
      top += height;
    }
  }
  // The side bars wait for a second pass, as their height is what is left after the last top or
  // bottom bar.
  int left = 0;
  int right = width;
  for (const Bar& bar : m_bars) {
    QWidget* barWidget = bar.wnd->GetWidget();
    if (!barWidget || barWidget->isHidden() || (bar.side != BAR_LEFT && bar.side != BAR_RIGHT)) continue;
    const int barWidth =
        barWidget->sizeHint().width() > 0 ? barWidget->sizeHint().width() : barWidget->width();
    if (bar.side == BAR_LEFT) {
      barWidget->setGeometry(left, top, barWidth, std::max(0, bottom - top));
      left += barWidth;
    } else {
      right -= barWidth;
      barWidget->setGeometry(right, top, barWidth, std::max(0, bottom - top));
    }
  }
}

void CFrameWnd::OnSize(UINT, int, int) { RecalcLayout(); }

// Merges with what is stored. If 10 and 11 are stored and this frame has 11 and 12, the result is
// 10 as it was, 11 updated and 12 added.
void CFrameWnd::SaveBarState(LPCWSTR section) const {
  CWinApp* app = AfxGetApp();
  if (!app) return;
  const CString base(section);
  // Frames that share a section keep each other's bars: entries are matched by bar identifier.
  std::vector<std::pair<int, int>> entries;
  const int stored = (int)app->GetProfileInt(base + u"-Summary", u"Bars", 0);
  for (int i = 0; i < stored; ++i) {
    CString name;
    name.Format(u"%s-Bar%d", (LPCWSTR)base, i);
    const int id = (int)app->GetProfileInt(name, u"BarID", 0);
    if (id) entries.emplace_back(id, (int)app->GetProfileInt(name, u"Visible", 1));
  }
  for (const Bar& bar : m_bars) {
    if (!bar.wnd->m_hWnd) continue;
    const int id = bar.wnd->GetDlgCtrlID();
    // Asks whether the bar itself was hidden, so a bar in a frame that is not on screen still
    // counts as shown.
    const int visible = bar.wnd->GetWidget()->isHidden() ? 0 : 1;
    auto found = std::find_if(entries.begin(), entries.end(), [id](const auto& e) { return e.first == id; });
    if (found != entries.end())
      found->second = visible;
    else
      entries.emplace_back(id, visible);
  }
  int count = 0;
  // Numbers start again from 0, which closes the gaps left by stored entries without an
  // identifier.
  for (const auto& [id, visible] : entries) {
    CString name;
    name.Format(u"%s-Bar%d", (LPCWSTR)base, count++);
    app->WriteProfileInt(name, u"BarID", id);
    app->WriteProfileInt(name, u"Visible", visible);
  }
  app->WriteProfileInt(base + u"-Summary", u"Bars", count);
}

// The bars must be in the frame already, since stored entries are matched to them by identifier.
void CFrameWnd::LoadBarState(LPCWSTR section) {
  CWinApp* app = AfxGetApp();
  if (!app) return;
  const CString base(section);
  const int count = (int)app->GetProfileInt(base + u"-Summary", u"Bars", 0);
  for (int i = 0; i < count; ++i) {
    CString name;
    name.Format(u"%s-Bar%d", (LPCWSTR)base, i);
    const int id = (int)app->GetProfileInt(name, u"BarID", 0);
    // The default of -1 tells a missing value from a stored 0, and such a bar is left as it is.
    const int visible = (int)app->GetProfileInt(name, u"Visible", -1);
    CWnd* bar = id ? GetControlBar((UINT)id) : nullptr;
    if (bar && visible >= 0) bar->ShowWindow(visible ? SW_SHOWNA : SW_HIDE);
  }
  RecalcLayout();
}
