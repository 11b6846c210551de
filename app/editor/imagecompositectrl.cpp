/*
 * Shows a COM composite image fitted into a window, with rulers, grid and cut marks, and lets the
 * user select, move, resize, nudge and delete its items. RecalcLayout works out the pixel
 * rectangles that painting, hit testing and unit conversion read, so it runs before the items are
 * parsed. A change event from the image leads to OnImageChanged, which lays out again if the page
 * size differs, parses a new item list and finds the selected items in it. Edits write frames to
 * the item's container while m_suppress is set and then call OnImageChanged once. m_selection,
 * m_frames, m_union and m_dragFrame describe the same items and have to change together.
 */
#include "editor/imagecompositectrl.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "afx/keystate.h"
#include "afx/syscolor.h"
#include "document/composites/documenticmcache.h"
#include "editor/designersettings.h"
#include "imaging/designimage.h"
#include "oleaut/oleauto.h"
#include "output/renderdevice.h"
#include "win32/resources.h"

using namespace yvoImage;

namespace {

// These bits are withheld from the real window in Create and only remembered; the control draws
// the client edge itself, inside the rulers.
constexpr DWORD kKeptStyle = 0x00C40000;    // caption and sizing border
constexpr DWORD kKeptExStyle = 0x00020301;  // static edge, client edge, window edge, dialog frame
constexpr DWORD kClientEdge = 0x00000200;
constexpr COLORREF kMarginGrey = RGB(194, 194, 194);
constexpr COLORREF kOutlineGrey = RGB(128, 128, 128);
// Inverting: drawn with R2_NOT in colour 0.
constexpr COLORREF kGridColour = 0xFF000000;
constexpr COLORREF kCutMarkColour = RGB(255, 0, 0);
constexpr UINT kPagePointer = 203;
constexpr UINT kInsertionPointer = 204;

// The program's two pointer pictures; their drawings are the system's arrow and cross.
const bool g_cursorsRegistered = [] {
  // Runs once during static initialisation, so that both numbers are known when OnCreate passes
  // them to LoadCursor.
  afx::RegisterResourceCursor(kPagePointer, Qt::ArrowCursor);
  afx::RegisterResourceCursor(kInsertionPointer, Qt::CrossCursor);
  return true;
}();

// COM guarantees equal pointers for one object only when both were obtained by asking for
// IUnknown; other interface pointers of the same object may differ. A null object, or one that
// fails the query, gives null.
CComPtr<IUnknown> Identity(IUnknown* object) {
  CComPtr<IUnknown> identity;
  if (object) object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  return identity;
}

bool SameObject(IUnknown* a, IUnknown* b) {
  // Null matches nothing, not even another null. ResolveSelection has to test for two missing
  // objects separately because of this.
  if (!a || !b) return false;
  return Identity(a) == Identity(b);
}

// A failing engine call raises the COM error with the error information the engine left for the
// interface it was called through.
template <class Interface>
void Check(HRESULT hr, Interface* object) {
  if (FAILED(hr)) _com_issue_errorex(hr, object, uuidof<Interface>());
}

// A failing query for an interface that the object should answer.
void CheckQuery(HRESULT hr, IUnknown* object, REFIID iid) {
  if (FAILED(hr)) _com_issue_errorex(hr, object, iid);
}

CComPtr<IImageParseItem> Parent(IImageParseItem* item) {
  CComPtr<IImageParseItem> parent;
  Check(item->GetParent(&parent), item);
  return parent;
}

CComPtr<IUnknown> ObjectOf(IImageParseItem* item) {
  CComPtr<IUnknown> object;
  Check(item->GetObject(&object), item);
  return object;
}

TYvoFrame<> FrameOf(IImageParseItem* item) {
  TYvoFrame<> frame;
  Check(item->GetFrame(&frame), item);
  return frame;
}

TYvoFrame<> PlacementOf(IImageParseItem* item) {
  TYvoFrame<> frame;
  Check(item->GetPlacement(&frame), item);
  return frame;
}

// The container that holds the item (its parent's object), or null when there is none.
CComPtr<IImageComposite> ContainerOf(IImageParseItem* parent) {
  CComPtr<IUnknown> object = ObjectOf(parent);
  CComPtr<IImageComposite> container;
  if (!object) return container;
  const HRESULT hr = object->QueryInterface(uuidof<IImageComposite>(), reinterpret_cast<void**>(&container));
  // Lacking the interface is an ordinary answer, meaning that the item's parent is not a
  // composite, and yields null. Any other failure is raised.
  if (hr != E_NOINTERFACE) CheckQuery(hr, object, uuidof<IImageComposite>());
  return container;
}

// Left and top belong to the rectangle, right and bottom do not, so of two rectangles sharing an
// edge only one claims a point on it.
bool PtIn(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

RECT Normalised(POINT a, POINT b) {
  return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  // Disjoint rectangles would give an inverted result; all zeros is returned instead, and callers
  // check it with Empty.
  if (Empty(r)) r = RECT{0, 0, 0, 0};
  return r;
}

int RoundPixel(float v) { return int(v + 0.5f); }

// Tick offsets and heights along one ruler; answers n, the units per labelled step.
int BuildTicks(bool centimetres, float resolution, double pixelsPerUnit, int length,
               std::vector<int>& offsets, std::vector<int>& heights) {
  offsets.clear();
  heights.clear();
  double b = pixelsPerUnit;
  // Less than a pixel per unit, or no length, gives no ticks. The test also guarantees that the
  // loops below advance.
  if (b < 1 || length <= 0) return 0;
  int n = 1;
  // Labelled steps must be at least half an inch or half a centimetre apart on screen. At 96 dpi
  // the inch limit is 48 pixels: 10 pixels per inch doubles to 20, 40 and 80, so n becomes 8 and a
  // labelled step covers 8 inches.
  const float minimum = centimetres ? (resolution / 2.54f) * 0.5f : resolution * 0.5f;
  while (b < minimum) {
    n *= 2;
    b *= 2;
  }
  // Tick heights in percent of the ruler's thickness, one entry per sixteenth of a step for inches
  // and per tenth for centimetres. Zero means no tick. The wider a step is on screen, the finer
  // the table chosen below.
  static const int inch64[16] = {100, 13, 25, 13, 50, 13, 25, 13, 75, 13, 25, 13, 50, 13, 25, 13};
  static const int inch32[16] = {100, 0, 25, 0, 50, 0, 25, 0, 75, 0, 25, 0, 50, 0, 25, 0};
  static const int inch16[16] = {100, 0, 0, 0, 50, 0, 0, 0, 75, 0, 0, 0, 50, 0, 0, 0};
  static const int inch8[16] = {100, 0, 0, 0, 0, 0, 0, 0, 50, 0, 0, 0, 0, 0, 0, 0};
  static const int inchLow[16] = {100};
  static const int cm40[10] = {100, 25, 25, 25, 25, 50, 25, 25, 25, 25};
  static const int cm8[10] = {100, 0, 0, 0, 0, 50, 0, 0, 0, 0};
  static const int cmLow[10] = {100};
  const int* table;
  int steps;
  if (centimetres) {
    steps = 10;
    table = b >= 40 ? cm40 : b >= 8 ? cm8 : cmLow;
  } else {
    steps = 16;
    table = b >= 64 ? inch64 : b >= 32 ? inch32 : b >= 16 ? inch16 : b >= 8 ? inch8 : inchLow;
  }
  for (long k = 0;; ++k) {
    // Each position is computed from k instead of being summed up, so rounding does not build up
    // along the ruler. With b = 80 and 16 steps, k = 17 gives 80 + 5 = 85 pixels and takes the
    // height of entry 1.
    const double position = double(k / steps) * b + double(k % steps) * b / steps;
    if (position > length) break;
    const int height = table[k % steps];
    if (height) {
      offsets.push_back(int(position + 0.5));
      heights.push_back(height);
    }
  }
  return n;
}

}  // namespace

// ---- frame VARIANT ----------------------------------------------------------------------------

void PackCompositeFrame(VARIANT* variant, const TYvoFrame<>& frame) {
  // The variant is made empty first and gets its type and array only once the bytes are in place,
  // so a throw on the way leaves an empty variant. Afterwards it owns the array, and the caller
  // has to clear it.
  VariantInit(variant);
  SAFEARRAY* array = SafeArrayCreateVector(VT_I1, 0, sizeof(TYvoFrame<>));
  if (!array) _com_issue_error(E_OUTOFMEMORY);
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) {
    SafeArrayDestroy(array);
    _com_issue_error(E_FAIL);
  }
  std::memcpy(data, &frame, sizeof frame);
  SafeArrayUnaccessData(array);
  variant->vt = VT_ARRAY | VT_I1;
  variant->parray = array;
}

TYvoFrame<> UnpackCompositeFrame(const VARIANT& variant) {
  // Anything but a one-dimensional byte array of exactly a frame's size answers this default
  // frame, without an error.
  TYvoFrame<> frame = CImageCompositeCtrl::DefaultFrame();
  if (variant.vt != (VT_ARRAY | VT_I1) || !variant.parray) return frame;
  if (SafeArrayGetDim(variant.parray) != 1) return frame;
  // Starting from 0 and -1, a failing bounds call leaves a length of 0, which the size test
  // rejects.
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(variant.parray, 1, &lower);
  SafeArrayGetUBound(variant.parray, 1, &upper);
  if (upper - lower + 1 != LONG(sizeof frame)) return frame;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(variant.parray, &data))) return frame;
  std::memcpy(&frame, data, sizeof frame);
  SafeArrayUnaccessData(variant.parray);
  return frame;
}

// ---- selection list ---------------------------------------------------------------------------

CImageCollection::Entry CImageCollection::MakeEntry(IImageParseItem* item) {
  if (!item) _com_issue_error(E_POINTER);
  Entry entry;
  entry.item = item;
  // The entry holds references to the item and to each ancestor it can reach. A failing GetParent
  // simply ends the chain there.
  CComPtr<IImageParseItem> link(item);
  while (link) {
    entry.chain.push_back(link);
    CComPtr<IImageParseItem> parent;
    if (FAILED(link->GetParent(&parent))) break;
    link = parent;
  }
  return entry;
}

CImageCollection::CImageCollection(const CImageCollection& other) : m_entries(other.m_entries) {}

CImageCollection& CImageCollection::operator=(const CImageCollection& other) {
  m_entries = other.m_entries;
  return *this;
}

CImageCollection::~CImageCollection() = default;

void CImageCollection::Add(IImageParseItem* item) { m_entries.push_back(MakeEntry(item)); }

// The index is not checked; it has to lie between 0 and the size less one.
void CImageCollection::RemoveAt(int index) { m_entries.erase(m_entries.begin() + index); }

void CImageCollection::Remove(IImageParseItem* item) {
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
    if (it->item == item) {
      m_entries.erase(it);
      return;
    }
}

void CImageCollection::RemoveAll() { m_entries.clear(); }

bool CImageCollection::Contains(IImageParseItem* item) const {
  return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.item == item; });
}

void CImageCollection::SetAt(int index, IImageParseItem* item) { m_entries[size_t(index)] = MakeEntry(item); }

// ---- construction and window ------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CImageCompositeCtrl, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_SETCURSOR()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_MOUSEMOVE()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
END_MESSAGE_MAP()

BEGIN_INTERFACE_MAP(CImageCompositeCtrl, CWnd)
INTERFACE_PART(CImageCompositeCtrl, uuidof<IImageEvents>(), ImageEventsSink)
END_INTERFACE_MAP()

CImageCompositeCtrl::CImageCompositeCtrl(CImageCompositeCtrlUser* user) : m_user(user) {
  (void)g_cursorsRegistered;
}

CImageCompositeCtrl::~CImageCompositeCtrl() {
  try {
    // Unsubscribing needs the connection point of the image, so it comes before the references are
    // released below.
    SetImage(nullptr);
  } catch (...) {
    // A destructor cannot report; the image goes with its last reference.
  }
  m_selection.RemoveAll();
  m_snapshot.clear();
  m_itemList.Release();
  m_image.Release();
  // Destroyed here, while the object is still of this class, so that OnDestroy is still reached
  // and finds the members it uses alive.
  if (m_hWnd) DestroyWindow();
}

BOOL CImageCompositeCtrl::Create(DWORD style, DWORD exStyle, const RECT& rect, CWnd* parent, UINT id) {
  // The two masks split the styles: what is kept goes into the members, and only the rest reaches
  // the window. m_keptExStyle later decides whether the sunken edge is drawn.
  m_keptStyle = style & kKeptStyle;
  m_keptExStyle = exStyle & kKeptExStyle;
  return CWnd::CreateEx(exStyle & ~kKeptExStyle, nullptr, nullptr, (style & ~kKeptStyle) | WS_CHILD, rect,
                        parent, id);
}

int CImageCompositeCtrl::OnCreate(LPCREATESTRUCT) {
  // Moves without a button pressed come as well, for the cursor.
  if (QWidget* widget = GetWidget()) widget->setMouseTracking(true);
  m_cursors[CursorSizeAll] = ::LoadCursor(nullptr, IDC_SIZEALL);
  m_cursors[CursorSizeNESW] = ::LoadCursor(nullptr, IDC_SIZENESW);
  m_cursors[CursorSizeNS] = ::LoadCursor(nullptr, IDC_SIZENS);
  m_cursors[CursorSizeNWSE] = ::LoadCursor(nullptr, IDC_SIZENWSE);
  m_cursors[CursorSizeWE] = ::LoadCursor(nullptr, IDC_SIZEWE);
  m_cursors[CursorPage] = ::LoadCursor(AfxGetResourceHandle(), MAKEINTRESOURCE(kPagePointer));
  m_cursors[CursorInsert] = ::LoadCursor(AfxGetResourceHandle(), MAKEINTRESOURCE(kInsertionPointer));
  CDC ic;
  if (ic.CreateIC(u"DISPLAY", nullptr, nullptr, nullptr)) {
    LOGFONT font{};
    // A negative height asks for the character height without internal leading. A tenth of an inch
    // at 96 dpi gives -9 pixels.
    font.lfHeight = -(ic.GetDeviceCaps(LOGPIXELSY) / 10);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = ANSI_CHARSET;
    font.lfOutPrecision = 7;           // OUT_TT_ONLY_PRECIS
    font.lfPitchAndFamily = 0x20 | 2;  // FF_SWISS | VARIABLE_PITCH
    std::u16string face = u"MS Shell Dlg 2";
    // The face is copied without its terminator; the zeroed LOGFONT supplies it.
    std::copy(face.begin(), face.end(), font.lfFaceName);
    m_font.CreateFontIndirect(&font);
    // Angles are in tenths of a degree, so the second font is turned by 90 degrees, for the left
    // ruler.
    font.lfEscapement = font.lfOrientation = 900;
    m_turnedFont.CreateFontIndirect(&font);
  }
  m_selection.RemoveAll();
  m_insertion = TrackPoints{};
  m_marquee = TrackPoints{};
  m_lastPoint = m_grab = POINT{};
  m_code = 0;
  m_anchor = PagePoint{Logical, 0, 0};
  return 0;
}

void CImageCompositeCtrl::OnDestroy() {
  m_selection.RemoveAll();
  m_font.DeleteObject();
  m_turnedFont.DeleteObject();
  CWnd::OnDestroy();
}

// Reports the background as erased. OnPaint fills rulers, margins and page itself, and erasing
// beforehand would only flicker.
BOOL CImageCompositeCtrl::OnEraseBkgnd(CDC*) { return TRUE; }

void CImageCompositeCtrl::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  RecalcLayout(true);
  // The items' pixel placements come from a parse against the page rectangle, so a new layout
  // needs a new item list and new drag rectangles.
  RefreshSelection();
}

// ---- image ------------------------------------------------------------------------------------

void CImageCompositeCtrl::SetImage(IUnknown* image) {
  CComPtr<IImage> next;
  if (image) {
    const HRESULT hr = image->QueryInterface(uuidof<IImage>(), reinterpret_cast<void**>(&next));
    // An object without IImage is treated like null: the present image is dropped and none takes
    // its place.
    if (hr != E_NOINTERFACE) CheckQuery(hr, image, uuidof<IImage>());
  }
  // Setting the image that is already shown returns early, which keeps the selection and cut
  // marks.
  if ((!next && !m_image) || (next && m_image && SameObject(next, m_image))) return;

  ClearSelectionState();
  if (m_image) {
    CComQIPtr<IConnectionPointContainer> container(m_image);
    if (container) {
      CComPtr<IConnectionPoint> point;
      if (SUCCEEDED(container->FindConnectionPoint(uuidof<IImageEvents>(), &point)) && point)
        point->Unadvise(m_eventsCookie);
    }
    m_eventsCookie = 0;
    m_pageSize = ImageSize{Relative, 1.0, 1.0, 0};
    m_image.Release();
  }
  if (next) {
    ImageSize size{};
    // Every step that can fail on the new image comes before the members are assigned. If one
    // throws, the control is left with no image and no cookie rather than half connected.
    Check(next->GetSize(&size), next.p);
    CComQIPtr<IConnectionPointContainer> container(next);
    if (!container) AfxThrowOleException(E_NOINTERFACE);
    CComPtr<IConnectionPoint> point;
    HRESULT hr = container->FindConnectionPoint(uuidof<IImageEvents>(), &point);
    DWORD cookie = 0;
    // The connection point asks the control's own unknown for IImageEvents, which the interface
    // map answers with the nested sink.
    if (SUCCEEDED(hr)) hr = point->Advise(GetControllingUnknown(), &cookie);
    if (FAILED(hr)) AfxThrowOleException(hr);
    m_eventsCookie = cookie;
    m_pageSize = size;
    m_image = next;
  }
  // A newly set image starts with default cut marks, so a caller with its own must call
  // SetCutMarks after SetImage.
  m_cutMarks.SetDefaults();
  // Has to precede BuildItemList, because PageMapping reads the page rectangle computed here.
  RecalcLayout(true);
  if (m_image) {
    CComPtr<IImageItemList> list = BuildItemList();
    m_itemList = list;
  }
}

void CImageCompositeCtrl::OnImageChanged() {
  // Edits that set m_suppress drop the event altogether and call this method themselves when they
  // finish.
  if (m_suppress) return;
  // While changes are held, any number of events leaves one flag, and ReleaseChanges turns it into
  // a single refresh.
  if (m_holds > 0) {
    m_heldChange = true;
    return;
  }
  // The user hears of the change before the list is rebuilt, so during this call the selection
  // still holds items of the former list.
  if (m_user) m_user->OnCompositeImageChanged();
  if (!m_image) return;
  ImageSize size{};
  Check(m_image->GetSize(&size), m_image.p);
  // The old size is compared in the new units, so a page of 1 inch that now reports exactly 25.4
  // mm counts as unchanged. The layout is then kept, and m_pageSize keeps its former units.
  const double width = ConvertFrameUnits(m_pageSize.width, m_pageSize.units, size.units);
  const double height = ConvertFrameUnits(m_pageSize.height, m_pageSize.units, size.units);
  if (size.width != width || size.height != height || size.angle != m_pageSize.angle) {
    m_pageSize = size;
    RecalcLayout(true);
  } else {
    InvalidateInner();
  }
  RefreshSelection();
}

STDMETHODIMP CImageCompositeCtrl::XImageEventsSink::QueryInterface(REFIID iid, void** ppv) {
  // Recovers the control around the nested sink. References and queries go to the control, so both
  // share one lifetime and one COM identity.
  METHOD_PROLOGUE(CImageCompositeCtrl, ImageEventsSink)
  return pThis->ExternalQueryInterface(&iid, ppv);
}

STDMETHODIMP_(ULONG) CImageCompositeCtrl::XImageEventsSink::AddRef() {
  METHOD_PROLOGUE(CImageCompositeCtrl, ImageEventsSink)
  return pThis->ExternalAddRef();
}

STDMETHODIMP_(ULONG) CImageCompositeCtrl::XImageEventsSink::Release() {
  METHOD_PROLOGUE(CImageCompositeCtrl, ImageEventsSink)
  return pThis->ExternalRelease();
}

STDMETHODIMP CImageCompositeCtrl::XImageEventsSink::OnChanged(LONG) {
  METHOD_PROLOGUE(CImageCompositeCtrl, ImageEventsSink)
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  // A C++ exception must not cross a COM call, so failures leave as result codes: the COM error's
  // own code, or E_FAIL for the rest.
  try {
    pThis->OnImageChanged();
  } catch (const _com_error& e) {
    return e.Error();
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}

// Accepted without action; the refresh hangs on OnChanged alone.
STDMETHODIMP CImageCompositeCtrl::XImageEventsSink::OnItemChanged(LONG, LONG) { return S_OK; }

STDMETHODIMP CImageCompositeCtrl::XImageEventsSink::OnItemMoved(LONG, LONG) { return S_OK; }

// ---- layout -----------------------------------------------------------------------------------

void CImageCompositeCtrl::ClearLayout() {
  for (RECT& r : m_layout) r = RECT{0, 0, 0, 0};
  m_topRuler = Ruler{};
  m_leftRuler = Ruler{};
  m_gridX = m_gridY = GridAxis{};
  m_gridUnits = 0;
  m_majorPoints.clear();
  m_minorPoints.clear();
  m_gridDots.clear();
  m_dashDotLines = Polylines{};
  m_dashLines = Polylines{};
}

void CImageCompositeCtrl::RecalcLayout(bool invalidate) {
  if (!m_hWnd) return;
  CDC ic;
  if (!ic.CreateIC(u"DISPLAY", nullptr, nullptr, nullptr)) {
    ClearLayout();
    return;
  }
  if (invalidate) Invalidate(FALSE);
  const DesignerSettings& settings = GetDesignerSettings();
  RECT client;
  GetClientRect(&client);
  // An eighth of an inch, 12 pixels at 96 dpi. Mind the crossing: dx becomes the top ruler's
  // height and dy the left ruler's width.
  const int dx = ic.GetDeviceCaps(LOGPIXELSX) / 8;
  const int dy = ic.GetDeviceCaps(LOGPIXELSY) / 8;
  // A window smaller than a ruler's thickness gets no rulers, which keeps the remaining area from
  // turning negative.
  m_showRulers = settings.ShowRulers && client.right - client.left >= dy && client.bottom - client.top >= dx;
  RECT rest = client;
  if (m_showRulers) {
    m_layout[TopRuler] = RECT{client.left, client.top, client.right, client.top + dx};
    m_layout[LeftRuler] = RECT{client.left, client.top, client.left + dy, client.bottom};
    rest.left += dy;
    rest.top += dx;
  } else {
    m_layout[TopRuler] = m_layout[LeftRuler] = RECT{0, 0, 0, 0};
  }
  m_layout[EdgedArea] = rest;
  RECT inner = rest;
  if (m_keptExStyle & kClientEdge) {
    RECT edged = rest;
    // BF_ADJUST shrinks the rectangle to the space within the edge. If that fails or leaves
    // nothing, the inner area stays the whole remainder.
    if (DrawEdge(ic.GetSafeHdc(), &edged, EDGE_SUNKEN, BF_RECT | BF_ADJUST) && !Empty(edged)) inner = edged;
  }
  m_layout[InnerArea] = inner;
  const int mx = ic.GetDeviceCaps(LOGPIXELSX) / 12;
  const int my = ic.GetDeviceCaps(LOGPIXELSY) / 12;
  RECT available = inner;
  // A twelfth of an inch, 8 pixels at 96 dpi, is left free around the page. An area too small for
  // a margin on both sides does without it.
  if (inner.right - inner.left >= 2 * mx && inner.bottom - inner.top >= 2 * my)
    available = RECT{inner.left + mx, inner.top + my, inner.right - mx, inner.bottom - my};
  m_layout[AvailableArea] = available;
  RECT page = available;
  if (m_image) {
    const double w = available.right - available.left, h = available.bottom - available.top;
    // Frames are given by centre and size, hence the halves added to the left and top edges.
    const Frame area{Device, available.left + w / 2, available.top + h / 2, w, h, 0};
    try {
      page = area.Fit(m_pageSize).Normalize().GetIntRect();
    } catch (const yvoimage_exception&) {
      // A size that cannot be fitted makes the page fill the available area, so the rectangle
      // stays usable for the conversions.
      page = available;
    }
  }
  m_layout[PageRect] = page;
  // The four bands surround the page without overlapping: the top and bottom ones run the full
  // width, the side ones only the page's height.
  m_layout[TopBand] = RECT{inner.left, inner.top, inner.right, page.top};
  m_layout[LeftBand] = RECT{inner.left, page.top, page.left, page.bottom};
  m_layout[RightBand] = RECT{page.right, page.top, inner.right, page.bottom};
  m_layout[BottomBand] = RECT{inner.left, page.bottom, inner.right, inner.bottom};
  // Rulers, grid and cut marks read the rectangles stored above, so they are built last.
  BuildRulers(ic);
  BuildGrid(ic, false);
  BuildCutMarkLines(false);
}

void CImageCompositeCtrl::UpdateLayout() {
  RecalcLayout(true);
  RefreshSelection();
}

CImageCompositeCtrl::PagePoint CImageCompositeCtrl::PixelToPage(POINT p) const {
  const RECT& page = m_layout[PageRect];
  // Scales linearly from the page's top left corner. If the page spans pixels 200 to 600 for 8
  // inches, pixel 300 is 100 * 8 / 400 = 2 inches. Points left of or above the page come out
  // negative.
  return PagePoint{m_pageSize.units, (p.x - page.left) * m_pageSize.width / double(page.right - page.left),
                   (p.y - page.top) * m_pageSize.height / double(page.bottom - page.top)};
}

CImageCompositeCtrl::Frame CImageCompositeCtrl::PageFrame() const {
  const RECT& page = m_layout[PageRect];
  if (m_pageSize.units == Relative) {
    const double pw = page.right - page.left, ph = page.bottom - page.top;
    return Frame{Logical, pw / 2, ph / 2, pw * m_pageSize.width, ph * m_pageSize.height, 0};
  }
  return Frame{m_pageSize.units, m_pageSize.width / 2, m_pageSize.height / 2,
               m_pageSize.width, m_pageSize.height,    0};
}

TYvoFrameMapping CImageCompositeCtrl::PageMapping() const {
  const RECT& page = m_layout[PageRect];
  Frame frame = PageFrame();
  // For relative pages the mapping uses the bare pixel size, so one logical unit is one pixel,
  // whereas PageFrame also multiplies by the page's relative width and height.
  if (m_pageSize.units == Relative) {
    const double pw = page.right - page.left, ph = page.bottom - page.top;
    frame = Frame{Logical, pw / 2, ph / 2, pw, ph, 0};
  }
  TYvoFrameMapping mapping;
  mapping.SetMapping(frame, page);
  return mapping;
}

void CImageCompositeCtrl::BuildRulers(CDC& ic) {
  m_topRuler = Ruler{};
  m_leftRuler = Ruler{};
  if (!m_showRulers || !m_image) return;
  const RECT& page = m_layout[PageRect];
  const double pw = page.right - page.left, ph = page.bottom - page.top;
  // The scales below divide by both measures.
  if (m_pageSize.width == 0 || m_pageSize.height == 0) return;
  double sx = pw / m_pageSize.width, sy = ph / m_pageSize.height;
  bool centimetres;
  switch (m_pageSize.units) {
    case Inch:
      centimetres = false;
      break;
    case Millimetre:
      centimetres = true;
      // Scales are in pixels per labelled unit. At 4 pixels per millimetre the ruler works with 40
      // per centimetre.
      sx *= 10;
      sy *= 10;
      break;
    case Logical:
      centimetres = DesignerUsesMetricUnits();
      break;
    default:
      return;
  }
  CFont* old = ic.SelectObject(&m_font);
  TEXTMETRIC metrics{};
  ic.GetTextMetrics(&metrics);
  if (old) ic.SelectObject(old);
  // Internal leading is blank space above the glyphs; taking it off the label's position brings
  // the digits closer to the tick's end.
  const int leading = std::max(0, int(metrics.tmInternalLeading) - 1);
  for (bool left : {false, true}) {
    Ruler& ruler = left ? m_leftRuler : m_topRuler;
    const RECT& band = m_layout[left ? LeftRuler : TopRuler];
    std::vector<int> offsets, heights;
    const int resolution = ic.GetDeviceCaps(left ? LOGPIXELSY : LOGPIXELSX);
    const int n =
        BuildTicks(centimetres, float(resolution), left ? sy : sx, int(left ? ph : pw), offsets, heights);
    int value = 0;
    int fullTicks = 0;
    for (size_t i = 0; i < offsets.size(); ++i) {
      POINT from, to;
      if (left) {
        // Both rulers count from the page's edge, not from the window's, so zero lines up with the
        // page.
        const int y = page.top + offsets[i];
        from = POINT{band.right - (band.right - band.left) * heights[i] / 100, y};
        to = POINT{band.right, y};
      } else {
        const int x = page.left + offsets[i];
        from = POINT{x, band.bottom - (band.bottom - band.top) * heights[i] / 100};
        to = POINT{x, band.bottom};
      }
      ruler.points.push_back(from);
      ruler.points.push_back(to);
      ruler.counts.push_back(2);
      if (heights[i] != 100) continue;
      // Full-height ticks start a step, and every second one is labelled, beginning with the
      // second. With n = 1 the labels read 1, 3, 5, and with n = 2 they read 2, 6, 10; the tick at
      // 0 has none.
      if (fullTicks++ % 2 == 1) {
        CString label;
        label.Format(u"%i", value);
        ruler.labels.push_back(label);
        if (left)
          ruler.labelPositions.push_back(POINT{from.x - leading, from.y - ic.GetDeviceCaps(LOGPIXELSY) / 24});
        else
          ruler.labelPositions.push_back(POINT{from.x + ic.GetDeviceCaps(LOGPIXELSX) / 24, from.y - leading});
      }
      value += n;
    }
  }
}

// ---- grid, snapping and cut marks ---------------------------------------------------------------

CImageCompositeCtrl::GridAxis CImageCompositeCtrl::GridSpacing(double spacing, uint32_t subdivisions,
                                                               float resolution, float pixelsPerUnit,
                                                               bool metric) {
  GridAxis g;
  double u = spacing;
  float s = pixelsPerUnit;
  float major = float(s * u);
  // Below one pixel all pixel measures become zero, and BuildGrid takes that as the sign that no
  // grid is possible.
  if (major < 1) {
    major = 0;
    s = 0;
  } else {
    const float minimum = metric ? (resolution / 2.54f) * 0.5f : resolution * 0.5f;
    // Major lines are spread until they are half an inch or half a centimetre apart. A spacing of
    // 1 inch at 20 pixels per inch on a 96 dpi screen goes 20, 40, 80, so one major step then
    // stands for 4 inches.
    while (minimum > major) {
      u *= 2;
      major *= 2;
    }
  }
  uint32_t n = subdivisions;
  // Minor points keep at least four pixels between them: a major step of 80 pixels allows no more
  // than 20 subdivisions. The floor of 1 after it prevents a division by zero when the major step
  // is 0 or under four pixels.
  if (double(n) > major * 0.25) n = uint32_t(major * 0.25f);
  if (n == 0) n = 1;
  g.majorPixels = major;
  g.major = u;
  g.minor = u / n;
  g.minorPixels = float(s * (u / n));
  g.subdivisions = n;
  return g;
}

void CImageCompositeCtrl::BuildGrid(CDC& ic, bool invalidate) {
  m_gridX = m_gridY = GridAxis{};
  m_gridUnits = 0;
  m_majorPoints.clear();
  m_minorPoints.clear();
  m_gridDots.clear();
  if (invalidate) InvalidateRect(&m_layout[PageRect], FALSE);
  const DesignerSettings& settings = GetDesignerSettings();
  m_showGrid = settings.ShowGrid;
  m_snap = settings.SnapToGrid;
  // Snapping alone also needs the spacings, so they are computed even when the grid itself is
  // hidden.
  if ((!m_showGrid && !m_snap) || !m_image) return;
  const float rx = float(ic.GetDeviceCaps(LOGPIXELSX)), ry = float(ic.GetDeviceCaps(LOGPIXELSY));
  const RECT& page = m_layout[PageRect];
  const double W = m_pageSize.width, H = m_pageSize.height;
  // A page without width or height gets scale 0, which ends at the one-pixel test below.
  const float sx = W != 0 ? float((page.right - page.left) / W) : 0.0f;
  const float sy = H != 0 ? float((page.bottom - page.top) / H) : 0.0f;
  const bool optionalMetric = DesignerUsesMetricUnits();
  // A negative setting wraps to a huge count, which GridSpacing then cuts to what fits on screen.
  const auto subdivisions = [](int n) { return uint32_t(n); };
  switch (m_pageSize.units) {
    case Logical:
      m_gridUnits = Logical;
      if (settings.GridAbstractAuto) {
        m_gridX = GridSpacing(1, 2, rx, sx, optionalMetric);
        m_gridY = GridSpacing(1, 2, ry, sy, optionalMetric);
      } else {
        const bool percent = settings.GridAbstractUnits == DesignerSettings::AbstractUnitsPercent;
        // A percentage is taken of the width and the height separately, so cells are square only
        // on a square page: 10 percent of 8 by 10 gives 0.8 by 1.
        const double ux = percent ? settings.GridAbstractSpacing * W / 100 : settings.GridAbstractSpacing;
        const double uy = percent ? settings.GridAbstractSpacing * H / 100 : settings.GridAbstractSpacing;
        m_gridX = GridSpacing(ux, subdivisions(settings.GridAbstractSubdivisions), rx, sx, optionalMetric);
        m_gridY = GridSpacing(uy, subdivisions(settings.GridAbstractSubdivisions), ry, sy, optionalMetric);
      }
      break;
    case Inch:
    case Millimetre: {
      const bool inch = m_pageSize.units == Inch;
      m_gridUnits = m_pageSize.units;
      const uint32_t n = subdivisions(settings.GridAbsoluteSubdivisions);
      const double spacing = settings.GridAbsoluteSpacing;
      if (settings.GridAbsoluteAuto) {
        m_gridX = inch ? GridSpacing(1, 4, rx, sx, false) : GridSpacing(10, 2, rx, sx, true);
        m_gridY = inch ? GridSpacing(1, 4, ry, sy, false) : GridSpacing(10, 2, ry, sy, true);
      } else if (settings.GridAbsoluteUnits == DesignerSettings::AbsoluteUnitsPercent) {
        m_gridX = GridSpacing(spacing * W / 100, n, rx, sx, optionalMetric);
        m_gridY = GridSpacing(spacing * H / 100, n, ry, sy, optionalMetric);
      } else if (settings.GridAbsoluteUnits == DesignerSettings::AbsoluteUnitsCentimetres) {
        if (inch) {
          // The spacing is worked out in centimetres with pixels per centimetre; then only the
          // page measures are turned back into inches, since the pixel measures are already right.
          // A step of 1 cm at 96 pixels per inch is about 37.8 pixels and 0.394 inch.
          m_gridX = GridSpacing(spacing, n, rx, float(sx / 2.54), true);
          m_gridY = GridSpacing(spacing, n, ry, float(sy / 2.54), true);
          for (GridAxis* g : {&m_gridX, &m_gridY}) {
            g->major /= 2.54;
            g->minor /= 2.54;
          }
        } else {
          m_gridX = GridSpacing(spacing * 10, n, rx, sx, true);
          m_gridY = GridSpacing(spacing * 10, n, ry, sy, true);
        }
      } else if (inch) {
        m_gridX = GridSpacing(spacing, n, rx, sx, false);
        m_gridY = GridSpacing(spacing, n, ry, sy, false);
      } else {
        // The reverse case, an inch grid on a millimetre page: scaled in inches, with the page
        // measures then multiplied back.
        m_gridX = GridSpacing(spacing, n, rx, float(sx * 25.4), false);
        m_gridY = GridSpacing(spacing, n, ry, float(sy * 25.4), false);
        for (GridAxis* g : {&m_gridX, &m_gridY}) {
          g->major *= 25.4;
          g->minor *= 25.4;
        }
      }
      break;
    }
    default:
      break;
  }
  // If either axis is too fine, both showing and snapping are switched off, so SnapPoint falls
  // back to PixelToPage and does not divide by an empty axis.
  if (m_gridX.majorPixels < 1 || m_gridY.majorPixels < 1) {
    m_gridX = m_gridY = GridAxis{};
    m_gridUnits = 0;
    m_showGrid = m_snap = false;
    return;
  }
  BuildGridPoints();
}

void CImageCompositeCtrl::BuildGridPoints() {
  const RECT& page = m_layout[PageRect];
  const LONG L = page.left, T = page.top, R = page.right, B = page.bottom;
  const float X = m_gridX.majorPixels, Y = m_gridY.majorPixels;
  const uint32_t nX = m_gridX.subdivisions, nY = m_gridY.subdivisions;
  const auto minorColumns = [&](float x, LONG row, bool inclusive) {
    float t = x;
    for (uint32_t k = 1; k < nX; ++k) {
      // Positions add up as unrounded values and are rounded only for the pixel, so the dots do
      // not drift from the true spacing. Each minor point is a diagonal pair of pixels.
      t += m_gridX.minorPixels;
      const LONG tx = RoundPixel(t);
      if (tx > R) break;
      (void)inclusive;
      m_minorPoints.push_back(POINT{tx - 1, row - 1});
      m_minorPoints.push_back(POINT{tx, row});
    }
  };
  // Major points stop short of the right and bottom edges. With L = 100 and a step of 37.8 they
  // fall on 100, 138 and 176.
  for (float y = float(T); RoundPixel(y) < B; y += Y) {
    const LONG fy = RoundPixel(y);
    for (float x = float(L); RoundPixel(x) < R; x += X) {
      m_majorPoints.push_back(POINT{RoundPixel(x), fy});
      minorColumns(x, fy, false);
    }
    float yi = y;
    for (uint32_t i = 1; i < nY; ++i) {
      yi += m_gridY.minorPixels;
      const LONG gy = RoundPixel(yi);
      if (gy >= B) break;
      // Rows between the major ones carry dots on the major columns too, including one that falls
      // exactly on the right edge.
      for (float x = float(L); RoundPixel(x) <= R; x += X) {
        m_minorPoints.push_back(POINT{RoundPixel(x) - 1, gy - 1});
        m_minorPoints.push_back(POINT{RoundPixel(x), gy});
        minorColumns(x, gy, true);
      }
    }
  }
  // Offsets of an X, the two diagonals of a four by four pixel square, drawn at each major point.
  static const POINT cross[] = {{-2, -2}, {1, -2}, {-1, -1}, {0, -1}, {-1, 0}, {0, 0}, {-2, 1}, {1, 1}};
  m_gridDots.reserve(m_majorPoints.size() * std::size(cross) + m_minorPoints.size());
  for (const POINT& p : m_majorPoints)
    for (const POINT& o : cross) m_gridDots.emplace_back(int(p.x + o.x), int(p.y + o.y));
  for (const POINT& p : m_minorPoints) m_gridDots.emplace_back(int(p.x), int(p.y));
}

void CImageCompositeCtrl::UpdateGrid() {
  InvalidateRect(&m_layout[PageRect], FALSE);
  CDC ic;
  // Without a display context the previous grid stays in use.
  if (!ic.CreateIC(u"DISPLAY", nullptr, nullptr, nullptr)) return;
  BuildGrid(ic, false);
}

namespace {

// One axis of a snap: the pixel coordinate moved to the grid and its page coordinate.
LONG SnapAxis(LONG p, LONG edge, const CImageCompositeCtrl::GridAxis& g, double& page) {
  // Works with the distance from the page's edge, so points on either side snap alike; the sign is
  // put back at the end. The major step must be at least one pixel.
  const uint32_t d = uint32_t(std::abs(p - edge));
  const float M = g.majorPixels, m = g.minorPixels;
  uint32_t f = uint32_t(float(d) / M);
  const float base = float(f) * M;
  uint32_t a = 0;
  if (float(d) > base && m > 0) {
    a = uint32_t((float(d) - base) / m);
    const float l = base + float(a) * m;
    // Rounds to the nearer minor step. With M = 80, m = 20 and d = 175, f is 2 and base is 160;
    // the 15 pixels left exceed the 5 to the next step, so a becomes 1 and the result is 180.
    if (float(d) > l && (float(d) - l) > (l + m - float(d))) ++a;
    // Rounding up past the last minor step carries into the next major one. With M = 80, m = 20,
    // four subdivisions and d = 155, a would be 4, so f becomes 2 and a returns to 0, giving 160
    // pixels.
    if (a >= g.subdivisions) {
      ++f;
      a = 0;
    }
  }
  const LONG amount = RoundPixel(float(a) * m + float(f) * M);
  // The page coordinate comes from the step counts and not from the rounded pixel, so it is an
  // exact grid multiple. For f = 2 and a = 1 with steps of 4 and 1 inches it is 9 inches.
  page = double(a) * g.minor + double(f) * g.major;
  if (p < edge) page = -page;
  return p < edge ? edge - amount : edge + amount;
}

}  // namespace

CImageCompositeCtrl::PagePoint CImageCompositeCtrl::SnapPoint(POINT& p) const {
  if (!m_snap) return PixelToPage(p);
  const RECT& page = m_layout[PageRect];
  PagePoint result{m_gridUnits, 0, 0};
  // The caller's point is moved as well, so pixel and page coordinates describe the same grid
  // position.
  p.x = SnapAxis(p.x, page.left, m_gridX, result.x);
  p.y = SnapAxis(p.y, page.top, m_gridY, result.y);
  return result;
}

void CImageCompositeCtrl::BuildCutMarkLines(bool invalidate) {
  if (!m_image) return;
  if (invalidate) InvalidateInner();
  m_dashDotLines = Polylines{};
  m_dashLines = Polylines{};
  m_showCutMarks = GetDesignerSettings().ShowCutMarks;
  if (!m_showCutMarks) return;
  ImageSize size{};
  Check(m_image->GetSize(&size), m_image.p);
  const RECT& page = m_layout[PageRect];
  const RECT& inner = m_layout[InnerArea];
  for (const CCutMark& mark : m_cutMarks.marks) {
    const double h = ConvertFrameUnits(mark.offset, m_cutMarks.unit, size.units);
    // Hard marks are dashed and the others dash-dotted; keeping them in two sets lets each be
    // drawn with one pen and one call.
    Polylines& set = mark.hard ? m_dashLines : m_dashDotLines;
    if (m_cutMarks.alongWidth) {
      const double f = (page.right - page.left) / size.width;
      // The line reaches two thirds of the way from the page into the margin on either side. With
      // the page starting at 60 and the inner area at 0 it begins at 20.
      const LONG y1 = page.top + (inner.top - page.top) * 2 / 3;
      const LONG y2 = page.bottom + (inner.bottom - page.bottom) * 2 / 3;
      // The offset is already in page units: 2 inches at 50 pixels per inch gives 100 pixels from
      // the page's left edge.
      const LONG x = page.left + LONG(h * f + 0.5);
      set.points.push_back(POINT{x, y1});
      set.points.push_back(POINT{x, y2});
    } else {
      const double f = (page.bottom - page.top) / size.height;
      const LONG x1 = page.left + (inner.left - page.left) * 2 / 3;
      const LONG x2 = page.right + (inner.right - page.right) * 2 / 3;
      const LONG y = page.top + LONG(h * f + 0.5);
      set.points.push_back(POINT{x1, y});
      set.points.push_back(POINT{x2, y});
    }
    set.counts.push_back(2);
  }
}

void CImageCompositeCtrl::UpdateCutMarkLines() { BuildCutMarkLines(true); }

void CImageCompositeCtrl::SetCutMarks(const CCutMarks& marks) {
  m_cutMarks.assigned = marks.assigned;
  m_cutMarks.alongWidth = marks.alongWidth;
  if (&m_cutMarks.marks != &marks.marks) m_cutMarks.marks = marks.marks;
  m_cutMarks.unit = marks.unit;
  // The lines are stored in pixels, so new marks take effect only once they are rebuilt; passing
  // true repaints the inner area as well.
  BuildCutMarkLines(true);
}

// ---- painting ---------------------------------------------------------------------------------

void CImageCompositeCtrl::PaintRuler(CDC& dc, const RECT& paint, bool left) {
  const RECT& band = m_layout[left ? LeftRuler : TopRuler];
  const RECT clip = Intersect(band, paint);
  if (Empty(clip)) return;
  const Ruler& ruler = left ? m_leftRuler : m_topRuler;
  const int saved = dc.SaveDC();
  dc.IntersectClipRect(&clip);
  dc.FillSolidRect(&band, GetSysColor(COLOR_BTNFACE));
  CPen pen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  CPen* oldPen = dc.SelectObject(&pen);
  if (!ruler.counts.empty())
    dc.PolyPolyline(ruler.points.data(), ruler.counts.data(), int(ruler.counts.size()));
  CFont* oldFont = dc.SelectObject(left ? &m_turnedFont : &m_font);
  const COLORREF oldText = dc.SetTextColor(GetSysColor(COLOR_BTNSHADOW));
  const int oldMode = dc.SetBkMode(TRANSPARENT);
  for (size_t i = 0; i < ruler.labels.size(); ++i)
    dc.TextOut(ruler.labelPositions[i].x, ruler.labelPositions[i].y, ruler.labels[i]);
  dc.SetBkMode(oldMode);
  dc.SetTextColor(oldText);
  if (oldFont) dc.SelectObject(oldFont);
  if (oldPen) dc.SelectObject(oldPen);
  dc.RestoreDC(saved);
}

void CImageCompositeCtrl::DrawMarquee(CDC& dc) {
  const RECT r = Normalised(m_marquee.start, m_marquee.current);
  CPen pen(PS_DOT, 1, RGB(0, 0, 0));
  CPen* oldPen = dc.SelectObject(&pen);
  // Inverting keeps the frame visible on any background.
  const int oldRop = dc.SetROP2(R2_NOT);
  // The first corner is repeated to close the outline; a polyline, unlike Rectangle, leaves the
  // inside unfilled.
  const POINT outline[] = {
      {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}, {r.left, r.top}};
  dc.Polyline(outline, 5);
  dc.SetROP2(oldRop);
  if (oldPen) dc.SelectObject(oldPen);
}

void CImageCompositeCtrl::DrawGrid(CDC& dc) {
  // One pass over the dots: a call per pixel costs more than the page's whole drawing. The
  // context's SetPixel lands colour 0 whatever its raster operation, so the dots are black.
  QPainter* painter = afx::PainterOf(dc.GetSafeHdc());
  if (!painter || m_gridDots.empty()) return;
  static_assert(kGridColour == 0xFF000000);
  painter->setCompositionMode(QPainter::CompositionMode_Source);
  // Width 0 is a cosmetic pen, one device pixel wide whatever the painter's scale.
  painter->setPen(QPen(QColor(0, 0, 0), 0));
  painter->drawPoints(m_gridDots.data(), int(m_gridDots.size()));
}

void CImageCompositeCtrl::DrawCutMarkLines(CDC& dc) {
  // The value 0xFF000000 stands for inverting instead of a colour. With the red set above the
  // lines are painted plainly.
  const bool invert = kCutMarkColour == 0xFF000000;
  const int oldRop = dc.SetROP2(invert ? R2_NOT : R2_COPYPEN);
  const int oldMode = dc.SetBkMode(TRANSPARENT);
  const COLORREF colour = invert ? 0 : kCutMarkColour;
  {
    CPen dashDot(PS_DASHDOT, 1, colour);
    CPen* old = dc.SelectObject(&dashDot);
    if (!m_dashDotLines.counts.empty())
      dc.PolyPolyline(m_dashDotLines.points.data(), m_dashDotLines.counts.data(),
                      int(m_dashDotLines.counts.size()));
    CPen dash(PS_DASH, 1, colour);
    dc.SelectObject(&dash);
    if (!m_dashLines.counts.empty())
      dc.PolyPolyline(m_dashLines.points.data(), m_dashLines.counts.data(), int(m_dashLines.counts.size()));
    // Both pens die with the block, so the context's former pen is put back first. It was returned
    // by the first selection only, which is why the second result is not kept.
    if (old) dc.SelectObject(old);
  }
  dc.SetBkMode(oldMode);
  dc.SetROP2(oldRop);
}

void CImageCompositeCtrl::OnPaint() {
  CPaintDC dc(this);
  const RECT paint = dc.m_ps.rcPaint;
  try {
    if (m_showRulers) {
      PaintRuler(dc, paint, false);
      PaintRuler(dc, paint, true);
    }
    if (m_keptExStyle & kClientEdge) {
      RECT edged = m_layout[EdgedArea];
      DrawEdge(dc.GetSafeHdc(), &edged, EDGE_SUNKEN, BF_RECT);
    }
    const int saved = dc.SaveDC();
    // Keeps page, handles and marquee off the rulers and the edge for the rest of the paint.
    dc.IntersectClipRect(&m_layout[InnerArea]);
    for (LayoutRect band : {TopBand, LeftBand, RightBand, BottomBand})
      if (!Empty(m_layout[band])) dc.FillSolidRect(&m_layout[band], kMarginGrey);
    const RECT& page = m_layout[PageRect];
    // Without an image the page rectangle equals the available area and is painted like the
    // margins. The clip saved above has to be restored before leaving early.
    if (!m_image) {
      dc.FillSolidRect(&page, kMarginGrey);
      dc.RestoreDC(saved);
      return;
    }
    const RECT clip = Intersect(page, paint);
    if (!Empty(clip)) {
      {
        // The window's backing store already keeps the page from flickering: drawing straight
        // into it spares a page-sized bitmap and its copy on every paint.
        const int pageSaved = dc.SaveDC();
        // The inner save limits drawing to the damaged part of the page, and its restore lifts
        // that limit again for the overlays.
        dc.IntersectClipRect(&clip);
        dc.FillSolidRect(&page, RGB(255, 255, 255));
        CPen outline(PS_SOLID, 1, kOutlineGrey);
        CPen* oldPen = dc.SelectObject(&outline);
        CGdiObject* oldBrush = dc.SelectStockObject(WHITE_BRUSH);
        dc.Rectangle(&page);
        if (oldBrush) dc.SelectObject(oldBrush);
        if (oldPen) dc.SelectObject(oldPen);
        {
          DisplayDevice device(dc.GetSafeHdc());
          sRgbSourceSpace source;
          RECT target = page;
          // The designer sees where the photographs go; a print or preview never does.
          device.Transform2(source, m_image, &target, nullptr, reinterpret_cast<void*>(uintptr_t(SRCCOPY)),
                            kDrawPicturePlaces);
        }
        if (m_showGrid) DrawGrid(dc);
        dc.RestoreDC(pageSaved);
      }
      // The overlays come after the page's clip is gone, so handles, marquee and cut marks can
      // reach into the margins. Their order is also their stacking, with the cut marks on top.
      if (m_insertionShown) {
        const RECT r = GetInsertionRect();
        if (!Empty(r)) dc.InvertRect(&r);
      }
      if (m_tracking == 2) DrawMarquee(dc);
      if (!m_selection.IsEmpty()) m_dragFrame.Draw(&dc);
      if (m_showCutMarks) DrawCutMarkLines(dc);
    }
    dc.RestoreDC(saved);
  } catch (CException* e) {
    // MFC exceptions are thrown by pointer and have to be deleted by whoever catches them.
    e->Delete();
  } catch (...) {
    // A paint that fails ends with what it drew; the next one tries again.
  }
}

void CImageCompositeCtrl::InvalidateInner() {
  if (m_hWnd) InvalidateRect(&m_layout[InnerArea], FALSE);
}

// ---- items and selection ------------------------------------------------------------------------

CComPtr<IImageItemList> CImageCompositeCtrl::BuildItemList() {
  CComPtr<IImageItemList> result;
  if (!m_image) return result;
  // Any failure ends in a null list. The hit test and the selection methods treat that as having
  // nothing to offer, so errors here do not reach the window's message handlers.
  try {
    ImageSize size{};
    Check(m_image->GetSize(&size), m_image.p);
    CComPtr<IUnknown> made;
    if (FAILED(CoCreateInstance(CLSID_ItemList, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&made))))
      return result;
    if (FAILED(OleRun(made))) return result;
    CComPtr<IImageItemList> list;
    if (FAILED(made->QueryInterface(uuidof<IImageItemList>(), reinterpret_cast<void**>(&list))))
      return result;
    const TYvoFrameMapping mapping = PageMapping();
    const Frame frame = PageFrame();
    struct {
      int32_t kind;
      int32_t padding;
      Frame frame;
    } record{0, 0, DefaultFrame()};
    // The mapping ties page units to window pixels, which is what later lets PlacementOf answer in
    // pixels.
    Check(m_image->Parse(list, 0, &mapping, &frame, &record, 0x1001), m_image.p);
    CComPtr<IUnknown> composite = Identity(m_image);
    for (LONG i = 0; i < ListCount(list);) {
      CComPtr<IImageParseItem> item = ListItem(list, i);
      CComPtr<IImageParseItem> parent = item ? Parent(item) : nullptr;
      // Only entries without a parent, such as the page, and direct children of the composite
      // stay. Items nested deeper are removed, so a nested composite is selected as a whole.
      if (parent && Identity(ObjectOf(parent)) != composite) {
        VARIANT index;
        VariantInit(&index);
        index.vt = VT_I4;
        index.lVal = i;
        Check(list->RemoveAt(index), list.p);
        // Removing shifts the next entry into place i, so the index must not advance.
        continue;
      }
      ++i;
    }
    result = list;
  } catch (CException* e) {
    e->Delete();
    result.Release();
  } catch (...) {
    result.Release();
  }
  return result;
}

LONG CImageCompositeCtrl::ListCount(IImageItemList* list) const {
  LONG count = 0;
  if (list) Check(list->GetCount(&count), list);
  return count;
}

CComPtr<IImageParseItem> CImageCompositeCtrl::ListItem(IImageItemList* list, LONG index) const {
  VARIANT at;
  VariantInit(&at);
  at.vt = VT_I4;
  at.lVal = index;
  CComPtr<IUnknown> entry;
  Check(list->GetItem(at, &entry), list);
  CComPtr<IImageParseItem> item;
  // An empty entry gives null without an error, and callers test for it. An entry that is not a
  // parse item raises.
  if (entry)
    CheckQuery(entry->QueryInterface(uuidof<IImageParseItem>(), reinterpret_cast<void**>(&item)), entry,
               uuidof<IImageParseItem>());
  return item;
}

bool CImageCompositeCtrl::IsPageItem(IImageParseItem* item) const {
  return item && m_image && SameObject(ObjectOf(item), m_image);
}

bool CImageCompositeCtrl::IsPageSelected() const {
  // A list is required here; callers make sure of one before asking.
  if (!m_itemList) _com_issue_error(E_POINTER);
  if (ListCount(m_itemList) == 0) return false;
  // Entry 0 stands for the page. The marquee and the extending Tab key rely on this too when they
  // start at 1.
  return m_selection.Contains(ListItem(m_itemList, 0));
}

RECT CImageCompositeCtrl::DeviceRect(IImageParseItem* item) const {
  // Placement is the item's position in window pixels, while GetFrame answers in the item's own
  // units. Hit tests and handles therefore use the placement.
  return PlacementOf(item).Normalize().GetIntRect();
}

bool CImageCompositeCtrl::ItemHolds(IImageParseItem* item, POINT p) const {
  return PtIn(DeviceRect(item), p);
}

CImageCompositeCtrl::Frame CImageCompositeCtrl::ItemFrameInPageUnits(IImageParseItem* item) const {
  return FrameOf(item).ConvertTo(m_pageSize.units);
}

CImageCompositeCtrl::Bounds CImageCompositeCtrl::FrameBounds(const Frame& frame) {
  // Angles are counted in turns, so whole turns are cut off before the conversion to radians.
  const double t = frame.angle == 0 ? 0 : frame.angle - std::trunc(frame.angle);
  const double a = 2 * 3.141592653589793 * t;
  const double s = std::fabs(std::sin(a)), c = std::fabs(std::cos(a));
  // Half extents of the upright box around a turned frame. A frame 4 wide and 2 high at a quarter
  // turn has s = 1 and c = 0, so the box is 2 wide and 4 high.
  const double w = (s * frame.height + c * frame.width) / 2;
  const double h = (s * frame.width + c * frame.height) / 2;
  return Bounds{frame.x - w, frame.x + w, frame.y - h, frame.y + h};
}

void CImageCompositeCtrl::SetFrameBounds(Frame& frame, double minX, double maxX, double minY, double maxY) {
  const Bounds now = FrameBounds(frame);
  const double t = frame.angle == 0 ? 0 : frame.angle - std::trunc(frame.angle);
  const double a = 2 * 3.141592653589793 * t;
  const double s = std::fabs(std::sin(a)), c = std::fabs(std::cos(a));
  // Changes of the box are handed back to width and height according to the angle, which itself
  // stays. Taking the 4 by 2 frame at a quarter turn from a box of 2 by 4 to one of 3 by 4 gives
  // dw = 1, which goes to the height: 4 by 3.
  const double dw = (maxX - minX) - (now.maxX - now.minX);
  const double dh = (maxY - minY) - (now.maxY - now.minY);
  frame.width += s * dh + c * dw;
  frame.height += s * dw + c * dh;
  frame.x = (minX + maxX) / 2;
  frame.y = (minY + maxY) / 2;
}

void CImageCompositeCtrl::AddFrame(const Frame& frame) {
  // The first frame gives the union its units and angle; later ones only widen its bounds.
  if (m_frames.empty()) {
    m_frames.push_back(frame);
    m_union = frame;
    return;
  }
  m_frames.push_back(frame);
  const Bounds u = FrameBounds(m_union), f = FrameBounds(frame);
  SetFrameBounds(m_union, std::min(u.minX, f.minX), std::max(u.maxX, f.maxX), std::min(u.minY, f.minY),
                 std::max(u.maxY, f.maxY));
}

void CImageCompositeCtrl::RecomputeUnion() {
  if (m_frames.empty()) {
    m_union = DefaultFrame();
    return;
  }
  // Bounds cannot be shrunk by taking one frame away, so the union is rebuilt from those left.
  m_union = m_frames.front();
  for (size_t i = 1; i < m_frames.size(); ++i) {
    const Bounds u = FrameBounds(m_union), f = FrameBounds(m_frames[i]);
    SetFrameBounds(m_union, std::min(u.minX, f.minX), std::max(u.maxX, f.maxX), std::min(u.minY, f.minY),
                   std::max(u.maxY, f.maxY));
  }
}

void CImageCompositeCtrl::RemoveFrame(const Frame& frame) {
  for (auto it = m_frames.begin(); it != m_frames.end(); ++it) {
    // The frame is found by exact value, in the stored frame's units. Of several equal ones the
    // first goes, which makes no difference to the union.
    const Frame c = frame.ConvertTo(it->units);
    if (c.x == it->x && c.y == it->y && c.width == it->width && c.height == it->height &&
        c.angle == it->angle) {
      m_frames.erase(it);
      RecomputeUnion();
      return;
    }
  }
}

void CImageCompositeCtrl::ClearSelectionState() {
  // These four describe one selection and are emptied together. Nothing is repainted or announced
  // here; callers do both once they have chosen anew.
  m_selection.RemoveAll();
  m_frames.clear();
  m_union = DefaultFrame();
  m_dragFrame.Reset();
}

void CImageCompositeCtrl::SetStyleFor(IImageParseItem* item) {
  // Style 2 marks the page, which can be selected but not dragged: OnLButtonDown starts a move or
  // resize only for style 1.
  m_dragStyle = IsPageItem(item) ? 2 : 1;
  m_dragFrame.SetHandleStyle(m_dragStyle == 1 ? 1 : 0);
}

void CImageCompositeCtrl::AddToSelection(IImageParseItem* item) {
  // The same item goes in three times: its pixel box for the handles, its frame in page units for
  // the union, and the item itself.
  m_dragFrame.AddRect(DeviceRect(item));
  AddFrame(ItemFrameInPageUnits(item));
  m_selection.Add(item);
}

void CImageCompositeCtrl::RemoveFromSelection(IImageParseItem* item) {
  m_dragFrame.RemoveRect(DeviceRect(item));
  RemoveFrame(ItemFrameInPageUnits(item));
  // The list gives up its reference last, because the two lines above still query the item.
  m_selection.Remove(item);
}

CComPtr<IImageParseItem> CImageCompositeCtrl::HitTestItem(int x, int y) const {
  CComPtr<IImageParseItem> hit;
  if (!m_itemList) return hit;
  // Searches from the end of the list, so an item lying over the page is found before the page at
  // entry 0.
  for (LONG i = ListCount(m_itemList) - 1; i >= 0; --i) {
    CComPtr<IImageParseItem> item = ListItem(m_itemList, i);
    if (item && ItemHolds(item, POINT{x, y})) return item;
  }
  return hit;
}

void CImageCompositeCtrl::SetSelection(const CImageCollection* items) {
  if (!m_itemList) return;
  // The argument must not be the control's own selection, which is emptied here before the items
  // are read. A null argument simply clears.
  ClearSelectionState();
  if (items)
    for (int i = 0; i < items->GetSize(); ++i) {
      IImageParseItem* item = items->GetAt(i);
      if (!item) _com_issue_error(E_POINTER);
      AddToSelection(item);
      SetStyleFor(item);
    }
  InvalidateInner();
  if (m_user) m_user->OnCompositeSelectionChanged();
}

void CImageCompositeCtrl::ReleaseChanges() {
  // Only the release that brings the count to zero refreshes, and only if a change came in
  // meanwhile. The flag is cleared first, so a hold begun during the refresh starts fresh.
  if (m_holds > 0 && --m_holds == 0 && m_heldChange) {
    m_heldChange = false;
    OnImageChanged();
  }
}

CComPtr<IImageParseItem> CImageCompositeCtrl::FindItemObject(IUnknown* object) const {
  // Objects are compared by COM identity, so any interface pointer of the object will do. The
  // first match is returned, or null.
  if (!m_itemList || !object) return nullptr;
  for (LONG i = 0, n = ListCount(m_itemList); i < n; ++i) {
    CComPtr<IImageParseItem> item = ListItem(m_itemList, i);
    if (item && SameObject(ObjectOf(item), object)) return item;
  }
  return nullptr;
}

void CImageCompositeCtrl::SelectItemObject(IUnknown* object) {
  if (!m_itemList) return;
  // If no item stands for the object, the present selection stays as it is.
  for (LONG i = 0, n = ListCount(m_itemList); i < n; ++i) {
    CComPtr<IImageParseItem> item = ListItem(m_itemList, i);
    if (item && SameObject(ObjectOf(item), object)) {
      CImageCollection one;
      one.Add(item);
      SetSelection(&one);
      return;
    }
  }
}

bool CImageCompositeCtrl::CanDeleteSelection() const {
  if (m_selection.IsEmpty()) return false;
  return !IsPageSelected();
}

void CImageCompositeCtrl::DeleteSelection() {
  if (m_selection.IsEmpty()) return;
  // Without this the event of a removal would rebuild the list and the selection under the running
  // loop.
  m_suppress = true;
  try {
    while (!m_selection.IsEmpty()) {
      CComPtr<IImageParseItem> item(m_selection.GetAt(0));
      CComPtr<IImageParseItem> parent = Parent(item);
      // An item without a parent, such as the page, cannot be removed; stopping here also keeps
      // the loop from running forever on it.
      if (!parent) break;
      CComPtr<IImageComposite> container = ContainerOf(parent);
      if (!container) break;
      CComPtr<IUnknown> object = ObjectOf(item);
      // Leaving the selection before the removal lets the loop advance, while the local references
      // keep item and object alive during the call.
      m_selection.RemoveAt(0);
      VARIANT key;
      VariantInit(&key);
      key.vt = VT_UNKNOWN;
      // The key only borrows the pointer, so it is not cleared afterwards; clearing would release
      // a reference it never took.
      key.punkVal = object;
      Check(container->RemoveItem(key), container.p);
    }
  } catch (...) {
    m_suppress = false;
    throw;
  }
  m_suppress = false;
  // The suppressed events are made up for by one refresh after all removals.
  OnImageChanged();
}

bool CImageCompositeCtrl::ResolveSelection(IImageItemList* list) {
  // The result says whether anything was selected before, not whether it differs now, so
  // RefreshSelection reports replaced items too.
  if (m_selection.IsEmpty()) return false;
  if (!list) {
    m_selection.RemoveAll();
    return true;
  }
  const LONG count = ListCount(list);
  for (int s = 0; s < m_selection.GetSize();) {
    IImageParseItem* selected = m_selection.GetAt(s);
    CComPtr<IImageParseItem> match;
    for (LONG i = 0; i < count && !match; ++i) {
      CComPtr<IImageParseItem> candidate = ListItem(list, i);
      CComPtr<IImageParseItem> a(selected), b(candidate);
      bool same = false;
      while (true) {
        // Two items match only if both chains of parents end together and hold the same object at
        // each level. An object used in two places is thus told apart by its containers, and two
        // levels without an object count as equal.
        if (!a && !b) {
          same = true;
          break;
        }
        if (!a || !b) break;
        if (!SameObject(ObjectOf(a), ObjectOf(b)) && !(!ObjectOf(a) && !ObjectOf(b))) break;
        a = Parent(a);
        b = Parent(b);
      }
      if (same) match = candidate;
    }
    if (match) {
      // The old item is exchanged for the one in the new list, because Contains and the search for
      // the last selected item compare pointers. Entries without a match are removed, and the
      // index then stays where it is.
      m_selection.SetAt(s, match);
      ++s;
    } else {
      m_selection.RemoveAt(s);
    }
  }
  return true;
}

void CImageCompositeCtrl::RefreshSelection() {
  CComPtr<IImageItemList> list = BuildItemList();
  m_itemList = list;
  // Needs the new list in place; handles and union are rebuilt afterwards from the items that were
  // found again.
  const bool changed = ResolveSelection(m_itemList);
  m_frames.clear();
  m_union = DefaultFrame();
  m_dragFrame.Reset();
  for (int i = 0; i < m_selection.GetSize(); ++i) {
    IImageParseItem* item = m_selection.GetAt(i);
    m_dragFrame.AddRect(DeviceRect(item));
    AddFrame(FrameOf(item));
  }
  InvalidateInner();
  if (changed && m_user) m_user->OnCompositeSelectionChanged();
}

bool CImageCompositeCtrl::SelectAt(UINT flags, int x, int y) {
  CComPtr<IImageParseItem> hit = HitTestItem(x, y);
  if (flags & MK_SHIFT) {
    if (!hit) return false;
    // Page and items never share a selection here: with the page selected an item is refused, and
    // with items selected the page is refused. Clicking a selected entry with Shift takes it out.
    const bool pageSelected = IsPageSelected();
    const bool hitIsPage = IsPageItem(hit);
    if (!hitIsPage && pageSelected) return false;
    if (hitIsPage && !pageSelected && !m_selection.IsEmpty()) return false;
    if (m_selection.Contains(hit))
      RemoveFromSelection(hit);
    else
      AddToSelection(hit);
    SetStyleFor(hit);
  } else {
    // A press on an item already selected keeps the whole group, so it can be dragged together.
    if (hit && m_selection.Contains(hit)) return !IsPageItem(hit);
    ClearSelectionState();
    if (hit) {
      AddToSelection(hit);
      SetStyleFor(hit);
    }
  }
  InvalidateInner();
  if (m_user) m_user->OnCompositeSelectionChanged();
  // True means that an item other than the page was hit. On false OnLButtonDown goes on to start a
  // marquee.
  return hit && !IsPageItem(hit);
}

bool CImageCompositeCtrl::SelectBeneath(UINT flags, int x, int y) {
  if (!m_itemList) return false;
  const POINT p{x, y};
  const LONG n = ListCount(m_itemList);
  std::vector<CComPtr<IImageParseItem>> items;
  for (LONG i = 0; i < n; ++i) items.push_back(ListItem(m_itemList, i));
  const auto holds = [&](LONG i) { return items[size_t(i)] && ItemHolds(items[size_t(i)], p); };
  // The search goes downwards from the lowest selected item under the point and wraps to the top.
  // If entries 0 to 3 all hold the point and 3 is selected, repeated clicks choose 2, 1, 0 and
  // then 3. With nothing selected c is 3 too, so the first click gives 2.
  LONG c = n - 1;
  for (LONG i = 0; i <= n - 2; ++i)
    if (holds(i) && m_selection.Contains(items[size_t(i)])) {
      c = i;
      break;
    }
  LONG found = -1;
  for (LONG i = c - 1; i >= 0 && found < 0; --i)
    if (holds(i)) found = i;
  for (LONG i = n - 1; i >= 0 && found < 0; --i)
    if (holds(i)) found = i;
  if (found < 0) return false;
  IImageParseItem* item = items[size_t(found)];
  if (flags & MK_SHIFT) {
    const bool pageSelected = IsPageSelected();
    const bool isPage = IsPageItem(item);
    // The same separation of page and items as in SelectAt.
    if (!isPage && pageSelected) return false;
    if (isPage && !pageSelected && !m_selection.IsEmpty()) return false;
    // An item already selected is not added twice.
    if (m_selection.Contains(item)) return false;
    AddToSelection(item);
  } else {
    ClearSelectionState();
    AddToSelection(item);
  }
  SetStyleFor(item);
  InvalidateInner();
  if (m_user) m_user->OnCompositeSelectionChanged();
  return true;
}

void CImageCompositeCtrl::FinishMarquee() {
  const RECT r = GetMarqueeRect();
  // A plain click leaves an empty rectangle, and the selection made on the press then stands.
  if (!Empty(r)) {
    // The key state is negative while the key is down, so without Shift the marquee replaces the
    // selection and with it the marquee adds.
    if (GetKeyState(VK_SHIFT) >= 0) ClearSelectionState();
    if (m_itemList) {
      // Starts after entry 0, so the marquee does not pick up the page.
      for (LONG i = 1, n = ListCount(m_itemList); i < n; ++i) {
        CComPtr<IImageParseItem> item = ListItem(m_itemList, i);
        if (!item) continue;
        const Frame device = PlacementOf(item);
        const POINT centre{LONG(device.x), LONG(device.y)};
        // The item's centre decides; an item merely touched by the rectangle is not taken.
        if (PtIn(r, centre) && !m_selection.Contains(item)) {
          AddToSelection(item);
          m_dragStyle = 1;
          m_dragFrame.SetHandleStyle(1);
        }
      }
    }
    if (m_user) m_user->OnCompositeSelectionChanged();
  }
  m_marquee = TrackPoints{};
  m_tracking = 0;
  Invalidate(TRUE);
}

void CImageCompositeCtrl::SelectNextItem() {
  if (!m_itemList) return;
  const LONG count = ListCount(m_itemList);
  if (count == 0) return;
  // Ctrl adds the next item instead of replacing the selection, and counts only when something is
  // selected already.
  const bool ctrl = !m_selection.IsEmpty() && GetKeyState(VK_CONTROL) < 0;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  if (ctrl && IsPageSelected()) return;
  LONG target = 0;
  if (!m_selection.IsEmpty()) {
    IImageParseItem* last = m_selection.GetAt(m_selection.GetSize() - 1);
    LONG c = -1;
    for (LONG i = count - 1; i >= 0; --i)
      if (ListItem(m_itemList, i) == last) {
        c = i;
        break;
      }
    if (c < 0) return;
    // Shift walks up the list, the plain key down, both wrapping. With four entries and 1 selected
    // last, the plain key goes to 0, the page, but with Ctrl it goes to 3, because the page must
    // not join selected items.
    if (shift) {
      target = c + 1;
      if (target >= count) target = ctrl ? 1 : 0;
    } else {
      target = c - 1;
      if (ctrl ? c < 2 : c < 1) target = count - 1;
    }
  }
  CComPtr<IImageParseItem> item = ListItem(m_itemList, target);
  if (!item) return;
  if (ctrl) {
    // No new style is needed here: the selection already consists of items, and another item is
    // added.
    if (!m_selection.Contains(item)) AddToSelection(item);
  } else {
    ClearSelectionState();
    AddToSelection(item);
    SetStyleFor(item);
  }
  InvalidateInner();
  if (m_user) m_user->OnCompositeSelectionChanged();
}

// ---- insertion rectangle, marquee and cursor ----------------------------------------------------

RECT CImageCompositeCtrl::GetInsertionRect() const {
  return Normalised(m_insertion.start, m_insertion.current);
}

RECT CImageCompositeCtrl::GetMarqueeRect() const { return Normalised(m_marquee.start, m_marquee.current); }

void CImageCompositeCtrl::SetInsertMode(int mode) {
  // Values other than 0 and 1 are ignored and leave the mode unchanged.
  if (mode == 0 || mode == 1) m_insertMode = mode;
}

void CImageCompositeCtrl::ResetDragRect() { m_insertion = TrackPoints{}; }

void CImageCompositeCtrl::ShowDragRect(bool show) {
  if (m_insertionShown == show) return;
  m_insertionShown = show;
  InvalidateInner();
}

CImageCompositeCtrl::Frame CImageCompositeCtrl::GetDragFrame() const {
  if (!m_image) return DefaultFrame();
  // Built from the stored page coordinates, not from pixels, so snapped corners stay exact.
  // Corners (1, 2) and (4, 6) give centre (2.5, 4) and size 3 by 4, in whichever direction the
  // user dragged.
  const PagePoint& a = m_insertion.startPage;
  const PagePoint& b = m_insertion.currentPage;
  if (a.units != b.units) return DefaultFrame();
  return Frame{a.units, (a.x + b.x) / 2, (a.y + b.y) / 2, std::fabs(b.x - a.x), std::fabs(b.y - a.y), 0};
}

BOOL CImageCompositeCtrl::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  if (wnd == this && hitTest == HTCLIENT) {
    UpdateCursor();
    // Answering TRUE stops the default handling from putting the class cursor back.
    return TRUE;
  }
  return CWnd::OnSetCursor(wnd, hitTest, message);
}

void CImageCompositeCtrl::UpdateCursor() {
  // Codes 1 to 8 run clockwise from the top left corner, as in BeginTracking, and 9 is the inside.
  // Opposite handles share a cursor, so 1 and 5 show the same diagonal.
  const auto byHandle = [this](int code) -> HCURSOR {
    switch (code) {
      case 1:
      case 5:
        return m_cursors[CursorSizeNWSE];
      case 2:
      case 6:
        return m_cursors[CursorSizeNS];
      case 3:
      case 7:
        return m_cursors[CursorSizeNESW];
      case 4:
      case 8:
        return m_cursors[CursorSizeWE];
      case 9:
        return m_cursors[CursorSizeAll];
      default:
        return m_cursors[CursorPage];
    }
  };
  HCURSOR cursor = m_cursors[CursorPage];
  if (m_insertMode == 1) {
    cursor = m_cursors[CursorInsert];
  } else if (m_dragStyle == 1 && !m_selection.IsEmpty()) {
    // During a drag the cursor follows what was grabbed, not what lies under the pointer, which
    // may have left the handle.
    if (m_tracking == 3) {
      cursor = m_cursors[CursorSizeAll];
    } else if (m_tracking == 4) {
      cursor = byHandle(m_code);
    } else {
      POINT p;
      ::GetCursorPos(&p);
      ScreenToClient(&p);
      cursor = byHandle(m_dragFrame.HitTest(p));
    }
  }
  ::SetCursor(cursor);
}

// ---- mouse ------------------------------------------------------------------------------------

bool CImageCompositeCtrl::Contains(POINT p) const {
  return !m_selection.IsEmpty() && PtIn(m_dragFrame.GetBounds(), p);
}

void CImageCompositeCtrl::OnLButtonDown(UINT flags, CPoint point) {
  // Capture keeps moves and the release coming when the pointer leaves the window; OnMouseMove
  // ignores moves without it.
  SetCapture();
  if (m_user) m_user->OnCompositeMouseDown();
  if (!m_image) return;
  const int x = point.x, y = point.y;
  if (m_insertMode == 1) {
    m_tracking = 1;
    POINT p{x, y};
    const PagePoint page = SnapPoint(p);
    // SnapPoint has moved p to the grid, so the rectangle starts on it both in pixels and in page
    // units.
    m_insertion.start = m_insertion.current = p;
    m_insertion.startPage = m_insertion.currentPage = page;
    InvalidateInner();
    if (m_user) m_user->OnCompositeDragStart();
    return;
  }
  bool hit;
  if (flags & MK_CONTROL)
    hit = SelectBeneath(flags, x, y);
  else if (m_dragStyle == 1 && !m_selection.IsEmpty() &&
           (m_dragFrame.HitTest(POINT{x, y}) != 0 || Contains(POINT{x, y})))
    hit = false;
  else
    hit = SelectAt(flags, x, y);
  if (m_dragStyle == 1 && !m_selection.IsEmpty()) {
    // Tested after the selection has changed, so one press can select an item and begin dragging
    // it.
    const int h = m_dragFrame.HitTest(POINT{x, y});
    bool started = false;
    if (h >= 1 && h <= 8) {
      BeginTracking(x, y, h, x, y);
      m_tracking = 4;
      started = true;
    } else if (Contains(POINT{x, y})) {
      const int z = HitTestNinths(m_dragFrame.GetBounds(), POINT{x, y});
      if (z != 0) {
        // A move is anchored at the handle point belonging to the pressed zone, so with snapping
        // it is that corner, edge or centre which lands on the grid.
        const POINT a = GetHandlePoint(m_dragFrame.GetBounds(), z);
        BeginTracking(x, y, z, a.x, a.y);
        m_tracking = 3;
        started = true;
      }
    }
    if (started) {
      TakeDragSnapshot();
      m_cursorSet = false;
      // Paired with OnCompositeEndMultiple in OnLButtonUp, which runs for tracking states 3 and 4
      // only.
      if (m_user) m_user->OnCompositeBeginMultiple();
      return;
    }
  }
  // An item was chosen but no drag began; without this a marquee would start over it.
  if (hit) return;
  m_tracking = 2;
  m_marquee.start = m_marquee.current = POINT{x, y};
  m_marquee.startPage = m_marquee.currentPage = PixelToPage(POINT{x, y});
}

void CImageCompositeCtrl::BeginTracking(int x, int y, int code, int ax, int ay) {
  // The handle's place is taken from the union in page units, not from its pixel, so the later
  // differences carry no pixel rounding.
  const Bounds b = FrameBounds(m_union);
  const double cx = m_union.x, cy = m_union.y;
  double px, py;
  switch (code) {
    case 1:
      px = b.minX, py = b.minY;
      break;
    case 2:
      px = cx, py = b.minY;
      break;
    case 3:
      px = b.maxX, py = b.minY;
      break;
    case 4:
      px = b.maxX, py = cy;
      break;
    case 5:
      px = b.maxX, py = b.maxY;
      break;
    case 6:
      px = cx, py = b.maxY;
      break;
    case 7:
      px = b.minX, py = b.maxY;
      break;
    case 8:
      px = b.minX, py = cy;
      break;
    default:
      px = cx, py = cy;
      break;
  }
  m_anchor = PagePoint{m_pageSize.units, ConvertFrameUnits(px, m_union.units, m_pageSize.units),
                       ConvertFrameUnits(py, m_union.units, m_pageSize.units)};
  m_lastPoint = POINT{x, y};
  // Remembers how far from the handle the press was. A press at (105, 52) on a handle at (100, 50)
  // keeps (5, 2), and a later pointer at (125, 52) puts the handle at (120, 50).
  m_grab = POINT{x - ax, y - ay};
  m_code = code;
  // A resize is worked out from this frame each time, while m_union is rebuilt after every step.
  m_unionAtStart = m_union;
}

void CImageCompositeCtrl::TakeDragSnapshot() {
  for (int i = 0; i < m_selection.GetSize(); ++i) {
    IImageParseItem* item = m_selection.GetAt(i);
    CComPtr<IImageParseItem> parent = Parent(item);
    if (!parent || !ContainerOf(parent)) continue;
    // The identity pointer serves as a key only, and no reference is kept in it. TrackMove and
    // TrackResize look up the starting frame by the same identity, since the items themselves are
    // replaced at each refresh.
    CComPtr<IUnknown> object = Identity(ObjectOf(item));
    m_snapshot[object.p] = Snapshot{FrameOf(item), PlacementOf(item)};
  }
}

CImageCompositeCtrl::Frame CImageCompositeCtrl::AskUser(const Frame& frame, int handle) {
  if (!m_user) return frame;
  VARIANT variant;
  PackCompositeFrame(&variant, frame);
  try {
    // The user may alter the frame inside the variant, for example to limit it, and what it leaves
    // there is used. The variant owns an array, so it is cleared when the call throws as well.
    m_user->OnCompositeFrameMoving(&variant, handle);
  } catch (...) {
    VariantClear(&variant);
    throw;
  }
  const Frame result = UnpackCompositeFrame(variant);
  VariantClear(&variant);
  return result;
}

void CImageCompositeCtrl::WriteItemFrame(IImageComposite* container, IUnknown* object, const Frame& frame) {
  VARIANT key;
  VariantInit(&key);
  key.vt = VT_UNKNOWN;
  key.punkVal = object;
  // Callers set m_suppress, so events caused by these two writes do not rebuild the list under
  // their loops.
  Check(container->SetItemFrame(key, &frame), container);
  ItemFrameRecord record;
  record.kind = 1;
  record.frame = frame;
  Check(container->SetItemRecord(key, &record), container);
}

void CImageCompositeCtrl::TrackMove(int x, int y) {
  if (x == m_lastPoint.x && y == m_lastPoint.y) return;
  // Takes off the grab offset, so it is the anchored handle and not the pointer that snaps.
  POINT p{x - m_grab.x, y - m_grab.y};
  const PagePoint P = SnapPoint(p);
  // Coordinates in different units cannot be subtracted; the step is skipped.
  if (P.units != m_anchor.units) return;
  const double dx = P.x - m_anchor.x, dy = P.y - m_anchor.y;
  const bool saved = m_suppress;
  m_suppress = true;
  bool changed = false;
  try {
    for (int i = 0; i < m_selection.GetSize(); ++i) {
      IImageParseItem* item = m_selection.GetAt(i);
      CComPtr<IImageParseItem> parent = Parent(item);
      if (!parent) continue;
      CComPtr<IImageComposite> container = ContainerOf(parent);
      if (!container) break;
      CComPtr<IUnknown> object = ObjectOf(item);
      const auto found = m_snapshot.find(Identity(object).p);
      const Frame start = found != m_snapshot.end() ? found->second.frame : DefaultFrame();
      // The shift is added to the frame saved at the start, not to the latest one, so steps do not
      // add up errors: starting at 2 with dx = 2.5 gives 4.5 however many moves came between. The
      // result goes back into the item's own units before it is stored.
      Frame frame = start.ConvertTo(m_anchor.units);
      frame.x += dx;
      frame.y += dy;
      if (frame.units != start.units) frame = frame.ConvertTo(start.units);
      frame = AskUser(frame, 9);
      WriteItemFrame(container, object, frame);
      changed = true;
    }
  } catch (...) {
    m_suppress = saved;
    // Items already written have changed the image without an accepted event, so the view is
    // refreshed before the error goes on.
    if (changed) OnImageChanged();
    throw;
  }
  // Restores the former value instead of false, so an enclosing suppression stays in force.
  m_suppress = saved;
  if (changed) OnImageChanged();
  m_lastPoint = POINT{x, y};
  // With the mouse captured, Windows sends no cursor messages, so the drag cursor is set once, on
  // the first real movement.
  if (!m_cursorSet) {
    UpdateCursor();
    m_cursorSet = true;
  }
}

namespace {

void MoveEdges(int code, double dx, double dy, double& x0, double& x1, double& y0, double& y1) {
  // A corner code moves two edges and a side code one; an unknown code moves none.
  switch (code) {
    case 1:
      x0 += dx, y0 += dy;
      break;
    case 2:
      y0 += dy;
      break;
    case 3:
      x1 += dx, y0 += dy;
      break;
    case 4:
      x1 += dx;
      break;
    case 5:
      x1 += dx, y1 += dy;
      break;
    case 6:
      y1 += dy;
      break;
    case 7:
      x0 += dx, y1 += dy;
      break;
    case 8:
      x0 += dx;
      break;
    default:
      break;
  }
}

}  // namespace

void CImageCompositeCtrl::TrackResize(int x, int y) {
  if (x == m_lastPoint.x && y == m_lastPoint.y) return;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  POINT p{x - m_grab.x, y - m_grab.y};
  const PagePoint P = SnapPoint(p);
  if (P.units != m_anchor.units) return;
  const double dx = P.x - m_anchor.x, dy = P.y - m_anchor.y;
  const Bounds start = FrameBounds(m_unionAtStart.ConvertTo(m_anchor.units));
  double x0 = start.minX, x1 = start.maxX, y0 = start.minY, y1 = start.maxY;
  const double W0 = x1 - x0, H0 = y1 - y0;
  MoveEdges(m_code, dx, dy, x0, x1, y0, y1);
  const double W1 = x1 - x0, H1 = y1 - y0;
  // A pull past the opposite edge is ignored, so the group keeps its last size and never turns
  // inside out.
  if (W1 <= 0 || H1 <= 0) return;
  const bool saved = m_suppress;
  m_suppress = true;
  bool changed = false;
  try {
    for (int i = 0; i < m_selection.GetSize(); ++i) {
      IImageParseItem* item = m_selection.GetAt(i);
      CComPtr<IImageParseItem> parent = Parent(item);
      if (!parent) continue;
      CComPtr<IImageComposite> container = ContainerOf(parent);
      if (!container) break;
      CComPtr<IUnknown> object = ObjectOf(item);
      const auto found = m_snapshot.find(Identity(object).p);
      const Frame original = found != m_snapshot.end() ? found->second.frame : DefaultFrame();
      Frame frame = original.ConvertTo(m_anchor.units);
      const Bounds b = FrameBounds(frame);
      double a0 = b.minX, a1 = b.maxX, b0 = b.minY, b1 = b.maxY;
      if (shift) {
        // With Shift each item changes by the same distance. If a group from 0 to 10 is pulled by
        // 5 at its right side, an item from 2 to 4 becomes 2 to 9.
        MoveEdges(m_code, dx, dy, a0, a1, b0, b1);
      } else {
        // Without Shift each item keeps its share of the group. In a group from 0 to 10 stretched
        // to 15, an item from 2 to 4 becomes 3 to 6.
        a0 = (a0 - start.minX) * W1 / W0 + x0;
        a1 = (a1 - start.minX) * W1 / W0 + x0;
        b0 = (b0 - start.minY) * H1 / H0 + y0;
        b1 = (b1 - start.minY) * H1 / H0 + y0;
      }
      // An item that would lose its width or height keeps its latest frame for this step while the
      // others go on.
      if (!(a1 > a0 && b1 > b0)) continue;
      SetFrameBounds(frame, a0, a1, b0, b1);
      if (frame.units != original.units) frame = frame.ConvertTo(original.units);
      frame = AskUser(frame, m_code);
      WriteItemFrame(container, object, frame);
      changed = true;
    }
  } catch (...) {
    m_suppress = saved;
    if (changed) OnImageChanged();
    throw;
  }
  m_suppress = saved;
  if (changed) OnImageChanged();
  m_lastPoint = POINT{x, y};
  if (!m_cursorSet) {
    UpdateCursor();
    m_cursorSet = true;
  }
}

void CImageCompositeCtrl::UpdateInsertion(POINT p) {
  const PagePoint page = SnapPoint(p);
  m_insertion.current = p;
  m_insertion.currentPage = page;
  InvalidateInner();
}

void CImageCompositeCtrl::OnMouseMove(UINT, CPoint point) {
  // Mouse tracking also delivers moves without a button, so those that do not belong to a press
  // are left out here.
  if (CWnd::GetCapture() != this || !m_image) return;
  switch (m_tracking) {
    case 1:
      UpdateInsertion(POINT{point.x, point.y});
      if (m_user) m_user->OnCompositeDragMove();
      break;
    case 2:
      m_marquee.current = POINT{point.x, point.y};
      // The marquee follows the pointer freely; unlike the insertion rectangle it does not snap.
      m_marquee.currentPage = PixelToPage(m_marquee.current);
      InvalidateInner();
      break;
    case 3:
      TrackMove(point.x, point.y);
      break;
    case 4:
      TrackResize(point.x, point.y);
      break;
    default:
      break;
  }
}

void CImageCompositeCtrl::OnLButtonUp(UINT flags, CPoint point) {
  ReleaseCapture();
  if (!m_image) return;
  switch (m_tracking) {
    case 1:
      // The release may lie beyond the last move, so the end point is taken again before the user
      // is told.
      UpdateInsertion(POINT{point.x, point.y});
      m_snapshot.clear();
      m_tracking = 0;
      if (m_user) m_user->OnCompositeDragEnd();
      break;
    case 2:
      FinishMarquee();
      break;
    case 3:
    case 4:
      // Cleared so that the next drag starts from frames of its own.
      m_snapshot.clear();
      m_lastPoint = m_grab = POINT{};
      m_code = 0;
      m_anchor = PagePoint{Logical, 0, 0};
      // Tracking ends before the user is called, so anything the user does in response finds the
      // control idle.
      m_tracking = 0;
      if (m_user) m_user->OnCompositeEndMultiple();
      break;
    default:
      break;
  }
  CWnd::OnLButtonUp(flags, point);
}

void CImageCompositeCtrl::OnLButtonDblClk(UINT, CPoint) {
  // The release that follows the double click gives the capture back in OnLButtonUp.
  SetCapture();
  if (m_user) m_user->OnCompositeEdit();
}

// ---- keyboard ---------------------------------------------------------------------------------

bool CImageCompositeCtrl::NudgeSteps(double& sx, double& sy) const {
  const DesignerSettings& s = GetDesignerSettings();
  switch (m_pageSize.units) {
    case Logical:
      sx = s.NudgeAbstractX;
      sy = s.NudgeAbstractY;
      return true;
    case Inch:
    case Millimetre: {
      // The absolute step is stored in millimetres or inches, by this setting, and converted to
      // the page's units. Pages in other units than those listed answer false, and the arrow keys
      // then do nothing.
      const int from = s.NudgeAbsoluteUnits ? Millimetre : Inch;
      sx = ConvertFrameUnits(s.NudgeAbsoluteX, from, m_pageSize.units);
      sy = ConvertFrameUnits(s.NudgeAbsoluteY, from, m_pageSize.units);
      return true;
    }
    default:
      return false;
  }
}

void CImageCompositeCtrl::StepSelection(int dx, int dy, bool resize) {
  double sx = 0, sy = 0;
  if (!NudgeSteps(sx, sy)) return;
  const bool saved = m_suppress;
  m_suppress = true;
  bool changed = false;
  try {
    for (int i = 0; i < m_selection.GetSize(); ++i) {
      IImageParseItem* item = m_selection.GetAt(i);
      CComPtr<IImageParseItem> parent = Parent(item);
      if (!parent) continue;
      CComPtr<IImageComposite> container = ContainerOf(parent);
      if (!container) break;
      CComPtr<IUnknown> object = ObjectOf(item);
      // A key press is complete in itself, so it starts from the item's present frame and not from
      // a drag snapshot.
      const Frame current = FrameOf(item);
      Frame frame = current.ConvertTo(m_pageSize.units);
      if (resize) {
        const Bounds b = FrameBounds(frame);
        // Left and top stay put while right and bottom move. With a step of 0.1 and dx = 10 the
        // item grows by 1; a shrink that would use up the width or height leaves the item as it
        // is.
        const double maxX = b.maxX + dx * sx, maxY = b.maxY + dy * sy;
        if (!(b.minX < maxX && b.minY < maxY)) continue;
        SetFrameBounds(frame, b.minX, maxX, b.minY, maxY);
      } else {
        frame.x += dx * sx;
        frame.y += dy * sy;
      }
      if (frame.units != current.units) frame = frame.ConvertTo(current.units);
      // As in a drag, the user may correct the frame before it is stored.
      frame = AskUser(frame, 9);
      WriteItemFrame(container, object, frame);
      changed = true;
    }
  } catch (...) {
    m_suppress = saved;
    if (changed) OnImageChanged();
    throw;
  }
  m_suppress = saved;
  if (changed) OnImageChanged();
}

void CImageCompositeCtrl::MoveSelectionBy(int dx, int dy) { StepSelection(dx, dy, false); }

void CImageCompositeCtrl::ResizeSelectionBy(int dx, int dy) { StepSelection(dx, dy, true); }

void CImageCompositeCtrl::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  // Ctrl makes an arrow key count ten steps. With Shift the steps resize the selection, without it
  // they move it.
  const int step = ctrl ? 10 : 1;
  int dx = 0, dy = 0;
  switch (key) {
    case VK_TAB:
      SelectNextItem();
      // Tab is used up here and does not reach the base class.
      return;
    case VK_CONTROL:
      UpdateCursor();
      CWnd::OnKeyDown(key, repeat, flags);
      return;
    case VK_LEFT:
      dx = -step;
      break;
    case VK_RIGHT:
      dx = step;
      break;
    case VK_UP:
      dy = -step;
      break;
    case VK_DOWN:
      dy = step;
      break;
    default:
      CWnd::OnKeyDown(key, repeat, flags);
      return;
  }
  if (shift)
    ResizeSelectionBy(dx, dy);
  else
    MoveSelectionBy(dx, dy);
}

void CImageCompositeCtrl::OnKeyUp(UINT key, UINT repeat, UINT flags) {
  if (key == VK_CONTROL) UpdateCursor();
  CWnd::OnKeyUp(key, repeat, flags);
}
