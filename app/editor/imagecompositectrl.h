// The design canvas: one page of a design (an engine composite image) fitted into the window
// with rulers, margins, grid and cut-mark lines; it picks the page's items, moves and resizes
// them with mouse and keys, and tells its user what happened.
#pragma once

#include <QPoint>
#include <map>
#include <vector>

#include "afx/afxwin.h"
#include "com/comptr.h"
#include "core/cutmarks.h"
#include "editor/imagecompositectrluser.h"
#include "imaging/yvoframe.h"
#include "imaging/yvoimage.h"
#include "pages/dragframe.h"

// The selected parse items: each entry the first item of its chain, holding a reference on every
// item of the chain up to the top. Copies reference every chain again.
class CImageCollection {
 public:
  CImageCollection() = default;
  CImageCollection(const CImageCollection& other);
  CImageCollection& operator=(const CImageCollection& other);
  ~CImageCollection();

  int GetSize() const { return int(m_entries.size()); }
  bool IsEmpty() const { return m_entries.empty(); }
  yvoImage::IImageParseItem* GetAt(int index) const { return m_entries[size_t(index)].item; }
  yvoImage::IImageParseItem* operator[](int index) const { return GetAt(index); }
  void Add(yvoImage::IImageParseItem* item);
  void RemoveAt(int index);
  void Remove(yvoImage::IImageParseItem* item);
  void RemoveAll();
  bool Contains(yvoImage::IImageParseItem* item) const;
  void SetAt(int index, yvoImage::IImageParseItem* item);

 private:
  struct Entry {
    yvoImage::IImageParseItem* item = nullptr;
    std::vector<CComPtr<yvoImage::IImageParseItem>> chain;
  };
  static Entry MakeEntry(yvoImage::IImageParseItem* item);
  std::vector<Entry> m_entries;
};

class CImageCompositeCtrl : public CWnd {
 public:
  using Frame = yvoImage::TYvoFrame<>;
  using PagePoint = yvoImage::TYvoPoint;

  explicit CImageCompositeCtrl(CImageCompositeCtrlUser* user);
  ~CImageCompositeCtrl() override;

  // A child window; WS_CAPTION, WS_THICKFRAME and the edge styles are taken off and kept: the
  // canvas draws its client edge itself.
  BOOL Create(DWORD style, DWORD exStyle, const RECT& rect, CWnd* parent, UINT id);

  // nullptr detaches. Another pointer to the same object changes nothing.
  void SetImage(IUnknown* image);
  yvoImage::IImage* GetImage() const { return m_image; }
  void RecalcLayout(bool invalidate);
  void UpdateLayout();
  PagePoint PixelToPage(POINT p) const;

  // Items and selection.
  const CImageCollection& GetSelection() const { return m_selection; }
  void SetSelection(const CImageCollection* items);
  void SelectItemObject(IUnknown* object);
  // The listed item that shows the object, or null.
  CComPtr<yvoImage::IImageParseItem> FindItemObject(IUnknown* object) const;
  // While held, changes of the image are not reacted to one by one: releasing the last hold
  // reacts once when any came.
  void HoldChanges() { ++m_holds; }
  void ReleaseChanges();
  void DeleteSelection();
  bool CanDeleteSelection() const;
  void RefreshSelection();
  CComPtr<yvoImage::IImageParseItem> HitTestItem(int x, int y) const;
  bool SelectAt(UINT flags, int x, int y);
  bool SelectBeneath(UINT flags, int x, int y);
  void SelectNextItem();

  // The insertion rectangle and keyboard steps.
  void SetInsertMode(int mode);
  void ResetDragRect();
  void ShowDragRect(bool show);
  Frame GetDragFrame() const;
  void MoveSelectionBy(int dx, int dy);
  void ResizeSelectionBy(int dx, int dy);
  void UpdateCursor();

  // Grid, snapping and cut marks.
  void UpdateGrid();
  void UpdateCutMarkLines();
  void SetCutMarks(const CCutMarks& marks);
  const CCutMarks& GetCutMarks() const { return m_cutMarks; }
  PagePoint SnapPoint(POINT& p) const;

  // The engine's change of the image's content.
  void OnImageChanged();

  // What painting and the tests read.
  struct GridAxis {
    float majorPixels = 0;
    float minorPixels = 0;
    double major = 0;
    double minor = 0;
    uint32_t subdivisions = 0;
  };
  struct Ruler {
    std::vector<POINT> points;
    std::vector<DWORD> counts;
    std::vector<POINT> labelPositions;
    std::vector<CString> labels;
  };
  struct Polylines {
    std::vector<POINT> points;
    std::vector<DWORD> counts;
  };
  enum LayoutRect {
    TopRuler,
    LeftRuler,
    EdgedArea,
    InnerArea,
    TopBand,
    LeftBand,
    RightBand,
    BottomBand,
    AvailableArea,
    PageRect,
    LayoutRectCount
  };
  const RECT& GetLayoutRect(LayoutRect which) const { return m_layout[which]; }
  const Ruler& GetRuler(bool left) const { return left ? m_leftRuler : m_topRuler; }
  const GridAxis& GetGridAxis(bool y) const { return y ? m_gridY : m_gridX; }
  int GetGridUnits() const { return m_gridUnits; }
  const std::vector<POINT>& GetMajorPoints() const { return m_majorPoints; }
  const std::vector<POINT>& GetMinorPoints() const { return m_minorPoints; }
  const Polylines& GetCutMarkLines(bool dash) const { return dash ? m_dashLines : m_dashDotLines; }
  bool RulersShown() const { return m_showRulers; }
  bool GridShown() const { return m_showGrid; }
  bool SnapOn() const { return m_snap; }
  bool CutMarkLinesShown() const { return m_showCutMarks; }
  const yvoImage::ImageSize& GetPageSize() const { return m_pageSize; }
  yvoImage::IImageItemList* GetItemList() const { return m_itemList; }
  const std::vector<Frame>& GetSelectionFrames() const { return m_frames; }
  const Frame& GetSelectionUnion() const { return m_union; }
  const CDragFrame& GetDragFrameOutline() const { return m_dragFrame; }
  // 1 eight sizing handles, 2 outline only (the page).
  int GetDragFrameStyle() const { return m_dragStyle; }
  int GetTrackingState() const { return m_tracking; }
  int GetInsertMode() const { return m_insertMode; }
  RECT GetInsertionRect() const;
  RECT GetMarqueeRect() const;
  // The frames the engine draws and parses with: the page frame and its device mapping.
  Frame PageFrame() const;
  yvoImage::TYvoFrameMapping PageMapping() const;

  // Cursors: size-all, NE-SW, N-S, NW-SE, W-E, the page pointer, the insertion pointer.
  enum CursorIndex {
    CursorSizeAll,
    CursorSizeNESW,
    CursorSizeNS,
    CursorSizeNWSE,
    CursorSizeWE,
    CursorPage,
    CursorInsert,
    CursorCount
  };
  HCURSOR GetCursorHandle(CursorIndex which) const { return m_cursors[which]; }

  static Frame DefaultFrame() { return Frame{yvoImage::Relative, 0, 0, 1, 1, 0}; }
  // (min x, max x, min y, max y) of a turned frame.
  struct Bounds {
    double minX, maxX, minY, maxY;
  };
  static Bounds FrameBounds(const Frame& frame);
  static void SetFrameBounds(Frame& frame, double minX, double maxX, double minY, double maxY);
  static GridAxis GridSpacing(double spacing, uint32_t subdivisions, float resolution, float pixelsPerUnit,
                              bool metric);

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnDestroy() override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
  void OnKeyUp(UINT key, UINT repeat, UINT flags) override;
  DECLARE_MESSAGE_MAP()

  BEGIN_INTERFACE_PART(ImageEventsSink, yvoImage::IImageEvents)
  STDMETHODIMP OnChanged(LONG what) override;
  STDMETHODIMP OnItemChanged(LONG item, LONG what) override;
  STDMETHODIMP OnItemMoved(LONG item, LONG what) override;
  END_INTERFACE_PART(ImageEventsSink)
  DECLARE_INTERFACE_MAP()

 private:
  struct TrackPoints {
    POINT start{};
    POINT current{};
    PagePoint startPage{};
    PagePoint currentPage{};
  };

  CComPtr<yvoImage::IImageItemList> BuildItemList();
  bool ResolveSelection(yvoImage::IImageItemList* list);
  void ClearSelectionState();
  bool IsPageItem(yvoImage::IImageParseItem* item) const;
  bool IsPageSelected() const;
  CComPtr<yvoImage::IImageParseItem> ListItem(yvoImage::IImageItemList* list, LONG index) const;
  LONG ListCount(yvoImage::IImageItemList* list) const;
  bool ItemHolds(yvoImage::IImageParseItem* item, POINT p) const;
  RECT DeviceRect(yvoImage::IImageParseItem* item) const;
  Frame ItemFrameInPageUnits(yvoImage::IImageParseItem* item) const;
  void AddToSelection(yvoImage::IImageParseItem* item);
  void RemoveFromSelection(yvoImage::IImageParseItem* item);
  void SetStyleFor(yvoImage::IImageParseItem* item);
  void AddFrame(const Frame& frame);
  void RemoveFrame(const Frame& frame);
  void RecomputeUnion();
  void InvalidateInner();

  void BuildRulers(CDC& ic);
  void BuildGrid(CDC& ic, bool invalidate);
  void BuildGridPoints();
  void BuildCutMarkLines(bool invalidate);
  void ClearLayout();

  void BeginTracking(int x, int y, int code, int ax, int ay);
  void TakeDragSnapshot();
  void TrackMove(int x, int y);
  void TrackResize(int x, int y);
  void UpdateInsertion(POINT p);
  void FinishMarquee();
  bool NudgeSteps(double& sx, double& sy) const;
  void StepSelection(int dx, int dy, bool resize);
  Frame AskUser(const Frame& frame, int handle);
  static void WriteItemFrame(yvoImage::IImageComposite* container, IUnknown* object, const Frame& frame);
  bool Contains(POINT p) const;

  void PaintRuler(CDC& dc, const RECT& paint, bool left);
  void DrawMarquee(CDC& dc);
  void DrawGrid(CDC& dc);
  void DrawCutMarkLines(CDC& dc);

  CImageCompositeCtrlUser* m_user;
  CComPtr<yvoImage::IImage> m_image;
  yvoImage::ImageSize m_pageSize{yvoImage::Relative, 1.0, 1.0, 0};
  DWORD m_eventsCookie = 0;
  CCutMarks m_cutMarks;
  CComPtr<yvoImage::IImageItemList> m_itemList;
  CImageCollection m_selection;
  std::vector<Frame> m_frames;
  Frame m_union = DefaultFrame();
  CDragFrame m_dragFrame{1};
  int m_dragStyle = 1;
  bool m_insertionShown = true;
  int m_insertMode = 0;
  int m_tracking = 0;
  bool m_cursorSet = false;
  TrackPoints m_insertion;
  TrackPoints m_marquee;
  POINT m_lastPoint{};
  POINT m_grab{};
  int m_code = 0;
  PagePoint m_anchor{yvoImage::Logical, 0, 0};
  Frame m_unionAtStart = DefaultFrame();
  bool m_suppress = false;
  int m_holds = 0;
  bool m_heldChange = false;
  DWORD m_keptStyle = 0;
  DWORD m_keptExStyle = 0;
  HCURSOR m_cursors[CursorCount] = {};
  CFont m_font;
  CFont m_turnedFont;
  bool m_showRulers = false;
  bool m_showCutMarks = false;
  bool m_showGrid = false;
  bool m_snap = false;
  RECT m_layout[LayoutRectCount] = {};
  Ruler m_topRuler;
  Ruler m_leftRuler;
  GridAxis m_gridX;
  GridAxis m_gridY;
  int m_gridUnits = 0;
  std::vector<POINT> m_majorPoints;
  std::vector<POINT> m_minorPoints;
  // Every pixel of the grid, major crosses and minor dots, drawn in one call.
  std::vector<QPoint> m_gridDots;
  Polylines m_dashDotLines;
  Polylines m_dashLines;
  struct Snapshot {
    Frame frame;
    Frame device;
  };
  std::map<IUnknown*, Snapshot> m_snapshot;
};
