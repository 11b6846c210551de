// Rows, columns and cell contents of the grid, with the conversions between a cell's value
// and its text that its type prescribes.
#include <QString>
#include <cmath>
#include <cstdio>
#include <cwctype>

#include "controls/gridctrl.h"
#include "core/dateutils.h"

namespace {

// Stands for a carriage return in stored cell text: ToPilcrows puts it in on writing, FromPilcrows
// turns it back on reading.
constexpr char16_t kPilcrow = 0x00B6;

// Replaces the carriage return alone and leaves a line feed in place, so the length stays the
// same: "A\r\nB" is stored as A, pilcrow, line feed, B.
CString ToPilcrows(CString text) {
  text.Replace(u'\r', kPilcrow);
  return text;
}

CString FromPilcrows(CString text) {
  text.Replace(kPilcrow, u'\r');
  return text;
}

// Converts into a local VARIANT first, so a failed conversion leaves out unchanged.
bool ChangeType(_variant_t& out, const VARIANT& in, VARTYPE vt) {
  VARIANT converted;
  VariantInit(&converted);
  if (FAILED(VariantChangeType(&converted, &in, 0, vt))) return false;
  // The false argument makes the _variant_t take over the converted VARIANT without copying it.
  // Clearing converted afterwards would free a string that out now owns.
  out = _variant_t(converted, false);
  return true;
}

// Tested before a conversion because VariantChangeType turns VT_EMPTY into 0, which would make an
// empty cell show a number.
bool IsEmptyValue(const VARIANT& v) { return v.vt == VT_EMPTY || v.vt == VT_NULL; }

// The run-time's fixed-point text: sign, integer digits (0 when none), point, decimals.
CString DecimalText(double value, int decimals) {
  // The upper limit keeps the text within the buffer: the largest double has 309 integer digits,
  // which with a point and 30 decimals come to 340 characters.
  decimals = std::max(0, std::min(decimals, 30));
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::fabs(value));
  std::string digits(buffer);
  // The format writes no point for 0 decimals, so it is added here: 7 becomes "7.".
  if (decimals == 0) digits += '.';
  // The sign, removed by fabs, comes back from the unrounded value: -0.001 with 2 decimals gives
  // "-0.00", but a negative zero gets no sign.
  if (std::signbit(value) && value != 0) digits.insert(digits.begin(), '-');
  return CString(digits.c_str());
}

// Leading decimal digits with an optional sign, as the run-time's parser reads them.
_variant_t ParseInteger(const CString& text) {
  const char16_t* p = text.GetString();
  while (*p == u' ' || *p == u'\t') ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  long long value = 0;
  while (*p >= u'0' && *p <= u'9') {
    value = value * 10 + (*p++ - u'0');
    // Holds the value at 2147483648, one above the largest LONG, so a long run of digits cannot
    // overflow and the smallest LONG can still be reached. "99999999999" thus ends as 2147483647,
    // and with a minus sign as -2147483648.
    if (value > 0x7FFFFFFFll + 1) value = 0x7FFFFFFFll + 1;
  }
  if (negative) value = -value;
  value = std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, value));
  return _variant_t((LONG)value);
}

// strtod takes the longest leading number, so "12 kg" gives 12. Text without a number gives 0, not
// an empty value.
_variant_t ParseDouble(const CString& text) {
  const std::string narrow = QString::fromUtf16(text.GetString(), text.GetLength()).toStdString();
  double value = std::strtod(narrow.c_str(), nullptr);
  _variant_t result;
  result.vt = VT_R8;
  result.dblVal = value;
  return result;
}

}  // namespace

// Outside GVT_LIST, an empty or null value and a failed conversion give an empty string, as does a
// type without a case here. Choices matter for GVT_LIST alone and decimals for GVT_DECIMAL alone.
CString CGridCtrl::TextFromValue(int type, int decimals, const VARIANT& value, const GridChoices* choices) {
  switch (type) {
    case GVT_LIST:
      // The first equal choice wins if a value is listed twice. Without a list or a match the text
      // is empty.
      if (choices)
        for (const MenuListItem& choice : *choices)
          if (VariantEquals(choice.value, value)) return choice.text;
      return CString();
    case GVT_VARIANT: {
      _variant_t text;
      if (IsEmptyValue(value) || !ChangeType(text, value, VT_BSTR)) return CString();
      // A null BSTR is a valid empty string, so it is replaced before CString reads it.
      return CString(text.bstrVal ? (const char16_t*)text.bstrVal : u"");
    }
    case GVT_INTEGER: {
      _variant_t number;
      if (IsEmptyValue(value) || !ChangeType(number, value, VT_I4)) return CString();
      CString text;
      text.Format(u"%d", (int)number.lVal);
      return text;
    }
    case GVT_DECIMAL: {
      _variant_t number;
      if (IsEmptyValue(value) || !ChangeType(number, value, VT_R8)) return CString();
      return DecimalText(number.dblVal, decimals);
    }
    case GVT_DATE: {
      _variant_t date;
      if (IsEmptyValue(value) || !ChangeType(date, value, VT_DATE)) return CString();
      return FormatDateNumeric(COleDateTime(date.date));
    }
    case GVT_CURRENCY: {
      _variant_t amount;
      if (IsEmptyValue(value) || !ChangeType(amount, value, VT_CY)) return CString();
      return FormatCurrency(COleCurrency(amount.cyVal));
    }
    default:
      return CString();
  }
}

// Empty text gives an empty variant rather than 0, and so does a date or an amount that does not
// parse. Integers and decimals use the leading number and fall back to 0.
_variant_t CGridCtrl::ValueFromText(int type, const CString& text) {
  if (text.IsEmpty()) return _variant_t();
  switch (type) {
    case GVT_VARIANT:
      return _variant_t(text.GetString());
    case GVT_INTEGER:
      return ParseInteger(text);
    case GVT_DECIMAL:
      return ParseDouble(text);
    case GVT_DATE: {
      const COleDateTime date = ParseDate(text);
      if (date.GetStatus() != COleDateTime::valid) return _variant_t();
      _variant_t result;
      // A DATE is a plain double, so the tag is set by hand; otherwise the variant would count as
      // a number and not as a date.
      result.vt = VT_DATE;
      result.date = date.m_dt;
      return result;
    }
    case GVT_CURRENCY: {
      const COleCurrency amount = ParseCurrency(text);
      if (amount.GetStatus() != COleCurrency::valid) return _variant_t();
      _variant_t result;
      result.vt = VT_CY;
      result.cyVal = amount.m_cur;
      return result;
    }
    default:
      return _variant_t();
  }
}

// m_rows includes the new item row, so a count without it is one less: 5 stored rows give 4. When
// NewItemRow is off the argument makes no difference.
int CGridCtrl::GetRowCount(bool includeNewItemRow) const {
  const int count = (int)m_rows.size();
  return (NewItemRow && !includeNewItemRow && count > 0) ? count - 1 : count;
}

// Builds a cell and leaves storing it to the caller. The format comes from the cell above and is
// then overwritten by the column's format if that has GVIF_FORMAT, so callers making several rows
// go from the top down.
CGridCell* CGridCtrl::CreateCell(int row, int col) {
  auto* cell = new CGridCell;
  if (row > 0 && col >= 0 && col < GetColumnCount()) {
    const CGridCell* above = GetCell(row - 1, col);
    cell->format = above ? above->format : 0;
  }
  cell->font = m_logFont;
  if (col >= 0 && col < GetColumnCount()) {
    const GridItem& f = m_colInfo[(size_t)col].format;
    // The mask decides which fields the column's format supplies; fields without their bit keep
    // the cell's defaults, the grid's font or the format taken from above.
    const UINT mask = f.mask;
    if (mask & GVIF_TEXT) cell->text = f.text, cell->textAbsent = f.textAbsent;
    if (mask & GVIF_VALUE) cell->value = f.value;
    if (mask & GVIF_TYPE) cell->type = f.type, cell->decimals = f.decimals;
    if (mask & GVIF_IMAGE) cell->image = f.image;
    if (mask & GVIF_STATE) cell->state = f.state;
    if (mask & GVIF_BKCLR) cell->bkColour = f.bkColour;
    if (mask & GVIF_FGCLR) cell->textColour = f.textColour;
    if (mask & GVIF_FORMAT) cell->format = f.format;
    if (mask & GVIF_FONT) cell->font = f.font;
    if (mask & GVIF_ELLIPSIS) cell->ellipsis = f.ellipsis;
    if (mask & GVIF_PARAM) cell->param = f.param;
    if (mask & GVIF_TAG) cell->tag = f.tag;
  }
  return cell;
}

// Sends GVN_DELETEITEM while the cell is still in its slot, so a handler can read it. The slot
// keeps the dead pointer after the delete, and the caller must set it to null at once.
void CGridCtrl::DestroyCell(CGridCell* cell, int row, int col) {
  if (!cell) return;
  SendNotify(GVN_DELETEITEM, row, col);
  EmptyCell(cell, row, col);
  delete cell;
}

void CGridCtrl::EmptyCell(CGridCell* cell, int row, int col) {
  if (!cell) return;
  // SetItemState works by position and also updates m_selectedCells. It is used when this very
  // cell sits at the position; otherwise a different cell would lose its state.
  if (GetCell(row, col) == cell)
    SetItemState(row, col, 0);
  else
    cell->state = 0;
  cell->text.Empty();
}

void CGridCtrl::OnRemovingRow(int) {}

// Takes n without the new item row and adds that row itself: with NewItemRow on, 4 gives 5 entries
// in m_rows. m_rows and m_rowInfo share their row index, so they change length together.
bool CGridCtrl::SetRowCount(int n) {
  if (n < 0) return false;
  const int target = n + (NewItemRow ? 1 : 0);
  const int count = (int)m_rows.size();
  if (target == count) return true;
  if (m_fixedRows > target) m_fixedRows = target;
  if (m_focus.row >= target) m_focus = GridCellID();
  if (target < count) {
    // Each row is announced while its cells still exist. The vectors shrink after the loop, so
    // positions stay valid for the handlers and for SetItemState on the way.
    for (int row = target; row < count; ++row) {
      SendNotify(GVN_REMOVINGROW, row, -1);
      OnRemovingRow(row);
      for (int col = 0; col < GetColumnCount(); ++col) {
        DestroyCell(m_rows[(size_t)row][(size_t)col], row, col);
        m_rows[(size_t)row][(size_t)col] = nullptr;
      }
    }
    m_rows.resize((size_t)target);
    m_rowInfo.resize((size_t)target);
    // Selected cells leave their set through EmptyCell, but a selected row is recorded by number
    // alone and has to be dropped here.
    for (auto it = m_selectedRows.begin(); it != m_selectedRows.end();)
      it = *it >= target ? m_selectedRows.erase(it) : std::next(it);
  } else {
    m_rowInfo.resize((size_t)target);
    m_rows.resize((size_t)target);
    for (int row = count; row < target; ++row) {
      m_rowInfo[(size_t)row].height = m_defaultRowHeight;
      m_rows[(size_t)row].assign((size_t)GetColumnCount(), nullptr);
      for (int col = 0; col < GetColumnCount(); ++col)
        m_rows[(size_t)row][(size_t)col] = CreateCell(row, col);
    }
  }
  if (m_hWnd && AllowDraw) {
    Layout();
    Invalidate();
  }
  return true;
}

// Whatever refers to a column at or beyond n, such as the focus, a sort key or the fill column, is
// dropped before the cells go.
bool CGridCtrl::SetColumnCount(int n) {
  if (n < 0) return false;
  const int count = GetColumnCount();
  if (n == count) return true;
  if (m_fixedCols > n) m_fixedCols = n;
  if (m_focus.col >= n) m_focus = GridCellID();
  std::erase_if(m_sortKeys, [n](const GridSortKey& key) { return key.column >= n; });
  // Sizing mode 1 is tied to the column in FillColumn. When that column goes, the mode falls back
  // to 0 before ApplyColumnSizing runs below.
  if (n < count && ColumnSizing == 1 && FillColumn >= n) ColumnSizing = 0;
  if (n < count) {
    for (int row = 0; row < (int)m_rows.size(); ++row)
      for (int col = n; col < count; ++col) {
        DestroyCell(m_rows[(size_t)row][(size_t)col], row, col);
        m_rows[(size_t)row][(size_t)col] = nullptr;
      }
  }
  // Resized after the old cells are destroyed and before new ones are made, because CreateCell
  // reads the column's format from here.
  m_colInfo.resize((size_t)n);
  for (auto& row : m_rows) row.resize((size_t)n, nullptr);
  if (n > count) {
    for (int col = count; col < n; ++col) m_colInfo[(size_t)col].width = m_defaultColumnWidth;
    for (int row = 0; row < (int)m_rows.size(); ++row)
      for (int col = count; col < n; ++col) m_rows[(size_t)row][(size_t)col] = CreateCell(row, col);
  }
  ApplyColumnSizing();
  if (m_hWnd && AllowDraw) {
    Layout();
    Invalidate();
  }
  return true;
}

bool CGridCtrl::SetFixedRowCount(int n) {
  if (n < 0) return false;
  // SetRowCount adds the new item row, so one is taken off first: with that row on, n = 2 asks for
  // 1 and ends with 2 stored rows.
  if (GetRowCount() < n) SetRowCount(n - (NewItemRow ? 1 : 0));
  // A focus that now falls among the fixed rows is reset; one further down stays where it is.
  if (m_focus.row >= 0 && m_focus.row < n) m_focus = GridCellID();
  m_fixedRows = n;
  if (m_hWnd && AllowDraw) Invalidate();
  return true;
}

bool CGridCtrl::SetFixedColumnCount(int n) {
  if (n < 0) return false;
  if (GetColumnCount() < n) SetColumnCount(n);
  if (m_focus.col >= 0 && m_focus.col < n) m_focus = GridCellID();
  m_fixedCols = n;
  if (m_hWnd && AllowDraw) Invalidate();
  return true;
}

// Renumbers the current and previous selections after one row was inserted (+1) or deleted (-1) at
// from. With from 3, an insertion moves 3 to 4 and 5 to 6, while a deletion drops 3 and moves 4 to
// 3.
void CGridCtrl::SelectionMoveRows(int from, int delta) {
  auto moveCells = [&](std::set<GridCellID>& cells) {
    // Elements of a std::set cannot be changed in place, so a new set is filled and swapped in.
    std::set<GridCellID> moved;
    for (GridCellID cell : cells) {
      if (delta < 0 && cell.row == from) continue;
      if (cell.row > from || (delta > 0 && cell.row == from)) cell.row += delta;
      moved.insert(cell);
    }
    cells.swap(moved);
  };
  auto moveRows = [&](std::set<int>& rows) {
    std::set<int> moved;
    for (int row : rows) {
      if (delta < 0 && row == from) continue;
      moved.insert(row > from || (delta > 0 && row == from) ? row + delta : row);
    }
    rows.swap(moved);
  };
  moveCells(m_selectedCells);
  moveCells(m_prevSelectedCells);
  moveRows(m_selectedRows);
  moveRows(m_prevSelectedRows);
}

// A negative row means the last allowed position, and a row beyond that is refused with -1.
// Otherwise the index of the new row is returned.
int CGridCtrl::InsertRow(LPCWSTR heading, int row) {
  const int last = GetRowCount() - (NewItemRow && GetRowCount() > 0 ? 1 : 0);
  if (row > last) return -1;
  if (row < 0) row = last;
  // The heading is written to column 0, so a grid without columns gets one first.
  if (GetColumnCount() == 0) SetColumnCount(1);
  m_rowInfo.insert(m_rowInfo.begin() + row, GridRowInfo());
  m_rows.insert(m_rows.begin() + row, std::vector<CGridCell*>((size_t)GetColumnCount(), nullptr));
  // The row is already in m_rows here, so CreateCell finds its neighbour at row - 1, and
  // SetItemText below can reach the new cell.
  for (int col = 0; col < GetColumnCount(); ++col) m_rows[(size_t)row][(size_t)col] = CreateCell(row, col);
  // The cells below keep their state bits; the focus bit travels with the focus row.
  SetItemText(row, 0, heading);
  m_rowInfo[(size_t)row].height = m_defaultRowHeight;
  if (m_focus.row != -1 && m_focus.row > row) ++m_focus.row;
  SelectionMoveRows(row, +1);
  if (m_hWnd && AllowDraw) {
    Layout();
    Invalidate();
  }
  return row;
}

// Removes a row with its cells, then adjusts what is kept by row number: the fixed row count, the
// focus and the selection sets.
bool CGridCtrl::DeleteRow(int row) {
  const int limit = GetRowCount() - (NewItemRow && GetRowCount() > 0 ? 1 : 0);
  if (row < 0 || row >= limit) return false;
  EndFocusEditor();
  SendNotify(GVN_REMOVINGROW, row, -1);
  OnRemovingRow(row);
  // A handler of the notification or OnRemovingRow may itself have removed rows, so the index is
  // checked again before use.
  if (row >= (int)m_rows.size()) return false;
  for (int col = 0; col < GetColumnCount(); ++col) {
    DestroyCell(m_rows[(size_t)row][(size_t)col], row, col);
    m_rows[(size_t)row][(size_t)col] = nullptr;
  }
  m_rows.erase(m_rows.begin() + row);
  m_rowInfo.erase(m_rowInfo.begin() + row);
  if (row < m_fixedRows) --m_fixedRows;
  // With the focus on row 5, deleting row 2 moves it to 4, and deleting row 5 resets it.
  if (m_focus.row == row)
    m_focus = GridCellID();
  else if (m_focus.row > row)
    --m_focus.row;
  SelectionMoveRows(row, -1);
  if (m_hWnd && AllowDraw) {
    Layout();
    Invalidate();
  }
  return true;
}

bool CGridCtrl::DeleteNonFixedRows() {
  m_prevSelectedCells.clear();
  m_prevSelectedRows.clear();
  EndFocusEditor();
  SetSelectedRange(GridCellRange());
  SelectRowRange(-1, -1);
  SetFocusCell(-1, -1);
  const bool redraw = AllowDraw;
  // DeleteRow would otherwise lay out and invalidate the grid for each row. Drawing stays off
  // during the loop, and one layout follows if it was on before.
  AllowDraw = false;
  const int last = GetRowCount() - 1 - (NewItemRow && GetRowCount() > 0 ? 1 : 0);
  // Runs from the bottom up so that a deletion does not renumber rows still to be deleted; going
  // down with a rising index would skip every second row.
  for (int row = last; row >= m_fixedRows; --row) DeleteRow(row);
  SetScrollPos32(SB_VERT, 0);
  AllowDraw = redraw;
  if (AllowDraw && m_hWnd) {
    Layout();
    Invalidate();
  }
  return true;
}

// Cells, heights and row data change places. The focus and the selection sets hold row numbers,
// not cells, so they are rewritten to follow. Equal or out-of-range rows are ignored.
void CGridCtrl::SwapRows(int row1, int row2) {
  if (row1 == row2 || row1 < 0 || row2 < 0 || row1 >= GetRowCount() || row2 >= GetRowCount()) return;
  std::swap(m_rows[(size_t)row1], m_rows[(size_t)row2]);
  if (m_focus.row == row1)
    m_focus.row = row2;
  else if (m_focus.row == row2)
    m_focus.row = row1;
  auto swapCells = [&](std::set<GridCellID>& cells) {
    std::set<GridCellID> swapped;
    for (GridCellID cell : cells) {
      if (cell.row == row1)
        cell.row = row2;
      else if (cell.row == row2)
        cell.row = row1;
      swapped.insert(cell);
    }
    cells.swap(swapped);
  };
  auto swapRows = [&](std::set<int>& rows) {
    const bool has1 = rows.count(row1) != 0, has2 = rows.count(row2) != 0;
    // If both rows or neither are selected, the swap leaves the set as it is; otherwise the one
    // entry moves to the other number.
    if (has1 == has2) return;
    rows.erase(has1 ? row1 : row2);
    rows.insert(has1 ? row2 : row1);
  };
  swapCells(m_selectedCells);
  swapCells(m_prevSelectedCells);
  swapRows(m_selectedRows);
  swapRows(m_prevSelectedRows);
  std::swap(m_rowInfo[(size_t)row1], m_rowInfo[(size_t)row2]);
  if (AllowDraw && m_hWnd) Invalidate();
}

int CGridCtrl::GetRowHeight(int row) const {
  return row >= 0 && row < (int)m_rowInfo.size() ? m_rowInfo[(size_t)row].height : 0;
}

bool CGridCtrl::SetRowHeight(int row, int height) {
  if (row < 0 || row >= (int)m_rowInfo.size() || height < 0) return false;
  m_rowInfo[(size_t)row].height = height;
  if (m_hWnd && AllowDraw) {
    Layout();
    Invalidate();
  }
  return true;
}

int CGridCtrl::GetColumnWidth(int col) const {
  return col >= 0 && col < GetColumnCount() ? m_colInfo[(size_t)col].width : 0;
}

int CGridCtrl::GetColumnNominalWidth(int col) const {
  return col >= 0 && col < GetColumnCount() ? m_colInfo[(size_t)col].nominalWidth : 0;
}

// Sets the current width and leaves nominalWidth alone, so the two may differ. A width of 0 is
// accepted.
bool CGridCtrl::SetColumnWidth(int col, int width) {
  if (col < 0 || col >= GetColumnCount() || width < 0) return false;
  m_colInfo[(size_t)col].width = width;
  if (m_hWnd && AllowDraw) {
    Layout();
    Invalidate();
  }
  return true;
}

// The data sits in the row's record, not in a cell, so it moves with the row in SwapRows and
// disappears with it in DeleteRow.
_variant_t CGridCtrl::GetRowData(int row) const {
  return row >= 0 && row < (int)m_rowInfo.size() ? m_rowInfo[(size_t)row].data : _variant_t();
}

bool CGridCtrl::SetRowData(int row, const VARIANT& data) {
  if (row < 0 || row >= (int)m_rowInfo.size()) return false;
  m_rowInfo[(size_t)row].data = data;
  return true;
}

// The format is a template for CreateCell: it shapes cells made after this call and leaves
// existing ones as they are.
bool CGridCtrl::SetColumnFormat(int col, const GridItem& format) {
  if (col < 0 || col >= GetColumnCount()) return false;
  m_colInfo[(size_t)col].format = format;
  return true;
}

// Returns a list the caller may edit. If ShareColumnChoices has handed it out and it is still
// held, the column gets its own copy first, so the holders keep what they received. Fetch the
// reference anew before each edit, since the check is made here and not when writing.
GridChoices& CGridCtrl::GetColumnChoices(int col) {
  static GridChoices none;
  if (col < 0 || col >= GetColumnCount()) {
    // Out-of-range columns share one dummy list, emptied each time so that entries added to it do
    // not reach the next caller.
    none.clear();
    return none;
  }
  auto& choices = m_colInfo[(size_t)col].choices;
  if (choices.use_count() > 1) choices = std::make_shared<GridChoices>(*choices);
  return *choices;
}

// The returned pointer raises the use count, which is what makes GetColumnChoices copy before the
// next edit.
std::shared_ptr<const GridChoices> CGridCtrl::ShareColumnChoices(int col) const {
  if (col < 0 || col >= GetColumnCount()) return std::make_shared<GridChoices>();
  return m_colInfo[(size_t)col].choices;
}

BYTE CGridCtrl::GetColumnFlags(int col) const {
  return col >= 0 && col < GetColumnCount() ? m_colInfo[(size_t)col].flags : 0;
}

bool CGridCtrl::SetColumnFlags(int col, BYTE flags) {
  if (col < 0 || col >= GetColumnCount()) return false;
  m_colInfo[(size_t)col].flags = flags;
  return true;
}

// Row, col and mask are input. Fields whose bit is missing from the mask stay untouched in the
// item, and a null item or a missing cell gives false.
bool CGridCtrl::GetItem(GridItem* item, bool restoreLineBreaks) {
  CGridCell* cell = item ? GetCell(item->row, item->col) : nullptr;
  if (!cell) return false;
  const UINT mask = item->mask;
  if (mask & GVIF_TEXT) {
    item->text = restoreLineBreaks ? FromPilcrows(cell->text) : cell->text;
    item->textAbsent = cell->textAbsent;
  }
  if (mask & GVIF_VALUE) {
    item->value = cell->value;
    // A derived grid may answer live values; the stored one follows them.
    const _variant_t live = GetItemValue(item->row, item->col);
    // The comparison avoids rebuilding the text and repainting when the value has not changed.
    if (!VariantEquals(live, cell->value)) SetItemValue(item->row, item->col, live);
  }
  if (mask & GVIF_TYPE) item->type = cell->type, item->decimals = cell->decimals;
  if (mask & GVIF_IMAGE) item->image = cell->image;
  if (mask & GVIF_STATE) item->state = cell->state;
  if (mask & GVIF_BKCLR) item->bkColour = cell->bkColour;
  if (mask & GVIF_FGCLR) item->textColour = cell->textColour;
  if (mask & GVIF_FORMAT) item->format = cell->format;
  if (mask & GVIF_FONT) item->font = cell->font;
  if (mask & GVIF_ELLIPSIS) item->ellipsis = cell->ellipsis;
  if (mask & GVIF_PARAM) item->param = cell->param;
  if (mask & GVIF_TAG) item->tag = cell->tag;
  return true;
}

// Stores the masked fields as given. Text and value are not derived from each other here, unlike
// in SetItemText and SetItemValue, so a caller who needs both must pass both. No repaint is
// requested.
bool CGridCtrl::SetItem(const GridItem* item) {
  CGridCell* cell = item ? GetCell(item->row, item->col) : nullptr;
  if (!cell) return false;
  const UINT mask = item->mask;
  if (mask & GVIF_TEXT) cell->text = ToPilcrows(item->text), cell->textAbsent = item->textAbsent;
  if (mask & GVIF_VALUE) cell->value = item->value;
  if (mask & GVIF_TYPE) cell->type = item->type, cell->decimals = item->decimals;
  if (mask & GVIF_IMAGE) cell->image = item->image;
  if (mask & GVIF_STATE) {
    // The set follows the GVIS_SELECTED bit, because the state is written directly and does not
    // pass through SetItemState.
    if (item->state & GVIS_SELECTED)
      m_selectedCells.insert(GridCellID(item->row, item->col));
    else
      m_selectedCells.erase(GridCellID(item->row, item->col));
    cell->state = item->state;
  }
  if (mask & GVIF_BKCLR) cell->bkColour = item->bkColour;
  if (mask & GVIF_FGCLR) cell->textColour = item->textColour;
  if (mask & GVIF_FORMAT) cell->format = item->format;
  if (mask & GVIF_FONT) cell->font = item->font;
  if (mask & GVIF_ELLIPSIS) cell->ellipsis = item->ellipsis;
  if (mask & GVIF_PARAM) cell->param = item->param;
  if (mask & GVIF_TAG) cell->tag = item->tag;
  return true;
}

CString CGridCtrl::GetItemText(int row, int col) const {
  const CGridCell* cell = GetCell(row, col);
  return cell ? FromPilcrows(cell->text) : CString();
}

_variant_t CGridCtrl::GetItemValue(int row, int col) const {
  const CGridCell* cell = GetCell(row, col);
  return cell ? cell->value : _variant_t();
}

// Upper case makes a comparison of these texts ignore case.
CString CGridCtrl::GetItemSortText(int row, int col) const {
  CString text = GetItemText(row, col);
  text.MakeUpper();
  return text;
}

// The text is kept as typed and not reformatted: an integer cell given "12abc" shows that text and
// holds 12. A null pointer is stored as empty text with textAbsent set, which tells it from a
// given empty string.
bool CGridCtrl::SetItemText(int row, int col, LPCWSTR text) {
  CGridCell* cell = GetCell(row, col);
  if (!cell) return false;
  const CString given = text ? CString(text) : CString();
  cell->text = ToPilcrows(given);
  cell->textAbsent = text == nullptr;
  switch (cell->type) {
    case GVT_TEXT:
    case GVT_LIST:
    case GVT_CHECKBOX:
    case GVT_OWNERDRAW:
    // Cells of these types keep their old value; the remaining types get a new one parsed from the
    // text.
    case GVT_EXPANDBOX:
      break;
    default:
      // Parses the text as given, since cell->text already has pilcrows in place of carriage
      // returns.
      cell->value = ValueFromText(cell->type, given);
      break;
  }
  if (AllowDraw) InvalidateCellNoErase(row, col);
  return true;
}

// Here the value leads and the text follows: 3 in a decimal cell with 2 decimals shows "3.00".
bool CGridCtrl::SetItemValue(int row, int col, const VARIANT& value) {
  CGridCell* cell = GetCell(row, col);
  if (!cell) return false;
  cell->value = _variant_t(value);
  switch (cell->type) {
    case GVT_TEXT:
      // A text cell keeps its text beside the new value, so nothing needs repainting.
      return true;
    case GVT_LIST:
      // A value missing from the choices is still stored, but the cell's text becomes empty.
      cell->text = TextFromValue(GVT_LIST, 0, cell->value, m_colInfo[(size_t)col].choices.get());
      cell->textAbsent = 0;
      break;
    case GVT_CHECKBOX:
    case GVT_OWNERDRAW:
    case GVT_EXPANDBOX:
      break;
    case GVT_VARIANT:
    case GVT_INTEGER:
    case GVT_DECIMAL:
    case GVT_DATE:
    case GVT_CURRENCY:
      cell->text = ToPilcrows(TextFromValue(cell->type, cell->decimals, cell->value, nullptr));
      cell->textAbsent = 0;
      break;
    default:
      // A type without a case above can hold neither text nor value, so both are cleared.
      cell->text.Empty();
      cell->value = _variant_t();
      cell->textAbsent = 0;
      break;
  }
  if (AllowDraw) InvalidateCellNoErase(row, col);
  return true;
}

// An equal value returns early and leaves the modified marks alone. In row 0 or column 0 a change
// marks the grid and not the cell, as SetModified decides.
void CGridCtrl::SetItemValueIfChanged(int row, int col, const VARIANT& value) {
  if (VariantEquals(GetItemValue(row, col), value)) return;
  SetModified(true, row, col);
  SetItemValue(row, col, value);
}

void CGridCtrl::SetItemTextIfChanged(int row, int col, LPCWSTR text) {
  // Null compares as empty text, so writing null over an empty cell changes nothing, textAbsent
  // included.
  if (GetItemText(row, col) == CString(text ? text : u"")) return;
  SetModified(true, row, col);
  SetItemText(row, col, text);
}

UINT CGridCtrl::GetItemState(int row, int col) const {
  const CGridCell* cell = GetCell(row, col);
  return cell ? cell->state : 0;
}

// Replaces the whole state word, so a caller changing one bit must combine it with the current
// state, as SetItemReadOnly does. m_selectedCells is touched when the selected bit changes.
bool CGridCtrl::SetItemState(int row, int col, UINT state) {
  CGridCell* cell = GetCell(row, col);
  if (!cell) return false;
  const bool was = cell->state & GVIS_SELECTED;
  if (was && !(state & GVIS_SELECTED)) m_selectedCells.erase(GridCellID(row, col));
  if (!was && (state & GVIS_SELECTED)) m_selectedCells.insert(GridCellID(row, col));
  cell->state = state;
  if (AllowDraw) InvalidateCellNoErase(row, col);
  return true;
}

// Returns the masked bit itself, so compare the result with zero and not with 1.
int CGridCtrl::TestCellState8(int row, int col) const {
  return (int)(GetItemState(row, col) & GVIS_READONLY);
}

bool CGridCtrl::SetItemReadOnly(int row, int col, bool readOnly) {
  CGridCell* cell = GetCell(row, col);
  if (!cell) return false;
  return SetItemState(row, col, readOnly ? cell->state | GVIS_READONLY : cell->state & ~GVIS_READONLY);
}

// Existing text and value are not converted to the new type. Negative decimals keep the current
// setting.
bool CGridCtrl::SetItemType(int row, int col, int type, int decimals) {
  CGridCell* cell = GetCell(row, col);
  if (!cell) return false;
  cell->type = type;
  if (decimals >= 0) cell->decimals = decimals;
  return true;
}

bool CGridCtrl::SetItemBkColour(int row, int col, COLORREF colour) {
  CGridCell* cell = GetCell(row, col);
  if (!cell) return false;
  cell->bkColour = colour;
  InvalidateCellNoErase(row, col);
  return true;
}

UINT CGridCtrl::GetItemLParam(int row, int col) const {
  const CGridCell* cell = GetCell(row, col);
  return cell ? cell->param : 0;
}

bool CGridCtrl::SetItemLParam(int row, int col, UINT value) {
  CGridCell* cell = GetCell(row, col);
  if (!cell) return false;
  cell->param = value;
  return true;
}

bool CGridCtrl::SetItemEllipsis(int row, int col, int mode) {
  CGridCell* cell = GetCell(row, col);
  if (!cell) return false;
  cell->ellipsis = mode;
  InvalidateCellNoErase(row, col);
  return true;
}

// A position without a cell gives the grid's own font, the one CreateCell starts from.
LOGFONT CGridCtrl::GetItemFont(int row, int col) const {
  const CGridCell* cell = GetCell(row, col);
  return cell ? cell->font : m_logFont;
}

bool CGridCtrl::SetItemFont(int row, int col, const LOGFONT& font) {
  CGridCell* cell = GetCell(row, col);
  if (!cell) return false;
  cell->font = font;
  InvalidateCellNoErase(row, col);
  return true;
}

UINT CGridCtrl::GetItemFormat(int row, int col) const {
  const CGridCell* cell = GetCell(row, col);
  return cell ? cell->format : 0;
}

bool CGridCtrl::SetItemFormat(int row, int col, UINT format) {
  CGridCell* cell = GetCell(row, col);
  if (!cell) return false;
  cell->format = format;
  InvalidateCellNoErase(row, col);
  return true;
}

bool CGridCtrl::SetItemImage(int row, int col, int image) {
  CGridCell* cell = GetCell(row, col);
  if (!cell) return false;
  cell->image = image;
  InvalidateCellNoErase(row, col);
  return true;
}

// A row or column of 0 or less addresses the grid's flag. Marking a cell also raises that flag,
// but unmarking a cell leaves it up, since others may still be modified.
void CGridCtrl::SetModified(bool modified, int row, int col) {
  if (row <= 0 || col <= 0) {
    Modified = modified;
  } else if (CGridCell* cell = GetCell(row, col)) {
    if (modified) {
      cell->state |= GVIS_MODIFIED;
      Modified = true;
    } else {
      cell->state &= ~GVIS_MODIFIED;
    }
  }
  // A lowered grid flag means no cell is modified, so the marks of the whole grid are cleared with
  // it.
  if (!Modified)
    for (auto& cells : m_rows)
      for (CGridCell* cell : cells)
        if (cell) cell->state &= ~GVIS_MODIFIED;
}

// Returns the previous setting so that nested callers can restore it. Repainting is requested when
// drawing goes from off to on, while relayout takes effect even if drawing was already on.
bool CGridCtrl::SetRedraw(bool allow, bool relayout) {
  const bool previous = AllowDraw;
  AllowDraw = allow;
  if (allow && !previous && m_hWnd) Invalidate();
  if (allow && relayout && m_hWnd) Layout();
  return previous;
}
