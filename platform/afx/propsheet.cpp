/*
 * Runs a tabbed dialog whose pages are child dialogs created on their first visit. DoModal or
 * Create builds and registers a template sized to the largest page; OnInitDialog then places the
 * tabs and activates the starting page. Changes of page by tab click, Ctrl+Tab or message meet in
 * ActivatePage, which keeps m_active, the tab and the visible page in step. The Qt tab bar reports
 * changes to its parent as TCN_SELCHANGE except while a QuietSheetTabs is alive, so a selection
 * made by code does not come back as a user's choice.
 */
#include "afx/propsheet.h"

#include <QApplication>
#include <QPushButton>
#include <QTabBar>
#include <algorithm>

#include "afx/dialoghook.h"
#include "afx/keystate.h"
#include "afx/qtbridge.h"

using afx::FromQString;
using afx::ToQString;

namespace {

// Lookups find the inner bar by this name, and PreTranslateMessage uses it to accept the bar as a
// focus stop although it carries no WS_TABSTOP style itself.
constexpr char kSheetTabBarName[] = "afxTabBar";
// Sheets lay themselves out in a template of their own; these identifiers are never a program's.
UINT g_nextSheetTemplate = 0x7E00;

// With make false a missing bar gives null, which the reading methods treat as a control without
// tabs.
QTabBar* SheetTabBar(const CWnd* wnd, bool make) {
  QWidget* widget = wnd->GetWidget();
  if (!widget) return nullptr;
  if (auto* bar = widget->findChild<QTabBar*>(QLatin1String(kSheetTabBarName), Qt::FindDirectChildrenOnly))
    return bar;
  if (!make) return nullptr;
  auto* bar = new QTabBar(widget);
  bar->setObjectName(QLatin1String(kSheetTabBarName));
  bar->setDrawBase(true);
  bar->setExpanding(false);
  bar->setFocusPolicy(widget->focusPolicy());
  bar->setGeometry(0, 0, widget->width(), bar->sizeHint().height());
  bar->show();
  QObject::connect(bar, &QTabBar::currentChanged, widget, [widget](int) {
    if (widget->property("afxTabQuiet").toBool()) return;
    QWidget* parent = widget->parentWidget();
    if (!parent) return;
    // The widget pointer serves as the HWND, so the parent can compare hwndFrom with its tab
    // control's m_hWnd. SendMessage returns only after the parent has answered, so the header may
    // live on the stack.
    NMHDR header{(HWND)widget, (UINT_PTR)widget->property("afxId").toInt(), TCN_SELCHANGE};
    ::SendMessage((HWND)parent, WM_NOTIFY, header.idFrom, (LPARAM)&header);
  });
  return bar;
}

// Silences the tab bar's notifications for a scope, early returns included. Do not nest two on one
// widget: the flag does not count, and the inner one's end clears it for both.
struct QuietSheetTabs {
  explicit QuietSheetTabs(QWidget* widget) : m_widget(widget) { m_widget->setProperty("afxTabQuiet", true); }
  ~QuietSheetTabs() { m_widget->setProperty("afxTabQuiet", false); }
  QWidget* m_widget;
};

// The style is read from the afxStyle property; a widget without it yields 0 and is no tab stop.
bool IsSheetTabStop(QWidget* widget) {
  return widget->isEnabled() && widget->isVisible() && widget->focusPolicy() != Qt::NoFocus &&
         (widget->property("afxStyle").toUInt() & WS_TABSTOP);
}

}  // namespace

// ---- CTabCtrl -----------------------------------------------------------------------------------

BOOL CTabCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  if (!CWnd::Create(u"SysTabControl32", nullptr, style | WS_CHILD, rect, parent, id)) return FALSE;
  // These have to be set before the bar is made: SheetTabBar copies the focus policy once, at
  // creation.
  GetWidget()->setProperty("afxId", (int)id);
  GetWidget()->setProperty("afxStyle", (uint)(style | WS_CHILD));
  GetWidget()->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::NoFocus);
  SheetTabBar(this, true);
  return TRUE;
}

LONG CTabCtrl::InsertItem(int index, LPCWSTR text) {
  QTabBar* bar = SheetTabBar(this, true);
  if (!bar) return -1;
  // Qt selects the first tab by itself when it is inserted, which would otherwise be reported as a
  // change by the user.
  QuietSheetTabs quiet(GetWidget());
  const int at = bar->insertTab(index, ToQString(text));
  // No layout manages the bar, so it is resized by hand as tabs are added, and kept at least as
  // wide as the control.
  bar->resize(std::max(bar->sizeHint().width(), GetWidget()->width()), bar->sizeHint().height());
  return at;
}

BOOL CTabCtrl::DeleteItem(int index) {
  QTabBar* bar = SheetTabBar(this, false);
  if (!bar || index < 0 || index >= bar->count()) return FALSE;
  // If the current tab goes, Qt selects a neighbour without the parent being told; the caller has
  // to bring its page into line, as RemovePage does.
  QuietSheetTabs quiet(GetWidget());
  bar->removeTab(index);
  return TRUE;
}

BOOL CTabCtrl::DeleteAllItems() {
  QTabBar* bar = SheetTabBar(this, false);
  if (!bar) return TRUE;
  QuietSheetTabs quiet(GetWidget());
  while (bar->count()) bar->removeTab(0);
  return TRUE;
}

int CTabCtrl::GetItemCount() const {
  QTabBar* bar = SheetTabBar(this, false);
  return bar ? bar->count() : 0;
}

int CTabCtrl::GetCurSel() const {
  QTabBar* bar = SheetTabBar(this, false);
  return bar ? bar->currentIndex() : -1;
}

// Returns the earlier selection, or -1 when the index is refused or nothing was selected.
int CTabCtrl::SetCurSel(int index) {
  QTabBar* bar = SheetTabBar(this, true);
  if (!bar || index < 0 || index >= bar->count()) return -1;
  const int previous = bar->currentIndex();
  QuietSheetTabs quiet(GetWidget());
  bar->setCurrentIndex(index);
  return previous;
}

CString CTabCtrl::GetItemText(int index) const {
  QTabBar* bar = SheetTabBar(this, false);
  return bar ? FromQString(bar->tabText(index)) : CString();
}

BOOL CTabCtrl::GetItemRect(int index, LPRECT rect) const {
  QTabBar* bar = SheetTabBar(this, false);
  if (!bar || index < 0 || index >= bar->count()) return FALSE;
  // tabRect is relative to the bar, the result to the control. QRect's right and bottom are the
  // last pixels inside and RECT's lie one past them: a tab 50 wide at 0 has right() 49 and ends at
  // 50.
  const QRect r = bar->tabRect(index).translated(bar->pos());
  *rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
  return TRUE;
}

// Converts a page area to the control's rectangle when larger is set, and the other way round when
// not. With a tab row 24 pixels high the top moves by 28 and the other edges by 2.
void CTabCtrl::AdjustRect(BOOL larger, LPRECT rect) const {
  QTabBar* bar = SheetTabBar(this, false);
  const int row = bar ? bar->sizeHint().height() : 0;
  if (larger) {
    rect->top -= row + 4;
    rect->left -= 2;
    rect->right += 2;
    rect->bottom += 2;
  } else {
    rect->top += row + 4;
    rect->left += 2;
    rect->right -= 2;
    rect->bottom -= 2;
  }
}

// ---- CPropertyPage ------------------------------------------------------------------------------

CPropertyPage::CPropertyPage(UINT templateId, UINT captionId)
    : CDialog(templateId), m_templateId(templateId) {
  if (captionId) m_title.LoadString(captionId);
}

// A title loaded from the caption identifier wins over the template's caption; with neither the
// title is empty.
CString CPropertyPage::GetTitle() const {
  if (!m_title.IsEmpty()) return m_title;
  const DialogTemplate* tmpl = AfxFindDialogTemplate(m_templateId);
  return tmpl && tmpl->caption ? CString(tmpl->caption) : CString();
}

BOOL CPropertyPage::OnSetActive() { return TRUE; }
// A field that fails its check makes UpdateData return FALSE, which stops a requested page change
// or the sheet's OK.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }
// An override that returns FALSE keeps the sheet open and has its page brought forward by
// CPropertySheet::OnOK.
BOOL CPropertyPage::OnApply() {
  OnOK();
  return TRUE;
}
void CPropertyPage::OnReset() { OnCancel(); }

BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* header = (NMHDR*)lParam;
  // Lets the sheet's window ask by notification what ActivatePage asks by a direct call; a result
  // of 1 refuses to leave the page.
  if (header && header->code == PSN_KILLACTIVE && m_sheet && header->hwndFrom == m_sheet->m_hWnd) {
    *result = OnKillActive() ? 0 : 1;
    return TRUE;
  }
  return CDialog::OnNotify(wParam, lParam, result);
}

BOOL CPropertyPage::CreatePage(CPropertySheet* sheet) {
  const DialogTemplate* tmpl = AfxFindDialogTemplate(m_templateId);
  if (!tmpl) return FALSE;
  m_sheet = sheet;
  DialogTemplate child = *tmpl;
  // Page templates may be written as dialogs of their own, so the popup and caption styles give
  // way to WS_CHILD. WS_VISIBLE is dropped too, which leaves showing the page to ActivatePage,
  // after it has been placed.
  child.style = (tmpl->style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE)) | WS_CHILD;
  const CRect area = sheet->PageRect();
  if (!CreateFromTemplate(child, sheet)) return FALSE;
  GetWidget()->setGeometry(area.left, area.top, area.Width(), area.Height());
  return TRUE;
}

// ---- CPropertySheet -----------------------------------------------------------------------------

CPropertySheet::CPropertySheet(UINT captionId, CWnd* parent, UINT selectPage) : m_active((int)selectPage) {
  m_pParentWnd = parent;
  m_caption.LoadString(captionId);
}

CPropertySheet::CPropertySheet(LPCWSTR caption, CWnd* parent, UINT selectPage)
    : m_caption(caption), m_active((int)selectPage) {
  m_pParentWnd = parent;
}

// Destroys the window here, while the tab control and the page list are still alive for messages
// sent during destruction.
CPropertySheet::~CPropertySheet() { DestroyWindow(); }

void CPropertySheet::AddPage(CPropertyPage* page) {
  // The sheet stores a plain pointer and does not delete the page, so the page has to outlive its
  // time in the list.
  m_pages.push_back(page);
  page->m_sheet = this;
  // An open sheet gets the tab at once, but the page's window waits for its first activation; only
  // a page added to an empty sheet is shown immediately.
  if (m_hWnd) {
    m_tab.InsertItem((int)m_pages.size() - 1, page->GetTitle());
    if (m_pages.size() == 1) ActivatePage(0, false);
  }
}

void CPropertySheet::RemovePage(CPropertyPage* page) { RemovePage(GetPageIndex(page)); }

void CPropertySheet::RemovePage(int index) {
  if (index < 0 || index >= GetPageCount()) return;
  CPropertyPage* page = m_pages[(size_t)index];
  if (page->m_hWnd) page->DestroyWindow();
  page->m_firstActivation = true;
  m_pages.erase(m_pages.begin() + index);
  if (!m_hWnd) {
    if (m_active >= GetPageCount()) m_active = std::max(0, GetPageCount() - 1);
    return;
  }
  m_tab.DeleteItem(index);
  // Keeps m_active on the same page when an earlier one goes: active 3, removed 1 gives 2.
  // Removing the active page leaves the index on its successor, or steps back if it was the last:
  // active 3 of four pages becomes 2.
  if (index < m_active || m_active >= GetPageCount()) m_active = std::max(0, m_active - 1);
  if (index == m_active || GetPageCount() > 0) ActivatePage(m_active, false);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? m_pages[(size_t)index] : nullptr;
}

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
  auto it = std::find(m_pages.begin(), m_pages.end(), page);
  return it == m_pages.end() ? -1 : (int)(it - m_pages.begin());
}

CPropertyPage* CPropertySheet::GetActivePage() const { return GetPage(m_active); }

BOOL CPropertySheet::SetActivePage(int index) {
  if (index < 0 || index >= GetPageCount()) return FALSE;
  // Before the window exists this only records the page that OnInitDialog will start with.
  if (!m_hWnd) {
    m_active = index;
    return TRUE;
  }
  return ActivatePage(index, true);
}

bool CPropertySheet::BuildTemplate() {
  if (m_pages.empty()) return false;
  short cx = 0, cy = 0;
  const DialogTemplate* first = nullptr;
  for (CPropertyPage* page : m_pages) {
    const DialogTemplate* tmpl = AfxFindDialogTemplate(page->m_templateId);
    // OnInitDialog reads the same templates again and relies on this check having passed.
    if (!tmpl) return false;
    if (!first) first = tmpl;
    cx = std::max(cx, tmpl->cx);
    cy = std::max(cy, tmpl->cy);
  }
  // Tab row, page and a button row below, as the system's sheet places them.
  const short width = (short)std::max<int>(cx + 14, 4 + 2 * 54);
  // In dialog units, for pages of at most 200 by 120: the width is 214, the buttons sit at 152 and
  // the sheet is 173 high, with OK at x 103 and Cancel at 157.
  const short buttons = (short)(cy + 14 + 4 + 7 + 7);
  m_template =
      DialogTemplate{g_nextSheetTemplate++,
                     DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                     0,
                     0,
                     width,
                     (short)(buttons + 14 + 7),
                     m_caption.GetString(),
                     first->fontName,
                     first->pointSize,
                     {
                         {u"BUTTON", u"OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                          (short)(width - 7 - 50 - 4 - 50), buttons, 50, 14},
                         {u"BUTTON", u"Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                          (short)(width - 7 - 50), buttons, 50, 14},
                     }};
  // The registrar is given the address of m_template, which is why the template is a member and
  // not a local. A later build replaces both.
  m_registrar =
      std::make_unique<DialogTemplateRegistrar>(std::initializer_list<const DialogTemplate*>{&m_template});
  // The identifier is new for each build, so CDialog's constructor could not have been given it;
  // Create passes it on from here.
  m_nIDHelp = m_template.id;
  return true;
}

INT_PTR CPropertySheet::DoModal() {
  if (!BuildTemplate()) return -1;
  return CDialog::DoModal();
}

BOOL CPropertySheet::Create(CWnd* parent, DWORD, DWORD) {
  if (!BuildTemplate()) return FALSE;
  if (parent) m_pParentWnd = parent;
  if (!CDialog::Create(m_nIDHelp, m_pParentWnd)) return FALSE;
  // The built template has no WS_VISIBLE, so a modeless sheet has to be shown explicitly.
  ShowWindow(SW_SHOW);
  return TRUE;
}

BOOL CPropertySheet::OnInitDialog() {
  short cx = 0, cy = 0;
  for (CPropertyPage* page : m_pages) {
    const DialogTemplate* tmpl = AfxFindDialogTemplate(page->m_templateId);
    cx = std::max(cx, tmpl->cx);
    cy = std::max(cy, tmpl->cy);
  }
  RECT page{7, 7 + 14, 7 + cx, 7 + 14 + cy};
  MapDialogRect(&page);
  RECT tab{4, 4, m_template.cx - 4, 7 + 14 + cy + 4};
  MapDialogRect(&tab);
  m_tab.Create(WS_VISIBLE | WS_TABSTOP, tab, this, 0x3020);
  // Tabs go in before AdjustRect is called, because the row height comes from the bar's size hint.
  for (int i = 0; i < GetPageCount(); ++i) m_tab.InsertItem(i, m_pages[(size_t)i]->GetTitle());
  // The pages sit below the tab row whatever its height in this style.
  RECT below{0, 0, tab.right - tab.left, tab.bottom - tab.top};
  m_tab.AdjustRect(FALSE, &below);
  // Left and top follow the real tab row, while right and bottom come from the template units; a
  // tall row therefore shortens the page instead of pushing it over the buttons.
  m_pageRect = CRect(tab.left + below.left + 2, tab.top + below.top + 2, page.right, page.bottom);
  if (m_pageRect.bottom > tab.bottom - 2) m_pageRect.bottom = tab.bottom - 2;
  if (m_active < 0 || m_active >= GetPageCount()) m_active = 0;
  const int first = m_active;
  // With -1 there is no current page for ActivatePage to ask or hide.
  m_active = -1;
  ActivatePage(first, false);
  // FALSE tells the dialog code that the focus has already been set, here by ActivatePage.
  return FALSE;
}

// Goes in an order that lets a failure change nothing: ask the current page, create the next one,
// and only then hide the old page and move m_active. With askCurrent false the current page cannot
// object.
BOOL CPropertySheet::ActivatePage(int index, bool askCurrent) {
  if (index < 0 || index >= GetPageCount()) return FALSE;
  CPropertyPage* current = GetActivePage();
  if (current && index == m_active && current->m_hWnd) {
    // A page hidden by its sheet (a tree node without a page) shows again.
    current->ShowWindow(SW_SHOW);
    return TRUE;
  }
  if (askCurrent && current && current->m_hWnd && !current->OnKillActive()) {
    // After a tab click the bar already stands on the new tab, so a refusal has to move it back to
    // the page still shown.
    m_tab.SetCurSel(m_active);
    return FALSE;
  }
  CPropertyPage* next = m_pages[(size_t)index];
  if (!next->m_hWnd && !next->CreatePage(this)) {
    m_tab.SetCurSel(m_active);
    return FALSE;
  }
  if (current && current != next && current->m_hWnd) current->ShowWindow(SW_HIDE);
  m_active = index;
  m_tab.SetCurSel(index);
  next->ShowWindow(SW_SHOW);
  // m_firstActivation is still true during this call, so an override can tell the first showing
  // from later ones.
  next->OnSetActive();
  next->m_firstActivation = false;
  // The focus goes to the page's first tab stop, as the sheet gives it on a change of page.
  for (QWidget* control : next->PageControls())
    if (IsSheetTabStop(control)) {
      control->setFocus(Qt::TabFocusReason);
      break;
    }
  return TRUE;
}

void CPropertySheet::OnOK() {
  // A page's check may open a message box, whose message loop can deliver another OK; that one is
  // dropped. The Reset guard clears the flag on each way out.
  if (m_inButton) return;
  m_inButton = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{m_inButton};
  CPropertyPage* active = GetActivePage();
  if (active && active->m_hWnd && !active->OnKillActive()) return;
  // Pages never visited have no window and nothing to apply. Pages ahead of a refusing one have
  // already been applied by then and are applied again at the next OK.
  for (int i = 0; i < GetPageCount(); ++i) {
    CPropertyPage* page = m_pages[(size_t)i];
    if (!page->m_hWnd) continue;
    if (!page->OnApply()) {
      // The refusing page has put the focus where the fault is; showing it must not move it.
      QWidget* wanted = QApplication::focusWidget();
      // If the focus is outside the page, for instance after a message box, the page's own last
      // focus widget is used. It is noted before ActivatePage, which moves the focus to the first
      // tab stop.
      if (!wanted || !page->GetWidget()->isAncestorOf(wanted)) wanted = page->GetWidget()->focusWidget();
      if (i != m_active) ActivatePage(i, false);
      if (wanted && page->GetWidget()->isAncestorOf(wanted)) wanted->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
  EndDialog(IDOK);
}

void CPropertySheet::OnCancel() {
  for (CPropertyPage* page : m_pages)
    if (page->m_hWnd) page->OnReset();
  EndDialog(IDCANCEL);
}

BOOL CPropertySheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* header = (NMHDR*)lParam;
  if (header && header->hwndFrom == m_tab.m_hWnd && header->code == TCN_SELCHANGE) {
    // The bar has already moved but m_active still names the old page, so ActivatePage can ask
    // that page and return the tab if it refuses.
    ActivatePage(m_tab.GetCurSel(), true);
    *result = 0;
    return TRUE;
  }
  return CDialog::OnNotify(wParam, lParam, result);
}

LRESULT CPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case PSM_SETCURSEL: {
      int index = (int)wParam;
      // A non-zero lParam, either a page object or its window handle, takes precedence over the
      // index; if it matches no page, the index in wParam stands.
      if (lParam)
        for (int i = 0; i < GetPageCount(); ++i)
          if (m_pages[(size_t)i] == (CPropertyPage*)lParam || m_pages[(size_t)i]->m_hWnd == (HWND)lParam)
            index = i;
      return ActivatePage(index, true);
    }
    case PSM_SETCURSELID:
      for (int i = 0; i < GetPageCount(); ++i)
        if (m_pages[(size_t)i]->m_templateId == (UINT)lParam) return ActivatePage(i, true);
      return FALSE;
    case PSM_ADDPAGE:
      AddPage((CPropertyPage*)lParam);
      return TRUE;
    case PSM_REMOVEPAGE:
      if (lParam)
        RemovePage((CPropertyPage*)lParam);
      else
        RemovePage((int)wParam);
      return TRUE;
    case PSM_PRESSBUTTON:
      // Sent as the command of a button click, so it takes the same route as the user pressing OK.
      if (wParam == PSBTN_OK) SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      if (wParam == PSBTN_CANCEL) SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return TRUE;
    case PSM_GETTABCONTROL:
      return (LRESULT)m_tab.m_hWnd;
    case PSM_GETCURRENTPAGEHWND: {
      CPropertyPage* page = GetActivePage();
      return page ? (LRESULT)page->m_hWnd : 0;
    }
    case PSM_ISDIALOGMESSAGE:
      return PreTranslateMessage((MSG*)lParam);
    default:
      return CDialog::WindowProc(message, wParam, lParam);
  }
}

BOOL CPropertySheet::PreTranslateMessage(MSG* msg) {
  if (!m_hWnd) return FALSE;
  QWidget* sheet = GetWidget();
  QWidget* focus = QApplication::focusWidget();
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_TAB) {
    const bool back = GetKeyState(VK_SHIFT) < 0;
    if (GetKeyState(VK_CONTROL) < 0) {
      const int count = GetPageCount();
      // Going back adds count - 1 so the sum cannot turn negative: from page 0 of three, (0 + 2) %
      // 3 is 2.
      if (count > 0) ActivatePage((m_active + (back ? count - 1 : 1)) % count, true);
      return TRUE;
    }
    // The tab order runs through the page's controls, then the sheet's own.
    std::vector<QWidget*> order;
    if (CPropertyPage* page = GetActivePage(); page && page->m_hWnd)
      for (QWidget* control : page->PageControls()) order.push_back(control);
    if (QTabBar* bar = SheetTabBar(&m_tab, false)) order.push_back(bar);
    for (QWidget* control : ControlWidgets()) order.push_back(control);
    int at = -1;
    // The focus may sit on an inner widget of a compound control, so the parents are climbed until
    // one is in the list.
    for (QWidget* w = focus; w && at < 0; w = w->parentWidget()) {
      auto it = std::find(order.begin(), order.end(), w);
      if (it != order.end()) at = (int)(it - order.begin());
    }
    const int n = (int)order.size();
    for (int step = 1; step <= n; ++step) {
      // Wraps both ways: of five widgets, back from 0 gives (0 - 1 + 5) % 5 = 4. With no known
      // position, forward starts at 0 and backward at the last. The final step returns to the
      // start, so a lone stop keeps the focus.
      const int i = ((at < 0 ? (back ? 0 : -1) : at) + (back ? -step : step) % n + n) % n;
      QWidget* candidate = order[(size_t)i];
      if (IsSheetTabStop(candidate) ||
          (candidate->objectName() == QLatin1String(kSheetTabBarName) && candidate->isVisible())) {
        candidate->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        break;
      }
    }
    return TRUE;
  }
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && focus && sheet->isAncestorOf(focus)) {
    // A page's own push button takes Enter for itself.
    CPropertyPage* page = GetActivePage();
    if (auto* button = qobject_cast<QPushButton*>(focus);
        button && page && page->m_hWnd && page->GetWidget()->isAncestorOf(button)) {
      button->click();
      return TRUE;
    }
  }
  return CDialog::PreTranslateMessage(msg);
}
