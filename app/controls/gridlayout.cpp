// Geometry of the grid: metrics from its font, cell positions, visibility, scroll bars and
// scrolling by whole rows and columns, column sizing, and painting.
#include <QWidget>
#include <algorithm>

#include "afx/syscolor.h"
#include "controls/gridctrl.h"

namespace {
// Reach in pixels past the edge of a zero-sized column or row within which GetCellFromPt can still
// report it.
constexpr int kResizeDistance = 3;

// Cells show an image when the grid has a list and the index is not negative; an index the list
// lacks keeps its place but draws nothing.
bool GridCellHasImage(const CImageList* list, const CGridCell* cell) {
  // A null list or cell gives false, so callers may use ImageList and the cell without further
  // tests once this returns true.
  return list && cell && cell->image >= 0;
}

// Draws the cell's image at x, centred in the rectangle's height.
void GridDrawCellImage(CDC* dc, CImageList* list, int index, int x, const CRect& rect) {
  // The offset is half of what the image leaves free: a 16 pixel image in a 20 pixel high
  // rectangle starts 2 pixels down. A taller image gets a negative offset and sticks out at the
  // top and bottom.
  const CSize size = list->GetImageSize();
  list->Draw(dc, index, POINT{x, rect.top + (rect.Height() - (int)size.cy) / 2}, 0);
}
}  // namespace

// Sets the members without invalidating anything. The static is filled on the first call and kept,
// so the three colours taken from it stay the same on later calls while the others are read from
// the system again.
void CGridCtrl::ResetDefaultColours() {
  // The 3D face colours are those read once at program start.
  static const COLORREF startFace = GetSysColor(COLOR_3DFACE);
  TextColour = GetSysColor(COLOR_WINDOWTEXT);
  TextColourDisabled = GetSysColor(COLOR_GRAYTEXT);
  BkColour = GetSysColor(COLOR_WINDOW);
  BkColourDisabled = startFace;
  OutsideBkColour = startFace;
  FixedTextColour = GetSysColor(COLOR_WINDOWTEXT);
  FixedTextColourDisabled = GetSysColor(COLOR_GRAYTEXT);
  FixedBkColour = GetSysColor(COLOR_BTNFACE);
  GridLineColour = startFace;
}

// Gives the font to the cells that exist, then measures it to derive the margin and the default
// row height and column width. Rows and columns that already have a size keep it. Each row must
// hold at least GetColumnCount() entries, since the cells are indexed without a check.
void CGridCtrl::ApplyFont(const LOGFONT& font) {
  m_logFont = font;
  for (int row = 0; row < (int)m_rows.size(); ++row)
    for (int col = 0; col < GetColumnCount(); ++col)
      if (CGridCell* cell = m_rows[(size_t)row][(size_t)col]) {
        cell->font = font;
        if (AllowDraw) InvalidateCellNoErase(row, col);
      }
  // The old handle has to go first, because a CFont can own one font at a time and m_font is
  // created anew just below.
  m_font.DeleteObject();
  m_font.CreateFontIndirect(&m_logFont);
  // Without a window the null pointer yields a DC for the screen, so the metrics can be worked out
  // before the grid window exists.
  CClientDC dc(m_hWnd ? this : nullptr);
  CFont* old = dc.SelectObject(&m_font);
  TEXTMETRIC tm{};
  dc.GetTextMetrics(&tm);
  // The width of one space serves as the margin around text throughout the measuring and drawing
  // code.
  m_margin = dc.GetTextExtent(CString(u" ")).cx;
  // Adds three vertical dialog units to the line height. With a text height of 16, no external
  // leading and a base unit of 16 this gives 16 + 0 + 3 * 16 / 8 = 22 pixels.
  m_defaultRowHeight = tm.tmHeight + tm.tmExternalLeading + 3 * HIWORD(GetDialogBaseUnits()) / 8;
  // Room for 16 average characters and a margin on both sides: an average of 7 and a margin of 4
  // give 112 + 8 = 120.
  m_defaultColumnWidth = 16 * tm.tmAveCharWidth + 2 * m_margin;
  // m_font outlives this DC, so it must not stay selected when the DC is released.
  if (old) dc.SelectObject(old);
  if (m_hWnd) Invalidate();
}

// A null handle, or one GetObject cannot read, leaves the current font and metrics as they are.
void CGridCtrl::OnSetFont(HFONT font) {
  LOGFONT log{};
  if (!font || !GetObject(font, sizeof(log), &log)) return;
  ApplyFont(log);
}

// The bars are child windows created hidden with a nominal length of 10; PlaceScrollBars gives
// them their real place and ShowScrollBar32 shows them. The width of a vertical bar is used as the
// thickness of both.
void CGridCtrl::CreateScrollBars() {
  const int size = GetSystemMetrics(SM_CXVSCROLL);
  m_vBar.Create(WS_CHILD | SBS_VERT, CRect(0, 0, size, 10), this, 1);
  m_hBar.Create(WS_CHILD | SBS_HORZ, CRect(0, 0, 10, size), this, 2);
}

// Works from m_vShown and m_hShown, so these must be up to date. In a client area of 200 by 100
// with 17 pixel bars both shown, the vertical bar goes to x = 183 with height 83 and the
// horizontal one to y = 83 with width 183, leaving the corner free. A bar that is not shown lands
// just outside the client area.
void CGridCtrl::PlaceScrollBars() {
  if (!m_hWnd) return;
  CRect full;
  GetClientRect(&full);
  const int size = GetSystemMetrics(SM_CXVSCROLL);
  const int right = full.right - (m_vShown ? size : 0);
  const int bottom = full.bottom - (m_hShown ? size : 0);
  if (m_vBar.m_hWnd) m_vBar.MoveWindow(right, 0, size, bottom);
  if (m_hBar.m_hWnd) m_hBar.MoveWindow(0, bottom, right, size);
}

// The bars are children inside the client area, so Windows does not subtract them and it is done
// here. A window smaller than a bar gives 0 and not a negative size.
CRect CGridCtrl::GetGridClientRect() const {
  CRect rect;
  GetClientRect(&rect);
  const int size = GetSystemMetrics(SM_CXVSCROLL);
  if (m_vShown) rect.right = std::max(0, (int)rect.right - size);
  if (m_hShown) rect.bottom = std::max(0, (int)rect.bottom - size);
  return rect;
}

// This sum is also the y at which the scrolling rows begin, and hit testing, cell origins and
// painting all rely on that.
int CGridCtrl::GetFixedRowHeight() const {
  int height = 0;
  for (int row = 0; row < m_fixedRows; ++row) height += GetRowHeight(row);
  return height;
}

int CGridCtrl::GetFixedColumnWidth() const {
  int width = 0;
  for (int col = 0; col < m_fixedCols; ++col) width += GetColumnWidth(col);
  return width;
}

// Covers the fixed rows too, so callers that want the scrolling part subtract GetFixedRowHeight.
// It walks the whole row list on each call.
int CGridCtrl::GetVirtualHeight() const {
  int height = 0;
  for (int row = 0; row < GetRowCount(); ++row) height += GetRowHeight(row);
  return height;
}

int CGridCtrl::GetVirtualWidth() const {
  int width = 0;
  for (int col = 0; col < GetColumnCount(); ++col) width += GetColumnWidth(col);
  return width;
}

// Turns the pixel scroll positions into the first row and column shown after the fixed ones. A
// position inside a column rounds up to the next: with widths of 50 and a position of 60, the sum
// goes 0, 50, 100 and the third scrolling column comes first. That is why content moves by whole
// rows and columns whatever the bar says.
GridCellID CGridCtrl::GetTopLeftNonFixedCell() const {
  const int vPos = const_cast<CGridCtrl*>(this)->GetScrollPos32(SB_VERT);
  const int hPos = const_cast<CGridCtrl*>(this)->GetScrollPos32(SB_HORZ);
  // Stopping at the last column keeps it in view at the far end of the scroll range. If there are
  // no scrolling columns the result is m_fixedCols itself, which is then not a valid column, so
  // callers must check it against the count.
  const int lastCol = GetColumnCount() - 1;
  int col = m_fixedCols;
  int left = 0;
  while (col < lastCol && left < hPos) left += GetColumnWidth(col++);
  while (col < lastCol && GetColumnWidth(col) == 0) ++col;
  const int lastRow = GetRowCount() - 1;
  int row = m_fixedRows;
  int top = 0;
  while (row < lastRow && top < vPos) top += GetRowHeight(row++);
  while (row < lastRow && GetRowHeight(row) == 0) ++row;
  return GridCellID(row, col);
}

// Includes a last row or column that is cut off by the edge. With a client bottom of 100, fixed
// rows of 20 and rows of 30, the sum goes 20, 50, 80, 110, so three rows count and the third is
// partly hidden. The optional rectangle starts at 0, 0, so it covers the fixed cells as well, and
// it is limited to the client area.
GridCellRange CGridCtrl::GetVisibleNonFixedCellRange(LPRECT rect) const {
  const CRect client = GetGridClientRect();
  const GridCellID topLeft = GetTopLeftNonFixedCell();
  int bottom = GetFixedRowHeight();
  int row = topLeft.row;
  // One less than the first row means an empty range, so loops that run up to maxRow do nothing
  // when no row fits. maxCol starts the same way.
  int maxRow = topLeft.row - 1;
  for (; row < GetRowCount() && bottom < client.bottom; ++row) {
    bottom += GetRowHeight(row);
    maxRow = row;
  }
  int right = GetFixedColumnWidth();
  int maxCol = topLeft.col - 1;
  for (int col = topLeft.col; col < GetColumnCount() && right < client.right; ++col) {
    right += GetColumnWidth(col);
    maxCol = col;
  }
  if (rect) *rect = CRect(0, 0, std::min(right, (int)client.right), std::min(bottom, (int)client.bottom));
  return GridCellRange(topLeft.row, topLeft.col, maxRow, maxCol);
}

// Fails for scrolling cells that lie before the first one shown, since they have no place on
// screen. Cells beyond the right or bottom edge still get an origin, so success does not mean the
// cell can be seen.
bool CGridCtrl::GetCellOrigin(int row, int col, LPPOINT point) const {
  if (!IsValid(row, col) || !point) return false;
  // A cell fixed in both directions does not depend on scrolling, so the search for the first cell
  // is spared.
  const GridCellID topLeft =
      (col >= m_fixedCols || row >= m_fixedRows) ? GetTopLeftNonFixedCell() : GridCellID();
  if (col >= m_fixedCols && col < topLeft.col) return false;
  if (row >= m_fixedRows && row < topLeft.row) return false;
  int x = 0;
  if (col < m_fixedCols) {
    for (int c = 0; c < col; ++c) x += GetColumnWidth(c);
  } else {
    x = GetFixedColumnWidth();
    // The sum starts at the first column shown, not at m_fixedCols, because the columns scrolled
    // away take up no room.
    for (int c = topLeft.col; c < col; ++c) x += GetColumnWidth(c);
  }
  int y = 0;
  if (row < m_fixedRows) {
    for (int r = 0; r < row; ++r) y += GetRowHeight(r);
  } else {
    y = GetFixedRowHeight();
    for (int r = topLeft.row; r < row; ++r) y += GetRowHeight(r);
  }
  *point = POINT{x, y};
  return true;
}

// Right and bottom are the last pixels inside the cell, not one past them: a 50 pixel column at x
// = 0 gives right = 49. Callers add 1 before filling or invalidating, as GDI excludes those edges.
bool CGridCtrl::GetCellRect(int row, int col, LPRECT rect) const {
  POINT origin;
  if (!rect || !GetCellOrigin(row, col, &origin)) return false;
  *rect = RECT{origin.x, origin.y, origin.x + GetColumnWidth(col) - 1, origin.y + GetRowHeight(row) - 1};
  return true;
}

// Moves the left edge past the image by the same step DrawCell takes, the image width plus one
// margin.
bool CGridCtrl::GetTextRect(int row, int col, LPRECT rect) const {
  if (!GetCellRect(row, col, rect)) return false;
  const CGridCell* cell = GetCell(row, col);
  if (GridCellHasImage(ImageList, cell)) rect->left += m_margin + ImageList->GetImageSize().cx;
  return true;
}

// Resolves the column and the row separately, each as -1 when nothing is hit, so a point beside
// the cells can still return a valid row with a column of -1. With allowFixed false, a point over
// the headings is not searched for a fixed cell in that direction.
GridCellID CGridCtrl::GetCellFromPt(CPoint point, bool allowFixed) const {
  GridCellID cell;
  const GridCellID topLeft = GetTopLeftNonFixedCell();
  const int fixedWidth = GetFixedColumnWidth();
  if (point.x < 0) {
    cell.col = -1;
  } else if (point.x < fixedWidth) {
    if (allowFixed) {
      int x = 0;
      for (int col = 0; col < m_fixedCols; ++col) {
        x += GetColumnWidth(col);
        // x is the first pixel after the column, so a point exactly on it belongs to the next one.
        if (x > point.x) {
          cell.col = col;
          break;
        }
      }
    }
  } else {
    // The scan starts where the fixed columns end and at the first column shown, matching the
    // layout GetCellOrigin uses.
    int x = fixedWidth;
    int found = -1;
    for (int col = topLeft.col; col < GetColumnCount(); ++col) {
      const int width = GetColumnWidth(col);
      if (width == 0) {
        // A zero-width column is taken provisionally, and a visible column that contains the point
        // replaces it below. It is therefore returned when no visible column follows: if the
        // columns end at 200 with a hidden one last, x = 202 finds it and x = 203 gives -1.
        if (found < 0 && point.x >= x && point.x < x + kResizeDistance) found = col;
        continue;
      }
      x += width;
      if (x > point.x) {
        if (found < 0 || point.x >= x - width) found = col;
        break;
      }
    }
    if (found >= 0 && x <= point.x && GetColumnWidth(found) != 0) found = -1;
    cell.col = found;
  }
  const int fixedHeight = GetFixedRowHeight();
  if (point.y < 0) {
    cell.row = -1;
  } else if (point.y < fixedHeight) {
    if (allowFixed) {
      int y = 0;
      for (int row = 0; row < m_fixedRows; ++row) {
        y += GetRowHeight(row);
        if (y > point.y) {
          cell.row = row;
          break;
        }
      }
    }
  } else {
    int y = fixedHeight;
    int found = -1;
    for (int row = topLeft.row; row < GetRowCount(); ++row) {
      const int height = GetRowHeight(row);
      if (height == 0) {
        // The same rule as for columns: a zero-height row is reported just below the last visible
        // row, within kResizeDistance pixels.
        if (found < 0 && point.y >= y && point.y < y + kResizeDistance) found = row;
        continue;
      }
      y += height;
      if (y > point.y) {
        if (found < 0 || point.y >= y - height) found = row;
        break;
      }
    }
    if (found >= 0 && y <= point.y && GetRowHeight(found) != 0) found = -1;
    cell.row = found;
  }
  if (cell.row < 0 || cell.col < 0)
    return GridCellID(cell.row < 0 ? -1 : cell.row, cell.col < 0 ? -1 : cell.col);
  return cell;
}

// The two directions are judged differently. A scrolling column counts as visible once its left
// edge is inside the client area, while a scrolling row must fit down to its bottom edge, give or
// take the tolerance. Fixed rows and columns are not tested against the edges.
bool CGridCtrl::IsCellVisible(int row, int col) const {
  if (!IsValid(row, col)) return false;
  const CRect client = GetGridClientRect();
  // A fifth of the default row height may be cut off: with 22 pixel rows that is 22 * 20 / 100 =
  // 4. Before the font has been measured the default height is 0 and two vertical dialog units are
  // used.
  const int tolerance =
      m_defaultRowHeight ? m_defaultRowHeight * 20 / 100 : 2 * HIWORD(GetDialogBaseUnits()) / 8;
  if (row >= m_fixedRows) {
    // Heights are never negative: once the rows above pass the bottom, the row is out of sight,
    // without adding up the rest (rows appended to a long list ask this for each cell).
    const int topRow = GetTopLeftNonFixedCell().row;
    if (row < topRow) return false;
    int y = GetFixedRowHeight();
    for (int r = topRow; r < row && y <= client.bottom + tolerance; ++r) y += GetRowHeight(r);
    if (y > client.bottom + tolerance) return false;
  }
  POINT origin;
  // Catches the columns scrolled off to the left as well, for which no origin exists.
  if (!GetCellOrigin(row, col, &origin)) return false;
  if (col >= m_fixedCols && origin.x >= client.right) return false;
  if (row >= m_fixedRows && origin.y + GetRowHeight(row) > client.bottom + tolerance) return false;
  return true;
}

// Scrolls step by step through the grid's own scroll messages until IsCellVisible agrees, so the
// positions follow the same rules as a click on the bar arrows. Redrawing is switched off
// meanwhile, and the state SetRedraw returned is put back at the end.
void CGridCtrl::EnsureVisible(int row, int col) {
  if (!IsValid(row, col) || !m_hWnd) return;
  const bool redraw = SetRedraw(false);
  GridCellRange visible = GetVisibleNonFixedCellRange();
  for (int guard = 0; !IsCellVisible(row, col) && guard < 100000; ++guard) {
    if (col >= m_fixedCols) {
      if (col > visible.maxCol)
        SendMessage(WM_HSCROLL, SB_LINERIGHT);
      else if (col < visible.minCol)
        SendMessage(WM_HSCROLL, SB_LINELEFT);
    }
    if (row >= m_fixedRows) {
      // The last row of the range may be cut by the bottom edge and then fails IsCellVisible, so
      // being inside the range is not enough and one more step down is needed.
      if (row > visible.maxRow || (row == visible.maxRow && !IsCellVisible(row, std::max(col, m_fixedCols))))
        SendMessage(WM_VSCROLL, SB_LINEDOWN);
      else if (row < visible.minRow)
        SendMessage(WM_VSCROLL, SB_LINEUP);
    }
    const GridCellRange now = GetVisibleNonFixedCellRange();
    // If the range has not moved, further messages would not help, for example at the end of the
    // scroll range. Without this test the loop would run on to the guard limit.
    if (now == visible) break;
    visible = now;
  }
  CRect cell;
  const CRect client = GetGridClientRect();
  if (GetCellRect(row, col, &cell)) {
    // IsCellVisible accepts a column whose right part is cut off, so one more step tries to show
    // more of it. A column that already starts at the fixed edge is left alone, because scrolling
    // on would push its beginning out of view.
    if (col >= m_fixedCols && cell.right > client.right && cell.left > GetFixedColumnWidth())
      SendMessage(WM_HSCROLL, SB_LINERIGHT);
    if (row >= m_fixedRows && cell.bottom > client.bottom && cell.top > GetFixedRowHeight() &&
        !IsCellVisible(row, col))
      SendMessage(WM_VSCROLL, SB_LINEDOWN);
  }
  SetRedraw(redraw);
  // If drawing was off when this was called, repainting and laying out are left to whoever turns
  // it on again.
  if (redraw) {
    Invalidate();
    Layout();
  }
}

void CGridCtrl::Layout() { ResetScrollBars(); }

// Decides which bars are needed and sets their ranges, flags and positions together. While drawing
// is off, without a window, or when the fixed cells fill the client area, it returns early and the
// earlier flags and ranges stay in force.
void CGridCtrl::ResetScrollBars() {
  if (!AllowDraw || !m_hWnd) return;
  CRect full;
  GetClientRect(&full);
  const int size = GetSystemMetrics(SM_CXVSCROLL);
  const int fixedWidth = GetFixedColumnWidth(), fixedHeight = GetFixedRowHeight();
  if (full.Width() <= fixedWidth || full.Height() <= fixedHeight) return;
  const int rowsHeight = GetVirtualHeight() - fixedHeight;
  const int colsWidth = GetVirtualWidth() - fixedWidth;
  // A bar that shows takes room from the other direction.
  bool v = false, h = false;
  // Each pass uses the other bar's result from before. Take a 200 by 100 client area, 17 pixel
  // bars, no fixed cells, rows of 90 and columns of 250 in total: the first pass finds just the
  // horizontal bar, the second sees 83 pixels of height and adds the vertical one, and the third
  // confirms both.
  for (int pass = 0; pass < 3; ++pass) {
    const int width = full.Width() - (v ? size : 0) - fixedWidth;
    const int height = full.Height() - (h ? size : 0) - fixedHeight;
    v = rowsHeight > height;
    h = colsWidth > width;
  }
  // The flags must be set before GetGridClientRect and PlaceScrollBars, as both read them.
  m_vShown = v;
  m_hShown = h;
  const CRect client = GetGridClientRect();
  // Positions are pixels into the scrolling part, from 0 to its height minus 1. Zero stands for no
  // scrolling, and the ShowScrollBar32 calls below go by that.
  m_vScrollMax = v ? GetVirtualHeight() - fixedHeight - 1 : 0;
  m_hScrollMax = h ? GetVirtualWidth() - fixedWidth - 1 : 0;
  PlaceScrollBars();
  ShowScrollBar32(SB_VERT, m_vScrollMax != 0);
  ShowScrollBar32(SB_HORZ, m_hScrollMax != 0);
  SCROLLINFO info{sizeof(SCROLLINFO),
                  SIF_RANGE | SIF_PAGE,
                  0,
                  m_vScrollMax,
                  (UINT)std::max(0, client.Height() - fixedHeight),
                  0,
                  0};
  // Our bars scroll in pixels up to the maximum itself; the page only sizes the thumb.
  info.nMax = m_vScrollMax + (int)info.nPage - 1;
  if (m_vScrollMax == 0) info.nMax = 0, info.nPage = 0;
  SetScrollInfo32(SB_VERT, &info, TRUE);
  info = SCROLLINFO{sizeof(SCROLLINFO),
                    SIF_RANGE | SIF_PAGE,
                    0,
                    m_hScrollMax,
                    (UINT)std::max(0, client.Width() - fixedWidth),
                    0,
                    0};
  // Windows lets a bar reach nMax - nPage + 1 at most, so the page is added to the range. With a
  // maximum of 499 and a page of 100, nMax is 598 and the highest position is 598 - 100 + 1 = 499.
  info.nMax = m_hScrollMax + (int)info.nPage - 1;
  if (m_hScrollMax == 0) info.nMax = 0, info.nPage = 0;
  SetScrollInfo32(SB_HORZ, &info, TRUE);
  // The calls above do not pass a position, so one left over from a larger range is brought back
  // here.
  if (GetScrollPos32(SB_VERT) > m_vScrollMax) SetScrollPos32(SB_VERT, m_vScrollMax);
  if (GetScrollPos32(SB_HORZ) > m_hScrollMax) SetScrollPos32(SB_HORZ, m_hScrollMax);
}

// Any value other than SB_VERT selects the horizontal bar, here and in the helpers below. The
// result is the previous position, or 0 if the bar has no window, so 0 is no sign of failure.
int CGridCtrl::SetScrollPos32(int bar, int pos, BOOL redraw) {
  CScrollBar& b = bar == SB_VERT ? m_vBar : m_hBar;
  if (!b.m_hWnd) return 0;
  return b.SetScrollPos(pos, redraw);
}

// With SIF_RANGE alone, the page size and position fields of the structure are ignored.
void CGridCtrl::SetScrollRange32(int bar, int minPos, int maxPos, BOOL redraw) {
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, minPos, maxPos, 0, 0, 0};
  SetScrollInfo32(bar, &info, redraw);
}

BOOL CGridCtrl::SetScrollInfo32(int bar, LPSCROLLINFO info, BOOL redraw) {
  CScrollBar& b = bar == SB_VERT ? m_vBar : m_hBar;
  return b.m_hWnd ? b.SetScrollInfo(info, redraw) : FALSE;
}

int CGridCtrl::GetScrollPos32(int bar) {
  CScrollBar& b = bar == SB_VERT ? m_vBar : m_hBar;
  return b.m_hWnd ? b.GetScrollPos() : 0;
}

// The structure starts out zeroed, so a bar without a window reports 0 to 0. The maximum is the
// one ResetScrollBars enlarged by the page, hence larger than the highest position the bar can
// take.
void CGridCtrl::GetScrollRange32(int bar, int* minPos, int* maxPos) {
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, 0, 0, 0, 0, 0};
  GetScrollInfo32(bar, &info, SIF_RANGE);
  if (minPos) *minPos = info.nMin;
  if (maxPos) *maxPos = info.nMax;
}

BOOL CGridCtrl::GetScrollInfo32(int bar, LPSCROLLINFO info, UINT mask) {
  CScrollBar& b = bar == SB_VERT ? m_vBar : m_hBar;
  return b.m_hWnd ? b.GetScrollInfo(info, mask) : FALSE;
}

BOOL CGridCtrl::ShowScrollBar32(int bar, BOOL show) {
  CScrollBar& b = bar == SB_VERT ? m_vBar : m_hBar;
  if (!b.m_hWnd) return FALSE;
  b.ShowScrollBar(show);
  return TRUE;
}

// Keeps the position in pixels but moves it by row heights for the arrow codes. Painting starts
// from GetTopLeftNonFixedCell, so setting the position and invalidating is all it takes to scroll.
void CGridCtrl::OnVScroll(UINT code) {
  // When the focus is somewhere other than the grid window itself, such as in a cell editor,
  // editing is ended before the cells move.
  if (GetFocus() != this) EndFocusEditor();
  m_titleTip.Hide();
  int pos = GetScrollPos32(SB_VERT);
  const GridCellID topLeft = GetTopLeftNonFixedCell();
  const CRect client = GetGridClientRect();
  const int page = client.Height() - GetFixedRowHeight();
  switch (code) {
    case SB_LINEDOWN:
      if (pos < m_vScrollMax) {
        // Adding the height of the first row shown makes the next row first: with 20 pixel rows at
        // position 40 the new position is 60. The bar limits the value at its end, so the position
        // is read back to see whether anything moved.
        SetScrollPos32(SB_VERT, pos + GetRowHeight(topLeft.row));
        if (GetScrollPos32(SB_VERT) != pos) Invalidate(FALSE);
      }
      break;
    case SB_LINEUP:
      if (pos > 0) {
        // Hidden rows above are skipped because stepping by a height of 0 would move nothing. The
        // search stops at the first scrolling row.
        int row = topLeft.row - 1;
        while (row > m_fixedRows && GetRowHeight(row) == 0) --row;
        row = std::max(row, m_fixedRows);
        SetScrollPos32(SB_VERT, std::max(0, pos - GetRowHeight(row)));
        Invalidate(FALSE);
      }
      break;
    case SB_PAGEDOWN:
      // The new position need not fall on a row boundary; GetTopLeftNonFixedCell rounds it up to
      // the next row start.
      SetScrollPos32(SB_VERT, std::clamp(pos + page, 0, m_vScrollMax));
      Invalidate(FALSE);
      break;
    case SB_PAGEUP:
      SetScrollPos32(SB_VERT, std::clamp(pos - page, 0, m_vScrollMax));
      Invalidate(FALSE);
      break;
    case SB_TOP:
      SetScrollPos32(SB_VERT, 0);
      Invalidate();
      break;
    case SB_BOTTOM:
      SetScrollPos32(SB_VERT, m_vScrollMax);
      Invalidate();
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
      // During a drag the bar's own position is not updated, so the tracking position is asked
      // for. It also has the full 32 bits, while the scroll message carries just 16.
      SCROLLINFO info{sizeof(SCROLLINFO), SIF_TRACKPOS, 0, 0, 0, 0, 0};
      GetScrollInfo32(SB_VERT, &info, SIF_TRACKPOS);
      SetScrollPos32(SB_VERT, info.nTrackPos);
      // The picture depends on the first cell shown and not on the exact pixel, so a drag inside
      // one row causes no repaint.
      if (GetTopLeftNonFixedCell() != topLeft) Invalidate(FALSE);
      break;
    }
    default:
      break;
  }
}

// Works as OnVScroll does, with column widths as steps, but also runs Layout after each code it
// handles. Codes it does not know return before that.
void CGridCtrl::OnHScroll(UINT code) {
  if (GetFocus() != this) EndFocusEditor();
  m_titleTip.Hide();
  int pos = GetScrollPos32(SB_HORZ);
  const GridCellID topLeft = GetTopLeftNonFixedCell();
  const CRect client = GetGridClientRect();
  const int page = client.Width() - GetFixedColumnWidth();
  switch (code) {
    case SB_LINERIGHT:
      if (pos < m_hScrollMax) {
        SetScrollPos32(SB_HORZ, pos + GetColumnWidth(topLeft.col));
        if (GetScrollPos32(SB_HORZ) != pos) Invalidate(FALSE);
      }
      break;
    case SB_LINELEFT:
      if (pos > 0) {
        const int col = std::max(topLeft.col - 1, m_fixedCols);
        SetScrollPos32(SB_HORZ, std::max(0, pos - GetColumnWidth(col)));
        Invalidate(FALSE);
      }
      break;
    case SB_PAGERIGHT:
      SetScrollPos32(SB_HORZ, std::clamp(pos + page, 0, m_hScrollMax));
      Invalidate(FALSE);
      break;
    case SB_PAGELEFT:
      SetScrollPos32(SB_HORZ, std::clamp(pos - page, 0, m_hScrollMax));
      Invalidate(FALSE);
      break;
    case SB_LEFT:
      SetScrollPos32(SB_HORZ, 0);
      Invalidate();
      break;
    case SB_RIGHT:
      SetScrollPos32(SB_HORZ, m_hScrollMax);
      Invalidate();
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
      SCROLLINFO info{sizeof(SCROLLINFO), SIF_TRACKPOS, 0, 0, 0, 0, 0};
      GetScrollInfo32(SB_HORZ, &info, SIF_TRACKPOS);
      SetScrollPos32(SB_HORZ, info.nTrackPos);
      if (GetTopLeftNonFixedCell() != topLeft) Invalidate(FALSE);
      break;
    }
    default:
      return;
  }
  Layout();
}

// Sets widths by the sizing mode: 1 gives the spare width to FillColumn, 2 shares the room among
// the scrolling columns, and other values change nothing. The room is measured without the scroll
// bars shown at the moment, so the bar flags should be current.
void CGridCtrl::ApplyColumnSizing() {
  if (!m_hWnd) return;
  const int freeWidth = GetGridClientRect().Width() - GetFixedColumnWidth();
  if (ColumnSizing == 1) {
    if (FillColumn < m_fixedCols || FillColumn >= GetColumnCount()) return;
    // With 300 pixels free and other columns of 100 and 80, the fill column becomes 120 wide.
    int free = freeWidth;
    for (int col = m_fixedCols; col < GetColumnCount(); ++col)
      if (col != FillColumn) free -= GetColumnWidth(col);
    // The fill column only ever takes up what is left; it never shrinks to make room.
    if (free > 0) m_colInfo[(size_t)FillColumn].width = free;
  } else if (ColumnSizing == 2) {
    int total = 0;
    for (int col = m_fixedCols; col < GetColumnCount(); ++col) total += GetColumnNominalWidth(col);
    int free = std::max(0, freeWidth);
    for (int col = m_fixedCols; col < GetColumnCount(); ++col) {
      GridColumnInfo& info = m_colInfo[(size_t)col];
      if (total != 0) {
        const bool last = col == GetColumnCount() - 1;
        // Each share is taken from what remains, so rounding does not add up, and the last column
        // gets the rest. Three equal columns in 100 pixels become 100 / 3 = 33, 67 / 2 = 33 and
        // 34. The product is formed in long long because it could overflow an int.
        info.width = last ? free : (int)((long long)free * info.nominalWidth / total);
        total -= info.nominalWidth;
        free -= info.width;
      } else {
        // With no nominal width left to share by, the first column reached takes whatever is free
        // and those after it get 0.
        info.width = free;
        free = 0;
      }
    }
  } else {
    return;
  }
  // The new widths change the total width, and with it the need for a horizontal bar.
  Layout();
}

// -1 stands for the last column. A fixed column is accepted and stored, but ApplyColumnSizing then
// leaves the widths unchanged.
bool CGridCtrl::SetFillColumn(int col) {
  if (col == -1) col = GetColumnCount() - 1;
  if (col < 0 || col >= GetColumnCount()) return false;
  FillColumn = col;
  ColumnSizing = 1;
  ApplyColumnSizing();
  Layout();
  if (AllowDraw && m_hWnd) Invalidate();
  return true;
}

// Takes the present widths as the proportions to keep. Later size changes work from these nominal
// widths and not from the rounded results, so the proportions do not drift.
bool CGridCtrl::SetProportionalColumns() {
  for (int col = m_fixedCols; col < GetColumnCount(); ++col)
    m_colInfo[(size_t)col].nominalWidth = m_colInfo[(size_t)col].width;
  ColumnSizing = 2;
  ApplyColumnSizing();
  Layout();
  if (AllowDraw && m_hWnd) Invalidate();
  return true;
}

// Returns the room a cell needs with its margins, or a zero size when the cell or DC is missing,
// which leaves the maximum in the auto-size loops unchanged.
CSize CGridCtrl::GetCellExtent(int row, int col, CDC* dc) {
  const CGridCell* cell = GetCell(row, col);
  if (!cell || !dc) return CSize();
  LOGFONT log = cell->font;
  // Headings are measured at weight 600 whatever weight their own font has.
  if (IsFixedRow(row) || IsFixedColumn(col)) log.lfWeight = 600;
  CFont font;
  font.CreateFontIndirect(&log);
  CFont* old = dc->SelectObject(&font);
  const CSize text = dc->GetTextExtent(cell->text);
  // The local font is destroyed on return and must not be selected in the caller's DC by then.
  if (old) dc->SelectObject(old);
  const CSize box = BoxSize();
  // Text smaller than a check box is treated as being as large as one. Text of 40 by 16 with a 13
  // pixel box and a margin of 4 gives 48 by 24.
  CSize size(std::max(text.cx, (LONG)box.cx) + 2 * m_margin, std::max(text.cy, (LONG)box.cy) + 2 * m_margin);
  if (cell->type == GVT_CHECKBOX || cell->type == GVT_EXPANDBOX) size.cx += box.cx, size.cy += box.cy;
  if (GridCellHasImage(ImageList, cell)) {
    const CSize image = ImageList->GetImageSize();
    size.cx += m_margin + image.cx;
    size.cy = std::max(size.cy, image.cy);
  }
  return size;
}

// Measures the column in all rows, fixed ones included, and uses the widest or the given minimum,
// plus 2 pixels. A window is needed for the DC. The nominal width is not touched, so in
// proportional mode the next ApplyColumnSizing replaces the result for a scrolling column.
bool CGridCtrl::AutoSizeColumn(int col, int minimum) {
  if (col < 0 || col >= GetColumnCount() || !m_hWnd) return false;
  CClientDC dc(this);
  int width = minimum;
  for (int row = 0; row < GetRowCount(); ++row) width = std::max(width, (int)GetCellExtent(row, col, &dc).cx);
  m_colInfo[(size_t)col].width = width + 2;
  Layout();
  return true;
}

void CGridCtrl::AutoSizeColumns() {
  for (int col = 0; col < GetColumnCount(); ++col) AutoSizeColumn(col, 0);
}

// The counterpart for heights: the tallest cell of the row or the minimum, plus 2 pixels. Fixed
// columns count too.
bool CGridCtrl::AutoSizeRow(int row, int minimum) {
  if (row < 0 || row >= GetRowCount() || !m_hWnd) return false;
  CClientDC dc(this);
  int height = minimum;
  for (int col = 0; col < GetColumnCount(); ++col)
    height = std::max(height, (int)GetCellExtent(row, col, &dc).cy);
  m_rowInfo[(size_t)row].height = height + 2;
  Layout();
  return true;
}

// Marks a visible cell for repainting with its background erased; false means nothing was marked.
bool CGridCtrl::InvalidateCell(const GridCellID& cell) {
  if (!m_hWnd || !IsCellVisible(cell.row, cell.col)) return false;
  CRect rect;
  if (!GetCellRect(cell.row, cell.col, &rect)) return false;
  // One pixel makes up for the inclusive edge from GetCellRect, the other reaches into the
  // neighbouring cell.
  rect.right += 2;
  rect.bottom += 2;
  InvalidateRect(&rect, TRUE);
  return true;
}

bool CGridCtrl::InvalidateCellNoErase(int row, int col) {
  if (!m_hWnd || !IsCellVisible(row, col)) return false;
  CRect rect;
  if (!GetCellRect(row, col, &rect)) return false;
  // Turns the inclusive edges into the exclusive ones InvalidateRect expects. In a direction
  // without grid lines one more pixel is added below.
  rect.right += 1;
  rect.bottom += 1;
  if (!(GridLines & 1)) rect.bottom += 1;
  if (!(GridLines & 2)) rect.right += 1;
  InvalidateRect(&rect, FALSE);
  return true;
}

void CGridCtrl::RedrawRow(int row) {
  if (!m_hWnd) return;
  RECT visible;
  GetVisibleNonFixedCellRange(&visible);
  POINT origin;
  if (!GetCellOrigin(row, std::max(0, std::min(m_fixedCols, GetColumnCount() - 1)), &origin)) return;
  // The band begins at 0 to take in the row's fixed cells, and ends just past the last visible
  // column.
  CRect rect(0, origin.y, visible.right + 1, origin.y + GetRowHeight(row));
  InvalidateRect(&rect, FALSE);
}

// Asks for each row in turn and relies on InvalidateCellNoErase to drop those out of view.
void CGridCtrl::RedrawColumn(int col) {
  for (int row = 0; row < GetRowCount(false); ++row) InvalidateCellNoErase(row, col);
}

// The DC passed in is not used. True means the area has been marked for painting, not that it has
// been drawn.
bool CGridCtrl::RedrawCell(int row, int col, CDC*) {
  if (!AllowDraw || !IsCellVisible(row, col)) return false;
  // Painting happens in the paint handler only; the cell is repainted with the next one.
  return InvalidateCellNoErase(row, col);
}

// Offers one DC to draw on in either case: a bitmap that the destructor copies to the target, or
// the target's own handle if the area is empty or the bitmap cannot be made. Drawing code need not
// know which it got.
CGridCtrl::CMemDC::CMemDC(CDC* target, const RECT& rect) : m_target(target), m_rect(rect) {
  if (!target || m_rect.IsRectEmpty()) {
    Attach(target ? target->GetSafeHdc() : nullptr);
    return;
  }
  if (!CreateCompatibleDC(target) ||
      !m_bitmap.CreateCompatibleBitmap(target, m_rect.Width(), m_rect.Height())) {
    // The DC may have been created even though the bitmap failed. It has to be deleted before the
    // target's handle is attached in its place.
    if (m_hDC) DeleteDC();
    Attach(target->GetSafeHdc());
    return;
  }
  m_oldBitmap = SelectObject(&m_bitmap);
  // Shifts the origin so that callers keep using window coordinates: the point at the rectangle's
  // top left lands on the first pixel of the bitmap.
  SetWindowOrg(m_rect.left, m_rect.top);
  m_buffered = true;
}

CGridCtrl::CMemDC::~CMemDC() {
  if (!m_buffered) {
    // The handle belongs to the target here, and detaching keeps the base class destructor from
    // deleting it.
    Detach();
    return;
  }
  // The source point is the rectangle's corner and not 0, 0, because the window origin was moved
  // in the constructor.
  m_target->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, m_rect.left, m_rect.top,
                   SRCCOPY);
  // A bitmap cannot be deleted while selected in a DC, so the old one goes back before m_bitmap is
  // destroyed.
  if (m_oldBitmap) SelectObject(m_oldBitmap);
  DeleteDC();
}

void CGridCtrl::OnPaint() {
  CPaintDC dc(this);
  if (DoubleBuffer) {
    const CRect client = GetGridClientRect();
    // Declared after the paint DC and thus destroyed before it, so the finished picture is copied
    // while the paint DC is still valid.
    CMemDC memory(&dc, client);
    OnDraw(&memory);
  } else {
    OnDraw(&dc);
  }
}

void CGridCtrl::OnSize() {
  // Keeps the handler from running inside itself if the work below leads to another size event.
  if (m_inSize) return;
  m_inSize = true;
  EndFocusEditor();
  // Layout comes first because it sets the bar flags, which decide how much width
  // ApplyColumnSizing can hand out. The bars are placed once more at the end, since Layout returns
  // before placing them when drawing is off or the headings fill the window.
  Layout();
  ApplyColumnSizing();
  PlaceScrollBars();
  m_inSize = false;
}

// Paints from back to front: backgrounds, heading rules, headings, cells and last the grid lines.
// Columns of zero width are skipped, and the visible range limits the work to what is on screen.
void CGridCtrl::OnDraw(CDC* dc) {
  if (!dc) return;
  const CRect client = GetGridClientRect();
  const CRect clip = client;
  const int fixedWidth = GetFixedColumnWidth(), fixedHeight = GetFixedRowHeight();
  CRect visibleRect;
  const GridCellRange visible = GetVisibleNonFixedCellRange(&visibleRect);
  CRect cellArea = client;
  // Unless the background is to fill the window, the cell area ends below the last visible row,
  // though not above the bottom of the fixed rows. The strip beneath gets OutsideBkColour.
  if (!FullBackground)
    cellArea.bottom = std::min((int)client.bottom, std::max((int)visibleRect.bottom, fixedHeight));
  // Background.
  dc->FillSolidRect(CRect(0, 0, std::min(fixedWidth, (int)cellArea.right), cellArea.bottom), FixedBkColour);
  dc->FillSolidRect(CRect(0, 0, cellArea.right, std::min(fixedHeight, (int)cellArea.bottom)), FixedBkColour);
  if (cellArea.right > fixedWidth && cellArea.bottom > fixedHeight)
    dc->FillSolidRect(CRect(fixedWidth, fixedHeight, cellArea.right, cellArea.bottom),
                      IsWindowEnabled() ? BkColour : BkColourDisabled);
  if (client.bottom > cellArea.bottom)
    dc->FillSolidRect(CRect(0, cellArea.bottom, client.right, client.bottom), OutsideBkColour);
  // The rules under the headings.
  {
    CPen pen(PS_SOLID, 1, GetSysColor(COLOR_3DDKSHADOW));
    CPen* old = dc->SelectObject(&pen);
    int y = 0;
    for (int row = 0; row < m_fixedRows; ++row) {
      y += GetRowHeight(row);
      // The rule takes the last pixel of the row: a 20 pixel row at the top gets it at y = 19.
      dc->MoveTo(0, y - 1);
      dc->LineTo(client.right, y - 1);
    }
    int x = 0;
    for (int col = 0; col < m_fixedCols; ++col) {
      x += GetColumnWidth(col);
      dc->MoveTo(x - 1, 0);
      dc->LineTo(x - 1, client.bottom);
    }
    dc->SelectObject(old);
  }
  CRect rect;
  for (int row = 0; row < m_fixedRows; ++row)
    for (int col = 0; col < m_fixedCols; ++col)
      if (GetCellRect(row, col, &rect) && GetColumnWidth(col)) DrawFixedCell(dc, row, col, rect);
  for (int row = 0; row < m_fixedRows; ++row)
    for (int col = visible.minCol; col <= visible.maxCol; ++col)
      if (GetColumnWidth(col) && GetCellRect(row, col, &rect) && rect.left < clip.right)
        DrawFixedCell(dc, row, col, rect);
  for (int row = visible.minRow; row <= visible.maxRow; ++row)
    for (int col = 0; col < m_fixedCols; ++col)
      if (GetColumnWidth(col) && GetCellRect(row, col, &rect) && rect.top < clip.bottom)
        DrawFixedCell(dc, row, col, rect);
  for (int row = visible.minRow; row <= visible.maxRow; ++row)
    for (int col = visible.minCol; col <= visible.maxCol; ++col) {
      if (!GetCellRect(row, col, &rect)) continue;
      // Makes the edges exclusive for filling, then gives up the last pixel where a grid line will
      // run. A cell 20 pixels high from y = 0 is filled to y = 18 and the line is at 19.
      CRect cell(rect.left, rect.top, rect.right + 1, rect.bottom + 1);
      if (GridLines & 1) cell.bottom -= 1;
      if (GridLines & 2) cell.right -= 1;
      // A column or row one pixel wide has room for its grid line alone, so no cell is drawn
      // there.
      if (cell.IsRectEmpty()) continue;
      DrawCell(dc, row, col, cell);
    }
  CPen pen(PS_SOLID, 1, GridLineColour);
  CPen* old = dc->SelectObject(&pen);
  if (GridLines & 2) {
    int x = fixedWidth;
    for (int col = visible.minCol; col <= visible.maxCol; ++col) {
      // Without this skip, a hidden column would draw a second line on top of the one before it.
      if (GetColumnWidth(col) <= 0) continue;
      x += GetColumnWidth(col);
      dc->MoveTo(x - 1, fixedHeight);
      dc->LineTo(x - 1, visibleRect.bottom);
    }
  }
  if (GridLines & 1) {
    int y = fixedHeight;
    for (int row = visible.minRow; row <= visible.maxRow; ++row) {
      if (GetRowHeight(row) <= 0) continue;
      y += GetRowHeight(row);
      dc->MoveTo(fixedWidth, y - 1);
      dc->LineTo(visibleRect.right, y - 1);
    }
  }
  dc->SelectObject(old);
}

// Adds the sort direction and the rank of the key to the text: the second key, descending, turns
// \"Name\" into \"Name <2\". The row is not looked at, so with several heading rows each of them
// shows the mark.
CString CGridCtrl::GetHeadingText(int row, int col) const {
  const CGridCell* cell = GetCell(row, col);
  if (!cell) return CString();
  CString text = cell->text;
  if (!SortOnHeaderClick) return text;
  for (size_t i = 0; i < m_sortKeys.size(); ++i) {
    if (m_sortKeys[i].column != col) continue;
    CString mark;
    mark.Format(u" %c%d", m_sortKeys[i].ascending ? u'>' : u'<', (int)i + 1);
    return text + mark;
  }
  return text;
}

// Expects the inclusive rectangle from GetCellRect and widens it itself, unlike DrawCell. False
// means drawing is switched off; a hidden or missing cell counts as done.
bool CGridCtrl::DrawFixedCell(CDC* dc, int row, int col, CRect rect, bool) {
  if (!AllowDraw) return false;
  if (GetRowHeight(row) == 0 || GetColumnWidth(col) == 0) return true;
  const CGridCell* cell = GetCell(row, col);
  if (!cell) return true;
  rect.right += 1;
  rect.bottom += 1;
  if (!Printing())
    dc->FillSolidRect(&rect, cell->bkColour != GRID_COLOUR_DEFAULT ? cell->bkColour : FixedBkColour);
  dc->SetTextColor(cell->textColour != GRID_COLOUR_DEFAULT
                       ? cell->textColour
                       : (IsWindowEnabled() ? FixedTextColour : FixedTextColourDisabled));
  // Restoring this state at the end also takes the local font out of the DC before it is
  // destroyed.
  const int saved = dc->SaveDC();
  CFont font;
  font.CreateFontIndirect(&cell->font);
  if (!Printing()) dc->SelectObject(&font);
  {
    CPen light(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    CPen dark(PS_SOLID, 1, GetSysColor(COLOR_3DDKSHADOW));
    CPen* old = dc->SelectObject(&light);
    // A light line along the top and left and a dark one along the right and bottom give the
    // heading a raised look.
    dc->MoveTo(rect.right - 1, rect.top);
    dc->LineTo(rect.left, rect.top);
    dc->LineTo(rect.left, rect.bottom - 1);
    dc->SelectObject(&dark);
    dc->MoveTo(rect.right - 1, rect.top);
    dc->LineTo(rect.right - 1, rect.bottom - 1);
    dc->LineTo(rect.left, rect.bottom - 1);
    dc->SelectObject(old);
  }
  rect.DeflateRect(1, 1);
  if (GridCellHasImage(ImageList, cell)) {
    const int width = ImageList->GetImageSize().cx;
    // An image on its own is centred; next to text it sits half a margin from the left, and the
    // text starts after it.
    const int x = cell->text.IsEmpty() ? rect.left + (rect.Width() - width) / 2 : rect.left + m_margin / 2;
    GridDrawCellImage(dc, ImageList, cell->image, x, rect);
    rect.left += width + m_margin;
  }
  rect.DeflateRect(m_margin, 0);
  dc->SetBkMode(TRANSPARENT);
  UINT flags = cell->format | DT_NOPREFIX | DT_NOCLIP | DT_SINGLELINE;
  if (cell->ellipsis) flags |= DT_END_ELLIPSIS;
  const CString text = GetHeadingText(row, col);
  dc->DrawText(text, &rect, flags);
  dc->RestoreDC(saved);
  return true;
}

// Expects exclusive edges with the grid line pixel already taken off, as OnDraw prepares them. One
// look is chosen in a fixed order: disabled, focused, selected, plain. After that come the drop
// frame and the content for the cell type.
bool CGridCtrl::DrawCell(CDC* dc, int row, int col, CRect rect, bool) {
  if (!AllowDraw) return false;
  if (GetRowHeight(row) == 0 || GetColumnWidth(col) == 0) return true;
  const CGridCell* cell = GetCell(row, col);
  if (!cell) return true;
  const int saved = dc->SaveDC();
  const bool enabled = IsWindowEnabled();
  COLORREF background = cell->bkColour != GRID_COLOUR_DEFAULT ? cell->bkColour : BkColour;
  COLORREF textColour = cell->textColour != GRID_COLOUR_DEFAULT ? cell->textColour : TextColour;
  const bool focused = GetFocus() == this || IsFocusInGrid();
  dc->SetBkMode(TRANSPARENT);
  // A disabled grid ignores the colours set on the cell itself.
  if (!enabled) {
    dc->FillSolidRect(&rect, BkColourDisabled);
    textColour = TextColourDisabled;
  } else if (focused && !HideFocusFrame && (cell->state & GVIS_FOCUSED) &&
             !(cell->state & GVIS_NOFOCUSFRAME) && !Printing()) {
    // The focused cell keeps its own background inside a black frame. As this case is tested
    // before the selection, it is not highlighted even when it is selected.
    dc->FillSolidRect(&rect, background);
    CPen black(PS_SOLID, 1, RGB(0, 0, 0));
    CPen* old = dc->SelectObject(&black);
    dc->SelectStockObject(HOLLOW_BRUSH);
    dc->Rectangle(rect.left, rect.top, rect.right, rect.bottom);
    dc->SelectObject(old);
  } else if (!HideSelection && (IsRowSelected(row) || (cell->state & GVIS_SELECTED)) &&
             cell->type != GVT_BUTTON && !(cell->state & GVIS_NOSELCOLOURS) && !Printing()) {
    dc->FillSolidRect(&rect, GetSysColor(COLOR_HIGHLIGHT));
    textColour = GetSysColor(COLOR_HIGHLIGHTTEXT);
  } else {
    dc->FillSolidRect(&rect, background);
  }
  // Drawn on top of whichever background was chosen, so it shows on disabled and selected cells
  // too.
  if ((cell->state & GVIS_DROPHILITED) && !Printing()) {
    CPen black(PS_SOLID, 1, RGB(0, 0, 0));
    CPen* old = dc->SelectObject(&black);
    dc->SelectStockObject(HOLLOW_BRUSH);
    dc->Rectangle(rect.left, rect.top, rect.right, rect.bottom);
    dc->SelectObject(old);
  }
  dc->SetTextColor(textColour);
  CFont font;
  font.CreateFontIndirect(&cell->font);
  if (!Printing()) dc->SelectObject(&font);
  UINT flags = cell->format;
  if (cell->ellipsis) flags |= DT_END_ELLIPSIS;
  if (cell->type == GVT_OWNERDRAW) {
    rect.DeflateRect(m_margin, 0);
    dc->DrawText(cell->text, &rect, flags | DT_NOPREFIX);
    // The owner gets the rectangle after the margins were taken off and the text was drawn.
    // SendMessage returns when the owner has finished, so the structure may live on the stack, and
    // RestoreDC then undoes what the owner changed in the DC.
    GridOwnerDraw draw{{m_hWnd, (UINT_PTR)GetDlgCtrlID(), GVN_OWNERDRAW}, row, col, dc->GetSafeHdc(), rect};
    if (CWnd* owner = GetOwner()) owner->SendMessage(WM_NOTIFY, (WPARAM)GetDlgCtrlID(), (LPARAM)&draw);
    dc->RestoreDC(saved);
    return true;
  }
  if (cell->type == GVT_CHECKBOX || cell->type == GVT_EXPANDBOX) {
    const CSize box = BoxSize();
    // An empty value draws no box, but the text below still starts after the space for one, so it
    // lines up with other rows.
    if (cell->value.vt != VT_EMPTY) {
      const int x0 = rect.left + (cell->textAbsent ? (rect.Width() - box.cx) / 2 - 1 : m_margin);
      const int y0 = rect.top + (rect.Height() - box.cy) / 2;
      const int x1 = x0 + box.cx, y1 = y0 + box.cy;
      const COLORREF fill = enabled ? RGB(255, 255, 255) : BkColourDisabled;
      const COLORREF frame = enabled ? RGB(0, 0, 0) : TextColourDisabled;
      dc->FillSolidRect(CRect(x0, y0, x1 + 1, y1 + 1), fill);
      CPen framePen(PS_SOLID, 1, frame);
      CPen* old = dc->SelectObject(&framePen);
      dc->MoveTo(x0, y0);
      dc->LineTo(x1 + 1, y0);
      dc->MoveTo(x0, y1 + 1);
      dc->LineTo(x1 + 2, y1 + 1);
      dc->MoveTo(x0, y0);
      dc->LineTo(x0, y1 + 1);
      dc->MoveTo(x1 + 1, y0);
      dc->LineTo(x1 + 1, y1 + 1);
      bool truth = false;
      _variant_t b;
      VARIANT converted;
      VariantInit(&converted);
      // A value that cannot be converted to a boolean counts as false. The converted variant holds
      // no allocated data, so it needs no clearing.
      if (SUCCEEDED(VariantChangeType(&converted, &cell->value, 0, VT_BOOL))) truth = converted.boolVal != 0;
      if (cell->type == GVT_CHECKBOX && truth) {
        CRect inner(x0 + 1, y0 + 2, x1 - 1, y1);
        const int m = inner.Height() / 3;
        // Draws the tick three times, one pixel higher each time, to thicken it. With a 13 pixel
        // box at 0, 0, m is 11 / 3 = 3 and the first stroke runs from 2, 10 to 4, 12 and up to 12,
        // 3.
        for (int pass = 0; pass < 3; ++pass) {
          dc->MoveTo(inner.left + 1, inner.bottom - m);
          dc->LineTo(inner.left + m, inner.bottom - 1);
          dc->LineTo(x1 - 1, inner.bottom - 1 - (x1 - m - x0 - 1));
          inner.OffsetRect(0, -1);
        }
        CPen white(PS_SOLID, 1, enabled ? RGB(255, 255, 255) : TextColourDisabled);
        dc->SelectObject(&white);
        dc->MoveTo(x1, y0 + 1);
        dc->LineTo(x1, y1);
      } else if (cell->type == GVT_EXPANDBOX) {
        const int ym = y0 + (y1 - y0) / 2 + 1;
        dc->MoveTo(x0 + 2, ym);
        dc->LineTo(x1, ym);
        // The horizontal bar is drawn for both states; false adds the vertical one, so false shows
        // a plus and true a minus.
        if (!truth) {
          const int xm = x0 + (x1 - x0) / 2 + 1;
          dc->MoveTo(xm, y0 + 2);
          dc->LineTo(xm, y1);
        }
      }
      dc->SelectObject(old);
    }
    rect.left += box.cx + 2 * m_margin;
    if (GridCellHasImage(ImageList, cell)) {
      GridDrawCellImage(dc, ImageList, cell->image, rect.left + m_margin / 2, rect);
      rect.left += ImageList->GetImageSize().cx + m_margin;
    }
    dc->DrawText(cell->text, &rect, flags | DT_NOPREFIX);
    dc->RestoreDC(saved);
    return true;
  }
  // This test depends on the order of the type constants: a type numbered above GVT_EXPANDBOX is
  // drawn as a button unless it is text or a list. Owner-drawn cells have already returned.
  if (cell->type != GVT_TEXT && cell->type != GVT_LIST && cell->type > GVT_EXPANDBOX) {
    // A flat push button over the cell; read-only ones are drawn inactive.
    dc->FillSolidRect(&rect, GetSysColor(COLOR_BTNFACE));
    dc->Draw3dRect(&rect, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
    if (cell->state & GVIS_READONLY) dc->SetTextColor(GetSysColor(COLOR_GRAYTEXT));
  }
  if (GridCellHasImage(ImageList, cell)) {
    GridDrawCellImage(dc, ImageList, cell->image, rect.left + m_margin / 2, rect);
    rect.left += ImageList->GetImageSize().cx + m_margin;
  }
  rect.DeflateRect(m_margin, 0);
  dc->DrawText(cell->text, &rect, flags | DT_NOPREFIX);
  // Besides the colours, this puts the previous font back before the local one is destroyed.
  dc->RestoreDC(saved);
  return true;
}

// Neither argument is used; the whole grid is marked for repainting without erasing.
void CGridCtrl::DrawInvertedLine(int, bool) {
  // The drag line is drawn with the next paint; nothing of it stays on screen.
  Invalidate(FALSE);
}
