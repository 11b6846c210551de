/*
 * Lets the user edit copies of a list of look-up tables and writes them back on OK; until then the
 * caller's list, held by reference, isn't changed. Grid row 0 is the heading, and the rows from 1
 * on hold an index into m_records. One control edits the values of the row in m_editingRow, so
 * KeepEditorWork must store its contents before another record is loaded. Names live in the grid
 * cells until OnOK collects them.
 */
#include "output/lutdlg.h"

#include <algorithm>
#include <vector>

#include "afx/afxwin.h"
#include "afx/buttonimage.h"
#include "afx/olecontrolsite.h"
#include "com/combase.h"
#include "com/comdef.h"
#include "document/details.h"
#include "output/output_resource.h"
#include "win32/resources.h"

namespace {

constexpr DWORD kLutChild = WS_CHILD | WS_VISIBLE;

// The grid entry is a placeholder that OnInitDialog measures and destroys before it creates m_grid
// under the same identifier. The arrow buttons have no text because their icons are sent to them
// at run time.
const DialogTemplate kLutTemplate{
    IDD_LUT_EDITOR,
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    0,
    347,
    258,
    u"Look Up Table (LUT) Editor",
    u"MS Shell Dlg",
    8,
    {
        {u"STATIC", u"&Table", 0xFFFF, kLutChild | SS_LEFT, 8, 7, 19, 8},
        {u"wyrGridCtl", u"Description", IDC_LUT_GRID, kLutChild | WS_TABSTOP | WS_BORDER, 7, 18, 121, 183},
        {u"BUTTON", u"&New", IDC_LUT_NEW, kLutChild | WS_TABSTOP | BS_PUSHBUTTON, 16, 208, 50, 14},
        {u"BUTTON", u"&Remove", IDC_LUT_REMOVE, kLutChild | WS_TABSTOP | BS_PUSHBUTTON, 69, 208, 50, 14},
        {u"BUTTON", nullptr, IDC_LUT_UP, kLutChild | WS_TABSTOP | BS_PUSHBUTTON | BS_ICON, 134, 169, 14, 14},
        {u"BUTTON", nullptr, IDC_LUT_DOWN, kLutChild | WS_TABSTOP | BS_PUSHBUTTON | BS_ICON, 134, 185, 14,
         14},
        {u"BUTTON", u"Values", 0xFFFF, kLutChild | BS_GROUPBOX, 158, 7, 182, 222},
        {u"{12B65E20-171C-11D3-BD0F-0080C8E4AFC3}", nullptr, IDC_LUT_EDITOR, kLutChild | WS_TABSTOP, 163, 17,
         172, 209},
        {u"BUTTON", u"OK", IDOK, kLutChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 234, 237, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kLutChild | WS_TABSTOP | BS_PUSHBUTTON, 290, 237, 50, 14},
    }};
const DialogTemplateRegistrar g_lutTemplates({&kLutTemplate});

// 16 by 16 arrows, 32-bit with alpha, bottom row first: up (103) and down (102).
std::vector<BYTE> LutArrowIcon(bool up) {
  const int size = 16;
  // The 40 bytes of header and 16 * 16 * 4 bytes of pixels make 1064 bytes. They start at zero, so
  // pixels outside the arrow stay transparent.
  std::vector<BYTE> bytes(40 + (size_t)size * size * 4, 0);
  auto put32 = [&bytes](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = (BYTE)(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, size);
  put32(8, size);
  bytes[12] = 1;
  bytes[14] = 32;
  for (int y = 0; y < size; ++y) {
    // The point of the arrow at the top (up) or bottom (down); a shaft below or above it.
    const int fromPoint = up ? y - 3 : 12 - y;
    const bool head = fromPoint >= 0 && fromPoint < 6;
    for (int x = 0; x < size; ++x) {
      // dx counts columns from the middle pair, so x = 7 and x = 8 both give 0. For the up arrow,
      // y = 3 gives fromPoint 0 and two black pixels, and y = 8 gives 5 and twelve pixels, x = 2
      // to 13; the shaft is four wide.
      const int dx = x < 8 ? 7 - x : x - 8;
      const bool inHead = head && dx <= fromPoint;
      const bool inShaft = (up ? (y >= 9 && y <= 13) : (y >= 2 && y <= 6)) && dx <= 1;
      // Rows are stored from the bottom, so y = 0 starts at 40 + 15 * 16 * 4 = 1000.
      BYTE* p = bytes.data() + 40 + ((size_t)(size - 1 - y) * size + x) * 4;
      if (inHead || inShaft) p[0] = 0, p[1] = 0, p[2] = 0, p[3] = 255;
    }
  }
  return bytes;
}

// The resource table below gets a raw pointer to these bytes, so they live in a static that
// outlasts the call.
const std::vector<BYTE>& LutUpIcon() {
  static const std::vector<BYTE> bytes = LutArrowIcon(true);
  return bytes;
}
const std::vector<BYTE>& LutDownIcon() {
  static const std::vector<BYTE> bytes = LutArrowIcon(false);
  return bytes;
}

const ResourceTableRegistrar g_lutResources(
    {}, {{RT_ICON, MAKEINTRESOURCE(IDI_LUT_UP), LutUpIcon().data(), LutUpIcon().size()},
         {RT_ICON, MAKEINTRESOURCE(IDI_LUT_DOWN), LutDownIcon().data(), LutDownIcon().size()}});

}  // namespace

BEGIN_MESSAGE_MAP(CLUTsDlg, CDialog)
ON_BN_CLICKED(IDC_LUT_NEW, OnNew)
ON_BN_CLICKED(IDC_LUT_REMOVE, OnRemove)
ON_BN_CLICKED(IDC_LUT_UP, OnUp)
ON_BN_CLICKED(IDC_LUT_DOWN, OnDown)
ON_NOTIFY(GVN_ROWSELCHANGED, IDC_LUT_GRID, OnFocusRowChanged)
ON_NOTIFY(GVN_REMOVINGROW, IDC_LUT_GRID, OnRowRemoving)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CLUTsDlg::CLUTsDlg(CLutList& luts, int newMode, const CString& selectedId, CWnd* parent)
    : CDialog(IDD_LUT_EDITOR, parent), m_luts(luts), m_newMode(newMode), m_selectedId(selectedId) {
  m_upIcon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCE(IDI_LUT_UP));
  m_downIcon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCE(IDI_LUT_DOWN));
}

// The buttons only get the handles through BM_SETIMAGE; the dialog still owns the icons and
// destroys them here.
CLUTsDlg::~CLUTsDlg() {
  DestroyIcon(m_upIcon);
  DestroyIcon(m_downIcon);
}

// Returns null for a row without data, an index out of range or a freed slot. A negative index
// becomes a huge size_t and fails the range test too.
CLutRecord* CLUTsDlg::RecordOf(int row) {
  _variant_t data = m_grid.GetRowData(row);
  if (data.vt == VT_EMPTY) return nullptr;
  data.ChangeType(VT_I4);
  const size_t index = (size_t)data.lVal;
  return index < m_records.size() ? m_records[index].get() : nullptr;
}

// Records are only appended and a freed slot isn't used again, so the indexes held by other rows
// stay right. With three records in their first order, removing row 2 frees slot 1, and the next
// new record gets index 3.
void CLUTsDlg::SetRowRecord(int row, const CLutRecord& record) {
  m_records.push_back(std::make_unique<CLutRecord>(record));
  m_grid.SetRowData(row, _variant_t((long)(m_records.size() - 1)));
}

BOOL CLUTsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (CWnd* up = GetDlgItem(IDC_LUT_UP)) up->SendMessage(BM_SETIMAGE, IMAGE_ICON, (LPARAM)m_upIcon);
  if (CWnd* down = GetDlgItem(IDC_LUT_DOWN)) down->SendMessage(BM_SETIMAGE, IMAGE_ICON, (LPARAM)m_downIcon);
  if (AfxCreateControlSite(this, IDD_LUT_EDITOR, IDC_LUT_EDITOR))
    if (IUnknown* control = AfxGetControlUnknown(GetDlgItem(IDC_LUT_EDITOR)))
      control->QueryInterface(yvoImage::IID_ILutEditor, (void**)&m_editor);

  // The template's placeholder gives the grid its place and its heading.
  CString heading = u"Description";
  CRect place(0, 0, 0, 0);
  if (CWnd* placeholder = GetDlgItem(IDC_LUT_GRID)) {
    placeholder->GetWindowText(heading);
    placeholder->GetWindowRect(&place);
    ScreenToClient(&place);
    placeholder->DestroyWindow();
  }
  m_grid.ListMode = true;
  m_grid.SingleSelection = true;
  m_grid.Create(place, this, IDC_LUT_GRID, WS_CHILD | WS_TABSTOP | WS_VISIBLE | WS_BORDER);
  m_grid.SetRedraw(false);
  m_grid.SetColumnCount(2);
  m_grid.SetFixedRowCount(1);
  m_grid.SetFixedColumnCount(1);
  // Dialog base units are the pixels for 4 horizontal and 8 vertical dialog units. At 8 by 16 the
  // heading is 16 * 9 / 8 = 18 pixels high and the first column 8 * 6.5 / 4 = 13 wide.
  const LONG units = GetDialogBaseUnits();
  m_grid.SetRowHeight(0, int(HIWORD(units) * 9 / 8));
  m_grid.SetColumnWidth(0, int(LOWORD(units) * 6.5 / 4));
  const int bar = heading.Find(u'|');
  m_grid.SetItemText(0, 1, (bar < 0 ? heading : heading.Left(bar)).GetString());
  m_grid.SetItemFormat(0, 1, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  m_grid.SetFillColumn(1);
  int focus = 0;
  for (int i = 0; i < m_luts.GetCount(); ++i) {
    const CLutRecord record = m_luts.GetAt(i);
    const int row = m_grid.InsertRow(u"");
    m_grid.SetItemText(row, 1, record.name.GetString());
    SetRowRecord(row, record);
    if (!m_selectedId.IsEmpty() && CString(record.id) == m_selectedId) focus = row;
  }
  m_grid.SetRedraw(true, true);
  // Row 0 means that no record has the wanted id, and nothing is opened. The handler ignores its
  // arguments, so it can be called directly to load the record.
  if (focus > 0) {
    m_grid.SetFocusCell(focus, 1);
    m_grid.SetSelectedRange(GridCellRange(focus, 0, focus, 1));
    LRESULT ignored = 0;
    OnFocusRowChanged(nullptr, &ignored);
  }
  EnableButtons();
  return TRUE;
}

void CLUTsDlg::EnableButtons() {
  // With no focus cell the row is -1 and counts as 0, which disables all four controls. The row
  // count includes the heading: with three LUTs it is 4, so at row 3 Down is off, since 3 + 1
  // isn't below 4.
  const int focus = std::max(0, m_grid.GetFocusCell().row);
  const int rows = m_grid.GetRowCount(false);
  if (CWnd* w = GetDlgItem(IDC_LUT_REMOVE)) w->EnableWindow(focus > 0);
  if (CWnd* w = GetDlgItem(IDC_LUT_UP)) w->EnableWindow(focus > 1);
  if (CWnd* w = GetDlgItem(IDC_LUT_DOWN)) w->EnableWindow(focus > 0 && focus + 1 < rows);
  if (CWnd* w = GetDlgItem(IDC_LUT_EDITOR)) w->EnableWindow(focus > 0);
}

void CLUTsDlg::KeepEditorWork() {
  if (m_editingRow == -1 || !m_editor) return;
  if (CLutRecord* record = RecordOf(m_editingRow)) record->TakeFrom(m_editor);
}

void CLUTsDlg::OnFocusRowChanged(NMHDR*, LRESULT*) {
  // m_editingRow still names the row being left, so its values must be stored before the new row
  // is set and loaded.
  KeepEditorWork();
  const int focus = m_grid.GetFocusCell().row;
  m_editingRow = focus > 0 ? focus : -1;
  if (m_editingRow > 0 && m_editor)
    if (CLutRecord* record = RecordOf(m_editingRow)) record->GiveTo(m_editor);
  EnableButtons();
}

void CLUTsDlg::OnNew() {
  KeepEditorWork();
  // While this is -1, a row change handled during the insertion can't store the old editor
  // contents in a record.
  m_editingRow = -1;
  GUID guid{};
  CoCreateGuid(&guid);
  CLutRecord record;
  record.id = CString(FormatGID(reinterpret_cast<const BYTE*>(&guid)));
  if (m_newMode == 1)
    record.SetModeTwo();
  else
    record.SetModeOne();
  const int row = m_grid.InsertRow(u"");
  SetRowRecord(row, record);
  // The new row becomes the editing row and is loaded before the focus moves, so a row change
  // handled then stores the editor's contents in their own record.
  m_editingRow = row;
  if (m_editor) RecordOf(row)->GiveTo(m_editor);
  m_grid.SetFocusCell(row, 1);
  m_grid.SetSelectedRange(GridCellRange(row, 0, row, 1));
  m_grid.EnsureVisible(row, 1);
  m_grid.SetFocus();
  m_grid.OnEditCell(row, 1, VK_LBUTTON);
  EnableButtons();
}

void CLUTsDlg::OnRemove() {
  const int focus = m_grid.GetFocusCell().row;
  if (focus <= 0) return;
  m_grid.DeleteRow(focus);
  // The editor's contents belong to the deleted row, whose number may now be that of the next
  // record, so they must not be stored any more.
  m_editingRow = -1;
  m_grid.SetFocusCell(-1, -1);
  EnableButtons();
}

void CLUTsDlg::Move(int offset) {
  KeepEditorWork();
  m_editingRow = -1;
  const int focus = m_grid.GetFocusCell().row;
  const int target = focus + offset;
  // Row 0 is the heading, so a move must start and end between 1 and the last row. With a row
  // count of 4, row 3 can't go down, and row 1 can't go up because its target is 0.
  if (focus <= 0 || target <= 0 || target >= m_grid.GetRowCount(false)) return;
  m_grid.SwapRows(focus, target);
  m_grid.SetFocusCell(target, 1);
  m_grid.SetSelectedRange(GridCellRange(target, 0, target, 1));
  m_grid.Invalidate();
  EnableButtons();
}

void CLUTsDlg::OnUp() { Move(-1); }
void CLUTsDlg::OnDown() { Move(1); }

// Frees the record while the row's data can still be read. The slot is emptied, not erased,
// because erasing it would shift the indexes that other rows hold.
void CLUTsDlg::OnRowRemoving(NMHDR* header, LRESULT*) {
  const auto* notify = reinterpret_cast<const GridNotify*>(header);
  if (!notify || notify->row <= 0) return;
  _variant_t data = m_grid.GetRowData(notify->row);
  if (data.vt == VT_EMPTY) return;
  data.ChangeType(VT_I4);
  const size_t index = (size_t)data.lVal;
  if (index < m_records.size()) m_records[index].reset();
}

void CLUTsDlg::OnOK() {
  KeepEditorWork();
  if (m_editingRow != -1)
    if (CLutRecord* record = RecordOf(m_editingRow)) m_chosenId = CString(record->id);
  // The records are the dialog's own copies, so the caller's list can be cleared and refilled in
  // grid order. Rows without a record are left out.
  m_luts.Clear();
  for (int row = 1; row < m_grid.GetRowCount(false); ++row) {
    CLutRecord* record = RecordOf(row);
    if (!record) continue;
    record->name = m_grid.GetItemText(row, 1);
    m_luts.Add(*record);
  }
  EndDialog(IDOK);
}

void CLUTsDlg::OnDestroy() {
  // The reference is given up before the base class handles the destruction; from then on
  // KeepEditorWork finds no editor and does nothing.
  m_editor.Release();
  CDialog::OnDestroy();
}
