// Moving cell contents around: sorting by heading clicks, the clipboard commands with their
// tab-separated text, and dropping text onto a cell.
#include <QCollator>
#include <QRegularExpression>
#include <QString>

#include "afx/waitcursor.h"
#include "controls/gridctrl.h"

namespace {

QString Q(const CString& text) { return QString::fromUtf16(text.GetString(), text.GetLength()); }

// Orders two parsed values: an empty one comes before any other, and two empty ones are equal.
// Dates and decimals share a case because a variant holds a date as a double in the same place as
// dblVal. Currency is compared as its scaled 64-bit integer, so no rounding enters.
int CompareValues(const _variant_t& a, const _variant_t& b, int kind) {
  const bool emptyA = a.vt == VT_EMPTY, emptyB = b.vt == VT_EMPTY;
  if (emptyA || emptyB) return emptyA == emptyB ? 0 : (emptyA ? -1 : 1);
  switch (kind) {
    case GVT_INTEGER:
      return a.lVal < b.lVal ? -1 : a.lVal > b.lVal ? 1 : 0;
    case GVT_CURRENCY:
      return a.cyVal.int64 < b.cyVal.int64 ? -1 : a.cyVal.int64 > b.cyVal.int64 ? 1 : 0;
    case GVT_DECIMAL:
    case GVT_DATE:
      return a.dblVal < b.dblVal ? -1 : a.dblVal > b.dblVal ? 1 : 0;
    default:
      return 0;
  }
}

}  // namespace

// Builds a sort key from the digits at the start of text, padded to ten places so that numbers of
// different length line up: "9 bolts" gives nine spaces and 9, "10 nuts" eight spaces and 10.
// Empty text gives "_" and text without leading digits "?". A number too large for int counts as
// 0.
CString CGridCtrl::NumericPrefixKey(const CString& text) {
  if (text.IsEmpty()) return CString(u"_");
  static const QRegularExpression leading(QStringLiteral("^(\\d+)"));
  const QRegularExpressionMatch match = leading.match(Q(text));
  if (!match.hasMatch()) return CString(u"?");
  bool ok = false;
  int value = match.captured(1).toInt(&ok);
  if (!ok) value = 0;
  const QString key = QStringLiteral("%1").arg(value, 10);
  return CString((const char16_t*)key.utf16(), key.size());
}

// The text is appended to its key, so equal numbers are still told apart: "7" and "007" have the
// same key and are then compared as written.
int CGridCtrl::CompareTexts(const CString& a, const CString& b, bool numericPrefix) {
  static const QCollator collator;
  const CString left = numericPrefix ? NumericPrefixKey(a) + a : a;
  const CString right = numericPrefix ? NumericPrefixKey(b) + b : b;
  return collator.compare(Q(left), Q(right));
}

// Compares by the type in the column's format, not by that of the single cells, and treats a
// column without a type as text. Numbers, dates and amounts are parsed again from the cell text at
// each comparison.
int CGridCtrl::CompareCells(int rowA, int rowB, int col) {
  const GridItem& format = m_colInfo[(size_t)col].format;
  const int kind = (format.mask & GVIF_TYPE) ? format.type : GVT_TEXT;
  const bool numericPrefix = GetColumnFlags(col) & GVCF_NUMERICPREFIX;
  switch (kind) {
    case GVT_TEXT:
    case GVT_VARIANT:
      return CompareTexts(GetItemSortText(rowA, col), GetItemSortText(rowB, col), numericPrefix);
    case GVT_LIST: {
      const GridChoices* choices = m_colInfo[(size_t)col].choices.get();
      return CompareTexts(TextFromValue(GVT_LIST, 0, GetItemValue(rowA, col), choices),
                          TextFromValue(GVT_LIST, 0, GetItemValue(rowB, col), choices), numericPrefix);
    }
    case GVT_INTEGER:
    case GVT_DECIMAL:
    case GVT_DATE:
    case GVT_CURRENCY:
      return CompareValues(ValueFromText(kind, GetItemText(rowA, col)),
                           ValueFromText(kind, GetItemText(rowB, col)), kind);
    default:
      return 0;
  }
}

// The first key that tells the rows apart decides. If none does, the columns are tried in turn,
// ascending, the non-fixed ones first, leaving out those flagged GVCF_NOTIEBREAK. The row index
// comes last, so two different rows never compare equal and a pair with equal contents counts as
// already in order.
int CGridCtrl::CompareRows(const std::vector<GridSortKey>& keys, int rowA, int rowB) {
  for (const GridSortKey& key : keys) {
    if (key.column < 0 || key.column >= GetColumnCount()) continue;
    const int result = CompareCells(rowA, rowB, key.column);
    if (result) return key.ascending ? result : -result;
  }
  for (int col = m_fixedCols; col < GetColumnCount(); ++col)
    if (!(GetColumnFlags(col) & GVCF_NOTIEBREAK))
      if (const int result = CompareCells(rowA, rowB, col)) return result;
  for (int col = 0; col < m_fixedCols; ++col)
    if (!(GetColumnFlags(col) & GVCF_NOTIEBREAK))
      if (const int result = CompareCells(rowA, rowB, col)) return result;
  return rowA < rowB ? -1 : rowA > rowB ? 1 : 0;
}

// A Shell sort in place over the rows from first up to, but not including, end. The gap starts at
// half the count and is halved down to 1, so five rows use gaps 2 and 1. With fewer than two rows
// nothing moves, but both notifications are still sent.
void CGridCtrl::SortRows(const std::vector<GridSortKey>& keys, int first, int end) {
  if (end < 0) end = GetRowCount(false);
  SendNotify(GVN_SORTBEGIN, -1, -1);
  const int n = end - first;
  for (int gap = n / 2; gap > 0; gap /= 2)
    for (int i = 0; i < n - gap; ++i)
      for (int j = i; j >= 0; j -= gap) {
        if (CompareRows(keys, first + j, first + j + gap) <= 0) break;
        SwapRows(first + j, first + j + gap);
      }
  SendNotify(GVN_SORTEND, -1, -1);
}

void CGridCtrl::Sort() { SortRows(m_sortKeys, m_fixedRows, GetRowCount(false)); }

// Turns a heading click into sort keys and sorts at once. A plain click makes col the only key, or
// reverses it if it already was; shift makes a newly set key descending. With control the keys
// build up: a click on the last key reverses it, and another column is appended.
void CGridCtrl::SortByHeading(int col, bool control, bool shift) {
  CWaitCursor wait;
  const int direction = shift ? 0 : 1;
  std::vector<GridSortKey> keys = m_sortKeys;
  if (control) {
    if (keys.empty()) {
      keys = {{col, direction}};
    } else if (keys.back().column == col) {
      keys.back().ascending = !keys.back().ascending;
    } else {
      // An earlier key on col is dropped together with the keys after it: with keys on columns 1,
      // 2 and 3, a control click on 2 leaves 1 and 2. For a new column find_if returns the end and
      // nothing is erased.
      const auto it =
          std::find_if(keys.begin(), keys.end(), [col](const GridSortKey& k) { return k.column == col; });
      keys.erase(it, keys.end());
      keys.push_back({col, direction});
    }
  } else {
    if (keys.size() == 1 && keys[0].column == col)
      keys = {{col, !keys[0].ascending}};
    else
      keys = {{col, direction}};
  }
  m_sortKeys = keys;
  Sort();
  if (m_hWnd) Invalidate();
}

void CGridCtrl::ClearSelectedCells() {
  if (!Editable) return;
  // Works on a copy, because the notifications sent below run other code that could change the
  // selection.
  std::vector<GridCellID> cells(m_selectedCells.begin(), m_selectedCells.end());
  if (cells.empty()) cells.push_back(m_focus);
  for (const GridCellID& cell : cells) {
    if (!IsValid(cell) || !IsCellEditable(cell.row, cell.col)) continue;
    CGridCell* c = GetCell(cell.row, cell.col);
    if (!c) continue;
    SendNotify(GVN_BEGINLABELEDIT, cell.row, cell.col);
    EmptyCell(c, cell.row, cell.col);
    SetModified(true, cell.row, cell.col);
    SendNotify(GVN_ENDLABELEDIT, cell.row, cell.col);
  }
  if (AllowDraw && m_hWnd) Invalidate();
}

// Writes the range around the selection as text, or the focus cell if there is no selection.
// Unselected cells in the range leave an empty field, so the others keep their columns: with only
// the diagonal cells a and d of a 2 by 2 range selected, the text is a, tab, line feed, tab, d.
// The new object passes to the caller; without a valid cell the result is null.
COleDataSource* CGridCtrl::CopyTextFromGrid() {
  GridCellRange range = GetSelectedCellRange();
  if (!IsValid(range)) range = GridCellRange(m_focus.row, m_focus.col, m_focus.row, m_focus.col);
  if (!IsValid(range)) return nullptr;
  // The focus cell need not be selected, so a range of one cell is copied whatever its state.
  const bool single = range.minRow == range.maxRow && range.minCol == range.maxCol;
  CString text;
  for (int row = range.minRow; row <= range.maxRow; ++row) {
    for (int col = range.minCol; col <= range.maxCol; ++col) {
      const CGridCell* cell = GetCell(row, col);
      if (cell && (single || (cell->state & GVIS_SELECTED))) text += cell->text;
      if (col < range.maxCol) text += u'\t';
    }
    if (row < range.maxRow) text += u'\n';
  }
  auto* source = new COleDataSource;
  source->CacheData(CF_UNICODETEXT, text.GetString(), ((size_t)text.GetLength() + 1) * sizeof(char16_t));
  return source;
}

bool CGridCtrl::PasteTextToGrid(int row, int col, COleDataObject* data) {
  if (!IsValid(row, col) || !IsCellEditable(row, col) || !data) return false;
  std::vector<BYTE> bytes;
  if (!data->GetData(CF_UNICODETEXT, bytes)) return false;
  const auto* units = (const char16_t*)bytes.data();
  // The block may be larger than its text or lack a terminator, so counting stops at the first
  // zero or at the end of the data.
  size_t count = 0;
  while (count < bytes.size() / 2 && units[count]) ++count;
  return PasteText(row, col, CString(units, (int)count));
}

// Writes the fields to the right and down from row and col. Fields that fall outside the grid or
// on cells that cannot be edited are dropped but still counted, so their neighbours do not shift.
bool CGridCtrl::PasteText(int row, int col, const CString& text) {
  if (!IsValid(row, col) || !IsCellEditable(row, col)) return false;
  // Fields are split exactly as copy writes them (tab between cells, line feed between rows),
  // so empty cells and commas inside a cell keep every field in its column.
  int line = 0;
  int start = 0;
  const int length = text.GetLength();
  while (start <= length) {
    int end = text.Find(u'\n', start);
    if (end < 0) end = length;
    CString lineText = text.Mid(start, end - start);
    // A line feed at the very end does not start another row: a, tab, b, line feed has length 4,
    // so the second pass starts at 4, finds an empty line and writes nothing.
    if (!(end == length && lineText.IsEmpty() && line > 0)) {
      int field = 0;
      int fieldStart = 0;
      // The test is <= so that a tab at the end of a line still yields its empty last field.
      while (fieldStart <= lineText.GetLength()) {
        int fieldEnd = lineText.Find(u'\t', fieldStart);
        if (fieldEnd < 0) fieldEnd = lineText.GetLength();
        CString value = lineText.Mid(fieldStart, fieldEnd - fieldStart);
        // Trimming also removes the carriage return left over when lines end in CR LF.
        value.Trim();
        const int r = row + line, c = col + field;
        if (IsValid(r, c) && IsCellEditable(r, c)) {
          SendNotify(GVN_BEGINLABELEDIT, r, c);
          SetItemText(r, c, value);
          SetModified(true, r, c);
          SendNotify(GVN_ENDLABELEDIT, r, c);
          SetItemState(r, c, GetItemState(r, c) & ~GVIS_SELECTED);
        }
        ++field;
        fieldStart = fieldEnd + 1;
      }
    }
    ++line;
    start = end + 1;
  }
  if (m_hWnd) Invalidate();
  return true;
}

void CGridCtrl::OnEditCopy() {
  if (COleDataSource* source = CopyTextFromGrid()) source->SetClipboard();
}

// The text goes to the clipboard before the cells are emptied. Cells that cannot be edited are
// copied too but keep their contents, as ClearSelectedCells passes over them.
void CGridCtrl::OnEditCut() {
  if (!Editable) return;
  COleDataSource* source = CopyTextFromGrid();
  if (!source) return;
  source->SetClipboard();
  ClearSelectedCells();
}

void CGridCtrl::OnEditPaste() {
  if (!Editable) return;
  GridCellID target;
  const GridCellRange range = GetSelectedCellRange();
  if (IsValid(range))
    target = range.TopLeft();
  else if (IsValid(m_focus))
    target = m_focus;
  else
    target = GetTopLeftNonFixedCell();
  if (!IsValid(target)) return;
  COleDataObject data;
  if (!data.AttachClipboard()) return;
  PasteTextToGrid(target.row, target.col, &data);
}

void CGridCtrl::OnUpdateEditCopy(CCmdUI* ui) { ui->Enable(!m_selectedCells.empty()); }

void CGridCtrl::OnUpdateEditCut(CCmdUI* ui) { ui->Enable(Editable && !m_selectedCells.empty()); }

void CGridCtrl::OnUpdateEditPaste(CCmdUI* ui) {
  ui->Enable(IsValid(m_focus) && IsCellEditable(m_focus.row, m_focus.col) &&
             IsClipboardFormatAvailable(CF_TEXT));
}

// Draws the focus cell into a bitmap and returns it as a new image list that the caller has to
// delete, or null on failure.
CImageList* CGridCtrl::CreateDragImage(SIZE* size) {
  CRect rect;
  if (!IsValid(m_focus) || !GetCellRect(m_focus.row, m_focus.col, &rect) || !m_hWnd) return nullptr;
  const CSize cellSize(rect.Width() + 1, rect.Height() + 1);
  if (size) *size = cellSize;
  CClientDC window(this);
  CDC memory;
  CBitmap bitmap;
  if (!memory.CreateCompatibleDC(&window) ||
      !bitmap.CreateCompatibleBitmap(&window, cellSize.cx, cellSize.cy))
    return nullptr;
  CBitmap* old = memory.SelectObject(&bitmap);
  DrawCell(&memory, m_focus.row, m_focus.col, CRect(0, 0, cellSize.cx, cellSize.cy));
  // The bitmap has to leave the memory context before Add, since an image list cannot take a
  // bitmap that is still selected.
  memory.SelectObject(old);
  auto* list = new CImageList;
  if (!list->Create(cellSize.cx, cellSize.cy, ILC_MASK, 1, 1) ||
      list->Add(&bitmap, IsWindowEnabled() ? BkColour : BkColourDisabled) < 0) {
    delete list;
    return nullptr;
  }
  return list;
}

// Ties the target to one grid and refuses a second call until Revoke. If the base class fails,
// m_registered stays false and a later call can try again.
BOOL CGridDropTarget::Register(CGridCtrl* grid) {
  if (m_registered || !grid) return FALSE;
  m_pGrid = grid;
  m_registered = COleDropTarget::Register(grid) != FALSE;
  return m_registered;
}

void CGridDropTarget::Revoke() {
  m_registered = false;
  COleDropTarget::Revoke();
}

DROPEFFECT CGridDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) {
  if (!m_pGrid || wnd != m_pGrid) return DROPEFFECT_NONE;
  return m_pGrid->OnDragEnter(data, keyState, point);
}

DROPEFFECT CGridDropTarget::OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) {
  if (!m_pGrid || wnd != m_pGrid) return DROPEFFECT_NONE;
  return m_pGrid->OnDragOver(data, keyState, point);
}

void CGridDropTarget::OnDragLeave(CWnd* wnd) {
  if (m_pGrid && wnd == m_pGrid) m_pGrid->OnDragLeave();
}

BOOL CGridDropTarget::OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) {
  if (!m_pGrid || wnd != m_pGrid) return FALSE;
  return m_pGrid->OnDrop(data, effect, point);
}

DROPEFFECT CGridDropTarget::OnDragScroll(CWnd* wnd, DWORD keyState, CPoint) {
  if (!m_pGrid || wnd != m_pGrid) return DROPEFFECT_NONE;
  return (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

// m_dropCell remembers the cell under the pointer; the later drag calls take the highlight off
// through it.
DROPEFFECT CGridCtrl::OnDragEnter(COleDataObject* data, DWORD keyState, CPoint point) {
  if (!AllowDragAndDrop || !data || !data->IsDataAvailable(CF_TEXT)) return DROPEFFECT_NONE;
  m_dropCell = GetCellFromPt(point, false);
  if (!IsValid(m_dropCell) || !IsCellEditable(m_dropCell.row, m_dropCell.col)) return DROPEFFECT_NONE;
  SetItemState(m_dropCell.row, m_dropCell.col,
               GetItemState(m_dropCell.row, m_dropCell.col) | GVIS_DROPHILITED);
  RedrawCell(m_dropCell.row, m_dropCell.col);
  return (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

DROPEFFECT CGridCtrl::OnDragOver(COleDataObject* data, DWORD keyState, CPoint point) {
  if (!AllowDragAndDrop || !Editable || !data || !data->IsDataAvailable(CF_TEXT)) return DROPEFFECT_NONE;
  const GridCellID cell = GetCellFromPt(point, false);
  if (!IsValid(cell)) {
    if (IsValid(m_dropCell)) {
      SetItemState(m_dropCell.row, m_dropCell.col,
                   GetItemState(m_dropCell.row, m_dropCell.col) & ~GVIS_DROPHILITED);
      RedrawCell(m_dropCell.row, m_dropCell.col);
    }
    // Forgetting the cell makes a return to it count as a change, so it is highlighted again.
    m_dropCell = GridCellID();
    return DROPEFFECT_NONE;
  }
  if (!IsCellEditable(cell.row, cell.col)) return DROPEFFECT_NONE;
  // Drag-over calls keep coming while the pointer rests, so cells are redrawn only when the
  // pointer reaches another one.
  if (cell != m_dropCell) {
    if (IsValid(m_dropCell)) {
      SetItemState(m_dropCell.row, m_dropCell.col,
                   GetItemState(m_dropCell.row, m_dropCell.col) & ~GVIS_DROPHILITED);
      RedrawCell(m_dropCell.row, m_dropCell.col);
    }
    m_dropCell = cell;
    SetItemState(cell.row, cell.col, GetItemState(cell.row, cell.col) | GVIS_DROPHILITED);
    RedrawCell(cell.row, cell.col);
  }
  return (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

void CGridCtrl::OnDragLeave() {
  if (!IsValid(m_dropCell)) return;
  SetItemState(m_dropCell.row, m_dropCell.col,
               GetItemState(m_dropCell.row, m_dropCell.col) & ~GVIS_DROPHILITED);
  RedrawCell(m_dropCell.row, m_dropCell.col);
}

// The text goes to the cell recorded by the preceding drag calls, not to the point passed in. As
// in a paste, tabs and line feeds spread it over neighbouring cells.
BOOL CGridCtrl::OnDrop(COleDataObject* data, DROPEFFECT, CPoint) {
  if (!AllowDragAndDrop || !IsValid(m_dropCell) || !IsCellEditable(m_dropCell.row, m_dropCell.col))
    return FALSE;
  m_mouseMode = 0;
  SetItemState(m_dropCell.row, m_dropCell.col,
               GetItemState(m_dropCell.row, m_dropCell.col) & ~GVIS_DROPHILITED);
  RedrawCell(m_dropCell.row, m_dropCell.col);
  return PasteTextToGrid(m_dropCell.row, m_dropCell.col, data) ? TRUE : FALSE;
}
