/*
 * Wraps the drawing canvas in a borderless child window and keeps it pointed at the image of the
 * current design. Events from the design's source either bind the image again or clear it. Reports
 * from the canvas pass through here to set the modified mark, feed the undo store and tell the
 * design's listeners about the selection. A begin and end pair groups many changes into one undo
 * record. The window must exist before the canvas can be sized, but a design may be bound before
 * that.
 */
#include "editor/designimageview.h"

#include <cstring>
#include <stdexcept>
#include <typeinfo>

#include "afx/afxwin.h"
#include "core/uihandler.h"
#include "designs/design.h"
#include "editor/designengine.h"
#include "editor/editor_resource.h"
#include "oleaut/oleauto.h"
#include "win32/resources.h"

namespace {

// The status bar prompt and the tool tip of each of the view's commands.
const ResourceTableRegistrar g_viewCommandPrompts({
    {ID_DESIGN_INSERT_GRAPHIC, u"Add a graphic object\nAdd Graphic"},
    {ID_DESIGN_INSERT_TEXT, u"Add a text object\nAdd Text"},
    {ID_DESIGN_INSERT_CURVED_TEXT, u"Add a curved text object\nAdd Curved Text"},
    {ID_DESIGN_INSERT_BARCODE, u"Add a barcode object\nAdd Barcode"},
    {ID_DESIGN_INSERT_2D_BARCODE, u"Add a 2D barcode object\nAdd 2D Barcode"},
    {ID_DESIGN_INSERT_HOLE, u"Add a hole object\nAdd Hole"},
    {ID_DESIGN_INSERT_LABELED, u"Add a labeled image object\nAdd Labeled Image"},
    {ID_DESIGN_INSERT_FILL, u"Add a fill object\nAdd Fill"},
    {ID_DESIGN_INSERT_PAGE_AREA, u"Add an area for another page\nAdd Page"},
    {ID_DESIGN_OBJECT_ATTRIBUTES, u"Edit object attributes\nObject Attributes"},
    {ID_DESIGN_MOVE_UP, u"Move selected object(s) up one\nMove Up"},
    {ID_DESIGN_MOVE_DOWN, u"Move selected object(s) down one\nMove Down"},
    {ID_DESIGN_MOVE_TOP, u"Move selected object(s) to top\nMove to Top"},
    {ID_DESIGN_MOVE_BOTTOM, u"Move selected object(s) to bottom\nMove to Bottom"},
    {ID_DESIGN_ALIGN_LEFT, u"Left align selected objects\nAlign Left"},
    {ID_DESIGN_ALIGN_RIGHT, u"Right align selected objects\nAlign Right"},
    {ID_DESIGN_ALIGN_TOP, u"Top align selected objects\nAlign Top"},
    {ID_DESIGN_ALIGN_BOTTOM, u"Bottom align selected objects\nAlign Bottom"},
    {ID_DESIGN_CENTER_VERTICAL, u"Center align selected objects vertically\nAlign Vertically"},
    {ID_DESIGN_CENTER_HORIZONTAL, u"Center align selected objects horizontally\nAlign Horizontally"},
    {ID_DESIGN_SAME_WIDTH, u"Set the same width for all selected objects\nSame Width"},
    {ID_DESIGN_SAME_HEIGHT, u"Set the same height for all selected objects\nSame Height"},
    {ID_DESIGN_SAME_SIZE, u"Set the same size for all selected objects\nSame Size"},
    {ID_DESIGN_SAME_ANGLE, u"Set the same angle for all selected objects\nSame Angle"},
    {ID_DESIGN_SHOW_RULERS, u"Show the layout rulers\nShow Rulers"},
    {ID_DESIGN_SHOW_CUT_MARKS, u"Show the layout's cut marks\nShow Cut Marks"},
    {ID_DESIGN_SHOW_GRID, u"Show the layout grid\nShow Grid"},
    {ID_DESIGN_SNAP_GRID, u"Snap to grid\nSnap to Grid"},
    {ID_DESIGN_IMAGE_FILL, u"Set image fill to fill the area\nSet Image Fill"},
    {ID_DESIGN_IMAGE_FIT, u"Set image fill to fit in area\nSet Image Fit"},
    {ID_DESIGN_IMAGE_STRETCH, u"Set image fill to stretch in area\nSet Image Stretch"},
    {ID_DESIGN_SET_MASK, u"Set mask for selected object\nSet Mask"},
    {ID_DESIGN_CUT_MARKS, u"Edit layout cut marks\nEdit Cut Marks"},
    {ID_DESIGN_SET_EFFECTS, u"Set effect(s) for the selected object(s)\nSet Effects"},
    {ID_DESIGN_COPY_EFFECTS, u"Copy effects from the selected object\nCopy Effects"},
    {ID_DESIGN_PASTE_EFFECTS, u"Paste effects into the selected object(s)\nPaste Effects"},
    {ID_DESIGN_EDIT_UNDO, u"Undo the last action\nUndo"},
    {ID_DESIGN_EDIT_REDO, u"Redo the previously undone action\nRedo"},
    {ID_DESIGN_EDIT_CUT, u"Cut the selection and put it on the Clipboard\nCut"},
    {ID_DESIGN_EDIT_COPY, u"Copy the selection and put it on the Clipboard\nCopy"},
    {ID_DESIGN_EDIT_PASTE, u"Insert Clipboard contents\nPaste"},
    {ID_DESIGN_EDIT_CLEAR, u"Erase the selection\nErase"},
});

constexpr int kUndoDepth = 32;
// The border bits that move from the view to the canvas. WS_BORDER and WS_DLGFRAME together make
// up WS_CAPTION, so a caption style is taken off the view as well.
constexpr DWORD kCanvasStyles = WS_BORDER | WS_DLGFRAME | WS_THICKFRAME;
constexpr DWORD kExDialogModalFrame = 0x00000001;
constexpr DWORD kExWindowEdge = 0x00000100;
constexpr DWORD kCanvasExStyles = kExDialogModalFrame | kExWindowEdge | WS_EX_CLIENTEDGE | WS_EX_STATICEDGE;

// The page description the effects records start from: abstract units, one by one.
TYvoSize ViewEffectsPage() {
  TYvoSize size;
  size.units = 2;
  size.width = 1.0;
  size.height = 1.0;
  return size;
}

// Compares COM identity: two interface pointers to one object may differ, but its IUnknown pointer
// is the same each time it is queried. Null matches nothing, not even another null, and an object
// that gives no IUnknown counts as different.
bool ViewSameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return false;
  if (a == b) return true;
  CComPtr<IUnknown> identityA, identityB;
  a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identityA));
  b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identityB));
  return identityA && identityA == identityB;
}

}  // namespace

// ---- view ---------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDesignImageView, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_SETFOCUS()
ON_COMMAND(ID_DESIGN_EDIT_UNDO, OnEditUndo)
ON_COMMAND(ID_DESIGN_EDIT_REDO, OnEditRedo)
ON_COMMAND(ID_DESIGN_EDIT_CUT, OnEditCut)
ON_COMMAND(ID_DESIGN_EDIT_COPY, OnEditCopy)
ON_COMMAND(ID_DESIGN_EDIT_PASTE, OnEditPaste)
ON_COMMAND(ID_DESIGN_EDIT_CLEAR, OnEditClear)
ON_UPDATE_COMMAND_UI(ID_DESIGN_EDIT_UNDO, OnUpdateEditUndo)
ON_UPDATE_COMMAND_UI(ID_DESIGN_EDIT_REDO, OnUpdateEditRedo)
ON_UPDATE_COMMAND_UI(ID_DESIGN_EDIT_CUT, OnUpdateEditCutCopy)
ON_UPDATE_COMMAND_UI(ID_DESIGN_EDIT_COPY, OnUpdateEditCutCopy)
ON_UPDATE_COMMAND_UI(ID_DESIGN_EDIT_PASTE, OnUpdateEditPaste)
ON_UPDATE_COMMAND_UI(ID_DESIGN_EDIT_CLEAR, OnUpdateEditClear)
ON_COMMAND_RANGE(ID_DESIGN_MOVE_BOTTOM, ID_DESIGN_MOVE_UP, OnMoveItems)
ON_COMMAND_RANGE(ID_DESIGN_ALIGN_LEFT, ID_DESIGN_CENTER_HORIZONTAL, OnAlign)
ON_COMMAND_RANGE(ID_DESIGN_SAME_WIDTH, ID_DESIGN_SAME_ANGLE, OnMatchSize)
ON_UPDATE_COMMAND_UI_RANGE(ID_DESIGN_MOVE_BOTTOM, ID_DESIGN_MOVE_UP, OnUpdateMoveItems)
ON_UPDATE_COMMAND_UI_RANGE(ID_DESIGN_ALIGN_LEFT, ID_DESIGN_SAME_ANGLE, OnUpdateArrange)
ON_COMMAND_RANGE(ID_DESIGN_SHOW_GRID, ID_DESIGN_SHOW_CUT_MARKS, OnToggleDisplay)
ON_UPDATE_COMMAND_UI_RANGE(ID_DESIGN_SHOW_GRID, ID_DESIGN_SHOW_CUT_MARKS, OnUpdateToggleDisplay)
ON_COMMAND(ID_DESIGN_SET_EFFECTS, OnSetEffects)
ON_COMMAND(ID_DESIGN_COPY_EFFECTS, OnCopyEffects)
ON_COMMAND(ID_DESIGN_PASTE_EFFECTS, OnPasteEffects)
ON_UPDATE_COMMAND_UI(ID_DESIGN_SET_EFFECTS, OnUpdateSetEffects)
ON_UPDATE_COMMAND_UI(ID_DESIGN_COPY_EFFECTS, OnUpdateOneSelected)
ON_UPDATE_COMMAND_UI(ID_DESIGN_PASTE_EFFECTS, OnUpdatePasteEffects)
ON_COMMAND_RANGE(ID_DESIGN_INSERT_GRAPHIC, ID_DESIGN_INSERT_LABELED, OnInsertTool)
ON_COMMAND_RANGE(ID_DESIGN_INSERT_CURVED_TEXT, ID_DESIGN_INSERT_FILL, OnInsertTool)
ON_COMMAND_RANGE(ID_DESIGN_INSERT_2D_BARCODE, ID_DESIGN_INSERT_2D_BARCODE, OnInsertTool)
ON_COMMAND_RANGE(ID_DESIGN_INSERT_PAGE_AREA, ID_DESIGN_INSERT_PAGE_AREA, OnInsertTool)
ON_UPDATE_COMMAND_UI_RANGE(ID_DESIGN_INSERT_GRAPHIC, ID_DESIGN_INSERT_LABELED, OnUpdateInsertTool)
ON_UPDATE_COMMAND_UI_RANGE(ID_DESIGN_INSERT_CURVED_TEXT, ID_DESIGN_INSERT_FILL, OnUpdateInsertTool)
ON_UPDATE_COMMAND_UI(ID_DESIGN_INSERT_2D_BARCODE, OnUpdateInsertTool)
ON_UPDATE_COMMAND_UI(ID_DESIGN_INSERT_PAGE_AREA, OnUpdateInsertTool)
ON_COMMAND(ID_DESIGN_OBJECT_ATTRIBUTES, OnObjectAttributes)
ON_UPDATE_COMMAND_UI(ID_DESIGN_OBJECT_ATTRIBUTES, OnUpdateObjectAttributes)
ON_COMMAND(ID_DESIGN_SET_MASK, OnSetMask)
ON_UPDATE_COMMAND_UI(ID_DESIGN_SET_MASK, OnUpdateSetMask)
ON_COMMAND(ID_DESIGN_CUT_MARKS, OnCutMarks)
ON_UPDATE_COMMAND_UI(ID_DESIGN_CUT_MARKS, OnUpdateCutMarks)
ON_COMMAND_RANGE(ID_DESIGN_IMAGE_FILL, ID_DESIGN_IMAGE_STRETCH, OnImageFill)
ON_UPDATE_COMMAND_UI_RANGE(ID_DESIGN_IMAGE_FILL, ID_DESIGN_IMAGE_STRETCH, OnUpdateImageFill)
END_MESSAGE_MAP()

CDesignImageView::CDesignImageView()
    : m_clipboard(std::make_unique<CClipboard>()),
      m_undo(std::make_unique<CUndo>(kUndoDepth)),
      m_canvas(this),
      m_effectsOne(ViewEffectsPage()),
      m_effectsTwo(ViewEffectsPage()) {}

// The clipboard and the undo store are gone by the time the design is detached, so code reached
// from that detach must not need them. Unbind uses neither; BindDesign does use m_undo.
CDesignImageView::~CDesignImageView() {
  m_clipboard.reset();
  m_undo.reset();
  // The design's source must not call into a view that is half gone.
  SetDesign(nullptr);
}

// Splits the styles through PreCreateWindow first and creates the window with what is left of
// them. The context may be null.
BOOL CDesignImageView::CreateView(DWORD style, DWORD exStyle, const RECT& rect, CWnd* parent, UINT id,
                                  CCreateContext* context) {
  CREATESTRUCT cs{};
  cs.style = LONG(style);
  cs.dwExStyle = exStyle;
  if (!PreCreateWindow(cs)) return FALSE;
  // Set before CreateEx, because OnCreate runs inside that call. A null context, or one of another
  // class, fails the cast and leaves m_document as it was.
  if (auto* own = dynamic_cast<CDesignCreateContext*>(context)) m_document = own->m_pDocument;
  if (!CreateEx(cs.dwExStyle, nullptr, nullptr, DWORD(cs.style), rect, parent, id, context)) return FALSE;
  // Reached only when the window exists, so a failed creation never leaves its view in the
  // context.
  if (context) context->m_pLastView = this;
  return TRUE;
}

BOOL CDesignImageView::PreCreateWindow(CREATESTRUCT& cs) {
  // The view itself has no border; the canvas draws it.
  m_canvasStyle = DWORD(cs.style) & kCanvasStyles;
  m_canvasExStyle = cs.dwExStyle & kCanvasExStyles;
  // For example, WS_CHILD | WS_BORDER leaves WS_CHILD on the view and stores WS_BORDER for
  // OnCreate to put on the canvas.
  cs.style = LONG(DWORD(cs.style) & ~kCanvasStyles);
  cs.dwExStyle &= ~kCanvasExStyles;
  return TRUE;
}

int CDesignImageView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  // The canvas starts with an empty rectangle; OnSize and BindDesign stretch it over the client
  // area. If it can't be created, the -1 below makes the creation of the view fail too.
  if (!m_canvas.Create(m_canvasStyle | WS_CHILD | WS_VISIBLE, m_canvasExStyle, CRect(0, 0, 0, 0), this,
                       IDC_DESIGN_CANVAS))
    return -1;
  return 0;
}

void CDesignImageView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  if (m_canvas.m_hWnd) m_canvas.MoveWindow(0, 0, cx, cy, TRUE);
}

// The canvas covers the whole client area, so focus given to the view is handed on and keystrokes
// go to the canvas.
void CDesignImageView::OnSetFocus(CWnd*) {
  if (m_canvas.m_hWnd) m_canvas.SetFocus();
}

BOOL CDesignImageView::PreTranslateMessage(MSG* msg) {
  // The key runs the Delete command and still goes on, so the frames' keys see it too.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_DELETE) SendMessage(WM_COMMAND, ID_DESIGN_EDIT_CLEAR);
  return CWnd::PreTranslateMessage(msg);
}

// The identity test keeps connections to any other source from binding the design again.
void CDesignImageView::OnConnect(EventSource* source) {
  if (GetProxy() && source == GetProxy()->GetEventSource()) BindDesign();
}

void CDesignImageView::OnDisconnect(EventSource* source) {
  if (GetProxy() && source == GetProxy()->GetEventSource()) Unbind();
}

// Skips the canvas when it has neither a window nor an image. The count is zeroed here directly,
// so it doesn't depend on the canvas reporting an empty selection.
void CDesignImageView::Unbind() {
  if (m_canvas.m_hWnd || m_canvas.GetImage()) m_canvas.SetImage(nullptr);
  m_selectionCount = 0;
}

// Matches the exact dynamic type, so an event class derived from one of these would be ignored.
// Events that lead to BindDesign also reset the undo store, as that is its last step.
void CDesignImageView::OnEvent(EventSource*, const Event& event) {
  const std::type_info& type = typeid(event);
  // A closed file is tested before the rebinding events, so closing never rebinds.
  if (type == typeid(DesignFileNewEvent) || type == typeid(DesignFileOpenEvent))
    BindDesign();
  else if (type == typeid(DesignFileCloseEvent))
    Unbind();
  else if (type == typeid(DesignSizeChanged) || type == typeid(DesignEditVersionChanged) ||
           type == typeid(DesignEditLayerChange) || type == typeid(DesignLayerOnChange))
    BindDesign();
  else if (type == typeid(DesignMultipleBegin))
    OnCompositeBeginMultiple();
  else if (type == typeid(DesignMultipleEnd))
    OnCompositeEndMultiple();
}

// Runs again for each new image, size, version or layer, and an exception in one step skips the
// later ones. The order matters: the canvas holds the new image before listeners hear of it.
void CDesignImageView::BindDesign() {
  CallReported([this] {
    CComPtr<yvoImage::IImage> image;
    // Without a design the image stays null, and that null goes to the canvas, the event and the
    // undo store alike, which clears the previous binding.
    if (GetDesign()) image = GetImage();
    m_canvas.SetImage(image);
    if (CDesign* design = GetDesign()) m_canvas.SetCutMarks(design->GetCutMarks());
    // A design may be bound before the window is created; OnSize then does the sizing later.
    if (m_hWnd) {
      CRect client;
      GetClientRect(&client);
      m_canvas.MoveWindow(0, 0, client.Width(), client.Height(), TRUE);
    }
    if (EventSource* source = GetProxy() ? GetProxy()->GetEventSource() : nullptr)
      source->Fire(ImageCtlSet(image));
    OnCompositeSelectionChanged();
    // Comes after the selection report, which itself writes to the undo store, so the store
    // restarts from the new image with nothing added behind it.
    m_undo->Reset(image);
  });
}

// Keeps the address of the canvas's own collection, not a copy, so m_selection must not be used
// after the canvas is gone. The page counts as selected when one of the chosen items holds the
// edited image itself.
void CDesignImageView::OnCompositeSelectionChanged() {
  const CImageCollection& selection = m_canvas.GetSelection();
  m_selection = &selection;
  m_pageSelected = false;
  m_selectionCount = selection.GetSize();
  CComPtr<yvoImage::IImage> image;
  if (GetDesign()) image = GetImage();
  // Without an image nothing can match, so the loop doesn't start. With three items of which the
  // second is the page, it stops at i = 1, while m_selectionCount stays 3.
  for (int i = 0; i < selection.GetSize() && image; ++i) {
    CComPtr<IUnknown> object;
    // An item whose object can't be fetched is passed over, not treated as an error.
    if (SUCCEEDED(selection[i]->GetObject(&object)) && ViewSameObject(object, image)) {
      m_pageSelected = true;
      break;
    }
  }
  // Fired once the members above are up to date, so a listener that asks the view gets the new
  // selection.
  if (EventSource* source = GetProxy() ? GetProxy()->GetEventSource() : nullptr)
    source->Fire(ImageCtlSelectionChange(&selection));
  // Inside a group the selection isn't stored at each step; OnCompositeEndMultiple leads to a
  // single store if the image changed.
  if (!m_inMultipleChange) m_undo->StoreSelection(selection, image);
}

void CDesignImageView::OnCompositeImageChanged() {
  // Marked at once, even inside a group: only the undo record waits for the end. Designs that
  // aren't a CDesignInstance take no mark.
  if (auto* design = dynamic_cast<CDesignInstance*>(GetDesign())) design->SetModified();
  if (m_inMultipleChange) {
    // Five changes between begin and end set this flag five times but give one Record call.
    m_changePending = true;
    return;
  }
  CComPtr<yvoImage::IImage> image;
  if (GetDesign()) image = GetImage();
  if (!image) return;
  m_undo->Record(image);
  m_undo->StoreSelection(m_canvas.GetSelection(), image);
}

// Unpacks the proposed frame from a byte array and hands it back in a new one with its values
// unchanged, so the view accepts the move as proposed. Anything but a variant with a non-null
// array throws.
void CDesignImageView::OnCompositeFrameMoving(VARIANT* frame, int32_t) {
  if (!frame || !(frame->vt & VT_ARRAY) || !frame->parray) throw std::invalid_argument("Invalid argument");
  // The answer when the array has the wrong length or can't be read: a relative frame of 0, 0, 1,
  // 1, 0.
  yvoImage::TYvoFrame<> proposed{yvoImage::Relative, 0, 0, 1, 1, 0};
  SAFEARRAY* bytes = frame->parray;
  // These starting values give -1 - 0 + 1 = 0 elements, so if the bounds can't be read the length
  // test fails and the default frame stays.
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(bytes, 1, &lower);
  SafeArrayGetUBound(bytes, 1, &upper);
  if (upper - lower + 1 == LONG(sizeof(proposed))) {
    void* data = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(bytes, &data))) {
      std::memcpy(&proposed, data, sizeof(proposed));
      SafeArrayUnaccessData(bytes);
    }
  }
  // Built before the caller's variant is touched, so running out of memory throws with the variant
  // still intact.
  SAFEARRAY* answer = SafeArrayCreateVector(VT_I1, 0, ULONG(sizeof(proposed)));
  if (!answer) _com_issue_error(E_OUTOFMEMORY);
  void* data = nullptr;
  if (SUCCEEDED(SafeArrayAccessData(answer, &data))) {
    std::memcpy(data, &proposed, sizeof(proposed));
    SafeArrayUnaccessData(answer);
  }
  // Frees the caller's old array, which is no longer needed because its bytes were copied out. The
  // variant then owns the new array, so it must not be destroyed here.
  VariantClear(frame);
  frame->vt = VT_ARRAY | VT_I1;
  frame->parray = answer;
}

// Needs a composite being edited. It neither marks the design modified nor records undo itself;
// that work sits in OnCompositeImageChanged.
void CDesignImageView::ReplaceItemObject(VARIANT key, IUnknown* object) {
  CComPtr<yvoImage::IImageComposite> composite = EditedComposite();
  designengine::Check<yvoImage::IImageComposite>(composite->ReplaceItem(key, object), composite);
}

// A flag, not a depth count: a second begin starts the group afresh and forgets a change still
// pending, and the first end closes it.
void CDesignImageView::OnCompositeBeginMultiple() {
  m_inMultipleChange = true;
  m_changePending = false;
}

void CDesignImageView::OnCompositeEndMultiple() {
  // Must be cleared before OnCompositeImageChanged is called below, or that call would only set
  // the pending flag again and record nothing. A group without changes leaves no undo record.
  m_inMultipleChange = false;
  if (!m_changePending) return;
  m_changePending = false;
  CallReported([this] { OnCompositeImageChanged(); });
}
