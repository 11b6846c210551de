// The grid: the program's spreadsheet-like table control. Fixed rows and columns are headings
// that do not scroll; every cell has its own text, typed value, type, drawing attributes and
// state bits. The owner hears of what happens through WM_NOTIFY with the negative GVN_ codes.
//
// The implementation is split by concern: gridctrl.cpp (creation, notifications), gridcells.cpp
// (rows, columns, cell contents), gridlayout.cpp (geometry, scrolling, painting), gridinput.cpp
// (selection, keyboard, mouse, in-place editing), gridsort.cpp (sorting, clipboard, drag and
// drop) and gridprint.cpp (printing).
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "afx/afxwin.h"
#include "afx/imagelist.h"
#include "afx/keystate.h"
#include "afx/oledata.h"
#include "com/comdef.h"
#include "controls/menulist.h"
#include "controls/titletip.h"

// A forward declaration is enough, as the printing methods take only pointers to it.
class CPrintInfo;

// Notification codes (WM_NOTIFY) the grid sends its owner.
#define GVN_CLICK ((UINT)-2)
// Codes are cast to UINT because NMHDR::code is unsigned; -100, for example, is compared as
// 0xFFFFFF9C.
#define GVN_DBLCLK ((UINT)-3)
#define GVN_SELCHANGING ((UINT)-100)
#define GVN_SELCHANGED ((UINT)-101)
#define GVN_DELETEITEM ((UINT)-103)
#define GVN_BEGINLABELEDIT ((UINT)-105)
// Travels inwards too: the in-place editor sends it to the grid, where WindowProc passes it to
// OnEndInPlaceEdit.
#define GVN_ENDLABELEDIT ((UINT)-106)
#define GVN_BEGINDRAG ((UINT)-109)
#define GVN_KEYDOWN ((UINT)-120)
#define GVN_ROWSELCHANGING ((UINT)-123)
#define GVN_ROWSELCHANGED ((UINT)-124)
#define GVN_SELECTIONCHANGED ((UINT)-126)
// Sent with column -1 while the row's cells still exist, so the owner can read them a last time.
#define GVN_REMOVINGROW ((UINT)-128)
#define GVN_OWNERDRAW ((UINT)-129)
#define GVN_SORTBEGIN ((UINT)-130)
#define GVN_SORTEND ((UINT)-131)

// GridItem mask bits.
#define GVIF_TEXT 0x1u
// The bits combine with OR: text and state together are 0x11. A new bit must not overlap these.
#define GVIF_VALUE 0x2u
#define GVIF_TYPE 0x4u
#define GVIF_IMAGE 0x8u
#define GVIF_STATE 0x10u
#define GVIF_BKCLR 0x20u
#define GVIF_FGCLR 0x40u
#define GVIF_FORMAT 0x80u
#define GVIF_FONT 0x100u
#define GVIF_ELLIPSIS 0x200u
#define GVIF_PARAM 0x1000u
#define GVIF_TAG 0x2000u

// Cell state bits.
#define GVIS_FOCUSED 0x1u
// A cell can hold several at once: focused and read-only is 0x9.
#define GVIS_SELECTED 0x2u
#define GVIS_DROPHILITED 0x4u
#define GVIS_READONLY 0x8u
#define GVIS_MODIFIED 0x20u
#define GVIS_NOSELCOLOURS 0x40u
#define GVIS_NOFOCUSFRAME 0x80u
#define GVIS_CLICKEDIT 0x100u

// Cell types.
enum GridCellType {
  // The type is kept as a plain int in cells and items. Text is 0, so a new cell is a text cell.
  GVT_TEXT = 0,
  GVT_LIST = 1,
  GVT_VARIANT = 2,
  GVT_INTEGER = 3,
  GVT_DECIMAL = 4,
  GVT_DATE = 5,
  GVT_CURRENCY = 6,
  GVT_CHECKBOX = 7,
  GVT_OWNERDRAW = 8,
  GVT_EXPANDBOX = 9,
  GVT_BUTTON = 10,
};

// Column flags.
#define GVCF_NOSORT 0x1u
// GridColumnInfo keeps these in a BYTE, so a flag of 0x100 or above would be lost.
#define GVCF_NOTIEBREAK 0x2u
#define GVCF_NUMERICPREFIX 0x4u

// An RGB colour leaves the top byte zero, so this marker cannot collide with one, not even with
// black, which is 0.
#define GRID_COLOUR_DEFAULT 0xff000000u
// Child identifier by which WindowProc recognises the editor's end-of-edit notification.
#define GRID_EDITOR_ID 8
// OnDestroyGrid stops the timer by this same identifier.
#define GRID_AUTOSCROLL_TIMER 513

#ifndef ID_EDIT_COPY
// The standard MFC command numbers, given together when ID_EDIT_COPY is not yet defined.
// OnCommandId and OnCmdMsg switch on them.
#define ID_EDIT_COPY 57634
#define ID_EDIT_CUT 57635
#define ID_EDIT_PASTE 57637
#define ID_EDIT_SELECT_ALL 57642
#endif

// The default of (-1, -1) means no cell, and IsValid refuses it.
struct GridCellID {
  int row = -1;
  int col = -1;
  GridCellID() = default;
  GridCellID(int r, int c) : row(r), col(c) {}
  bool operator==(const GridCellID& o) const { return row == o.row && col == o.col; }
  bool operator!=(const GridCellID& o) const { return !(*this == o); }
  // Orders by row, then by column, so (1, 9) comes before (2, 0). The sets of selected cells rely
  // on this order and are walked row by row.
  bool operator<(const GridCellID& o) const { return row != o.row ? row < o.row : col < o.col; }
};

// Both corners belong to the range: (1, 1) to (2, 3) covers two rows and three columns, six cells.
struct GridCellRange {
  int minRow = -1, minCol = -1, maxRow = -1, maxCol = -1;
  GridCellRange() = default;
  // Takes the corners as given, without sorting them. If they are the wrong way round, IsValid
  // refuses the range and InRange matches nothing.
  GridCellRange(int r1, int c1, int r2, int c2) : minRow(r1), minCol(c1), maxRow(r2), maxCol(c2) {}
  bool operator==(const GridCellRange& o) const {
    return minRow == o.minRow && minCol == o.minCol && maxRow == o.maxRow && maxCol == o.maxCol;
  }
  bool operator!=(const GridCellRange& o) const { return !(*this == o); }
  bool InRange(int row, int col) const {
    return row >= minRow && row <= maxRow && col >= minCol && col <= maxCol;
  }
  GridCellID TopLeft() const { return GridCellID(minRow, minCol); }
};

// Carries cell contents to and from the grid through GetItem and SetItem, and also serves as the
// format kept for a row or column.
struct GridItem {
  int row = 0;
  int col = 0;
  CString text;
  // Kept apart from the text because an empty string alone cannot tell a blank text from none.
  BYTE textAbsent = 1;
  _variant_t value;
  int type = 0;
  int decimals = 0;
  // Starts with no bits, so a new item names no field until its GVIF_ bit is added.
  UINT mask = 0;
  UINT state = 0;
  UINT format = 0;
  int ellipsis = 0;
  // The defaults from here on are plain zeros, unlike CGridCell's: 0 is a real image index and,
  // for the colours, black. Set a field before adding its mask bit.
  int image = 0;
  COLORREF bkColour = 0;
  COLORREF textColour = 0;
  UINT param = 0;
  _variant_t tag;
  LOGFONT font{};
};

// One cell's contents. The grid owns each cell through a raw pointer in m_rows, and both the row
// and column are known only from its place there.
class CGridCell : public CObject {
 public:
  // The virtual destructor lets the grid delete a derived cell through a CGridCell pointer.
  ~CGridCell() override = default;
  CString text;
  BYTE textAbsent = 1;
  _variant_t value;
  int type = 0;
  int decimals = 0;
  UINT state = 0;
  UINT format = 0x24;
  int ellipsis = 1;
  // Image lists count from 0, so -1 names no image.
  int image = -1;
  // Holds the marker rather than a real colour until one is set, so a black background stays
  // possible.
  COLORREF bkColour = GRID_COLOUR_DEFAULT;
  COLORREF textColour = GRID_COLOUR_DEFAULT;
  LOGFONT font{};
  // Only 32 bits wide, so a pointer does not fit here in a 64-bit build.
  UINT param = 0;
  _variant_t tag;
};

// Belongs to the row of the same index in m_rows; the two vectors have to grow, shrink and be
// reordered together.
struct GridRowInfo {
  int height = 0;
  int reserved = 0;
  _variant_t data;
  GridItem format;
};

using GridChoices = std::vector<MenuListItem>;

// Copying this structure copies the pointer to the choices, not the list, so both copies then show
// the same choices. Each newly made column starts with an empty list of its own, never with null.
struct GridColumnInfo {
  int width = 0;
  int nominalWidth = 0;
  _variant_t data;
  GridItem format;
  // Shared and copied on write: columns hand the same list to their editors.
  std::shared_ptr<GridChoices> choices = std::make_shared<GridChoices>();
  BYTE flags = 0;
};

// One column to sort by; its place in the vector gives its rank. Neither field has a default, so
// give both when making one.
struct GridSortKey {
  int column;
  int ascending;
};

// What the owner finds behind the LPARAM of WM_NOTIFY. The unused cells of a notification are -1
// by SendNotify's defaults.
struct GridNotify {
  // Must stay first: receivers read the pointer as an NMHDR, look at the code and only then cast
  // to the full type. The structures below depend on the same order.
  NMHDR hdr;
  int row;
  int col;
  int otherRow;
  int otherCol;
};

struct GridKeyDown {
  NMHDR hdr;
  WORD key;
  UINT flags;
};

struct GridOwnerDraw {
  NMHDR hdr;
  int row;
  int col;
  HDC dc;
  RECT rect;
};

// Holds strings and variants, so it must be constructed properly and never cleared with memset or
// copied as raw bytes.
struct GridDispInfo {
  NMHDR hdr;
  GridItem item;
};

class CGridCtrl;

// Part of the grid itself, so it lives exactly as long as the grid. Create registers it and
// OnDestroyGrid revokes it while the window still exists.
class CGridDropTarget : public COleDropTarget {
 public:
  // Points back to the grid without owning it.
  CGridCtrl* m_pGrid = nullptr;
  bool m_registered = false;
  BOOL Register(CGridCtrl* grid);
  void Revoke() override;
  DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
  DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
  void OnDragLeave(CWnd* wnd) override;
  BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) override;
  DROPEFFECT OnDragScroll(CWnd* wnd, DWORD keyState, CPoint point) override;
};

// The properties below are plain members: assigning one runs no code, so a change that affects
// what is on screen needs a repaint or a new layout from the caller.
class CGridCtrl : public CWnd {
 public:
  CGridCtrl();
  ~CGridCtrl() override;

  // ---- properties ----
  int GridLines = 3;
  bool Editable = true;
  bool Modified = false;
  bool AllowDragAndDrop = false;
  bool ListMode = false;
  bool SingleSelection = false;
  // OnDestroyGrid turns this off before it starts removing cells.
  bool AllowDraw = true;
  // OnCmdMsg also reads this to enable or grey the Select All command.
  bool AllowSelection = true;
  bool SortOnHeaderClick = true;
  // Read each time the dialog asks which keys the grid wants, so a change takes effect at once.
  bool HandleTabKey = true;
  bool DoubleBuffer = true;
  // Create reads this to decide whether to make the tip window, so clear it before creation to go
  // without one.
  bool TitleTips = true;
  int ColumnSizing = 0;
  int FillColumn = -1;
  bool NewItemRow = false;
  bool HideFocusFrame = false;
  bool HideSelection = false;
  BYTE EditOnTyping = 1;
  BYTE EditOnClick = 0;
  BYTE FullBackground = 0;
  bool AllowRowResize = false;
  bool AllowColumnResize = false;
  // Not deleted by the grid's destructor; whoever sets it must keep the list alive while the grid
  // uses it.
  CImageList* ImageList = nullptr;

  // These have no initial values here; the constructor depends on ResetDefaultColours to fill
  // them.
  COLORREF TextColour, TextColourDisabled, BkColour, BkColourDisabled, OutsideBkColour, FixedTextColour,
      FixedTextColourDisabled, FixedBkColour, GridLineColour;

  // ---- creation and notifications (gridctrl.cpp) ----
  BOOL Create(const RECT& rect, CWnd* parent, UINT id, DWORD style = WS_CHILD | WS_TABSTOP | WS_VISIBLE);
  // Takes the place of the dialog's placeholder control: its rectangle, its identifier, and its
  // text as the '|'-separated titles of the columns after the fixed one (the given titles when
  // the template has no placeholder). One fixed row and column, sized by the dialog's base units.
  BOOL CreateInPlaceOf(CWnd* dialog, UINT id, int columns, CString titles);
  // The window that hears the notifications; the parent when none is set.
  void SetOwner(CWnd* owner) { m_owner = owner ? owner->GetSafeHwnd() : nullptr; }
  // Can be null when there is neither an owner nor a parent, as SendNotify allows for.
  CWnd* GetOwner() const;
  LRESULT SendNotify(UINT code, int row, int col, int otherRow = -1, int otherCol = -1);
  virtual BOOL FilterNotify(GridNotify* notify, LRESULT* result);
  int GetDefaultRowHeight() const { return m_defaultRowHeight; }
  int GetDefaultColumnWidth() const { return m_defaultColumnWidth; }
  int GetCellMargin() const { return m_margin; }
  int GetWheelLines() const { return m_wheelLines; }
  // The cell stays the grid's property: do not delete it, and do not keep the pointer past the
  // removal of its row.
  CGridCell* GetCell(int row, int col) const;
  bool IsValid(const GridCellID& cell) const;
  bool IsValid(int row, int col) const { return IsValid(GridCellID(row, col)); }
  bool IsValid(const GridCellRange& range) const;
  CTitleTip& GetTitleTip() { return m_titleTip; }
  static CSize BoxSize();

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // ---- rows, columns and cells (gridcells.cpp) ----
  int GetRowCount(bool includeNewItemRow = true) const;
  // The column records alone define the count. GetCell checks against it before indexing a row, so
  // each row must hold at least this many cells.
  int GetColumnCount() const { return (int)m_colInfo.size(); }
  int GetFixedRowCount() const { return m_fixedRows; }
  int GetFixedColumnCount() const { return m_fixedCols; }
  bool SetRowCount(int n);
  bool SetColumnCount(int n);
  bool SetFixedRowCount(int n);
  bool SetFixedColumnCount(int n);
  int InsertRow(LPCWSTR heading, int row = -1);
  bool DeleteRow(int row);
  bool DeleteNonFixedRows();
  void SwapRows(int row1, int row2);
  int GetRowHeight(int row) const;
  bool SetRowHeight(int row, int height);
  int GetColumnWidth(int col) const;
  bool SetColumnWidth(int col, int width);
  int GetColumnNominalWidth(int col) const;
  _variant_t GetRowData(int row) const;
  bool SetRowData(int row, const VARIANT& data);
  bool SetColumnFormat(int col, const GridItem& format);
  // The column's choices, which owners fill; copied first when an editor still shares them.
  GridChoices& GetColumnChoices(int col);
  // The returned pointer keeps the list alive even if the column goes away, and the const stops
  // holders from changing it.
  std::shared_ptr<const GridChoices> ShareColumnChoices(int col) const;
  BYTE GetColumnFlags(int col) const;
  bool SetColumnFlags(int col, BYTE flags);
  bool GetItem(GridItem* item, bool restoreLineBreaks = false);
  bool SetItem(const GridItem* item);
  UINT GetItemState(int row, int col) const;
  bool SetItemState(int row, int col, UINT state);
  int TestCellState8(int row, int col) const;
  bool SetItemReadOnly(int row, int col, bool readOnly);
  bool SetItemType(int row, int col, int type, int decimals = -1);
  bool SetItemBkColour(int row, int col, COLORREF colour);
  UINT GetItemLParam(int row, int col) const;
  bool SetItemLParam(int row, int col, UINT value);
  bool SetItemEllipsis(int row, int col, int mode);
  LOGFONT GetItemFont(int row, int col) const;
  bool SetItemFont(int row, int col, const LOGFONT& font);
  UINT GetItemFormat(int row, int col) const;
  bool SetItemFormat(int row, int col, UINT format);
  bool SetItemImage(int row, int col, int image);
  void SetModified(bool modified = true, int row = -1, int col = -1);
  bool SetRedraw(bool allow, bool relayout = false);
  // Text of a value by cell type, and the value a text parses to.
  static CString TextFromValue(int type, int decimals, const VARIANT& value, const GridChoices* choices);
  // Takes no choices, unlike TextFromValue, so a list cell's text cannot be matched against its
  // column's entries here.
  static _variant_t ValueFromText(int type, const CString& text);

  virtual CString GetItemText(int row, int col) const;
  virtual _variant_t GetItemValue(int row, int col) const;
  virtual CString GetItemSortText(int row, int col) const;
  // CreateInPlaceOf sets the column titles through this, so an override also receives heading
  // cells in row 0.
  virtual bool SetItemText(int row, int col, LPCWSTR text);
  virtual bool SetItemValue(int row, int col, const VARIANT& value);
  virtual void SetItemValueIfChanged(int row, int col, const VARIANT& value);
  virtual void SetItemTextIfChanged(int row, int col, LPCWSTR text);
  // An override must allocate with new, because ClearCells frees leftover cells with plain delete.
  virtual CGridCell* CreateCell(int row, int col);
  // OnDestroyGrid calls this for each cell and clears the slot afterwards. An override is not
  // reached when the window is only destroyed by the grid's destructor.
  virtual void DestroyCell(CGridCell* cell, int row, int col);
  virtual void EmptyCell(CGridCell* cell, int row, int col);
  // Comes after GVN_REMOVINGROW and before the row's cells are destroyed, so they can still be
  // read.
  virtual void OnRemovingRow(int row);

  // ---- layout, scrolling and drawing (gridlayout.cpp) ----
  int GetFixedRowHeight() const;
  int GetFixedColumnWidth() const;
  int GetVirtualHeight() const;
  int GetVirtualWidth() const;
  GridCellID GetTopLeftNonFixedCell() const;
  GridCellRange GetVisibleNonFixedCellRange(LPRECT rect = nullptr) const;
  bool GetCellOrigin(int row, int col, LPPOINT point) const;
  bool GetCellRect(int row, int col, LPRECT rect) const;
  bool GetTextRect(int row, int col, LPRECT rect) const;
  GridCellID GetCellFromPt(CPoint point, bool allowFixed = true) const;
  bool IsCellVisible(int row, int col) const;
  void EnsureVisible(int row, int col);
  void ResetScrollBars();
  bool SetFillColumn(int col);
  bool SetProportionalColumns();
  void ApplyColumnSizing();
  bool AutoSizeColumn(int col, int minimum = 0);
  void AutoSizeColumns();
  bool AutoSizeRow(int row, int minimum = 0);
  bool RedrawCell(int row, int col, CDC* dc = nullptr);
  void RedrawRow(int row);
  void RedrawColumn(int col);
  bool InvalidateCell(const GridCellID& cell);
  bool InvalidateCellNoErase(int row, int col);
  void ResetDefaultColours();
  void ApplyFont(const LOGFONT& font);
  const LOGFONT& GetGridFont() const { return m_logFont; }
  // The client area without the scroll bars.
  CRect GetGridClientRect() const;
  // Create calls this last, once the scroll bars and the font it may depend on are in place.
  void Layout();

  virtual int SetScrollPos32(int bar, int pos, BOOL redraw = TRUE);
  virtual void SetScrollRange32(int bar, int minPos, int maxPos, BOOL redraw = TRUE);
  virtual BOOL SetScrollInfo32(int bar, LPSCROLLINFO info, BOOL redraw = TRUE);
  virtual int GetScrollPos32(int bar);
  virtual void GetScrollRange32(int bar, int* minPos, int* maxPos);
  virtual BOOL GetScrollInfo32(int bar, LPSCROLLINFO info, UINT mask = SIF_ALL);
  virtual BOOL ShowScrollBar32(int bar, BOOL show = TRUE);
  virtual CSize GetCellExtent(int row, int col, CDC* dc);
  virtual void OnDraw(CDC* dc);
  // A heading's text with its sort mark (" >2": the second key, ascending).
  CString GetHeadingText(int row, int col) const;
  virtual bool DrawFixedCell(CDC* dc, int row, int col, CRect rect, bool erase = false);
  virtual bool DrawCell(CDC* dc, int row, int col, CRect rect, bool erase = false);

  class CMemDC : public CDC {
   public:
    CMemDC(CDC* target, const RECT& rect);
    ~CMemDC() override;
    bool IsBuffered() const { return m_buffered; }

   private:
    // Borrowed, so the target must outlive this object.
    CDC* m_target;
    CBitmap m_bitmap;
    // GDI wants the original bitmap selected back before the drawn one can be deleted, hence the
    // need to remember it.
    CBitmap* m_oldBitmap = nullptr;
    CRect m_rect;
    bool m_buffered = false;
  };

  // ---- selection, focus, keyboard, mouse and editing (gridinput.cpp) ----
  GridCellID GetFocusCell() const { return m_focus; }
  GridCellID SetFocusCell(int row, int col);
  GridCellID SetFocusCell(const GridCellID& cell) { return SetFocusCell(cell.row, cell.col); }
  void SetFocusRow(int row, bool single);
  bool EditFocusCell();
  GridCellRange GetSelectedCellRange() const;
  GridCellRange GetSelectedRowRange() const;
  int GetNextSelectedRow(int row) const;
  bool IsRowSelected(int row) const { return m_selectedRows.count(row) != 0; }
  bool SetRowSelected(int row, bool select);
  void SetSelectedRange(const GridCellRange& range, bool redrawNow = false);
  void SelectRowRange(int first, int last, bool redrawNow = false);
  void SelectRows(int row, int col, bool single);
  void SelectAllCells();
  void OnSelecting(const GridCellID& cell);
  bool IsCellEditable(int row, int col) const;
  bool IsNearColumnDivider(CPoint point) const;
  bool IsNearRowDivider(CPoint point) const;
  // Refers to the live set: copy it before a loop that changes the selection, or the iterators may
  // become invalid.
  const std::set<GridCellID>& GetSelectedCells() const { return m_selectedCells; }
  const std::set<int>& GetSelectedRows() const { return m_selectedRows; }
  // Starts at 0. In mode 6 WindowProc shows the vertical resize cursor and in mode 8 the
  // horizontal one.
  int GetMouseMode() const { return m_mouseMode; }
  GridCellID GetAnchorCell() const { return m_anchor; }

  virtual void OnEditSelectAll();
  virtual bool IsFocusInGrid() const;
  virtual void EndFocusEditor();
  virtual void OnFixedColumnClick(const GridCellID& cell);
  virtual void OnFixedRowClick(const GridCellID& cell);
  virtual void OnEditCell(int row, int col, UINT character);
  // The return value goes straight back to the editor as the answer to its WM_NOTIFY.
  LRESULT OnEndInPlaceEdit(GridDispInfo* info);

  // ---- sorting, clipboard, drag and drop (gridsort.cpp) ----
  const std::vector<GridSortKey>& GetSortKeys() const { return m_sortKeys; }
  // Only stores the keys; the rows keep their order until Sort is called.
  void SetSortKeys(std::vector<GridSortKey> keys) { m_sortKeys = std::move(keys); }
  void SortByHeading(int col, bool control, bool shift);
  void Sort();
  void SortRows(const std::vector<GridSortKey>& keys, int first, int end = -1);
  int CompareRows(const std::vector<GridSortKey>& keys, int rowA, int rowB);
  int CompareCells(int rowA, int rowB, int col);
  static int CompareTexts(const CString& a, const CString& b, bool numericPrefix);
  static CString NumericPrefixKey(const CString& text);
  bool PasteText(int row, int col, const CString& text);

  virtual void ClearSelectedCells();
  virtual COleDataSource* CopyTextFromGrid();
  virtual bool PasteTextToGrid(int row, int col, COleDataObject* data);
  // Menu commands end here by way of OnCommandId, so an override changes both the WM_COMMAND and
  // the OnCmdMsg route.
  virtual void OnEditCut();
  virtual void OnEditCopy();
  virtual void OnEditPaste();
  virtual void OnUpdateEditCopy(CCmdUI* ui);
  virtual void OnUpdateEditCut(CCmdUI* ui);
  virtual void OnUpdateEditPaste(CCmdUI* ui);
  // A picture of the focus cell in a new image list (the caller deletes it); null without one.
  virtual CImageList* CreateDragImage(SIZE* size);
  CGridDropTarget& GetDropTarget() { return m_dropTarget; }
  DROPEFFECT OnDragEnter(COleDataObject* data, DWORD keyState, CPoint point);
  DROPEFFECT OnDragOver(COleDataObject* data, DWORD keyState, CPoint point);
  void OnDragLeave();
  BOOL OnDrop(COleDataObject* data, DROPEFFECT effect, CPoint point);
  GridCellID GetDropCell() const { return m_dropCell; }

  // ---- printing (gridprint.cpp) ----
  virtual int OnBeginPrinting(CDC* dc, CPrintInfo* info);
  virtual void OnPrint(CDC* dc, CPrintInfo* info);
  virtual void OnEndPrinting(CDC* dc, CPrintInfo* info);
  virtual void PrintColumnHeadings(CDC* dc, CPrintInfo* info);
  virtual void PrintHeader(CDC* dc, CPrintInfo* info);
  virtual void PrintFooter(CDC* dc, CPrintInfo* info);
  int GetPrintPageWidth() const { return m_printPageWidth; }
  int GetPrintPageHeight() const { return m_printPageHeight; }
  int GetPrintRowSpace() const { return m_printRowSpace; }
  // The first non-fixed row of each page, as the pages were counted.
  std::vector<int> PrintPageStarts() const;

 protected:
  // Message handlers.
  void OnPaint();
  void OnSize();
  // Receives only the scroll code. The message's 16-bit position is left out, so a handler has to
  // take the position from the bar itself.
  void OnVScroll(UINT code);
  void OnHScroll(UINT code);
  void OnSetFont(HFONT font);
  void OnDestroyGrid();
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point) override;
  void OnTimer(UINT_PTR id) override;
  void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
  void OnChar(UINT ch, UINT repeat, UINT flags) override;
  void OnCaptureChanged(CWnd* wnd) override;
  // TRUE means that the identifier is one of the four edit commands, not that anything was copied,
  // cut or pasted.
  BOOL OnCommandId(UINT id);

 public:
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

 protected:
  void UpdateCommand(CCmdUI* ui);

  void ClearCells();
  void DrawInvertedLine(int pos, bool vertical);
  // Negative rows are not fixed, so the -1 of an unset cell is refused as well.
  bool IsFixedRow(int row) const { return row >= 0 && row < m_fixedRows; }
  bool IsFixedColumn(int col) const { return col >= 0 && col < m_fixedCols; }
  // Focuses a clicked cell: a fixed row's cell focuses nothing, a fixed column's its row only.
  void FocusClickedCell(const GridCellID& cell);
  // Over a divider that may be dragged: shows the resize cursor, enters the mode that starts
  // the drag and answers true.
  bool HoverDivider(CPoint point);
  // Counts the new-item row, by GetRowCount's default argument, and gives -1 when there are no
  // rows.
  int LastRow() const { return GetRowCount() - 1; }
  void SelectionMoveRows(int from, int delta);
  void InvalidateFixedOfColumn(int col);
  void InvalidateFixedOfRow(int row);
  bool HandleKey(UINT key, bool fromEditor);
  bool Printing() const { return m_printing; }
  void CreateScrollBars();
  void PlaceScrollBars();

  // Indexed by row, then column, and owns the cells. While OnDestroyGrid runs, slots already
  // handled hold null.
  std::vector<std::vector<CGridCell*>> m_rows;
  std::vector<GridRowInfo> m_rowInfo;
  // Neither ClearCells nor OnDestroyGrid empties this, so the columns outlast the rows.
  std::vector<GridColumnInfo> m_colInfo;
  int m_fixedRows = 0;
  int m_fixedCols = 0;

  // Filled in by the constructor, before there is a window; Create then hands it to ApplyFont.
  LOGFONT m_logFont{};
  CFont m_font;
  CFont m_printFont;
  int m_margin = 0;
  int m_defaultColumnWidth = 0;
  int m_defaultRowHeight = 0;
  int m_vScrollMax = 0;
  int m_hScrollMax = 0;
  CScrollBar m_vBar;
  CScrollBar m_hBar;
  bool m_vShown = false;
  bool m_hShown = false;
  bool m_inSize = false;

  // (-1, -1) when no cell has the focus; OnDestroyGrid puts it back to that.
  GridCellID m_focus;
  GridCellID m_pressed;
  GridCellID m_anchor;
  GridCellID m_dropCell;
  int m_mouseMode = 0;
  CPoint m_pressPoint;
  UINT m_pressFlags = 0;
  CPoint m_lastPoint;
  int m_sizedIndex = -1;
  UINT_PTR m_timer = 0;
  std::set<GridCellID> m_selectedCells;
  std::set<int> m_selectedRows;
  std::set<GridCellID> m_prevSelectedCells;
  std::set<int> m_prevSelectedRows;
  std::vector<GridSortKey> m_sortKeys;

  int m_printCharWidth = 0;
  int m_printCharHeight = 0;
  int m_printPageWidth = 0;
  int m_printPageHeight = 0;
  int m_printRowSpace = 0;
  CSize m_printerResolution;
  bool m_printing = false;

  CTitleTip m_titleTip;
  CGridDropTarget m_dropTarget;
  // The constructor replaces this with the user's setting; -1 stands for a page per notch.
  int m_wheelLines = 3;
  // A handle and not a CWnd pointer, since a handle can still be tested with IsWindow after its
  // window is gone.
  HWND m_owner = nullptr;
  // The destructor sets the flag to false. Code that calls out to handlers can hold a copy of the
  // pointer and check afterwards whether the grid still exists, without touching the grid itself.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Registers "wyrGridCtl" once per process; true when it is registered.
bool RegisterGridCtrlClass();
