/*
 * Lets the user edit a set of crop ratios, trims and head guides in a modal dialog built from an
 * in-memory template. OnInitDialog lays a grid over a placeholder control and fills it from
 * m_ratios through AddRow, which OnAdd also uses for a new row. From then on the grid cells and
 * the edit fields hold the working values, and each row carries its shared flag as row data. OnOK
 * reads everything back into a copy and assigns it to the caller's object last, so cancelling, or
 * a colour that does not parse, leaves the caller's settings as they were.
 */
#include "dialogs/aspectratiosdlg.h"

#include <algorithm>
#include <cmath>

#include "dialogs/dialogs_resource.h"
#include "win32/resources.h"

namespace {

constexpr DWORD kRatiosChild = WS_CHILD | WS_VISIBLE;
// The enumerators are the grid's column indexes from 0, and kRatiosColumns comes last so that it
// equals the column count, 6. A new column goes before it and needs a heading in OnInitDialog, a
// cell in AddRow and a read in OnOK.
enum RatiosColumn {
  kRatiosHead,
  kRatiosOn,
  kRatiosDescription,
  kRatiosX,
  kRatiosY,
  kRatiosColour,
  kRatiosColumns
};

// Positions and sizes are in dialog units. The first STATIC only reserves the grid's place.
// ES_NUMBER keeps typing to digits, so the trim and guide fields take whole numbers without a
// sign.
const DialogTemplate kAspectRatios{
    IDD_ASPECT_RATIOS,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    0,
    300,
    232,
    u"Aspect Ratios",
    u"Microsoft Sans Serif",
    8,
    {
        {u"STATIC", nullptr, IDC_RATIOS_GRID, kRatiosChild | WS_BORDER, 7, 7, 230, 110},
        {u"BUTTON", u"&Add", IDC_RATIOS_ADD, kRatiosChild | WS_TABSTOP, 243, 7, 50, 14},
        {u"BUTTON", u"&Remove", IDC_RATIOS_REMOVE, kRatiosChild | WS_TABSTOP, 243, 25, 50, 14},
        {u"BUTTON", u"Image trims", IDC_RATIOS_TRIM_ON, kRatiosChild | WS_TABSTOP | BS_AUTOCHECKBOX, 7, 124,
         80, 10},
        {u"STATIC", u"X:", 0xFFFF, kRatiosChild, 95, 125, 10, 8},
        {u"EDIT", nullptr, IDC_RATIOS_TRIM_X, kRatiosChild | WS_TABSTOP | WS_BORDER | ES_NUMBER, 107, 123, 30,
         12},
        {u"STATIC", u"Y:", 0xFFFF, kRatiosChild, 145, 125, 10, 8},
        {u"EDIT", nullptr, IDC_RATIOS_TRIM_Y, kRatiosChild | WS_TABSTOP | WS_BORDER | ES_NUMBER, 157, 123, 30,
         12},
        {u"BUTTON", u"Head guides", IDC_RATIOS_GUIDES_ON, kRatiosChild | WS_TABSTOP | BS_AUTOCHECKBOX, 7, 144,
         80, 10},
        {u"STATIC", u"X:", 0xFFFF, kRatiosChild, 95, 145, 10, 8},
        {u"EDIT", nullptr, IDC_RATIOS_GUIDES_X, kRatiosChild | WS_TABSTOP | WS_BORDER | ES_NUMBER, 107, 143,
         30, 12},
        {u"STATIC", u"Y:", 0xFFFF, kRatiosChild, 145, 145, 10, 8},
        {u"EDIT", nullptr, IDC_RATIOS_GUIDES_Y, kRatiosChild | WS_TABSTOP | WS_BORDER | ES_NUMBER, 157, 143,
         30, 12},
        {u"STATIC", u"Top %:", 0xFFFF, kRatiosChild, 20, 163, 35, 8},
        {u"EDIT", nullptr, IDC_RATIOS_GUIDES_TOP, kRatiosChild | WS_TABSTOP | WS_BORDER | ES_NUMBER, 57, 161,
         30, 12},
        {u"STATIC", u"Bottom %:", 0xFFFF, kRatiosChild, 95, 163, 40, 8},
        {u"EDIT", nullptr, IDC_RATIOS_GUIDES_BOTTOM, kRatiosChild | WS_TABSTOP | WS_BORDER | ES_NUMBER, 137,
         161, 30, 12},
        {u"STATIC", u"Centre %:", 0xFFFF, kRatiosChild, 175, 163, 40, 8},
        {u"EDIT", nullptr, IDC_RATIOS_GUIDES_CENTRE, kRatiosChild | WS_TABSTOP | WS_BORDER | ES_NUMBER, 217,
         161, 30, 12},
        {u"BUTTON", u"OK", IDOK, kRatiosChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 189, 211, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kRatiosChild | WS_TABSTOP, 243, 211, 50, 14},
    }};
// Must stay below kAspectRatios, whose address it takes: objects in one source file are
// initialised in the order they are written.
const DialogTemplateRegistrar g_aspectRatiosTemplates({&kAspectRatios});

// Adding 0.5 before the cast rounds a non-negative fraction to the nearest whole percent, where
// the cast alone would cut it off: 0.125 gives 12.5, then 13.
int RatiosPercent(float fraction) { return int(fraction * 100 + 0.5); }

}  // namespace

// A COLORREF holds red in its lowest byte, so the channels are taken out one by one: RGB(255, 128,
// 0) is 0x000080FF as a number but gives "FF8000" here.
CString AspectRatioColourText(COLORREF colour) {
  CString text;
  text.Format(u"%02X%02X%02X", GetRValue(colour), GetGValue(colour), GetBValue(colour));
  return text;
}

// Accepts exactly six hex digits of either case, with blanks around them and one leading #
// allowed. On failure colour is left untouched.
bool ParseAspectRatioColour(const CString& text, COLORREF& colour) {
  CString digits = text;
  digits.Trim();
  if (!digits.IsEmpty() && digits[0] == u'#') digits = digits.Mid(1);
  if (digits.GetLength() != 6) return false;
  unsigned value = 0;
  for (int i = 0; i < 6; ++i) {
    const char16_t c = digits[i];
    int v = c >= u'0' && c <= u'9'   ? c - u'0'
            : c >= u'A' && c <= u'F' ? c - u'A' + 10
            : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                     : -1;
    if (v < 0) return false;
    value = value * 16 + unsigned(v);
  }
  // The text has red first and a COLORREF has it last, so value cannot be assigned directly.
  // "#FF8000" makes value 0xFF8000, which splits into 255, 128 and 0.
  colour = RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
  return true;
}

BEGIN_MESSAGE_MAP(CAspectRatiosDlg, CDialog)
ON_BN_CLICKED(IDC_RATIOS_ADD, OnAdd)
ON_BN_CLICKED(IDC_RATIOS_REMOVE, OnRemove)
END_MESSAGE_MAP()

CAspectRatiosDlg::CAspectRatiosDlg(CAspectRatios& ratios, CWnd* parent)
    : CDialog(IDD_ASPECT_RATIOS, parent), m_ratios(ratios) {}

// Returns the index of the new row. The cells filled here are what OnOK later reads, so the column
// types must suit the conversions there.
int CAspectRatiosDlg::AddRow(const CAspectRatio& ratio) {
  const int row = m_grid.InsertRow(u"");
  // The shared flag has no column of its own. OnRemove reads it from here to refuse the deletion,
  // and OnOK to rebuild the ratio with the same scope.
  m_grid.SetRowData(row, _variant_t(ratio.shared));
  m_grid.SetItemType(row, kRatiosOn, GVT_CHECKBOX);
  m_grid.SetItemValue(row, kRatiosOn, _variant_t(ratio.on));
  m_grid.SetItemText(row, kRatiosDescription, ratio.description);
  m_grid.SetItemType(row, kRatiosX, GVT_INTEGER);
  m_grid.SetItemValue(row, kRatiosX, _variant_t(long(ratio.x)));
  m_grid.SetItemType(row, kRatiosY, GVT_INTEGER);
  m_grid.SetItemValue(row, kRatiosY, _variant_t(long(ratio.y)));
  m_grid.SetItemText(row, kRatiosColour, AspectRatioColourText(ratio.colour));
  m_grid.SetItemBkColour(row, kRatiosHead, ratio.colour);
  // Starts after the head column, so that the colour swatch set above is not painted over by the
  // grey of a shared row.
  for (int col = kRatiosOn; col < kRatiosColumns; ++col) {
    m_grid.SetItemReadOnly(row, col, ratio.shared);
    // A wider scope's ratio is greyed: it is shown, not the job's to change.
    if (ratio.shared) m_grid.SetItemBkColour(row, col, GetSysColor(COLOR_BTNFACE));
  }
  return row;
}

BOOL CAspectRatiosDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CRect place;
  // The placeholder gives the grid its rectangle, already scaled from dialog units to pixels. It
  // is then hidden and gives up its id, so that IDC_RATIOS_GRID finds the grid alone.
  if (CWnd* holder = GetDlgItem(IDC_RATIOS_GRID)) {
    holder->GetWindowRect(&place);
    ScreenToClient(&place);
    holder->ShowWindow(SW_HIDE);
    holder->SetDlgCtrlID(0xFFFF);
  }
  m_grid.SingleSelection = true;
  m_grid.SortOnHeaderClick = false;
  m_grid.Create(place, this, IDC_RATIOS_GRID, WS_CHILD | WS_TABSTOP | WS_VISIBLE | WS_BORDER);
  m_grid.SetColumnCount(kRatiosColumns);
  // Row 0 holds the headings and column 0 the colour swatches. SelectedRow and OnOK start from the
  // fixed row count, so ratios begin at row 1.
  m_grid.SetFixedRowCount(1);
  m_grid.SetFixedColumnCount(1);
  const char16_t* headings[kRatiosColumns] = {u"", u"On", u"Description", u"X", u"Y", u"Colour"};
  for (int col = 0; col < kRatiosColumns; ++col) m_grid.SetItemText(0, col, headings[col]);
  m_grid.SetColumnWidth(kRatiosHead, 14);
  m_grid.SetColumnWidth(kRatiosOn, 30);
  m_grid.SetColumnWidth(kRatiosX, 36);
  m_grid.SetColumnWidth(kRatiosY, 36);
  m_grid.SetColumnWidth(kRatiosColour, 60);
  m_grid.SetFillColumn(kRatiosDescription);
  for (int i = 0; i < m_ratios.GetCount(); ++i) AddRow(m_ratios.GetAt(i));

  CheckDlgButton(IDC_RATIOS_TRIM_ON, m_ratios.trimOn ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemInt(IDC_RATIOS_TRIM_X, UINT(m_ratios.trimX));
  SetDlgItemInt(IDC_RATIOS_TRIM_Y, UINT(m_ratios.trimY));
  CheckDlgButton(IDC_RATIOS_GUIDES_ON, m_ratios.headGuidesOn ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemInt(IDC_RATIOS_GUIDES_X, UINT(m_ratios.headGuideX));
  SetDlgItemInt(IDC_RATIOS_GUIDES_Y, UINT(m_ratios.headGuideY));
  SetDlgItemInt(IDC_RATIOS_GUIDES_TOP, UINT(RatiosPercent(m_ratios.headGuideTop)));
  SetDlgItemInt(IDC_RATIOS_GUIDES_BOTTOM, UINT(RatiosPercent(m_ratios.headGuideBottom)));
  SetDlgItemInt(IDC_RATIOS_GUIDES_CENTRE, UINT(RatiosPercent(m_ratios.headGuideCentre)));
  return TRUE;
}

// Gives -1 when the focus cell is outside the ratio rows, as with the heading row 0 or the -1 that
// OnRemove sets.
int CAspectRatiosDlg::SelectedRow() const {
  const int row = m_grid.GetFocusCell().row;
  return row >= m_grid.GetFixedRowCount() && row < m_grid.GetRowCount(false) ? row : -1;
}

// The new ratio exists only as a grid row until OnOK collects it; the focus goes to its
// description so that the user can type at once.
void CAspectRatiosDlg::OnAdd() {
  CAspectRatio ratio;
  ratio.description = u"1:1";
  const int row = AddRow(ratio);
  m_grid.SetFocusCell(row, kRatiosDescription);
  m_grid.EnsureVisible(row, kRatiosDescription);
  m_grid.SetFocus();
}

void CAspectRatiosDlg::OnRemove() {
  const int row = SelectedRow();
  // A wider scope's ratio is not the job's to remove.
  if (row < 0 || bool(m_grid.GetRowData(row))) return;
  m_grid.DeleteRow(row);
  // Clears the focus cell, so SelectedRow gives -1 and another click on Remove deletes nothing
  // until a row is chosen again.
  m_grid.SetFocusCell(-1, -1);
  m_grid.Invalidate();
}

void CAspectRatiosDlg::OnOK() {
  CAspectRatios edited(m_ratios);
  // The list is rebuilt from the grid, shared rows included, so deleted rows drop out and the
  // grid's order is kept.
  edited.ratios.clear();
  for (int row = m_grid.GetFixedRowCount(); row < m_grid.GetRowCount(false); ++row) {
    CAspectRatio ratio(bool(m_grid.GetRowData(row)));
    ratio.description = m_grid.GetItemText(row, kRatiosDescription);
    ratio.on = bool(m_grid.GetItemValue(row, kRatiosOn));
    ratio.x = int32_t(long(m_grid.GetItemValue(row, kRatiosX)));
    ratio.y = int32_t(long(m_grid.GetItemValue(row, kRatiosY)));
    COLORREF colour = 0;
    // A colour that does not parse puts the focus on its cell and returns before m_ratios is
    // assigned and before CDialog::OnOK, so the dialog stays open with the user's input.
    if (!ParseAspectRatioColour(m_grid.GetItemText(row, kRatiosColour), colour)) {
      m_grid.SetFocusCell(row, kRatiosColour);
      m_grid.SetFocus();
      return;
    }
    ratio.colour = colour;
    edited.Add(ratio);
  }
  edited.trimOn = IsDlgButtonChecked(IDC_RATIOS_TRIM_ON) == BST_CHECKED;
  edited.trimX = int32_t(GetDlgItemInt(IDC_RATIOS_TRIM_X));
  edited.trimY = int32_t(GetDlgItemInt(IDC_RATIOS_TRIM_Y));
  edited.headGuidesOn = IsDlgButtonChecked(IDC_RATIOS_GUIDES_ON) == BST_CHECKED;
  edited.headGuideX = int32_t(GetDlgItemInt(IDC_RATIOS_GUIDES_X));
  edited.headGuideY = int32_t(GetDlgItemInt(IDC_RATIOS_GUIDES_Y));
  // The two guide lines in either order: the upper one is the top.
  const int top = int(GetDlgItemInt(IDC_RATIOS_GUIDES_TOP)),
            bottom = int(GetDlgItemInt(IDC_RATIOS_GUIDES_BOTTOM));
  // Percents go back to fractions here: 90 typed as top and 10 as bottom are stored as 0.10 and
  // 0.90.
  edited.headGuideTop = float(std::min(top, bottom) / 100.0);
  edited.headGuideBottom = float(std::max(top, bottom) / 100.0);
  edited.headGuideCentre = float(int(GetDlgItemInt(IDC_RATIOS_GUIDES_CENTRE)) / 100.0);
  m_ratios = edited;
  CDialog::OnOK();
}
