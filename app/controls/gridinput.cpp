// How the grid reacts to the user: focus cell, selection of cells or rows, mouse, keyboard and
// the hand-off to the in-place editors.
#include <QWidget>
#include <algorithm>

#include "controls/gridctrl.h"
#include "controls/inplaceedit.h"
#include "controls/inplacelist.h"

namespace {
// Reach of a divider in pixels on either side of the line. NearDivider uses it for detection, and
// the press and double-click handlers use it to tell which neighbour is being sized, so these
// places must keep sharing one value.
constexpr int kResizeDistance = 3;

// Whether a point at position along one axis is close enough to a header cell's edge (nearEdge,
// farEdge) to resize: its far edge always, its near edge unless the cell is the first that can
// be resized (the edge before it belongs to the fixed cells).
bool NearDivider(int position, int nearEdge, int farEdge, bool firstResizable) {
  // With edges 100 and 180, positions from 177 on hit the far edge and positions up to 102 hit the
  // near edge; 103 to 176 belong to neither.
  if (position >= farEdge - kResizeDistance) return true;
  return !firstResizable && position < nearEdge + kResizeDistance;
}

// A value that cannot be converted to a boolean counts as false, so a check or expand box holding
// such a value turns true on its first toggle.
bool TruthOf(const VARIANT& value) {
  VARIANT converted;
  VariantInit(&converted);
  if (FAILED(VariantChangeType(&converted, &value, 0, VT_BOOL))) return false;
  return converted.boolVal != 0;
}
// A cell's value as an editor's start: null when the cell is empty, invalid when the value
// does not convert to type.
template <class Value, class FromVariant>
Value EditorStart(const VARIANT& value, VARTYPE type, FromVariant fromVariant) {
  Value start;
  if (value.vt == VT_EMPTY) {
    start.SetStatus(Value::null);
    return start;
  }
  // The types passed here, VT_DATE and VT_CY, own no memory, so v needs no VariantClear. A type
  // such as VT_BSTR would need one after fromVariant has run.
  VARIANT v;
  VariantInit(&v);
  if (SUCCEEDED(VariantChangeType(&v, &value, 0, type)))
    start = fromVariant(v);
  else
    start.SetStatus(Value::invalid);
  return start;
}

}  // namespace

// Moves the focus and returns the cell that had it before. m_focus changes before GVN_SELCHANGING
// goes out, so a handler that asks for the focus already sees the new cell. Setting the current
// cell again does nothing and sends no notice. The selection is not touched; callers follow up
// with OnSelecting or SelectRows.
GridCellID CGridCtrl::SetFocusCell(int row, int col) {
  const GridCellID cell(row, col);
  const GridCellID old = m_focus;
  if (cell == old) return old;
  m_focus = cell;
  if (IsValid(old)) {
    SendNotify(GVN_SELCHANGING, old.row, old.col, cell.row, cell.col);
    if (CGridCell* c = GetCell(old.row, old.col)) c->state &= ~GVIS_FOCUSED;
    InvalidateCellNoErase(old.row, old.col);
    // The fixed cells of a column or row are repainted only when that column or row really
    // changes, so a move within one row leaves its row header alone.
    if (old.col != cell.col) InvalidateFixedOfColumn(old.col);
    if (old.row != cell.row) InvalidateFixedOfRow(old.row);
  }
  // From here on m_focus is read rather than cell, because a handler of the first notice may
  // itself have moved the focus.
  if (IsValid(m_focus)) {
    if (CGridCell* c = GetCell(m_focus.row, m_focus.col)) c->state |= GVIS_FOCUSED;
    RedrawCell(m_focus.row, m_focus.col);
    if (old.col != m_focus.col) InvalidateFixedOfColumn(m_focus.col);
    if (old.row != m_focus.row) InvalidateFixedOfRow(m_focus.row);
    SendNotify(GVN_SELCHANGED, m_focus.row, m_focus.col, old.row, old.col);
  }
  return old;
}

void CGridCtrl::InvalidateFixedOfColumn(int col) {
  for (int row = 0; row < m_fixedRows; ++row) InvalidateCellNoErase(row, col);
}

void CGridCtrl::InvalidateFixedOfRow(int row) {
  for (int col = 0; col < m_fixedCols; ++col) InvalidateCellNoErase(row, col);
}

void CGridCtrl::SetFocusRow(int row, bool single) {
  // Only the row is compared, so a focus on some cell of this row stays where it is and the
  // selection is left unchanged.
  if (m_focus.row == row) return;
  SetFocusCell(row, -1);
  SelectRows(row, -1, single);
}

bool CGridCtrl::EditFocusCell() {
  if (!IsValid(m_focus)) return false;
  OnEditCell(m_focus.row, m_focus.col, 0);
  return true;
}

// Gives the bounding box of the selected cells, which can include cells that are not selected:
// (2,3) and (5,1) give rows 2 to 5 and columns 1 to 3. An empty selection gives a range whose
// minimum lies above its maximum of -1.
GridCellRange CGridCtrl::GetSelectedCellRange() const {
  if (m_selectedCells.empty()) return GridCellRange(GetRowCount(), GetColumnCount(), -1, -1);
  GridCellRange range(INT32_MAX, INT32_MAX, -1, -1);
  for (const GridCellID& cell : m_selectedCells) {
    range.minRow = std::min(range.minRow, cell.row);
    range.minCol = std::min(range.minCol, cell.col);
    range.maxRow = std::max(range.maxRow, cell.row);
    range.maxCol = std::max(range.maxCol, cell.col);
  }
  return range;
}

GridCellRange CGridCtrl::GetSelectedRowRange() const {
  if (m_selectedRows.empty()) return GridCellRange(-1, -1, -1, -1);
  // The set is sorted, so its first and last elements are the lowest and highest selected row.
  // Rows between them need not be selected.
  return GridCellRange(*m_selectedRows.begin(), -1, *m_selectedRows.rbegin(), -1);
}

int CGridCtrl::GetNextSelectedRow(int row) const {
  // The search is for a row strictly after the given one, so passing -1 and then each result walks
  // the whole selection. With rows 2, 5 and 9 selected, 5 gives 9 and 9 gives -1.
  const auto it = m_selectedRows.upper_bound(row);
  return it == m_selectedRows.end() ? -1 : *it;
}

// Changes one row directly, without a notice and without looking at AllowSelection or
// SingleSelection. True means the row index was in range, not that the state changed.
bool CGridCtrl::SetRowSelected(int row, bool select) {
  if (row < 0 || row >= GetRowCount()) return false;
  if (select)
    m_selectedRows.insert(row);
  else
    m_selectedRows.erase(row);
  if (AllowDraw) RedrawRow(row);
  return true;
}

// Replaces the cell selection in three passes: clear the old cells, bring back those saved in
// m_prevSelectedCells unless SingleSelection is on, then add the range. An invalid range adds
// nothing, which leaves a cleared selection. The state bit in each cell and the set
// m_selectedCells have to change together.
void CGridCtrl::SetSelectedRange(const GridCellRange& range, bool) {
  if (!AllowSelection) return;
  bool changed = false;
  // The copy lets the loop erase from m_selectedCells while walking, and later serves as the
  // reference for deciding whether anything changed.
  const std::set<GridCellID> old = m_selectedCells;
  for (const GridCellID& cell : old) {
    CGridCell* c = GetCell(cell.row, cell.col);
    // The cell no longer exists, for instance after rows were removed, so only its entry in the
    // set can be dropped.
    if (!c) {
      m_selectedCells.erase(cell);
      continue;
    }
    c->state &= ~GVIS_SELECTED;
    m_selectedCells.erase(cell);
    changed = true;
    // Cells inside the new range are not invalidated here, because the last pass selects them
    // again and invalidates them then.
    if (!range.InRange(cell.row, cell.col)) InvalidateCellNoErase(cell.row, cell.col);
  }
  if (!SingleSelection)
    for (const GridCellID& cell : m_prevSelectedCells)
      if (CGridCell* c = GetCell(cell.row, cell.col)) {
        c->state |= GVIS_SELECTED;
        m_selectedCells.insert(cell);
        InvalidateCellNoErase(cell.row, cell.col);
      }
  if (IsValid(range))
    for (int row = range.minRow; row <= range.maxRow; ++row)
      for (int col = range.minCol; col <= range.maxCol; ++col) {
        CGridCell* c = GetCell(row, col);
        // Cells restored by the previous pass already carry the bit and are in the set, so they
        // are not handled twice.
        if (!c || (c->state & GVIS_SELECTED)) continue;
        c->state |= GVIS_SELECTED;
        m_selectedCells.insert(GridCellID(row, col));
        InvalidateCellNoErase(row, col);
      }
  // Only a real difference from the earlier selection counts as a change.
  changed = m_selectedCells != old;
  if (changed) SendNotify(GVN_SELECTIONCHANGED, -1, -1);
}

// Makes the selected rows exactly the given range plus, unless SingleSelection is on, the rows
// saved in m_prevSelectedRows. The range is clipped to the non-fixed rows, and rows of height zero
// are left out so that a hidden row does not get selected unseen.
void CGridCtrl::SelectRowRange(int first, int last, bool) {
  if (!AllowSelection) return;
  std::set<int> rows = SingleSelection ? std::set<int>() : m_prevSelectedRows;
  for (int row = std::max(first, m_fixedRows); row <= std::min(last, GetRowCount() - 1); ++row)
    if (GetRowHeight(row) > 0) rows.insert(row);
  if (rows == m_selectedRows) return;
  std::set<int> differing;
  // Only rows whose state flips are repainted: going from rows 3 to 5 to rows 2 to 4 redraws just
  // 2 and 5. std::set keeps both inputs sorted, as the algorithm requires.
  std::set_symmetric_difference(rows.begin(), rows.end(), m_selectedRows.begin(), m_selectedRows.end(),
                                std::inserter(differing, differing.end()));
  // The new set is in place before the redraws and the notice, so both work from the new
  // selection. After the swap, rows holds the old one.
  m_selectedRows.swap(rows);
  for (int row : differing) RedrawRow(row);
  SendNotify(GVN_SELECTIONCHANGED, -1, -1);
}

// Selects from the anchor row to the given row. In ListMode this fills m_selectedRows and brackets
// the change with two row notices; otherwise it selects the cells of those rows from the first
// non-fixed column on.
void CGridCtrl::SelectRows(int row, int col, bool single) {
  (void)col;
  if (!AllowSelection || IsFixedRow(row)) return;
  if (ListMode) {
    const GridCellRange selected = GetSelectedRowRange();
    int first = row, last = row;
    if (!(SingleSelection || single)) {
      // The anchor may lie on either side: anchor 7 and row 4 give rows 4 to 7. Without an anchor
      // the row stands alone.
      first = std::min(m_anchor.row, row);
      last = std::max(m_anchor.row, row);
      if (m_anchor.row < 0) first = last = row;
    }
    if (selected.minRow == first && selected.maxRow == last && (SingleSelection || single)) return;
    // Rows saved by a Ctrl press must still be merged in, so an unchanged range is no reason to
    // stop while m_prevSelectedRows has entries.
    if (!(SingleSelection || single) && selected.minRow == first && selected.maxRow == last &&
        m_prevSelectedRows.empty())
      return;
    SendNotify(GVN_ROWSELCHANGING, row, -1, selected.minRow, -1);
    SelectRowRange(first, last);
    SendNotify(GVN_ROWSELCHANGED, row, -1, selected.minRow, -1);
  } else {
    const int anchor = m_anchor.row < 0 ? row : m_anchor.row;
    const GridCellRange range(std::min(anchor, row), m_fixedCols, std::max(anchor, row),
                              GetColumnCount() - 1);
    if (range != GetSelectedCellRange() || !m_prevSelectedCells.empty()) SetSelectedRange(range);
  }
}

void CGridCtrl::SelectAllCells() {
  if (!AllowSelection) return;
  const GridCellRange all(m_fixedRows, m_fixedCols, GetRowCount() - 1, GetColumnCount() - 1);
  if (GetSelectedCellRange() != all) SetSelectedRange(all);
}

// Applies the selection that m_mouseMode asks for: 1 takes all cells, 2 whole columns, 3 rows, 4 a
// block of cells. Other modes do nothing, so callers set the mode first, as HandleKey does for
// keyboard moves. Modes 2 to 4 span from m_anchor to the given cell.
void CGridCtrl::OnSelecting(const GridCellID& cell) {
  if (!AllowSelection) return;
  switch (m_mouseMode) {
    case 1:
      SelectAllCells();
      break;
    case 2:
      if (IsValid(cell) && cell.col >= m_fixedCols) {
        // An anchor within the fixed columns, or none at all, cannot start a column range, so the
        // column under the mouse is used for both ends.
        const int anchor = m_anchor.col < m_fixedCols ? cell.col : m_anchor.col;
        const GridCellRange range(m_fixedRows, std::min(anchor, cell.col), GetRowCount() - 1,
                                  std::max(anchor, cell.col));
        // An equal range is skipped to avoid needless work, except when cells saved by a Ctrl
        // press still have to be merged.
        if (range != GetSelectedCellRange() || !m_prevSelectedCells.empty()) SetSelectedRange(range);
      }
      break;
    case 3:
      SelectRows(cell.row, cell.col, false);
      break;
    case 4:
      if (IsValid(cell) && cell.row >= m_fixedRows && cell.col >= m_fixedCols) {
        const GridCellID anchor = IsValid(m_anchor) ? m_anchor : cell;
        const GridCellRange range(std::min(anchor.row, cell.row), std::min(anchor.col, cell.col),
                                  std::max(anchor.row, cell.row), std::max(anchor.col, cell.col));
        if (range != GetSelectedCellRange() || !m_prevSelectedCells.empty()) SetSelectedRange(range);
      }
      break;
    default:
      break;
  }
}

bool CGridCtrl::IsCellEditable(int row, int col) const {
  return Editable && IsValid(row, col) && !(GetItemState(row, col) & GVIS_READONLY);
}

// Looks only within the header band at the top, and leaves out the fixed columns, which cannot be
// resized this way. The test uses the header cell under the point, so a divider can be found from
// the cell on either side of it.
bool CGridCtrl::IsNearColumnDivider(CPoint point) const {
  if (point.y >= GetFixedRowHeight()) return false;
  const GridCellID cell = GetCellFromPt(point);
  if (!IsValid(cell) || cell.col < m_fixedCols) return false;
  CRect rect;
  if (!GetCellRect(cell.row, cell.col, &rect)) return false;
  return NearDivider(point.x, rect.left, rect.right, cell.col == m_fixedCols);
}

bool CGridCtrl::IsNearRowDivider(CPoint point) const {
  if (point.x >= GetFixedColumnWidth()) return false;
  const GridCellID cell = GetCellFromPt(point);
  if (!IsValid(cell) || cell.row < m_fixedRows) return false;
  CRect rect;
  if (!GetCellRect(cell.row, cell.col, &rect)) return false;
  return NearDivider(point.y, rect.top, rect.bottom, cell.row == m_fixedRows);
}

// A header click must not leave the focus on a fixed cell: the top header clears it, the row
// header keeps the row with column -1, and a normal cell takes it fully.
void CGridCtrl::FocusClickedCell(const GridCellID& cell) {
  if (IsFixedRow(cell.row))
    SetFocusCell(-1, -1);
  else if (IsFixedColumn(cell.col))
    SetFocusCell(cell.row, -1);
  else
    SetFocusCell(cell);
}

// Sets mode 8 over a column divider or 6 over a row divider. These mean only that the mouse is
// hovering; a press turns them into the sizing modes 9 and 7. On false the mode and cursor are
// left alone, and OnMouseMove resets them.
bool CGridCtrl::HoverDivider(CPoint point) {
  if (AllowColumnResize && IsNearColumnDivider(point)) {
    SetCursor(LoadCursor(nullptr, IDC_SIZEWE));
    m_mouseMode = 8;
    return true;
  }
  if (AllowRowResize && IsNearRowDivider(point)) {
    SetCursor(LoadCursor(nullptr, IDC_SIZENS));
    m_mouseMode = 6;
    return true;
  }
  return false;
}

void CGridCtrl::OnEditSelectAll() { SelectAllCells(); }

bool CGridCtrl::IsFocusInGrid() const {
  QWidget* focus = (QWidget*)::GetFocus();
  if (!focus || !m_hWnd) return false;
  return (HWND)focus->parentWidget() == m_hWnd;
}

void CGridCtrl::EndFocusEditor() {
  if (!IsFocusInGrid()) return;
  if (CWnd* editor = CWnd::FromHandle(::GetFocus())) editor->DestroyWindow();
}

void CGridCtrl::OnFixedColumnClick(const GridCellID& cell) {
  // The corner cell, fixed in both directions, selects everything; another cell of the row header
  // selects its row.
  m_mouseMode = IsFixedRow(cell.row) ? 1 : 3;
  OnSelecting(cell);
}

// Outside ListMode the top header selects columns, or everything from the corner. In ListMode it
// sorts instead, unless the column carries GVCF_NOSORT.
void CGridCtrl::OnFixedRowClick(const GridCellID& cell) {
  if (!ListMode) {
    m_mouseMode = IsFixedColumn(cell.col) ? 1 : 2;
    OnSelecting(cell);
    return;
  }
  if (cell.col >= m_fixedCols && !(GetColumnFlags(cell.col) & GVCF_NOSORT) && SortOnHeaderClick)
    SortByHeading(cell.col, (m_pressFlags & MK_CONTROL) || GetKeyState(VK_CONTROL) < 0,
                  (m_pressFlags & MK_SHIFT) || GetKeyState(VK_SHIFT) < 0);
}

// Turns a press into a mode that OnMouseMove and OnLButtonUp then act on: 7 and 9 size a row or
// column, 10 is a press on the focus cell, and 11 is a possible drag of the selection. The focus
// moves before the selection, and the early returns for 10 and 11 skip both the capture and any
// selecting.
void CGridCtrl::OnLButtonDown(UINT flags, CPoint point) {
  m_titleTip.Hide();
  // Both focus states are read before SetFocus and EndFocusEditor change them; the later decisions
  // depend on where the focus was when the button went down.
  const bool editorHadFocus = IsFocusInGrid();
  const bool gridHadFocus = ::GetFocus() == m_hWnd;
  m_pressPoint = point;
  m_pressFlags = flags;
  m_pressed = GetCellFromPt(point);
  // A GVN_CLICK handler may destroy the grid. The flag is read through a local copy because
  // members must not be touched after that.
  auto alive = m_alive;
  SendNotify(GVN_CLICK, m_pressed.row, m_pressed.col);
  if (!*alive || !IsValid(m_pressed)) return;
  const bool control = flags & MK_CONTROL;
  // Shift keeps the earlier anchor, so the selection extends from it to the pressed cell.
  if (!(flags & MK_SHIFT)) m_anchor = m_pressed;
  if (editorHadFocus) EndFocusEditor();
  SetFocus();
  const CGridCell* cell = GetCell(m_pressed.row, m_pressed.col);
  if (!cell || cell->type == GVT_BUTTON) return;
  if (m_pressed == m_focus && (!control || !ListMode)) {
    // Release of mode 10 opens the editor. It is not set when an editor just had the focus, or the
    // click that closes an editor would open it again.
    if (!editorHadFocus) m_mouseMode = 10;
    return;
  }
  // Over a divider the press starts sizing, so focus and selected rows stay as they are.
  if (m_mouseMode != 6 && m_mouseMode != 8) {
    if (IsFixedRow(m_pressed.row) && !SortOnHeaderClick) return;
    // Ctrl on a selected row in ListMode takes that row out of the selection and leaves the
    // others. The focus is cleared if it was on that row.
    if (control && ListMode && !SingleSelection && IsRowSelected(m_pressed.row)) {
      const int row = m_pressed.row;
      SendNotify(GVN_ROWSELCHANGING, row, -1, -1, -1);
      m_selectedRows.erase(row);
      RedrawRow(row);
      SendNotify(GVN_ROWSELCHANGED, row, -1, -1, -1);
      SendNotify(GVN_SELECTIONCHANGED, -1, -1);
      if (m_focus.row == row) SetFocusCell(-1, -1);
      m_mouseMode = 0;
      return;
    }
    FocusClickedCell(m_pressed);
  }
  // A press on something already selected leaves the selection alone, since a drag may follow;
  // without one, OnLButtonUp does the selecting.
  if (AllowDragAndDrop && gridHadFocus &&
      (IsRowSelected(m_pressed.row) || ((cell->state & GVIS_SELECTED) && !(cell->state & GVIS_CLICKEDIT)))) {
    m_mouseMode = 11;
    return;
  }
  SetCapture();
  // Covers a press that had no mouse move before it to set the hover mode.
  if (m_mouseMode == 0) HoverDivider(point);
  if (m_mouseMode == 8) {
    m_mouseMode = 9;
    CRect rect;
    GetCellRect(m_pressed.row, m_pressed.col, &rect);
    m_sizedIndex = m_pressed.col;
    // Just inside the near edge the divider belongs to the column before: with the left edge at
    // 200, a press at 201 in column 5 sizes column 4. The first non-fixed column has no such
    // neighbour.
    if (point.x < rect.left + kResizeDistance && m_pressed.col > m_fixedCols) --m_sizedIndex;
    DrawInvertedLine(point.x, true);
  } else if (m_mouseMode == 6) {
    m_mouseMode = 7;
    CRect rect;
    GetCellRect(m_pressed.row, m_pressed.col, &rect);
    m_sizedIndex = m_pressed.row;
    if (point.y < rect.top + kResizeDistance && m_pressed.row > m_fixedRows) --m_sizedIndex;
    DrawInvertedLine(point.y, false);
  } else {
    // Ctrl adds to the selection: the current one is saved here, merged in by SetSelectedRange or
    // SelectRowRange during this press, and dropped again below.
    if (control) {
      m_prevSelectedCells = m_selectedCells;
      m_prevSelectedRows = m_selectedRows;
    }
    if (IsFixedRow(m_pressed.row)) {
      OnFixedRowClick(m_pressed);
    } else if (IsFixedColumn(m_pressed.col)) {
      OnFixedColumnClick(m_pressed);
    } else {
      m_mouseMode = ListMode ? 3 : 4;
      OnSelecting(m_pressed);
      m_mouseMode = 0;
    }
    m_prevSelectedCells.clear();
    m_prevSelectedRows.clear();
    // The cell is fetched again because the focus and selection notices above ran handlers that
    // may have changed the grid's contents.
    const CGridCell* pressed = GetCell(m_pressed.row, m_pressed.col);
    if (pressed && !IsFixedRow(m_pressed.row) && !IsFixedColumn(m_pressed.col) &&
        (EditOnClick || (pressed->state & GVIS_CLICKEDIT))) {
      // The capture is released before the editor opens, so that mouse input can reach the editor.
      // No autoscroll timer is started on this path.
      ReleaseCapture();
      OnEditCell(m_pressed.row, m_pressed.col, VK_LBUTTON);
    } else {
      m_timer = SetTimer(GRID_AUTOSCROLL_TIMER, 25);
    }
  }
  m_lastPoint = point;
}

void CGridCtrl::OnMouseMove(UINT flags, CPoint point) {
  const CRect client = GetGridClientRect();
  if (!client.PtInRect(point)) {
    if (GetCapture() == this) {
      m_mouseMode = 11;
      if (AllowDragAndDrop) {
        const GridCellRange range = GetSelectedCellRange();
        SendNotify(GVN_BEGINDRAG, range.minRow, range.minCol);
      }
    }
    return;
  }
  // With no button down or no mode set, a move only updates the divider cursor and the title tip.
  // Everything below belongs to a press in progress.
  if (!(flags & MK_LBUTTON) || m_mouseMode == 0) {
    if (!HoverDivider(point) && m_mouseMode != 0) {
      SetCursor(LoadCursor(nullptr, IDC_ARROW));
      m_mouseMode = 0;
    }
    if (TitleTips && m_titleTip.GetSafeHwnd()) {
      const GridCellID cell = GetCellFromPt(point);
      CRect text, rect;
      if (IsValid(cell) && GetTextRect(cell.row, cell.col, &text) && GetCellRect(cell.row, cell.col, &rect)) {
        const CGridCell* c = GetCell(cell.row, cell.col);
        if (c) m_titleTip.Show(text, c->text, 0, &rect, &c->font);
      }
    }
    m_lastPoint = point;
    return;
  }
  switch (m_mouseMode) {
    case 2:
    case 3:
    case 4: {
      if (GetCapture() != this) break;
      const GridCellID cell = GetCellFromPt(point);
      if (!IsValid(cell)) return;
      if (cell != m_focus) {
        FocusClickedCell(cell);
        OnSelecting(cell);
      }
      break;
    }
    case 7:
    case 9:
      DrawInvertedLine(m_mouseMode == 9 ? point.x : point.y, m_mouseMode == 9);
      break;
    case 10:
      if (GetCellFromPt(point) != m_focus && AllowDragAndDrop) m_mouseMode = 11;
      if (m_mouseMode != 11) break;
      [[fallthrough]];
    case 11:
      if (AllowDragAndDrop) {
        const GridCellRange range = GetSelectedCellRange();
        SendNotify(GVN_BEGINDRAG, range.minRow, range.minCol);
      }
      break;
    default:
      break;
  }
  m_lastPoint = point;
}

void CGridCtrl::OnLButtonUp(UINT, CPoint point) {
  ClipCursor(nullptr);
  if (GetCapture() == this) {
    ReleaseCapture();
    KillTimer(GRID_AUTOSCROLL_TIMER);
  }
  switch (m_mouseMode) {
    case 10:
      // Releasing on the focus cell edits it where possible; otherwise it selects the cell like a
      // plain click. The mode is cleared before OnEditCell because that path may run owner code.
      if (IsCellEditable(m_focus.row, m_focus.col)) {
        m_mouseMode = 0;
        OnEditCell(m_focus.row, m_focus.col, VK_LBUTTON);
      } else {
        m_mouseMode = ListMode ? 3 : 4;
        OnSelecting(m_focus);
      }
      break;
    case 11:
      m_pressed = GetCellFromPt(point);
      if (!IsValid(m_pressed)) {
        m_mouseMode = 0;
        return;
      }
      // The press left the selection untouched in case a drag began, so the pressed cell is
      // selected only now.
      m_mouseMode = ListMode ? 3 : 4;
      OnSelecting(m_pressed);
      break;
    case 9:
      // A click on the divider without movement must not change the size.
      if (point != m_pressPoint && m_sizedIndex >= 0) {
        POINT origin;
        // The new width runs from the column's own origin, not from the press point: origin 120
        // and release at 185 give 65. A release left of the origin gives 0, which hides the
        // column.
        if (GetCellOrigin(m_pressed.row, m_sizedIndex, &origin))
          SetColumnWidth(m_sizedIndex, std::max(0, (int)(point.x - origin.x)));
        ApplyColumnSizing();
        Layout();
      }
      Invalidate();
      break;
    case 7:
      if (point != m_pressPoint && m_sizedIndex >= 0) {
        POINT origin;
        if (GetCellOrigin(m_sizedIndex, m_pressed.col, &origin))
          SetRowHeight(m_sizedIndex, std::max(0, (int)(point.y - origin.y)));
        Layout();
      }
      Invalidate();
      break;
    default:
      break;
  }
  m_mouseMode = 0;
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  if (IsValid(m_pressed))
    if (CWnd* owner = GetOwner())
      owner->PostMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), 0), (LPARAM)m_hWnd);
}

// On a divider this fits the column or row to its contents, choosing the neighbour before it near
// the near edge, just as a press does. On a normal cell it opens the editor of the focus cell.
void CGridCtrl::OnLButtonDblClk(UINT, CPoint point) {
  const GridCellID cell = GetCellFromPt(point);
  auto alive = m_alive;
  SendNotify(GVN_DBLCLK, cell.row, cell.col);
  if (!*alive) return;
  CRect rect;
  if (m_mouseMode == 8 && IsValid(cell)) {
    int col = cell.col;
    if (GetCellRect(cell.row, cell.col, &rect) && point.x < rect.left + kResizeDistance && col > m_fixedCols)
      --col;
    AutoSizeColumn(col, 0);
    Invalidate();
  } else if (m_mouseMode == 6 && IsValid(cell)) {
    int row = cell.row;
    if (GetCellRect(cell.row, cell.col, &rect) && point.y < rect.top + kResizeDistance && row > m_fixedRows)
      --row;
    AutoSizeRow(row, 0);
    Invalidate();
  } else if (m_mouseMode == 0 && IsValid(m_pressed) && !IsFixedRow(m_pressed.row) &&
             !IsFixedColumn(m_pressed.col) && IsValid(m_focus)) {
    OnEditCell(m_focus.row, m_focus.col, VK_LBUTTON);
  }
}

// Scrolls while the button is held beyond the data area: a key message moves the focus one step,
// then OnSelecting extends the selection to the cell at the border. SendMessage is synchronous, so
// the scrolling is done before the cell is looked up.
void CGridCtrl::OnTimer(UINT_PTR id) {
  if (id != GRID_AUTOSCROLL_TIMER) return;
  POINT screen;
  GetCursorPos(&screen);
  CPoint point(screen);
  ScreenToClient(&point);
  const CRect client = GetGridClientRect();
  // The inner max keeps the upper bound from dropping below 0 in an empty client area, as
  // std::clamp requires low not above high.
  const int x = std::clamp((int)point.x, 0, std::max(0, (int)client.right - 1));
  const int y = std::clamp((int)point.y, 0, std::max(0, (int)client.bottom - 1));
  if (point.y >= client.bottom) {
    SendMessage(WM_KEYDOWN, VK_DOWN);
    OnSelecting(GetCellFromPt(CPoint(x, client.bottom - 1)));
  } else if (point.y < GetFixedRowHeight()) {
    SendMessage(WM_KEYDOWN, VK_UP);
    OnSelecting(GetCellFromPt(CPoint(x, GetFixedRowHeight() + 1)));
  }
  // ListMode selects whole rows, so moving sideways would add nothing.
  if (!ListMode) {
    if (point.x >= client.right) {
      SendMessage(WM_KEYDOWN, VK_RIGHT);
      OnSelecting(GetCellFromPt(CPoint(client.right - 1, y)));
    } else if (point.x < GetFixedColumnWidth()) {
      SendMessage(WM_KEYDOWN, VK_LEFT);
      OnSelecting(GetCellFromPt(CPoint(GetFixedColumnWidth() + 1, y)));
    }
  }
}

// Stops the autoscroll also when another window takes the capture and no button release arrives
// here.
void CGridCtrl::OnCaptureChanged(CWnd*) { KillTimer(GRID_AUTOSCROLL_TIMER); }

BOOL CGridCtrl::OnMouseWheel(UINT, short delta, CPoint) {
  const bool page = m_wheelLines == -1;
  // With three lines per notch, a delta of 120 gives 3 line-up messages and -240 gives 6 line-down
  // messages. A setting of -1 means one page per notch.
  const int n = page ? delta / WHEEL_DELTA : delta * m_wheelLines / WHEEL_DELTA;
  for (int i = 0; i < std::abs(n); ++i)
    PostMessage(WM_VSCROLL, n > 0 ? (page ? SB_PAGEUP : SB_LINEUP) : (page ? SB_PAGEDOWN : SB_LINEDOWN));
  return TRUE;
}

// The owner hears of the key before the grid acts on it and may destroy the grid in its handler,
// hence the check of the flag. Keys that HandleKey declines go on to Default.
void CGridCtrl::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  m_titleTip.Hide();
  GridKeyDown notify{
      {m_hWnd, (UINT_PTR)GetDlgCtrlID(), GVN_KEYDOWN}, (WORD)key, (UINT)MAKELONG(repeat, flags)};
  auto alive = m_alive;
  if (CWnd* owner = GetOwner()) owner->SendMessage(WM_NOTIFY, (WPARAM)GetDlgCtrlID(), (LPARAM)&notify);
  if (!*alive) return;
  if (!HandleKey(key, false)) Default();
}

// Moves the focus for a navigation key; false when the key is left to the default handling.
bool CGridCtrl::HandleKey(UINT key, bool fromEditor) {
  if (m_focus.row < 0 || (m_focus.col < 0 && !SingleSelection)) return false;
  // An editor passes on only the key that ended it, so the clipboard and select-all shortcuts are
  // switched off for that case.
  const bool control = GetKeyState(VK_CONTROL) < 0 && !fromEditor;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  if (control) {
    switch (key) {
      case VK_INSERT:
      case 'C':
        OnEditCopy();
        break;
      case 'A':
        OnEditSelectAll();
        break;
      case 'V':
        OnEditPaste();
        break;
      case 'X':
        OnEditCut();
        break;
      case VK_ADD:
        AutoSizeColumns();
        Invalidate();
        break;
      default:
        break;
    }
  } else if (shift && key == VK_INSERT) {
    OnEditPaste();
  }
  const int lastRow = GetRowCount() - 1, lastCol = GetColumnCount() - 1;
  GridCellID next = m_focus;
  int direction = 0;  // +1 right, -1 left, +2 down, -2 up
  switch (key) {
    case VK_TAB:
      if (!shift) {
        // Column -1 means that only a row has the focus; Tab then enters at the first non-fixed
        // column. At a row's end it wraps to the next row, and past the last cell it returns
        // false.
        if (next.col < 0) {
          next.col = m_fixedCols;
        } else if (next.col < lastCol) {
          ++next.col;
        } else if (next.row < lastRow) {
          ++next.row;
          next.col = m_fixedCols;
        } else {
          return false;
        }
        direction = 1;
      } else {
        if (next.col < 0) {
          next.col = lastCol;
        } else if (next.col > m_fixedCols) {
          --next.col;
        } else if (next.row > m_fixedRows) {
          --next.row;
          next.col = lastCol;
        } else {
          return false;
        }
        direction = -1;
      }
      break;
    case 10:
      if (next.row < lastRow) {
        ++next.row;
        next.col = m_fixedCols;
      }
      direction = -1;
      break;
    case VK_PRIOR:
    case VK_NEXT: {
      const GridCellID before = GetTopLeftNonFixedCell();
      SendMessage(WM_VSCROLL, key == VK_PRIOR ? SB_PAGEUP : SB_PAGEDOWN);
      const GridCellID after = GetTopLeftNonFixedCell();
      if (after.row == before.row)
        next.row = key == VK_PRIOR ? m_fixedRows : lastRow;
      else
        next.row = std::clamp(next.row + after.row - before.row, m_fixedRows, lastRow);
      direction = key == VK_PRIOR ? -2 : 2;
      break;
    }
    case VK_END:
      if (GetKeyState(VK_CONTROL) < 0) {
        SendMessage(WM_VSCROLL, SB_BOTTOM);
        int row = lastRow;
        while (row > m_fixedRows && GetRowHeight(row) == 0) --row;
        next.row = std::max(row, m_fixedRows);
        direction = -2;
      } else {
        next.col = lastCol;
        direction = 1;
      }
      break;
    case VK_HOME:
      if (GetKeyState(VK_CONTROL) < 0) {
        SendMessage(WM_VSCROLL, SB_TOP);
        next.row = m_fixedRows;
        direction = 2;
      } else {
        next.col = m_fixedCols;
        direction = -1;
      }
      break;
    case VK_LEFT:
      next.col = next.col < 0 ? lastCol : std::max(next.col - 1, m_fixedCols);
      direction = -1;
      break;
    case VK_RIGHT:
      next.col = next.col < 0 ? m_fixedCols : std::min(next.col + 1, lastCol);
      direction = 1;
      break;
    case VK_UP:
      next.row = std::max(next.row - 1, m_fixedRows);
      direction = -2;
      break;
    case VK_DOWN:
      next.row = std::min(next.row + 1, lastRow);
      direction = 2;
      break;
    case VK_F2:
      if (m_focus.col < 0) return false;
      // VK_SPACE stands in for the typed character, so F2 acts like a click: it toggles check
      // boxes and opens lists.
      OnEditCell(m_focus.row, m_focus.col, VK_SPACE);
      return true;
    default:
      return false;
  }
  // Hidden rows and columns are stepped over in the same direction.
  for (int guard = 0; guard < 100000; ++guard) {
    const bool hiddenCol = next.col >= 0 && GetColumnWidth(next.col) == 0;
    const bool hiddenRow = next.row >= 0 && GetRowHeight(next.row) == 0;
    if (!hiddenCol && !hiddenRow) break;
    GridCellID step = next;
    if (hiddenCol && direction == 1 && step.col < lastCol) ++step.col;
    if (hiddenCol && direction == -1 && step.col > m_fixedCols) --step.col;
    if (hiddenRow && direction == 2 && step.row < lastRow) ++step.row;
    if (hiddenRow && direction == -2 && step.row > m_fixedRows) --step.row;
    if (hiddenRow && std::abs(direction) == 1 && step.row < lastRow) ++step.row;
    // At the border no further step is possible, and without this exit the loop would run through
    // its whole guard count.
    if (step == next) break;
    next = step;
  }
  if (next == m_focus) return true;
  SetFocusCell(next);
  // While a mouse action is in progress, as when OnTimer sends keys, the mouse code does the
  // selecting. Otherwise the mode is borrowed for one OnSelecting call. Shift keeps the anchor so
  // that the selection grows, except with Tab, where Shift means backwards.
  if (m_mouseMode == 0) {
    m_prevSelectedCells.clear();
    m_prevSelectedRows.clear();
    if (!shift || key == VK_TAB) m_anchor = next;
    m_mouseMode = ListMode ? 3 : 4;
    OnSelecting(next);
    m_mouseMode = 0;
  }
  EnsureVisible(next.row, next.col);
  return true;
}

void CGridCtrl::OnChar(UINT ch, UINT, UINT) {
  if (GetKeyState(VK_CONTROL) >= 0 && m_mouseMode == 0 && EditOnTyping && !(ch == VK_TAB && HandleTabKey) &&
      IsValid(m_focus))
    OnEditCell(m_focus.row, m_focus.col, ch);
  Default();
}

void CGridCtrl::OnEditCell(int row, int col, UINT character) {
  // Scrolling comes first, because the visibility test and the rectangle below depend on the final
  // position.
  EnsureVisible(row, col);
  if (!IsValid(row, col) || !IsCellEditable(row, col) || !IsCellVisible(row, col)) return;
  CRect rect;
  if (!GetCellRect(row, col, &rect)) return;
  // With a grid line bit set, the matching side ends up unchanged (+1 and -1); with it clear, the
  // side grows by 2.
  rect.right += 1;
  rect.bottom += 1;
  if (GridLines & 1) rect.bottom -= 1;
  if (GridLines & 2) rect.right -= 1;
  if (!(GridLines & 1)) rect.bottom += 1;
  if (!(GridLines & 2)) rect.right += 1;
  GridItem item;
  item.row = row;
  item.col = col;
  item.mask = GVIF_TEXT | GVIF_VALUE | GVIF_FORMAT;
  if (!GetItem(&item, true)) return;
  const CGridCell* cell = GetCell(row, col);
  // The type is copied now, so the cell pointer is not needed after the notices below have run
  // owner code.
  const int type = cell->type;
  // A typed space has the same code as VK_SPACE, so click, space and F2 all count as activation
  // here.
  const bool clickOrSpace = character == VK_LBUTTON || character == VK_SPACE;
  // Check and expand boxes change in place, with no editor between the two notices.
  auto setTruth = [&](bool on) {
    SendNotify(GVN_BEGINLABELEDIT, row, col);
    _variant_t value;
    value.vt = VT_BOOL;
    value.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
    SetItemValue(row, col, value);
    SetModified(true, row, col);
    SendNotify(GVN_ENDLABELEDIT, row, col);
    InvalidateCellNoErase(row, col);
  };
  switch (type) {
    case GVT_OWNERDRAW:
      if (clickOrSpace) SendNotify(GVN_BEGINLABELEDIT, row, col);
      return;
    case GVT_CHECKBOX:
      // An empty value is not toggled, so such a cell stays without a state.
      if (item.value.vt != VT_EMPTY && clickOrSpace) setTruth(!TruthOf(item.value));
      return;
    case GVT_EXPANDBOX: {
      if (item.value.vt == VT_EMPTY) return;
      const bool current = TruthOf(item.value);
      bool wanted;
      if (clickOrSpace)
        wanted = !current;
      else if (character == '+')
        wanted = true;
      else if (character == '-')
        wanted = false;
      else
        return;
      // Plus on an expanded box or minus on a collapsed one changes nothing and sends no notices.
      if (wanted != current) setTruth(wanted);
      return;
    }
    default:
      break;
  }
  const DWORD style = (item.format & DT_RIGHT) ? ES_RIGHT : (item.format & DT_CENTER) ? ES_CENTER : ES_LEFT;
  auto alive = m_alive;
  SendNotify(GVN_BEGINLABELEDIT, row, col);
  if (!*alive) return;
  switch (type) {
    case GVT_LIST:
      // Typing a character does not open the list; only a click, space or F2 does.
      if (clickOrSpace)
        new CInPlaceList(this, rect, style, GRID_EDITOR_ID, row, col, ShareColumnChoices(col), item.value,
                         character);
      return;
    case GVT_DATE: {
      const auto date = EditorStart<COleDateTime>(item.value, VT_DATE,
                                                  [](const VARIANT& v) { return COleDateTime(v.date); });
      new CInPlaceDate(this, rect, style, GRID_EDITOR_ID, row, col, date, character);
      return;
    }
    case GVT_CURRENCY: {
      const auto amount = EditorStart<COleCurrency>(item.value, VT_CY,
                                                    [](const VARIANT& v) { return COleCurrency(v.cyVal); });
      new CInPlaceCurrency(this, rect, style, GRID_EDITOR_ID, row, col, amount, character);
      return;
    }
    default: {
      const auto choices = ShareColumnChoices(col);
      // Holding Ctrl while activating an ordinary cell offers the column's choices as a list,
      // provided there are some.
      if (clickOrSpace && GetKeyState(VK_CONTROL) < 0 && !choices->empty()) {
        std::vector<CString> texts;
        for (const MenuListItem& choice : *choices) texts.push_back(choice.text);
        new CInPlaceList(this, rect, style, GRID_EDITOR_ID, row, col, texts, item.text, character);
        return;
      }
      // Kind 0 covers text and the remaining types alike; the last argument tells them apart,
      // being true only for types other than text, integer and decimal.
      const int kind = type == GVT_INTEGER ? 1 : type == GVT_DECIMAL ? 2 : 0;
      new CInPlaceEdit(this, rect, style, GRID_EDITOR_ID, row, col, item.text, character, kind,
                       type != GVT_TEXT && type != GVT_INTEGER && type != GVT_DECIMAL);
      return;
    }
  }
}

// Stores an editor's result, tells the owner, and then carries out the key that ended the editing.
// For a navigation key the focus moves on, and editing continues in the cell reached.
LRESULT CGridCtrl::OnEndInPlaceEdit(GridDispInfo* info) {
  if (!m_hWnd || !info) return 0;
  const GridItem& item = info->item;
  const int row = item.row, col = item.col;
  bool changed = false;
  if (item.mask & GVIF_VALUE) {
    // The comparison must come before the store, as afterwards old and new would be equal.
    changed = !VariantEquals(GetItemValue(row, col), item.value) || changed;
    SetItemValueIfChanged(row, col, item.value);
  }
  if (item.mask & GVIF_TEXT) {
    changed = GetItemText(row, col) != item.text || changed;
    SetItemTextIfChanged(row, col, item.text);
  }
  InvalidateCellNoErase(row, col);
  auto alive = m_alive;
  SendNotify(GVN_ENDLABELEDIT, row, col);
  if (!*alive) return 0;
  if (changed && NewItemRow && row == GetRowCount() - 1) SetRowCount(GetRowCount());
  const UINT key = item.param;
  switch (key) {
    case VK_TAB:
    case 10:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
      GridCellID before = m_focus;
      HandleKey(key, true);
      // Read-only cells are passed over where the key has a direction along the row.
      while (IsValid(m_focus) && (GetItemState(m_focus.row, m_focus.col) & GVIS_READONLY) &&
             m_focus != before) {
        UINT repeat = 0;
        if (key == VK_TAB || key == VK_LEFT || key == VK_RIGHT)
          repeat = key;
        else if (key == 10 || key == VK_END)
          repeat = VK_RIGHT;
        else if (key == VK_HOME)
          repeat = VK_LEFT;
        if (!repeat) break;
        before = m_focus;
        HandleKey(repeat, true);
      }
      // The cell just edited is not opened again when the key could not move the focus. These keys
      // match neither VK_LBUTTON, VK_SPACE, plus nor minus, so arriving at a check or expand box
      // does not toggle it.
      if (IsValid(m_focus) && !(GetItemState(m_focus.row, m_focus.col) & GVIS_READONLY) &&
          m_focus != GridCellID(row, col))
        OnEditCell(m_focus.row, m_focus.col, key);
      break;
    }
    default:
      break;
  }
  return 0;
}
