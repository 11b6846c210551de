/*
 * Builds the options property sheet from in-memory dialog templates and carries the operator's
 * choices back to the program. COptionsDlg holds a copy of COptions; its pages fill their controls
 * from that copy, from the class-wide COptions values or from the folder settings, and write back
 * in OnApply. Only per-object fields such as the unit and the view size go through the copy, which
 * the installed runner hands back on OK. Class-wide values and the folder lists are written
 * straight to the program's settings when their page applies. InstallOptionsDialog must have run
 * before COptions::RunDialog can show anything.
 */
#include "shell/optionsdlg.h"

#include <cmath>
#include <cwchar>

#include "afx/afxwin.h"
#include "afx/keystate.h"
#include "controls/propertiesdlg.h"
#include "core/pathutils.h"
#include "shell/resource.h"
#include "win32/resources.h"

namespace {

constexpr DWORD kOptionsChild = WS_CHILD | WS_VISIBLE;
// The pages leave out WS_VISIBLE because the property sheet shows and hides them itself;
// DS_CONTROL lets Tab move between a page's controls and the sheet's buttons.
constexpr DWORD kOptionsPage = WS_CHILD | DS_SETFONT | DS_CONTROL;

// WS_GROUP on the first radio button opens the unit group and WS_GROUP on the second group box
// closes it, so the two unit buttons exclude only each other.
const DialogTemplate kOptionsGeneral{
    IDD_OPTIONS_GENERAL,
    kOptionsPage,
    0,
    0,
    250,
    150,
    u"General",
    u"MS Shell Dlg",
    8,
    {
        {u"BUTTON", u"Units", 0xFFFF, kOptionsChild | BS_GROUPBOX, 7, 7, 236, 42},
        {u"BUTTON", u"&Imperial (inches)", IDC_OPTIONS_IMPERIAL,
         kOptionsChild | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 16, 19, 120, 10},
        {u"BUTTON", u"&Metric (millimetres)", IDC_OPTIONS_METRIC, kOptionsChild | BS_AUTORADIOBUTTON, 16, 32, 120,
         10},
        {u"BUTTON", u"Page view size", 0xFFFF, kOptionsChild | BS_GROUPBOX | WS_GROUP, 7, 56, 236, 50},
        {u"STATIC", u"&Width:", 0xFFFF, kOptionsChild | SS_LEFT, 16, 71, 40, 8},
        {u"EDIT", nullptr, IDC_OPTIONS_WIDTH, kOptionsChild | WS_BORDER | WS_TABSTOP | WS_DISABLED | ES_AUTOHSCROLL,
         60, 69, 50, 12},
        {u"STATIC", u"&Height:", 0xFFFF, kOptionsChild | SS_LEFT, 16, 88, 40, 8},
        {u"EDIT", nullptr, IDC_OPTIONS_HEIGHT, kOptionsChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 60, 86, 50,
         12},
    }};

// The static is never shown: it only marks the rectangle under the tabs where OnInitDialog puts
// the three list dialogs. Its 228 by 117 units match the size of kOptionsPathsList, so change both
// together.
const DialogTemplate kOptionsPaths{
    IDD_OPTIONS_PATHS,
    kOptionsPage,
    0,
    0,
    250,
    150,
    u"VOJ Paths",
    u"MS Shell Dlg",
    8,
    {
        {u"SysTabControl32", nullptr, IDC_OPTIONS_PATHS_TAB, kOptionsChild | WS_TABSTOP, 7, 7, 236, 136},
        {u"STATIC", nullptr, IDC_OPTIONS_PATHS_PLACE, WS_CHILD | SS_LEFT, 11, 22, 228, 117},
    }};

// Used three times, once for each folder kind. It starts hidden, so that ShowList alone decides
// which of the three is seen. The grid static is again only a placeholder for the real grid.
const DialogTemplate kOptionsPathsList{
    IDD_OPTIONS_PATHS_LIST,
    WS_CHILD | DS_SETFONT | DS_CONTROL,
    0,
    0,
    228,
    117,
    nullptr,
    u"MS Shell Dlg",
    8,
    {
        {u"STATIC", nullptr, IDC_OPTIONS_PATHS_GRID, WS_CHILD | SS_LEFT, 4, 4, 170, 78},
        {u"BUTTON", u"&New", IDC_OPTIONS_PATHS_NEW, kOptionsChild | WS_TABSTOP, 178, 4, 46, 14},
        {u"BUTTON", u"&Remove", IDC_OPTIONS_PATHS_REMOVE, kOptionsChild | WS_TABSTOP, 178, 21, 46, 14},
        {u"BUTTON", u"...", IDC_OPTIONS_PATHS_BROWSE, kOptionsChild | WS_TABSTOP, 178, 38, 46, 14},
        {u"BUTTON", u"Up", IDC_OPTIONS_PATHS_UP, kOptionsChild | WS_TABSTOP, 178, 55, 22, 14},
        {u"BUTTON", u"Down", IDC_OPTIONS_PATHS_DOWN, kOptionsChild | WS_TABSTOP, 202, 55, 22, 14},
        {u"STATIC", nullptr, IDC_OPTIONS_PATHS_HINT, kOptionsChild | SS_LEFT, 4, 86, 220, 16},
        {u"STATIC", u"Used with VOJ files only", 0xFFFF, kOptionsChild | SS_LEFT, 4, 104, 220, 8},
    }};

// The order of the four radio buttons is data: DDX_Radio turns the position in the group into the
// JOBTYPES_ value, so the third button, SQL jobs only, gives 2. WS_GROUP on the check box ends the
// group; without it the check box would be counted among the radio buttons.
const DialogTemplate kOptionsJobTypes{IDD_OPTIONS_JOB_TYPES,
                               kOptionsPage,
                               0,
                               0,
                               250,
                               150,
                               u"Job/file types",
                               u"MS Shell Dlg",
                               8,
                               {
                                   {u"BUTTON", u"I use both but mainly SQL jobs", IDC_OPTIONS_MAINLY_SQL,
                                    kOptionsChild | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 14, 14, 220, 10},
                                   {u"BUTTON", u"I use both but mainly VOJ files", IDC_OPTIONS_MAINLY_VOJ,
                                    kOptionsChild | BS_AUTORADIOBUTTON, 14, 28, 220, 10},
                                   {u"BUTTON", u"I only use SQL jobs", IDC_OPTIONS_ONLY_SQL,
                                    kOptionsChild | BS_AUTORADIOBUTTON, 14, 42, 220, 10},
                                   {u"BUTTON", u"I only use VOJ files", IDC_OPTIONS_ONLY_VOJ,
                                    kOptionsChild | BS_AUTORADIOBUTTON, 14, 56, 220, 10},
                                   {u"BUTTON", u"I send my jobs to a lab &using SQL", IDC_OPTIONS_SENT_TO_SQL,
                                    kOptionsChild | WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, 14, 80, 220, 10},
                               }};

// The registrar is given the addresses of the templates, so it stands after them and they must
// live as long as the program.
const DialogTemplateRegistrar g_optionsTemplates({&kOptionsGeneral, &kOptionsPaths, &kOptionsPathsList, &kOptionsJobTypes});

const ResourceTableRegistrar g_optionsStrings({
    {IDS_OPTIONS, u"Options"},
    {IDS_OPTIONS_IMAGE_FILES, u"Image Files"},
    {IDS_OPTIONS_GRAPHIC_FILES, u"Graphic Files"},
    {IDS_OPTIONS_TEMPLATE_FILES, u"Template Files"},
    {IDS_OPTIONS_PATHS_HINT, u"Use @+ to substitute job name, @<field> for a file field"},
});

// Returns a reference into the live folder settings, not a copy: assigning to it changes the
// program's folders at once. Indexes follow the tabs, and anything other than 0 or 1 gives the
// design folders.
FolderList& OptionsFolderList(int tab) {
  FolderSettings& folders = GetFolderSettings();
  return tab == 0 ? folders.images : tab == 1 ? folders.graphics : folders.designs;
}

}  // namespace

// ---- sheet --------------------------------------------------------------------------------------

COptionsDlg::COptionsDlg(const COptions& options, int page, CWnd* parent)
    : CPropertySheet(IDS_OPTIONS, parent), m_options(options) {
  m_psh.dwFlags |= PSH_NOAPPLYNOW;
  // A page number that matches none of these tests, such as 2, yields a sheet without pages. The
  // page constructors read m_options through the sheet, which works because it is initialised
  // before this body runs.
  if (page == 0 || page == 1) m_pages.push_back(std::make_unique<COptionsGeneralPpg>(this));
  if (page == 0 || page == 3) m_pages.push_back(std::make_unique<COptionsPathsPpg>(this));
  if (page == 0 || page == 6) m_pages.push_back(std::make_unique<COptionsDocumentTypesPpg>(this));
  for (auto& p : m_pages) AddPage(p.get());
}

// The windows go here, while m_pages still owns the page objects; the members are destroyed only
// after this body.
COptionsDlg::~COptionsDlg() { DestroyWindow(); }

// ---- general ------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(COptionsGeneralPpg, CPropertyPage)
ON_BN_CLICKED(IDC_OPTIONS_IMPERIAL, OnImperial)
ON_BN_CLICKED(IDC_OPTIONS_METRIC, OnMetric)
END_MESSAGE_MAP()

COptionsGeneralPpg::COptionsGeneralPpg(COptionsDlg* sheet) : CMyPropertyPage(sheet, IDD_OPTIONS_GENERAL) {
  const COptions& o = sheet->m_options;
  m_units = o.UseMetricUnits ? 1 : 0;
  // Records the unit the two texts are in. It is kept apart from m_units so that OnUnits can tell
  // a real change of unit from a click on the button already chosen.
  m_textMetric = o.UseMetricUnits;
  m_width = FormatLength(o.ViewSizeWidth, m_textMetric);
  m_height = FormatLength(o.ViewSizeHeight, m_textMetric);
  m_resizeAll = !COptions::ResizeDraftOnly;
}

// Millimetres are rounded to whole numbers and inches shown with one decimal: 11 inches gives
// "279" (279.4 + 0.5, cut off) or "11.0".
CString COptionsGeneralPpg::FormatLength(double inches, bool metric) {
  CString text;
  if (metric)
    text.Format(u"%d", (int)(inches * 25.4 + 0.5));
  else
    text.Format(u"%.1f", inches);
  return text;
}

double COptionsGeneralPpg::ReadLength(const CString& text, bool metric) {
  // wcstod needs wide characters, so the UTF-16 text is copied unit by unit first. Text that does
  // not start with a number reads as 0, which OnApply refuses.
  const std::u16string s = text.GetStdString();
  std::wstring wide(s.begin(), s.end());
  double value = std::wcstod(wide.c_str(), nullptr);
  // Rounds to hundredths of an inch: 279 mm is 10.984 inches and becomes 10.98. Formatted again
  // that gives 279 mm or 11.0 inches, so switching units back and forth does not make the value
  // drift.
  if (metric) value = (int)(value / 25.4 * 100 + 0.5) / 100.0;
  return value;
}

BOOL COptionsGeneralPpg::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  CheckDlgButton(IDC_OPTIONS_IMPERIAL, m_units == 0);
  CheckDlgButton(IDC_OPTIONS_METRIC, m_units == 1);
  SetDlgItemText(IDC_OPTIONS_WIDTH, m_width);
  SetDlgItemText(IDC_OPTIONS_HEIGHT, m_height);
  return TRUE;
}

void COptionsGeneralPpg::OnUnits(int units) {
  const bool metric = units == 1;
  m_units = units;
  // A click on the current unit leaves the typed text as it is, without a round of conversion.
  if (metric == m_textMetric) return;
  // Both fields must be read in the old unit before m_textMetric changes; otherwise 279 mm would
  // be taken as 279 inches.
  const double width = ReadLength(GetDlgItemTextString(IDC_OPTIONS_WIDTH), m_textMetric);
  const double height = ReadLength(GetDlgItemTextString(IDC_OPTIONS_HEIGHT), m_textMetric);
  m_textMetric = metric;
  SetDlgItemText(IDC_OPTIONS_WIDTH, FormatLength(width, metric));
  SetDlgItemText(IDC_OPTIONS_HEIGHT, FormatLength(height, metric));
}

BOOL COptionsGeneralPpg::OnApply() {
  COptions& o = m_dlg->m_options;
  m_units = IsDlgButtonChecked(IDC_OPTIONS_METRIC) ? 1 : 0;
  o.UseMetricUnits = m_units == 1;
  // The texts are read in the unit they were written in, and the result is in inches whichever
  // unit is shown.
  const double width = ReadLength(GetDlgItemTextString(IDC_OPTIONS_WIDTH), m_textMetric);
  const double height = ReadLength(GetDlgItemTextString(IDC_OPTIONS_HEIGHT), m_textMetric);
  // Width is tested first, so when both lengths are zero or negative the width field is the one
  // reported.
  const int bad = width <= 0 ? IDC_OPTIONS_WIDTH : height <= 0 ? IDC_OPTIONS_HEIGHT : 0;
  if (bad) {
    MessageBeep(MB_OK);
    // Another page may be in front when OK is pressed, so this one is brought forward before its
    // field can take the focus. Returning FALSE then keeps the sheet open, and the sizes in the
    // copy stay unchanged.
    if (CPropertySheet* sheet = GetSheet()) sheet->SetActivePage(this);
    if (CWnd* field = GetDlgItem(bad)) {
      field->SetFocus();
      GotoDlgCtrl(field);
    }
    return FALSE;
  }
  o.ViewSizeWidth = (float)width;
  o.ViewSizeHeight = (float)height;
  COptions::ResizeDraftOnly = !m_resizeAll;
  return TRUE;
}

// ---- folder lists -------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(COptionsPathsPpgDlg, CDialog)
ON_BN_CLICKED(IDC_OPTIONS_PATHS_NEW, OnNew)
ON_BN_CLICKED(IDC_OPTIONS_PATHS_REMOVE, OnRemove)
ON_BN_CLICKED(IDC_OPTIONS_PATHS_UP, OnMoveUp)
ON_BN_CLICKED(IDC_OPTIONS_PATHS_DOWN, OnMoveDown)
ON_BN_CLICKED(IDC_OPTIONS_PATHS_BROWSE, OnBrowse)
END_MESSAGE_MAP()

COptionsPathsPpgDlg::COptionsPathsPpgDlg(const FolderList& list)
    : CDialog(IDD_OPTIONS_PATHS_LIST), m_list(list) {
  m_hint.LoadString(IDS_OPTIONS_PATHS_HINT);
}

BOOL COptionsPathsPpgDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CRect place;
  if (CWnd* holder = GetDlgItem(IDC_OPTIONS_PATHS_GRID)) {
    holder->GetWindowRect(&place);
    ScreenToClient(&place);
    // The placeholder gives up its id, since the grid is created with the same one; otherwise
    // GetDlgItem could find the static instead of the grid.
    holder->SetDlgCtrlID(0xFFFF);
  }
  m_grid.ListMode = true;
  m_grid.SingleSelection = true;
  // The order of the rows is the order of the folder list, so a click on the header must not sort
  // them.
  m_grid.SortOnHeaderClick = false;
  m_grid.Create(place, this, IDC_OPTIONS_PATHS_GRID, WS_CHILD | WS_TABSTOP | WS_VISIBLE | WS_BORDER);
  m_grid.SetColumnCount(2);
  m_grid.SetFixedColumnCount(1);
  // Turns 6.5 horizontal dialog units into pixels, a base unit being four of them: with a base of
  // 8 pixels the column is 13 wide.
  m_grid.SetColumnWidth(0, (int)(6.5 * LOWORD(GetDialogBaseUnits()) / 4));
  m_grid.SetFillColumn(1);
  for (const CString& folder : m_list) {
    const int row = m_grid.InsertRow(u"");
    m_grid.SetItemText(row, 1, folder);
  }
  SetDlgItemText(IDC_OPTIONS_PATHS_HINT, m_hint);
  UpdateButtons();
  return TRUE;
}

// Column 1 holds the folder, and the fixed rows are skipped. A row left blank comes back as an
// empty string.
FolderList COptionsPathsPpgDlg::Rows() const {
  FolderList rows;
  for (int row = m_grid.GetFixedRowCount(); row < m_grid.GetRowCount(false); ++row)
    rows.push_back(m_grid.GetItemText(row, 1));
  return rows;
}

// Goes by the focus cell, not the selected range, and answers -1 when that cell is on a fixed row
// or outside the grid. The button handlers rely on that -1 to do nothing.
int COptionsPathsPpgDlg::SelectedRow() const {
  const int row = m_grid.GetFocusCell().row;
  return row >= m_grid.GetFixedRowCount() && row < m_grid.GetRowCount(false) ? row : -1;
}

// Moves the focus cell, which SelectedRow reads, together with the visible selection, so the two
// stay on the same row.
void COptionsPathsPpgDlg::SelectRow(int row) {
  m_grid.SetFocusCell(row, 1);
  m_grid.SetSelectedRange(GridCellRange(row, 0, row, 1));
  m_grid.EnsureVisible(row, 1);
  UpdateButtons();
}

void COptionsPathsPpgDlg::UpdateButtons() {
  const int row = SelectedRow();
  const int last = m_grid.GetRowCount(false) - 1;
  auto enable = [this](int id, bool on) {
    if (CWnd* button = GetDlgItem(id)) button->EnableWindow(on);
  };
  enable(IDC_OPTIONS_PATHS_REMOVE, row >= 0);
  enable(IDC_OPTIONS_PATHS_BROWSE, row >= 0);
  // Needs no test for -1, because a fixed row count is never below 0.
  enable(IDC_OPTIONS_PATHS_UP, row > m_grid.GetFixedRowCount());
  enable(IDC_OPTIONS_PATHS_DOWN, row >= 0 && row < last);
}

void COptionsPathsPpgDlg::OnNew() {
  const int row = m_grid.InsertRow(u"");
  SelectRow(row);
  m_grid.SetFocus();
  // Editing starts in the folder column, because SelectRow has just put the focus cell there.
  m_grid.EditFocusCell();
}

void COptionsPathsPpgDlg::OnRemove() {
  const int row = SelectedRow();
  if (row < 0) return;
  m_grid.DeleteRow(row);
  // Clears focus and selection after the delete, so the row that moves up is not taken as chosen
  // and a second press of Remove deletes nothing.
  m_grid.SetFocusCell(-1, -1);
  m_grid.SetSelectedRange(GridCellRange());
  m_grid.Invalidate();
  UpdateButtons();
}

void COptionsPathsPpgDlg::OnMoveUp() {
  const int row = SelectedRow();
  if (row <= m_grid.GetFixedRowCount()) return;
  m_grid.SwapRows(row, row - 1);
  // The selection follows the moved folder, so pressing Up again carries the same folder further.
  SelectRow(row - 1);
  m_grid.Invalidate();
}

void COptionsPathsPpgDlg::OnMoveDown() {
  const int row = SelectedRow();
  if (row < 0 || row + 1 >= m_grid.GetRowCount(false)) return;
  m_grid.SwapRows(row, row + 1);
  SelectRow(row + 1);
  m_grid.Invalidate();
}

void COptionsPathsPpgDlg::OnBrowse() {
  const int row = SelectedRow();
  if (row < 0) return;
  const CString chosen = BrowseForFolder(m_hWnd, m_grid.GetItemText(row, 1), CString());
  // An empty result leaves the row's folder as it was.
  if (!chosen.IsEmpty()) {
    m_grid.SetItemText(row, 1, chosen);
    m_grid.Invalidate();
  }
}

void COptionsPathsPpgDlg::OnOK() {
  // The parent is the folders page and its parent is the sheet, hence the two steps up.
  if (CWnd* sheet = GetParent() ? GetParent()->GetParent() : nullptr)
    sheet->SendMessage(PSM_PRESSBUTTON, PSBTN_OK, 0);
}

void COptionsPathsPpgDlg::OnCancel() {
  if (CWnd* sheet = GetParent() ? GetParent()->GetParent() : nullptr)
    sheet->SendMessage(PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
}

// Catches selection changes made in the grid itself, by mouse or keyboard, which do not pass
// through SelectRow. The message still goes on to the base class.
BOOL COptionsPathsPpgDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* header = (NMHDR*)lParam;
  if (header && header->idFrom == IDC_OPTIONS_PATHS_GRID &&
      (header->code == GVN_SELCHANGED || header->code == GVN_ROWSELCHANGED ||
       header->code == GVN_SELECTIONCHANGED))
    UpdateButtons();
  return CDialog::OnNotify(wParam, lParam, result);
}

// ---- folders page -------------------------------------------------------------------------------

COptionsPathsPpg::COptionsPathsPpg(COptionsDlg* sheet) : CMyPropertyPage(sheet, IDD_OPTIONS_PATHS) {
  // Each list starts as a copy of its live folders; the windows are made later, in OnInitDialog.
  for (int i = 0; i < 3; ++i) m_lists[i] = std::make_unique<COptionsPathsPpgDlg>(OptionsFolderList(i));
}

BOOL COptionsPathsPpg::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  m_tab.SubclassDlgItem(IDC_OPTIONS_PATHS_TAB, this);
  // Must stay in the order that OptionsFolderList uses, or a tab would show another kind's
  // folders.
  const UINT names[3] = {IDS_OPTIONS_IMAGE_FILES, IDS_OPTIONS_GRAPHIC_FILES, IDS_OPTIONS_TEMPLATE_FILES};
  for (int i = 0; i < 3; ++i) {
    CString name;
    name.LoadString(names[i]);
    m_tab.InsertItem(i, name);
  }
  CRect place;
  GetDlgItem(IDC_OPTIONS_PATHS_PLACE)->GetWindowRect(&place);
  ScreenToClient(&place);
  for (auto& list : m_lists) {
    list->Create(IDD_OPTIONS_PATHS_LIST, this);
    list->MoveWindow(&place);
  }
  m_tab.SetCurSel(0);
  // Called directly because setting the current tab from code sends no TCN_SELCHANGE.
  ShowList(0);
  return TRUE;
}

void COptionsPathsPpg::ShowList(int tab) {
  for (int i = 0; i < 3; ++i) m_lists[i]->ShowWindow(i == tab ? SW_SHOW : SW_HIDE);
}

BOOL COptionsPathsPpg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* header = (NMHDR*)lParam;
  if (header && header->idFrom == IDC_OPTIONS_PATHS_TAB && header->code == TCN_SELCHANGE) {
    ShowList(m_tab.GetCurSel());
    *result = 0;
    return TRUE;
  }
  return CPropertyPage::OnNotify(wParam, lParam, result);
}

BOOL COptionsPathsPpg::OnApply() {
  for (int i = 0; i < 3; ++i) {
    COptionsPathsPpgDlg& list = *m_lists[i];
    // The sheet creates a page only when it is first shown. A list without a window has no grid
    // rows, and reading them would replace the folders with an empty list.
    if (!list.m_hWnd) continue;
    list.m_list = list.Rows();
    // The live list is assigned only when its content differs, so an unedited tab leaves it
    // untouched.
    if (!FolderListsEqual(list.m_list, OptionsFolderList(i))) OptionsFolderList(i) = list.m_list;
  }
  return TRUE;
}

// ---- job types ----------------------------------------------------------------------------------

COptionsDocumentTypesPpg::COptionsDocumentTypesPpg(COptionsDlg* sheet)
    : CMyPropertyPage(sheet, IDD_OPTIONS_JOB_TYPES),
      m_jobTypes(COptions::JobTypes),
      m_sentToSql(COptions::JobSentToSQL ? 1 : 0) {}

// Runs in both directions: from the members to the controls when the page opens, and back when
// OnApply calls UpdateData(TRUE).
void COptionsDocumentTypesPpg::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Radio(dx, IDC_OPTIONS_MAINLY_SQL, m_jobTypes);
  DDX_Check(dx, IDC_OPTIONS_SENT_TO_SQL, m_sentToSql);
}

BOOL COptionsDocumentTypesPpg::OnApply() {
  UpdateData(TRUE);
  // DDX_Radio gives -1 when no button of the group is checked; the former job type is then kept.
  if (m_jobTypes >= 0) COptions::JobTypes = m_jobTypes;
  COptions::JobSentToSQL = m_sentToSql != 0;
  return TRUE;
}

// ---- hook ---------------------------------------------------------------------------------------

void InstallOptionsDialog() {
  // The lambda captures nothing, so it converts to the plain function pointer of the hook. The
  // caller's copy is overwritten only on OK; after any other ending it keeps its values.
  COptions::s_dialogRunner = [](CWnd* parent, int page, COptions& copy) {
    COptionsDlg dialog(copy, page, parent);
    if (dialog.DoModal() != IDOK) return false;
    copy = dialog.m_options;
    return true;
  };
  // Gives the properties dialog a way to set the class-wide default draft size.
  CPropertiesDlg::s_setDefaultDraftSize = [](int bytes) { COptions::DefaultDraftSize = bytes; };
}
