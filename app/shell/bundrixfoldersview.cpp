/*
 * Shows the folder ticks as a tree control and feeds clicks back to them. When a job is opened or
 * created, Build opens the ticks, mirrors their nodes as tree items and sets the state pictures;
 * when a job is closing, Clear empties both. A left click goes from the tree's WindowProc to
 * ClickAt, which changes the ticks and then redraws all the boxes. The maps m_items and m_keys are
 * inverses of each other and are filled and cleared together.
 */
#include "shell/bundrixfoldersview.h"

#include "afx/afxmsg.h"
#include "afx/gdi.h"
#include "document/documentevents.h"
#include "shell/drawnbitmap.h"
#include "shell/orlenthapp.h"
#include "win32/resources.h"

namespace {

// Serves as the mask colour when the strip is added to the image list, so pixels of this colour
// come out transparent. The box and the tick must not use it.
constexpr COLORREF kFoldersViewGround = RGB(204, 255, 204);
constexpr int kFoldersViewImageWidth = 16;
constexpr int kFoldersViewImageHeight = 15;

// The state pictures: none, an empty box, a ticked box; 24-bit, bottom-up, on the mask ground.
std::vector<BYTE> FoldersViewMakeStateBitmap() {
  constexpr int width = kFoldersViewImageWidth * 3, height = kFoldersViewImageHeight;
  return DrawnDib24(width, height, [](int x, int y) {
    // The strip is one wide picture: x = 37 falls in image 2 at its column 5.
    const int image = x / kFoldersViewImageWidth, ix = x % kFoldersViewImageWidth;
    COLORREF colour = kFoldersViewGround;
    const bool inBox = ix >= 2 && ix <= 14 && y >= 1 && y <= 13;
    if (image > 0 && inBox) {
      const bool edge = ix == 2 || ix == 14 || y == 1 || y == 13;
      colour = edge ? RGB(64, 64, 64) : RGB(255, 255, 255);
      // The tick: a short stroke down to the right, then a long one up.
      if (image == 2 && !edge) {
        // The short stroke runs from (4,7) to (7,10) and the long one from (7,11) to (12,6), each
        // two pixels thick. They share the pixel (7,11), which joins the tick.
        const bool shortStroke = ix >= 4 && ix <= 7 && (y - ix == 3 || y - ix == 4);
        const bool longStroke = ix >= 7 && ix <= 12 && (y + ix == 18 || y + ix == 19);
        if (shortStroke || longStroke) colour = RGB(0, 0, 0);
      }
    }
    return colour;
  });
}

const std::vector<BYTE>& FoldersViewStateBitmap() {
  // Built on first use, so the registrar below can call this during static initialisation and get
  // the same address both times.
  static const std::vector<BYTE> bytes = FoldersViewMakeStateBitmap();
  return bytes;
}

const ResourceTableRegistrar g_foldersViewResources({{IDS_BUNDRIX_ALL_FOLDERS, u"All"}},
                                                    {{RT_BITMAP, MAKEINTRESOURCE(IDB_BUNDRIX_STATE_IMAGES),
                                                      FoldersViewStateBitmap().data(),
                                                      FoldersViewStateBitmap().size()}});

}  // namespace

BEGIN_MESSAGE_MAP(CBundrixFoldersView, CWnd)
ON_WM_SIZE()
END_MESSAGE_MAP()

CBundrixFoldersView::CBundrixFoldersView(CBundrix& run) : m_run(run), m_ticks(run, *run.GetDocument()) {}

// The run and its document must still exist here, because the view takes itself off the document's
// events.
CBundrixFoldersView::~CBundrixFoldersView() {
  if (EventSource* source = m_run.GetDocument()->GetEventSource()) source->RemoveSink(this);
}

// The sink is added last, so a failed creation leaves no subscription behind. The windows start
// with empty rectangles and get their size in OnSize.
BOOL CBundrixFoldersView::Create(CWnd* parent, UINT id, CCreateContext*) {
  if (!CWnd::CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), parent, id))
    return FALSE;
  if (!m_tree.Create(
          WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL | TVS_SHOWSELALWAYS | TVS_HASLINES | TVS_HASBUTTONS,
          CRect(0, 0, 0, 0), this, IDC_TREE))
    return FALSE;
  {
    CClientDC dc(this);
    // Turns 8 points into pixels: at 96 dpi, 768 / 72 is cut to 10. The minus sign asks for
    // character height instead of cell height.
    const int height = -(8 * dc.GetDeviceCaps(LOGPIXELSY)) / 72;
    m_font.CreateFont(height, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, GetDialogFontName());
  }
  m_tree.SetFont(&m_font);
  m_stateImages.Create(kFoldersViewImageWidth, kFoldersViewImageHeight, ILC_COLOR24 | ILC_MASK, 3, 1);
  CBitmap bitmap;
  if (bitmap.LoadBitmap(IDB_BUNDRIX_STATE_IMAGES)) m_stateImages.Add(&bitmap, kFoldersViewGround);
  // In a tree control, state index 0 means no picture. That is why the strip starts with a blank
  // image and the boxes are 1 and 2.
  m_tree.SetImageList(&m_stateImages, TVSIL_STATE);
  if (EventSource* source = m_run.GetDocument()->GetEventSource()) source->AddSink(this);
  return TRUE;
}

HTREEITEM CBundrixFoldersView::FindItem(const CString& folder) const {
  const auto found = m_items.find(CObjectID(folder));
  return found == m_items.end() ? nullptr : found->second;
}

// typeid compares the exact type, so an event class derived from one of these would be passed
// over.
void CBundrixFoldersView::OnEvent(EventSource*, const Event& event) {
  if (typeid(event) == typeid(FileOpenEvent) || typeid(event) == typeid(FileNewEvent)) {
    Build();
  } else if (typeid(event) == typeid(FileClosingEvent)) {
    Clear();
  }
}

void CBundrixFoldersView::Build() {
  Clear();
  // Has to run before Fill, which reads the children from the ticks. It also gives the run its
  // all-folders selection.
  m_ticks.Open();
  CString all;
  all.LoadString(IDS_BUNDRIX_ALL_FOLDERS);
  HTREEITEM root = m_tree.InsertItem(all);
  m_items[CObjectID()] = root;
  m_keys[root] = CObjectID();
  Fill(CObjectID(), root);
  // Comes after Fill, since an item without children cannot be expanded.
  m_tree.Expand(root, 2);
  ShowTicks();
}

void CBundrixFoldersView::Clear() {
  m_ticks.Close();
  m_items.clear();
  m_keys.clear();
  // Clear can be called while there is no tree window; the ticks and maps are emptied all the
  // same.
  if (m_tree.m_hWnd) m_tree.DeleteAllItems();
}

void CBundrixFoldersView::Fill(const CObjectID& parent, HTREEITEM parentItem) {
  // The ticks keep the children in name order already.
  for (const CObjectID& child : m_ticks.GetChildren(parent)) {
    HTREEITEM item = m_tree.InsertItem(m_run.GetDocument()->GetFolderName(child), parentItem);
    m_items[child] = item;
    m_keys[item] = child;
    Fill(child, item);
  }
}

// Goes over all items, because one click can change a whole branch and the root as well.
void CBundrixFoldersView::ShowTicks() {
  for (const auto& [key, item] : m_items)
    m_tree.SetItemState(item, INDEXTOSTATEIMAGEMASK(m_ticks.IsTicked(key) ? 2 : 1), TVIS_STATEIMAGEMASK);
}

// The area to the right of a label counts as the label. Expand buttons, indents and empty space
// change nothing.
void CBundrixFoldersView::ClickAt(CPoint point) {
  UINT where = 0;
  HTREEITEM item = m_tree.HitTest(point, &where);
  const auto found = item ? m_keys.find(item) : m_keys.end();
  if (found == m_keys.end()) return;
  if (where & TVHT_ONITEMSTATEICON) {
    m_ticks.Toggle(found->second);
  } else if (where & (TVHT_ONITEMLABEL | TVHT_ONITEMRIGHT)) {
    m_ticks.SelectBranch(found->second);
  } else {
    return;
  }
  ShowTicks();
}

void CBundrixFoldersView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  // The first size message can arrive before Create has made the tree.
  if (m_tree.m_hWnd) m_tree.MoveWindow(0, 0, cx, cy, TRUE);
}

LRESULT CBundrixFoldersView::CMyTreeCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN) {
    const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    UINT where = 0;
    // The hit is taken before the tree handles the click, as that handling may expand or collapse
    // a branch and move the items.
    HTREEITEM item = HitTest(point, &where);
    if (item && (where & TVHT_ONITEMSTATEICON)) {
      // The tick box toggles; the tree keeps its selection.
      m_view.ClickAt(point);
      return 0;
    }
    const LRESULT result = CTreeCtrl::WindowProc(message, wParam, lParam);
    // The tree has already handled the press here, including its own selection. ClickAt tests the
    // point again and ignores an expand button.
    if (item) m_view.ClickAt(point);
    return result;
  }
  return CTreeCtrl::WindowProc(message, wParam, lParam);
}
