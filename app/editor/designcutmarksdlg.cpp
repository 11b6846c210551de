/*
 * Edits a list of cut positions in a modal dialog: a grid of offsets and hard flags beside a
 * choice of axis and unit. Static registrars supply the dialog template and two drawn bitmaps at
 * program start. The constructor copies the caller's marks, OnInitDialog fills the grid from that
 * copy, and OnOK alone writes the grid back, so a cancelled dialog leaves the copy as given.
 * m_unit is the unit picked in the list, while m_gridUnit is the unit of the numbers in the grid.
 * Both callers of ReadGrid close the cell editor first, so that a value still being typed is
 * counted.
 */
#include "editor/designcutmarksdlg.h"

#include <algorithm>
#include <cmath>

#include "afx/loadimage.h"
#include "controls/picklist.h"
#include "win32/resources.h"

namespace {

constexpr DWORD kCutChild = WS_CHILD | WS_VISIBLE;
constexpr int kCutInch = 3;
constexpr int kCutMillimetre = 4;

// The bitmap statics use their bitmap ids as control ids, which is how OnInitDialog finds them to
// set their pictures. WS_GROUP on the first radio button starts the group that DDX_Radio counts
// in.
const DialogTemplate kCutMarksTemplate{
    IDD_DESIGN_CUT_MARKS,
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    0,
    246,
    186,
    u"Cut Marks",
    u"MS Shell Dlg",
    8,
    {
        {u"BUTTON", u"Cut along the ", 0xFFFF, kCutChild | BS_GROUPBOX, 7, 7, 232, 40},
        {u"BUTTON", u"&Horizontal axis", IDC_CUT_MARKS_HORIZONTAL,
         kCutChild | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 40, 24, 72, 10},
        {u"STATIC", nullptr, IDB_CUT_MARKS_HORIZONTAL, kCutChild | SS_BITMAP, 14, 18, 20, 20},
        {u"BUTTON", u"&Vertical axis", IDC_CUT_MARKS_VERTICAL, kCutChild | BS_AUTORADIOBUTTON, 154, 24, 72,
         10},
        {u"STATIC", nullptr, IDB_CUT_MARKS_VERTICAL, kCutChild | SS_BITMAP, 128, 18, 20, 20},
        {u"STATIC", u"&Table", 0xFFFF, kCutChild | SS_LEFT, 7, 54, 30, 8},
        {u"wyrGridCtl", u"Offset|Hard", IDC_CUT_MARKS_GRID, kCutChild | WS_TABSTOP | WS_BORDER, 7, 64, 120,
         96},
        {u"wyrMenuListCtl", u"units", IDC_CUT_MARKS_UNITS, kCutChild | WS_TABSTOP, 77, 52, 50, 11},
        {u"BUTTON", u"&New", IDC_CUT_MARKS_NEW, kCutChild | WS_TABSTOP | BS_PUSHBUTTON, 7, 165, 50, 14},
        {u"BUTTON", u"&Remove", IDC_CUT_MARKS_REMOVE, kCutChild | WS_TABSTOP | BS_PUSHBUTTON, 61, 165, 50,
         14},
        {u"STATIC",
         u"Notes: Cut marks are not required for the start or end of a layout. By default cut marks are "
         u"'Hard' and the layout will be printed as separate pages. To simply relay the cut mark information "
         u"to the printer (if supported) uncheck the Hard option.",
         0xFFFF, kCutChild | SS_LEFT, 136, 64, 103, 90},
        {u"BUTTON", u"OK", IDOK, kCutChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 135, 165, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kCutChild | WS_TABSTOP | BS_PUSHBUTTON, 189, 165, 50, 14},
    }};

const DialogTemplateRegistrar g_cutMarksTemplates({&kCutMarksTemplate});

// 20 x 20, 24 bits, bottom-up: a sheet with two dashed cut lines across the chosen axis. The grey
// 192 background becomes the face colour on loading.
std::vector<BYTE> DrawCutAxisBitmap(bool horizontal) {
  // A DIB row is padded to a multiple of 4 bytes. 20 * 3 = 60 already is one, so the whole image
  // takes 40 + 60 * 20 = 1240 bytes.
  const int size = 20;
  const int stride = (size * 3 + 3) & ~3;
  std::vector<BYTE> bytes(40 + (size_t)stride * size, 192);
  // The first 40 bytes form a BITMAPINFOHEADER: its size at byte 0, width at 4, height at 8,
  // planes at 12, bits per pixel at 14. The values fit in the low byte of their little-endian
  // fields, so the other bytes stay 0.
  for (int i = 0; i < 40; ++i) bytes[i] = 0;
  bytes[0] = 40;
  bytes[4] = size;
  bytes[8] = size;
  bytes[12] = 1;
  bytes[14] = 24;
  // Takes y from the top although rows are stored from the bottom: y = 0 lands in stored row 19.
  auto pixel = [&](int x, int y, BYTE v) {
    BYTE* p = bytes.data() + 40 + (size_t)(size - 1 - y) * stride + x * 3;
    p[0] = p[1] = p[2] = v;
  };
  for (int y = 3; y < 17; ++y)
    for (int x = 2; x < 18; ++x) pixel(x, y, x == 2 || x == 17 || y == 3 || y == 16 ? 0 : 255);
  for (int cut : {7, 12})
    for (int t = 4; t < 16; ++t)
      if (t % 3 != 2) {
        // The horizontal axis gets upright lines at x = 7 and 12, the vertical axis level lines at
        // y = 6 and 11.
        if (horizontal)
          pixel(cut, t, 0);
        else
          pixel(t, cut - 1, 0);
      }
  return bytes;
}

// The static buffer keeps its address until exit, so the pointer handed to the registrar below
// stays valid.
const std::vector<BYTE>& CutHorizontalBitmap() {
  static const std::vector<BYTE> bytes = DrawCutAxisBitmap(true);
  return bytes;
}

const std::vector<BYTE>& CutVerticalBitmap() {
  static const std::vector<BYTE> bytes = DrawCutAxisBitmap(false);
  return bytes;
}

const ResourceTableRegistrar g_cutMarksBitmaps({},
                                               {{RT_BITMAP, MAKEINTRESOURCE(IDB_CUT_MARKS_HORIZONTAL),
                                                 CutHorizontalBitmap().data(), CutHorizontalBitmap().size()},
                                                {RT_BITMAP, MAKEINTRESOURCE(IDB_CUT_MARKS_VERTICAL),
                                                 CutVerticalBitmap().data(), CutVerticalBitmap().size()}});

_variant_t CutIntValue(int value) {
  _variant_t v;
  v.vt = VT_INT;
  v.intVal = value;
  return v;
}

_variant_t CutBoolValue(bool value) {
  _variant_t v;
  v.vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, so the flag is mapped rather than assigned from the bool.
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

// A round trip between the units gives back what was typed: 1.5 inches are 38.1 mm and 1.5 inches
// again, not 1.4999999999999998.
double CutConverted(double value, int to) {
  // Only the target unit is given, so the value must be in the other one: 50.8 to inches gives 2.
  // Calling this for a value already in the target unit would scale it wrongly.
  const double converted = to == kCutInch ? value / 25.4 : to == kCutMillimetre ? value * 25.4 : value;
  return std::round(converted * 1e9) / 1e9;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDesignCutMarksDlg, CDialog)
ON_BN_CLICKED(IDC_CUT_MARKS_NEW, OnNew)
ON_BN_CLICKED(IDC_CUT_MARKS_REMOVE, OnRemove)
ON_NOTIFY(GVN_ROWSELCHANGED, IDC_CUT_MARKS_GRID, OnGridRowChanged)
ON_NOTIFY(MLN_SELCHANGE, IDC_CUT_MARKS_UNITS, OnUnitChange)
END_MESSAGE_MAP()

CDesignCutMarksDlg::CDesignCutMarksDlg(const CCutMarks& marks, CWnd* parent)
    : CDialog(IDD_DESIGN_CUT_MARKS, parent), m_marks(marks) {
  // The template names these window classes, so they must be registered before the dialog window
  // is created.
  RegisterMenuListClass();
  RegisterGridCtrlClass();
  m_horizontalBitmap = LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCE(IDB_CUT_MARKS_HORIZONTAL),
                                  IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS);
  m_verticalBitmap = LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCE(IDB_CUT_MARKS_VERTICAL), IMAGE_BITMAP,
                                0, 0, LR_LOADMAP3DCOLORS);
}

CDesignCutMarksDlg::~CDesignCutMarksDlg() {
  // The pictures go after the statics that show them.
  DestroyWindow();
  if (m_horizontalBitmap) DeleteObject(m_horizontalBitmap);
  if (m_verticalBitmap) DeleteObject(m_verticalBitmap);
}

void CDesignCutMarksDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Radio(dx, IDC_CUT_MARKS_HORIZONTAL, m_axis);
  DDX_MenuList(dx, IDC_CUT_MARKS_UNITS, m_unit);
}

BOOL CDesignCutMarksDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (auto* picture = dynamic_cast<CStatic*>(GetDlgItem(IDB_CUT_MARKS_HORIZONTAL)))
    picture->SetBitmap((HBITMAP)m_horizontalBitmap);
  if (auto* picture = dynamic_cast<CStatic*>(GetDlgItem(IDB_CUT_MARKS_VERTICAL)))
    picture->SetBitmap((HBITMAP)m_verticalBitmap);
  // The list gets its items before UpdateData(FALSE), so that the unit to select is there to be
  // found.
  m_units.SubclassDlgItem(IDC_CUT_MARKS_UNITS, this);
  m_units.AddItem(CutIntValue(kCutInch), u"inch");
  m_units.AddItem(CutIntValue(kCutMillimetre), u"mm");
  m_axis = m_marks.alongWidth ? 0 : 1;
  m_unit = m_marks.unit;
  UpdateData(FALSE);

  // The template's placeholder gives the grid its place and its column titles.
  m_grid.SingleSelection = true;
  m_grid.SortOnHeaderClick = false;
  m_grid.CreateInPlaceOf(this, IDC_CUT_MARKS_GRID, 3, u"Offset|Hard");
  GridItem hard;
  // One click turns a hard mark soft and back.
  hard.mask = GVIF_TYPE | GVIF_FORMAT | GVIF_STATE;
  hard.state = GVIS_CLICKEDIT;
  hard.type = GVT_CHECKBOX;
  hard.format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  m_grid.SetColumnFormat(2, hard);
  m_grid.SetColumnWidth(1, 1);
  m_grid.SetColumnWidth(2, 1);
  m_grid.SetProportionalColumns();
  FillGrid(m_marks.marks, m_unit);
  EnableRemove();
  return TRUE;
}

void CDesignCutMarksDlg::SetOffsetFormat(int row, int unit) {
  // Both units hold real numbers: a millimetre offset such as 38.1 must survive opening and OK.
  m_grid.SetItemType(row, 1, GVT_DECIMAL, unit == kCutInch ? 3 : 2);
}

// Row 0 holds the titles, so marks[0] goes to row 1. A row is inserted only when missing: two
// marks first insert rows 1 and 2, and a refill after a unit change writes over them. Surplus rows
// are not removed, so a refill must pass as many marks as the grid has rows.
void CDesignCutMarksDlg::FillGrid(const std::vector<CCutMark>& marks, int unit) {
  m_grid.SetRedraw(false);
  for (size_t i = 0; i < marks.size(); ++i) {
    const int row = int(i) + 1;
    if (m_grid.GetRowCount() <= row) m_grid.InsertRow(u"");
    SetOffsetFormat(row, unit);
    _variant_t offset;
    offset.vt = VT_R8;
    offset.dblVal = marks[i].offset;
    m_grid.SetItemValue(row, 1, offset);
    m_grid.SetItemType(row, 2, GVT_CHECKBOX);
    m_grid.SetItemState(row, 2, m_grid.GetItemState(row, 2) | GVIS_CLICKEDIT);
    m_grid.SetItemValue(row, 2, CutBoolValue(marks[i].hard));
    // The second flag has no column and travels as row data, so that ReadGrid can hand it back.
    m_grid.SetRowData(row, CutBoolValue(marks[i].second));
  }
  GridItem offsetFormat;
  offsetFormat.mask = GVIF_TYPE;
  offsetFormat.type = GVT_DECIMAL;
  offsetFormat.decimals = unit == kCutInch ? 3 : 2;
  m_grid.SetColumnFormat(1, offsetFormat);
  m_grid.SetRedraw(true, true);
  // From here on ReadGrid, OnNew and OnOK take the grid's numbers to be in this unit.
  m_gridUnit = (int)m_units.SendMessage(WM_USER, 0, 0);
}

std::vector<CCutMark> CDesignCutMarksDlg::ReadGrid() const {
  std::vector<CCutMark> marks;
  if (m_grid.GetRowCount() < 2) return marks;
  for (int row = 1; row < m_grid.GetRowCount(); ++row) {
    CCutMark mark;
    if (m_gridUnit == kCutInch || m_gridUnit == kCutMillimetre) {
      _variant_t offset = m_grid.GetItemValue(row, 1);
      // A value that does not convert raises its error out of the handler.
      if (offset.vt != VT_EMPTY) offset.ChangeType(VT_R8);
      // An offset left blank counts as 0.
      mark.offset = offset.vt == VT_R8 ? offset.dblVal : 0;
    }
    const _variant_t hard = m_grid.GetItemValue(row, 2);
    mark.hard = hard.vt == VT_BOOL && hard.boolVal != VARIANT_FALSE;
    const _variant_t second = m_grid.GetRowData(row);
    mark.second = second.vt == VT_BOOL && second.boolVal != VARIANT_FALSE;
    marks.push_back(mark);
  }
  return marks;
}

void CDesignCutMarksDlg::EnableRemove() {
  // Row 0 is the titles and OnRemove sets -1 for no focus, so the button is live only on a mark.
  if (CWnd* remove = GetDlgItem(IDC_CUT_MARKS_REMOVE)) remove->EnableWindow(m_grid.GetFocusCell().row > 0);
}

// A new mark starts hard with a blank offset, and its offset cell opens for typing at once. The
// cell types are set before the editor starts.
void CDesignCutMarksDlg::OnNew() {
  const int row = m_grid.InsertRow(u"");
  SetOffsetFormat(row, m_gridUnit);
  m_grid.SetItemType(row, 2, GVT_CHECKBOX);
  m_grid.SetItemState(row, 2, m_grid.GetItemState(row, 2) | GVIS_CLICKEDIT);
  m_grid.SetItemValue(row, 2, CutBoolValue(true));
  m_grid.SetRowData(row, CutBoolValue(false));
  m_grid.SetFocusCell(row, 1);
  m_grid.SetSelectedRange(GridCellRange(row, 1, row, 1));
  m_grid.EnsureVisible(row, 1);
  m_grid.SetFocus();
  m_grid.OnEditCell(row, 1, VK_LBUTTON);
  EnableRemove();
}

void CDesignCutMarksDlg::OnRemove() {
  const int row = m_grid.GetFocusCell().row;
  if (row > 0) {
    m_grid.DeleteRow(row);
    // Clearing the focus keeps a second press of Remove from deleting the row that moved up.
    m_grid.SetFocusCell(-1, -1);
    m_grid.Invalidate();
  }
  EnableRemove();
}

void CDesignCutMarksDlg::OnGridRowChanged(NMHDR*, LRESULT*) { EnableRemove(); }

void CDesignCutMarksDlg::OnUnitChange(NMHDR*, LRESULT* result) {
  *result = 0;
  UpdateData(TRUE);
  // Picking the unit the grid already uses must not convert the offsets a second time.
  if (m_unit == m_gridUnit) return;
  m_grid.EndFocusEditor();
  // If a cell does not convert, ReadGrid throws before anything is written, so the grid and
  // m_gridUnit keep the old unit.
  std::vector<CCutMark> marks = ReadGrid();
  for (CCutMark& mark : marks) mark.offset = CutConverted(mark.offset, m_unit);
  FillGrid(marks, m_unit);
}

void CDesignCutMarksDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  m_grid.EndFocusEditor();
  m_marks.alongWidth = m_axis == 0;
  std::vector<CCutMark> marks = ReadGrid();
  // Marks leave in rising offset order whatever the row order. The sort is stable, so marks with
  // equal offsets keep the order of their rows.
  std::stable_sort(marks.begin(), marks.end(),
                   [](const CCutMark& a, const CCutMark& b) { return a.offset < b.offset; });
  m_marks.marks = std::move(marks);
  m_marks.unit = m_gridUnit;
  EndDialog(IDOK);
}
