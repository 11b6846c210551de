/*
 * Turns a property sheet's row of tabs into a tree of page titles beside a frame that draws a
 * caption and, where no page is visible, a message. The hidden tab control stays the source of the
 * titles: RebuildPageTree splits them at "::" into nodes and stores the page index in the node a
 * title ends at. Selecting a node sends OnNotify a "changing" notice, which switches or hides the
 * page or refuses, and then a "changed" notice, which updates the caption. Page changes that start
 * in the sheet come through WindowProc, which moves the tree's selection to match. Both directions
 * share m_guard, so that a selection made by the code does not activate a page again.
 */
#include "controls/treepropsheet.h"

#include <QTabBar>
#include <QVariant>
#include <QWidget>

#include "afx/afxwin.h"
#include "afx/keystate.h"
#include "afx/syscolor.h"

namespace TreePropSheet {

namespace {

// OnNotify recognises the tree's notifications by this id.
constexpr UINT kTreeId = 0x7EEE;
// Marks a node that only groups others. No page index equals it, since FindPageNode rejects
// negative indexes, and -1 would convert to this very value.
constexpr DWORD_PTR kNoPage = (DWORD_PTR)-1;
// The standard scheme's inactive caption and caption text, which the system colours here lack.
constexpr COLORREF kInactiveCaption = RGB(191, 205, 219);
constexpr COLORREF kCaptionText = RGB(0, 0, 0);
#ifndef WS_EX_NOPARENTNOTIFY
#define WS_EX_NOPARENTNOTIFY 0x00000004u
#endif

// The text before a separator, with its escapes undone.
CString UnescapeTitle(const std::u16string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\' && i + 2 < text.size() + 0 && text.compare(i, 3, u"\\::") == 0) {
      out += u"::";
      // Together with the loop's own step this passes the three characters of the escape.
      i += 2;
    } else if (text[i] == u'\\' && i + 1 < text.size() && text[i + 1] == u'\\') {
      out += u'\\';
      ++i;
    } else {
      out += text[i];
    }
  }
  return CString(out.c_str());
}

}  // namespace

// ---- frame --------------------------------------------------------------------------------------

void CPropPageFrame::InvalidateArea(const CRect& rect) {
  // The setters may run before the frame window exists; the value is then just stored and used at
  // the first paint.
  if (CWnd* wnd = GetFrameWindow(); wnd && wnd->m_hWnd) wnd->InvalidateRect(&rect, TRUE);
}

void CPropPageFrame::SetCaptionVisible(BOOL visible) {
  m_captionVisible = visible;
  InvalidateArea(GetCaptionRect());
}
void CPropPageFrame::SetCaptionHeight(int height) {
  m_captionHeight = height;
  InvalidateArea(GetCaptionRect());
}
void CPropPageFrame::SetCaption(LPCWSTR text, HICON icon) {
  m_captionText = text ? text : u"";
  m_captionIcon = icon;
  InvalidateArea(GetCaptionRect());
}
void CPropPageFrame::SetMessageText(LPCWSTR text) {
  m_messageText = text ? text : u"";
  InvalidateArea(GetMessageRect());
}
void CPropPageFrame::SetMessageFormat(DWORD format) {
  m_messageFormat = format;
  InvalidateArea(GetMessageRect());
}

void CPropPageFrame::PaintFrame(CDC* dc) {
  if (m_captionVisible) PaintCaption(dc, GetCaptionRect(), m_captionText, m_captionIcon);
  PaintMessage(dc, GetMessageRect(), m_messageText, m_messageFormat);
}

CRect CPropPageFrame::GetCaptionRect() {
  CRect r;
  if (CWnd* wnd = GetFrameWindow(); wnd && wnd->m_hWnd) wnd->GetClientRect(&r);
  r.bottom = m_captionVisible ? r.top + m_captionHeight : r.top;
  return r;
}

CRect CPropPageFrame::GetMessageRect() {
  CRect r;
  if (CWnd* wnd = GetFrameWindow(); wnd && wnd->m_hWnd) wnd->GetClientRect(&r);
  if (m_captionVisible) r.top += m_captionHeight;
  return r;
}

void CPropPageFrame::PaintMessage(CDC* dc, CRect rect, LPCWSTR text, UINT format) {
  // The stock font is put back afterwards, since the DC belongs to the caller.
  CGdiObject* old = dc->SelectStockObject(DEFAULT_GUI_FONT);
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(GetSysColor(COLOR_BTNTEXT));
  dc->DrawText(text, &rect, format);
  if (old) dc->SelectObject(old);
}

BEGIN_MESSAGE_MAP(CPropPageFrameDefault, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

BOOL CPropPageFrameDefault::CreateFrameWindow(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  if (!CWnd::Create(nullptr, u"Page Frame", style, rect, parent, id)) return FALSE;
  GetWidget()->setAutoFillBackground(true);
  return TRUE;
}

CRect CPropPageFrameDefault::GetCaptionRect() {
  CRect r;
  GetClientRect(&r);
  r.bottom = m_captionVisible ? r.top + m_captionHeight : r.top;
  return r;
}

CRect CPropPageFrameDefault::GetMessageRect() {
  CRect r;
  GetClientRect(&r);
  // The extra pixel keeps the message clear of the caption: with a height of 20 the caption covers
  // rows 0 to 19 and the message area starts at 21.
  if (m_captionVisible) r.top += m_captionHeight + 1;
  return r;
}

void CPropPageFrameDefault::PaintCaption(CDC* dc, CRect rect, LPCWSTR text, HICON) {
  // A gradient from the inactive caption colour to the face the frame shows at its right.
  const COLORREF from = kInactiveCaption;
  const COLORREF to = GetSysColor(COLOR_BTNFACE);
  // At least 1, because the width is the divisor in the blend below.
  const int width = std::max(1, (int)rect.Width());
  for (int x = rect.left; x <= rect.right; ++x) {
    const int t = x - rect.left;
    // Each channel is blended linearly by column. From red 191 to a face red of 240 over a width
    // of 100, column 50 gets 191 + 49 * 50 / 100 = 215. The differences are signed, so a darker
    // face works too.
    const COLORREF c = RGB(GetRValue(from) + (GetRValue(to) - GetRValue(from)) * t / width,
                           GetGValue(from) + (GetGValue(to) - GetGValue(from)) * t / width,
                           GetBValue(from) + (GetBValue(to) - GetBValue(from)) * t / width);
    dc->FillSolidRect(x, rect.top, 1, rect.Height(), c);
  }
  CRect textRect = rect;
  textRect.left += 2;
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(kCaptionText);
  dc->DrawText(text, &textRect, DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER);
}

void CPropPageFrameDefault::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, GetSysColor(COLOR_BTNFACE));
  PaintFrame(&dc);
}

// ---- sheet --------------------------------------------------------------------------------------

CTreePropSheet::CTreePropSheet(UINT captionId, CWnd* parent, UINT selectPage)
    : CPropertySheet(captionId, parent, selectPage) {}

CTreePropSheet::~CTreePropSheet() {
  // The window must go while this object is still whole: WM_DESTROY reaches this class's
  // WindowProc, which uses the tree and the frame, so they are released only afterwards.
  DestroyWindow();
  m_tree.reset();
  m_frame.reset();
}

BOOL CTreePropSheet::EnableTreeMode(BOOL treeMode, BOOL pageCaption, BOOL treeImages) {
  // OnInitDialog reads these settings once while the window is built, so later changes are
  // refused.
  if (m_hWnd) return FALSE;
  m_treeMode = treeMode;
  m_pageCaption = pageCaption;
  m_treeImages = treeImages;
  return TRUE;
}

CString CTreePropSheet::FormatEmptyPageText(const CString& format, const CString& nodeText) {
  CString text;
  if (format.IsEmpty()) return text;
  // The format uses FormatMessage inserts, so %1 stands for the node's text: "%1 has no page" with
  // node "Tools" gives "Tools has no page".
  text.FormatMessage(format.GetString(), nodeText.GetString());
  return text;
}

// The sheet takes ownership of what these two factories return, so an override must return a new
// object from the heap.
CTreeCtrl* CTreePropSheet::MakePageTree() { return new CTreeCtrl; }
CPropPageFrame* CTreePropSheet::MakePageFrame() { return new CPropPageFrameDefault; }

CPropertyPage* CTreePropSheet::GetVisiblePage() const {
  CPropertyPage* page = GetActivePage();
  // The active page can be hidden, because selecting a grouping node hides it without making
  // another page active.
  return page && page->m_hWnd && page->IsWindowVisible() ? page : nullptr;
}

void CTreePropSheet::AddPage(CPropertyPage* page) {
  // With a window, the request goes as a message so that WindowProc can rebuild the tree around
  // it; before that there is no tree to update.
  if (m_hWnd)
    SendMessage(PSM_ADDPAGE, 0, (LPARAM)page);
  else
    CPropertySheet::AddPage(page);
}

void CTreePropSheet::RemovePage(CPropertyPage* page) {
  if (m_hWnd)
    SendMessage(PSM_REMOVEPAGE, 0, (LPARAM)page);
  else
    CPropertySheet::RemovePage(page);
}

BOOL CTreePropSheet::OnInitDialog() {
  const BOOL result = CPropertySheet::OnInitDialog();
  if (!m_treeMode) return result;
  CTabCtrl* tab = GetTabControl();
  CRect tabRect;
  // Taken before the children move, so the rectangle is still the tab control's original place.
  tab->GetWindowRect(&tabRect);
  ScreenToClient(&tabRect);
  CRect item;
  const int captionHeight = tab->GetItemRect(0, &item) ? item.Height() : 20;
  tab->ShowWindow(SW_HIDE);
  tab->EnableWindow(FALSE);
  // Everything moves right by the tree's width; the tree takes the tab control's old place.
  QWidget* sheet = GetWidget();
  // The frame and the tree are created after this loop and so are not shifted with the rest.
  for (QObject* child : sheet->children())
    if (child->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(child);
      widget->move(widget->x() + m_treeWidth, widget->y());
    }
  sheet->resize(sheet->width() + m_treeWidth, sheet->height());
  CenterWindow(m_pParentWnd);
  CRect frameRect = tabRect;
  frameRect.OffsetRect(m_treeWidth, 0);
  m_frame.reset(MakePageFrame());
  m_frame->CreateFrameWindow(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, frameRect, this, 0xFFFF);
  // The frame goes below its siblings so that a visible page covers it and the message shows only
  // where no page does.
  if (CWnd* frame = m_frame->GetFrameWindow()) frame->GetWidget()->lower();
  m_frame->SetCaptionVisible(m_pageCaption);
  m_frame->SetCaptionHeight(captionHeight);
  CRect treeRect = tabRect;
  // Leaves a gap of 5 before the frame. With a tree width of 150 and a tab control at 7 to 307,
  // the tree spans 7 to 152 and the frame 157 to 457.
  treeRect.right = treeRect.left + m_treeWidth - 5;
  m_tree.reset(MakePageTree());
  m_tree->CreateEx(WS_EX_CLIENTEDGE | WS_EX_NOPARENTNOTIFY,
                   WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                       TVS_SHOWSELALWAYS | TVS_TRACKSELECT,
                   treeRect, this, kTreeId);
  m_tree->GetWidget()->setProperty("afxId", (int)kTreeId);
  // The order matters: the nodes must exist before one can be selected, and the caption is read
  // from the selected node.
  RebuildPageTree();
  SelectActivePageNode();
  UpdateFrameCaption();
  return result;
}

void CTreePropSheet::RebuildPageTree() {
  if (!m_tree) return;
  // Deleting items can move the selection, and the guard keeps OnNotify from switching pages
  // because of it.
  m_guard = true;
  m_tree->DeleteAllItems();
  for (int i = 0; i < GetPageCount(); ++i) {
    const CString title = GetTabControl()->GetItemText(i).Left(260);
    // Pages whose titles give the same path share one node, which keeps the later index.
    if (HTREEITEM node = AddPagePath(title)) m_tree->SetItemData(node, (DWORD_PTR)i);
  }
  m_guard = false;
}

// Walks or builds the path one level per call and returns its last node. "Tools::Colours" finds or
// adds "Tools", then calls itself with "Colours" under that node.
HTREEITEM CTreePropSheet::AddPagePath(LPCWSTR path, HTREEITEM parent) {
  if (!m_tree) return nullptr;
  const std::u16string text(path ? path : u"");
  size_t separator = std::u16string::npos;
  for (size_t at = text.find(u"::"); at != std::u16string::npos; at = text.find(u"::", at + 1)) {
    size_t slashes = 0;
    while (slashes < at && text[at - 1 - slashes] == u'\\') ++slashes;
    // A separator counts only after an even number of backslashes. In a\::b the single one escapes
    // it and the text is not split there; in a\\::b the pair stands for one backslash and the text
    // splits after it.
    if (slashes % 2 == 0) {
      separator = at;
      break;
    }
  }
  const CString head =
      separator == std::u16string::npos ? CString(text.c_str()) : UnescapeTitle(text.substr(0, separator));
  HTREEITEM node = nullptr;
  for (HTREEITEM child = m_tree->GetChildItem(parent); child; child = m_tree->GetNextSiblingItem(child))
    if (m_tree->GetItemText(child) == head) {
      node = child;
      break;
    }
  if (!node) {
    node = m_tree->InsertItem(head, parent, TVI_LAST);
    // A new node starts as a mere group, and RebuildPageTree then gives the path's last node its
    // index. A node found above keeps its data, so "Tools" and "Tools::Colours" work in either
    // order.
    m_tree->SetItemData(node, kNoPage);
  }
  if (separator == std::u16string::npos) return node;
  const std::u16string rest = text.substr(separator + 2);
  return AddPagePath(rest.c_str(), node);
}

HTREEITEM CTreePropSheet::FindPageNode(int index, HTREEITEM first) {
  if (!m_tree || index < 0 || index >= GetPageCount()) return nullptr;
  if (!first) first = m_tree->GetRootItem();
  for (HTREEITEM node = first; node; node = m_tree->GetNextSiblingItem(node)) {
    if (m_tree->GetItemData(node) == (DWORD_PTR)index) return node;
    // The child is tested before the recursive call because a null start means the root: passing
    // it on for a leaf would search the whole tree again without end.
    if (HTREEITEM child = m_tree->GetChildItem(node))
      if (HTREEITEM found = FindPageNode(index, child)) return found;
  }
  return nullptr;
}

void CTreePropSheet::SelectActivePageNode() {
  HTREEITEM node = FindPageNode(GetActiveIndex());
  if (!node || !m_tree) return;
  // The page is already the active one, so OnNotify must let the selection pass without activating
  // it again.
  m_guard = true;
  m_tree->SelectItem(node);
  m_guard = false;
}

void CTreePropSheet::UpdateFrameCaption() {
  if (!m_tree || !m_frame) return;
  const CString text = m_tree->GetItemText(m_tree->GetSelectedItem());
  // The message is renewed only while no page is visible, as after a grouping node was selected.
  if (!GetVisiblePage()) m_frame->SetMessageText(FormatEmptyPageText(m_emptyPageText, text));
  if (m_frame->IsCaptionVisible()) m_frame->SetCaption(text, nullptr);
}

// Steps through the tree in display order as if fully expanded: first child, else next sibling,
// else the next sibling of the nearest ancestor that has one, else back to the root. With A
// holding A1 and A2, followed by B, the order is A, A1, A2, B, A. The selection is not guarded, so
// OnNotify switches the page.
void CTreePropSheet::GotoNextNode() {
  if (!m_tree) return;
  HTREEITEM node = m_tree->GetSelectedItem();
  HTREEITEM next = nullptr;
  if (node) next = m_tree->GetChildItem(node);
  if (node && !next) next = m_tree->GetNextSiblingItem(node);
  for (HTREEITEM up = node ? m_tree->GetParentItem(node) : nullptr; !next && up;
       up = m_tree->GetParentItem(up))
    next = m_tree->GetNextSiblingItem(up);
  if (!next) next = m_tree->GetRootItem();
  if (next) m_tree->SelectItem(next);
}

// The reverse of GotoNextNode: the deepest last node under the previous sibling, else the parent,
// else the last node of the whole tree. With A holding A1 and A2, followed by B, it goes B, A2,
// A1, A, B.
void CTreePropSheet::GotoPreviousNode() {
  if (!m_tree) return;
  HTREEITEM node = m_tree->GetSelectedItem();
  HTREEITEM previous = node ? m_tree->GetPrevSiblingItem(node) : nullptr;
  auto lastDescendant = [this](HTREEITEM item) {
    // Each round goes down one level and then along to the last sibling, until a node has no
    // children.
    for (HTREEITEM child = m_tree->GetChildItem(item); child; child = m_tree->GetChildItem(item)) {
      item = child;
      while (HTREEITEM next = m_tree->GetNextSiblingItem(item)) item = next;
    }
    return item;
  };
  if (previous) {
    previous = lastDescendant(previous);
  } else if (node) {
    previous = m_tree->GetParentItem(node);
  }
  if (!previous) {
    HTREEITEM last = m_tree->GetRootItem();
    while (last && m_tree->GetNextSiblingItem(last)) last = m_tree->GetNextSiblingItem(last);
    previous = last ? lastDescendant(last) : nullptr;
  }
  if (previous) m_tree->SelectItem(previous);
}

BOOL CTreePropSheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* header = (NMHDR*)lParam;
  if (m_tree && header && header->idFrom == kTreeId &&
      (header->code == TVN_SELCHANGINGA || header->code == TVN_SELCHANGINGW)) {
    *result = 0;
    // The code itself is moving the selection, so it is allowed with a result of 0 and no page is
    // touched.
    if (m_guard) return TRUE;
    m_guard = true;
    const auto* info = (const NMTREEVIEW*)lParam;
    const DWORD_PTR data = m_tree->GetItemData(info->itemNew);
    if (data == kNoPage) {
      if (CPropertyPage* page = GetVisiblePage()) {
        // A grouping node has no page to activate, so the visible page is asked directly whether
        // it may be left. A nonzero answer refuses the selection; otherwise the page is hidden and
        // the frame's message can show.
        NMHDR kill{m_hWnd, (UINT_PTR)GetDlgCtrlID(), PSN_KILLACTIVE};
        if (page->SendMessage(WM_NOTIFY, kill.idFrom, (LPARAM)&kill))
          *result = 1;
        else
          page->ShowWindow(SW_HIDE);
      }
    } else if (!ActivatePage((int)data, true)) {
      *result = 1;
    }
    // The focus goes to the tree whether or not the change was accepted, so the keyboard can go on
    // moving through the nodes.
    m_tree->SetFocus();
    m_guard = false;
    return TRUE;
  }
  if (m_tree && header && header->idFrom == kTreeId &&
      (header->code == TVN_SELCHANGEDA || header->code == TVN_SELCHANGEDW)) {
    // By now the new node is selected, so its text can be read. This branch ignores the guard, so
    // selections made by the code update the caption as well.
    UpdateFrameCaption();
    *result = 0;
    return TRUE;
  }
  return CPropertySheet::OnNotify(wParam, lParam, result);
}

BOOL CTreePropSheet::PreTranslateMessage(MSG* msg) {
  // Ctrl+Tab and Ctrl+Shift+Tab are taken before the base class sees them, so they step through
  // the nodes, grouping ones included, rather than through the pages alone.
  if (m_tree && msg->message == WM_KEYDOWN && msg->wParam == VK_TAB && GetKeyState(VK_CONTROL) < 0) {
    if (GetKeyState(VK_SHIFT) < 0)
      GotoPreviousNode();
    else
      GotoNextNode();
    return TRUE;
  }
  return CPropertySheet::PreTranslateMessage(msg);
}

LRESULT CTreePropSheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case PSM_SETCURSEL:
    case PSM_SETCURSELID: {
      // The base class goes first, because the node is looked up by the new active index.
      const LRESULT result = CPropertySheet::WindowProc(message, wParam, lParam);
      SelectActivePageNode();
      UpdateFrameCaption();
      return result;
    }
    case PSM_ADDPAGE:
    case PSM_REMOVEPAGE: {
      const LRESULT result = CPropertySheet::WindowProc(message, wParam, lParam);
      // Adding or removing a page can shift the indexes stored in the nodes, so the whole tree is
      // built anew from the tabs.
      RebuildPageTree();
      SelectActivePageNode();
      return result;
    }
    case WM_DESTROY: {
      const LRESULT result = CPropertySheet::WindowProc(message, wParam, lParam);
      // Only the windows go here; the tree and frame objects live on until the destructor releases
      // them.
      if (m_tree) m_tree->DestroyWindow();
      if (m_frame && m_frame->GetFrameWindow()) m_frame->GetFrameWindow()->DestroyWindow();
      return result;
    }
    default:
      return CPropertySheet::WindowProc(message, wParam, lParam);
  }
}

}  // namespace TreePropSheet
