/*
 * Lists the catalogue's designs by folder in a grid, marks duplicate ids and keys, and lets the
 * user filter, export or pick a design. Fill builds the rows once and leaves two markers in the
 * cells' item data: column 0 tells designs from folders, column 4 tells rows with an issue.
 * IsRowShown combines these with the check boxes and m_searchKey, and both the filter and the
 * export rely on it. Filtering changes row heights and removes nothing; it runs as a chain of
 * posted messages, one row at a time.
 */
#include "editor/designsreportdlg.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "afx/dialoghook.h"
#include "afx/keystate.h"
#include "afx/waitcursor.h"
#include "core/pathutils.h"
#include "core/stringutils.h"
#include "core/win32api.h"
#include "designs/designs.h"
#include "win32/codepage.h"
#include "win32/files.h"
#include "win32/lasterror.h"
#include "win32/resources.h"

namespace {

constexpr DWORD kReportChild = WS_CHILD | WS_VISIBLE;
constexpr COLORREF kFolderBackground = RGB(230, 230, 230);
constexpr COLORREF kIssueBackground = RGB(255, 230, 230);
// Separate bits, because one row can have both issues.
constexpr UINT kIdFlag = 1;
constexpr UINT kKeyFlag = 2;

const DialogTemplate kDesignsReport{
    IDD_DESIGNS_REPORT,
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    0,
    497,
    330,
    u"Template Report",
    u"MS Shell Dlg",
    8,
    {
        {u"STATIC", u"&Search:", 0xFFFF, kReportChild | SS_LEFT, 7, 9, 30, 8},
        {u"EDIT", nullptr, IDC_DESIGNS_REPORT_SEARCH, kReportChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL,
         40, 7, 150, 12},
        {u"BUTTON", u"Show &folders only", IDC_DESIGNS_REPORT_FOLDERS_ONLY,
         kReportChild | WS_TABSTOP | BS_CHECKBOX, 205, 8, 90, 10},
        {u"BUTTON", u"Show &issues only", IDC_DESIGNS_REPORT_ISSUES_ONLY,
         kReportChild | WS_TABSTOP | BS_CHECKBOX, 300, 8, 90, 10},
        {u"wyrGridCtl", u"Folder/Filename (description)|Type|Key|Issue", IDC_DESIGNS_REPORT_GRID,
         kReportChild | WS_TABSTOP | WS_BORDER, 7, 25, 483, 268},
        {u"STATIC", u"", IDC_DESIGNS_REPORT_SUMMARY, kReportChild | SS_LEFT, 7, 298, 370, 8},
        {u"STATIC", u"Note: The ID of a template is its filename - they should be unique.", 0xFFFF,
         kReportChild | SS_LEFT, 7, 311, 370, 8},
        {u"BUTTON", u"OK", IDOK, kReportChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 440, 309, 50, 14},
        {u"BUTTON", u"&Export ...", IDC_DESIGNS_REPORT_EXPORT, kReportChild | WS_TABSTOP | BS_PUSHBUTTON, 386,
         309, 50, 14},
    }};
const DialogTemplateRegistrar g_designsReportTemplates({&kDesignsReport});

// 576 and 577 are the queue statistics' texts as well; the same texts stand here so that the
// editor does not depend on that dialog.
const ResourceTableRegistrar g_designsReportStrings({
    {IDS_DESIGNS_REPORT_ALL_FILES, u"All Files"},
    {IDS_DESIGNS_REPORT_TEXT_FILES, u"Text Files"},
    {IDS_DESIGNS_REPORT_EXPORT_TITLE, u"Text file to export designs report"},
});

CString ReportString(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

// Takes the text by value, so the caller's string keeps its case.
CString Upper(CString text) {
  text.MakeUpper();
  return text;
}

// A text between double quotes, each quote inside doubled.
CString Quoted(CString text) {
  // Inner quotes are doubled before the outer ones are added, otherwise the outer pair would be
  // doubled as well: a "b" becomes "a ""b""".
  text.Replace(u"\"", u"\"\"");
  return u"\"" + text + u"\"";
}

// The narrowest column 0, fixed when the program starts.
int NumberColumnMinimum() {
  // Scales with the system font: a base unit width of 8 gives 8 * 11.5 / 4 = 23 pixels. Worked out
  // on the first call and kept.
  static const int width = int(LOWORD(GetDialogBaseUnits()) * 11.5 / 4);
  return width;
}

}  // namespace

// The kind is the index into the table, so 8 gives S/strip and 9 gives F/header. A negative kind
// or one past the end gives an empty text, which Fill takes as a sign to leave the design out.
CString DesignsReportTypeCode(int32_t kind) {
  static const char16_t* const codes[] = {u"P/layout", u"P/item",  u"P/item",  u"dummy",   u"G/page",
                                          u"C/Page",   u"C/block", u"C/board", u"S/strip", u"F/header",
                                          u"S/layout", u"O/item",  u"O/header"};
  if (kind < 0 || kind >= int32_t(std::size(codes))) return CString();
  return codes[kind];
}

BEGIN_MESSAGE_MAP(CDesignsReportDlg, CDialog)
ON_EN_CHANGE(IDC_DESIGNS_REPORT_SEARCH, OnSearchChange)
ON_BN_CLICKED(IDC_DESIGNS_REPORT_EXPORT, OnExport)
ON_BN_CLICKED(IDC_DESIGNS_REPORT_FOLDERS_ONLY, OnFoldersOnly)
ON_BN_CLICKED(IDC_DESIGNS_REPORT_ISSUES_ONLY, OnIssuesOnly)
ON_NOTIFY(GVN_DBLCLK, IDC_DESIGNS_REPORT_GRID, OnGridDblClk)
ON_MESSAGE(WM_DESIGNS_REPORT_FILTER, OnFilterStep)
END_MESSAGE_MAP()

CDesignsReportDlg::CDesignsReportDlg(CDesignSets* designSets, CWnd* parent)
    : CDialog(IDD_DESIGNS_REPORT, parent), m_designSets(designSets) {}

// UpdateData(TRUE) refreshes m_searchText but not m_searchKey, the upper-case copy that the filter
// uses; OnSearchChange sets that one.
void CDesignsReportDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_DESIGNS_REPORT_SEARCH, m_searchText);
  DDX_Check(dx, IDC_DESIGNS_REPORT_FOLDERS_ONLY, m_foldersOnly);
  DDX_Check(dx, IDC_DESIGNS_REPORT_ISSUES_ONLY, m_issuesOnly);
}

BOOL CDesignsReportDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetUpGrid();
  Fill();
  if (CWnd* search = GetDlgItem(IDC_DESIGNS_REPORT_SEARCH)) search->SetFocus();
  return TRUE;
}

void CDesignsReportDlg::SetUpGrid() {
  // The template's place holder gives the grid its place and its headings.
  m_grid.Editable = false;
  m_grid.CreateInPlaceOf(this, IDC_DESIGNS_REPORT_GRID, 5, u"Folder/Filename (description)|Type|Key|Issue");
  GridItem number;
  number.mask = GVIF_TYPE | GVIF_FORMAT;
  number.type = GVT_INTEGER;
  number.format = DT_RIGHT | DT_VCENTER | DT_SINGLELINE;
  m_grid.SetColumnFormat(0, number);
  const int widths[] = {6, 1, 2, 2};
  for (int col = 1; col <= 4; ++col) m_grid.SetColumnWidth(col, widths[col - 1]);
  m_grid.SetProportionalColumns();
}

// Works in two passes: the first adds the rows and groups them by id and by key, the second marks
// the groups with more than one row. Duplicates cannot be marked in the first pass, as the first
// of a pair is not yet known to be one.
void CDesignsReportDlg::Fill() {
  using GroupKey = std::pair<int32_t, std::u16string>;
  std::map<GroupKey, std::vector<int>> idGroups, keyGroups;
  std::map<int, int> folderOf;
  m_templateCount = 0;
  m_grid.SetRedraw(false);
  // Without design sets the list is empty, so the loop that uses the pointer never runs and the
  // report shows zero folders.
  const QList<CString> folders = m_designSets ? m_designSets->GetCatalogueFolders() : QList<CString>();
  for (int folder = 0; folder < folders.size(); ++folder) {
    const int folderRow = m_grid.InsertRow(u"");
    m_grid.SetItemText(folderRow, 1, folders[folder].GetString());
    LOGFONT bold = m_grid.GetItemFont(folderRow, 0);
    bold.lfWeight = 700;
    m_grid.SetItemFont(folderRow, 1, bold);
    // 0 marks a folder row and 1, set further down, a design row; IsRowShown tells them apart by
    // this.
    m_grid.SetItemLParam(folderRow, 0, 0);
    for (int col = 1; col <= 4; ++col) m_grid.SetItemBkColour(folderRow, col, kFolderBackground);
    const int32_t count = m_designSets->GetCatalogueCount(folder);
    for (int item = 0; item < count; ++item) {
      // Counted before the kind is checked, so a design without a type code is part of the total
      // but gets no row. If the third design is such a one, the numbers shown run 1, 2, 4.
      ++m_templateCount;
      const CString name = m_designSets->GetCataloguePath(folder, item);
      const DesignHeader info = m_designSets->GetCatalogueInfo(folder, item);
      const CString id = PathGetFileTitle(PathGetFileName(name));
      CString text = PathGetFileName(name);
      if (!info.Description.IsEmpty()) text += u" (" + info.Description + u")";
      const CString code = DesignsReportTypeCode(info.kind);
      if (code.IsEmpty()) continue;
      const int row = m_grid.InsertRow(u"");
      m_grid.SetItemValue(row, 0, _variant_t(int32_t(m_templateCount)));
      m_grid.SetItemText(row, 1, text.GetString());
      m_grid.SetItemText(row, 2, code.GetString());
      m_grid.SetItemText(row, 3, info.Key.GetString());
      m_grid.SetItemLParam(row, 0, 1);
      // The full path, which OnGridDblClk returns as the chosen design. Folder rows are given no
      // such data.
      m_grid.SetRowData(row, _variant_t(name.GetString()));
      // The group includes the kind, so equal file names clash only within one kind, whatever
      // their folder or case. Kinds 1 and 2 count as different although both show as P/item.
      idGroups[{info.kind, Upper(id).GetStdString()}].push_back(row);
      // Designs without a key are left out, or all of them would count as duplicates of each
      // other.
      if (!info.Key.IsEmpty()) keyGroups[{info.kind, Upper(info.Key).GetStdString()}].push_back(row);
      folderOf[row] = folderRow;
    }
  }
  std::map<int, UINT> flags;
  // Returns the number of groups, not of rows: three designs sharing one id count as 1. Their
  // folder rows are marked too, so that "issues only" keeps the heading above each marked design.
  auto mark = [&](const std::map<GroupKey, std::vector<int>>& groups, UINT flag) {
    int duplicates = 0;
    for (const auto& [key, rows] : groups) {
      if (rows.size() < 2) continue;
      ++duplicates;
      for (int row : rows) {
        flags[row] |= flag;
        m_grid.SetItemLParam(row, 4, 1);
        m_grid.SetItemLParam(folderOf[row], 4, 1);
      }
    }
    return duplicates;
  };
  // Both passes finish before the texts are written, so that a row found by both reads dup/id/key.
  m_duplicateIds = mark(idGroups, kIdFlag);
  m_duplicateKeys = mark(keyGroups, kKeyFlag);
  for (const auto& [row, flag] : flags) {
    CString issue = u"dup";
    if (flag & kIdFlag) issue += u"/id";
    if (flag & kKeyFlag) issue += u"/key";
    m_grid.SetItemText(row, 4, issue.GetString());
    if (flag & kIdFlag) m_grid.SetItemBkColour(row, 1, kIssueBackground);
    if (flag & kKeyFlag) m_grid.SetItemBkColour(row, 3, kIssueBackground);
  }
  m_grid.SetRedraw(true, true);
  m_grid.AutoSizeColumn(0, NumberColumnMinimum());
  CString summary;
  summary.Format(u"Summary: %d folders, %d templates", int(folders.size()), m_templateCount);
  CString more;
  if (m_duplicateIds) {
    more.Format(u", %d duplicate ids", m_duplicateIds);
    summary += more;
  }
  if (m_duplicateKeys) {
    more.Format(u", %d duplicate keys", m_duplicateKeys);
    summary += more;
  }
  SetDlgItemText(IDC_DESIGNS_REPORT_SUMMARY, summary.GetString());
}

// Folder rows are exempt from the search and stay visible even when none of their designs match.
// With both boxes ticked, just the folders that contain an issue remain.
bool CDesignsReportDlg::IsRowShown(int row) const {
  const bool design = m_grid.GetItemLParam(row, 0) != 0;
  if (design && m_foldersOnly) return false;
  if (m_issuesOnly && m_grid.GetItemLParam(row, 4) == 0) return false;
  if (!m_searchKey.IsEmpty() && design) {
    // Starts at column 1, so the running number is not searched. The cell text is upper-cased
    // because m_searchKey is.
    for (int col = 1; col <= 4; ++col)
      if (Upper(m_grid.GetItemText(row, col)).Find(m_searchKey) >= 0) return true;
    return false;
  }
  return true;
}

void CDesignsReportDlg::ShowRow(int row) {
  // A hidden row has height 0 but stays in the grid, so row numbers and row data remain valid
  // under a filter.
  m_grid.SetRowHeight(row, IsRowShown(row) ? m_grid.GetDefaultRowHeight() : 0);
}

// Handles one row and posts a message for the next; the last row repaints the grid. With a row
// count of 4 the chain is 1, 2, 3, since row 0 holds the headings. If there are no rows below it,
// the range check ends the chain at once.
LRESULT CDesignsReportDlg::OnFilterStep(WPARAM wParam, LPARAM) {
  const int row = int(wParam);
  const int last = m_grid.GetRowCount() - 1;
  if (row < 0 || row > last) return 0;
  ShowRow(row);
  if (row < last)
    PostMessage(WM_DESIGNS_REPORT_FILTER, WPARAM(row + 1));
  else
    m_grid.Invalidate();
  return 0;
}

void CDesignsReportDlg::OnSearchChange() {
  // The edit reports its first text while the dialog is still being built.
  if (!m_grid.m_hWnd) return;
  UpdateData(TRUE);
  MSG queued;
  // Removes the pending step of an earlier chain, which would otherwise carry on beside the new
  // one. Other messages stay in the queue.
  while (PeekMessage(&queued, m_hWnd, WM_DESIGNS_REPORT_FILTER, WM_DESIGNS_REPORT_FILTER, PM_REMOVE)) {
  }
  m_searchKey = m_searchText;
  // Clearing the search updates the rows at once instead of through messages. The check boxes
  // still apply, because ShowRow asks IsRowShown.
  if (m_searchKey.IsEmpty()) {
    for (int row = 1; row < m_grid.GetRowCount(); ++row) ShowRow(row);
    m_grid.Invalidate();
    return;
  }
  m_searchKey.MakeUpper();
  PostMessage(WM_DESIGNS_REPORT_FILTER, 1);
}

void CDesignsReportDlg::OnFoldersOnly() {
  UpdateData(TRUE);
  // The box is a plain BS_CHECKBOX that does not change by itself. The first UpdateData therefore
  // reads the old state, which is flipped here and written back; with an auto check box the two
  // changes would cancel out.
  m_foldersOnly = !m_foldersOnly;
  UpdateData(FALSE);
  PostMessage(WM_DESIGNS_REPORT_FILTER, 1);
}

void CDesignsReportDlg::OnIssuesOnly() {
  UpdateData(TRUE);
  m_issuesOnly = !m_issuesOnly;
  UpdateData(FALSE);
  PostMessage(WM_DESIGNS_REPORT_FILTER, 1);
}

void CDesignsReportDlg::OnGridDblClk(NMHDR* header, LRESULT* result) {
  *result = 0;
  const auto* notify = reinterpret_cast<const GridNotify*>(header);
  const _variant_t data = m_grid.GetRowData(notify->row);
  // A row without data, such as a folder, gives a beep and the dialog stays open.
  if (data.vt == VT_EMPTY || data.vt == VT_NULL) {
    MessageBeep(MB_OK);
    return;
  }
  // Set before OnOK ends the dialog, so that the caller can read the path afterwards.
  m_chosenDesign = data.vt == VT_BSTR ? CString(data.bstrVal) : CString();
  OnOK();
}

void CDesignsReportDlg::OnExport() {
  const CString filter = ReportString(IDS_DESIGNS_REPORT_TEXT_FILES) + u" (*.txt)|*.txt|" +
                         ReportString(IDS_DESIGNS_REPORT_ALL_FILES) + u" (*.*)|*.*||";
  const auto chosen =
      AfxFileDialog(GetSafeHwnd(), true, ReportString(IDS_DESIGNS_REPORT_EXPORT_TITLE).GetString(),
                    m_exportFolder.GetString(), u"txt", filter.GetString(),
                    OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST |
                        OFN_CREATEPROMPT | OFN_ENABLESIZING);
  if (!chosen) return;
  const CString path(chosen->c_str());
  // Remembered even if writing fails, so the next export from this dialog starts in the same
  // folder.
  m_exportFolder = PathGetFolder(path);
  CWaitCursor wait;
  WriteExport(path);
}

// Writes the rows that pass the filter as comma-separated UTF-8 and returns whether that worked.
// It asks IsRowShown and not the row heights, so a filter chain still under way does not affect
// the result.
bool CDesignsReportDlg::WriteExport(const CString& path) {
  // The UTF-8 byte order mark, by which other programs recognise the encoding.
  std::string bytes = "\xEF\xBB\xBF";
  for (int row = 1; row < m_grid.GetRowCount(); ++row) {
    if (!IsRowShown(row)) continue;
    // The issue column needs no quotes: Fill puts nothing but dup, /id and /key in it, with no
    // comma or quote among them.
    const CString line = Quoted(m_grid.GetItemText(row, 1)) + u"," + Quoted(m_grid.GetItemText(row, 2)) +
                         u"," + Quoted(m_grid.GetItemText(row, 3)) + u"," + m_grid.GetItemText(row, 4) +
                         u"\n";
    bytes += win32::Utf16ToMultiByte(line.View(), CP_UTF8);
  }
  // Text mode: each line ends in CR LF.
  FILE* file = _wfopen(path.GetString(), u"w");
  // Read at once, before another call can replace the error code.
  DWORD error = file ? 0 : GetLastError();
  if (file) {
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (!written) error = GetLastError();
    // Buffered data may reach the disk only now, so closing can fail after a good fwrite. If
    // fwrite has already failed, its error is kept as the one to report.
    if (fclose(file) != 0 && written) {
      written = false;
      error = GetLastError();
    }
    if (written) return true;
  }
  CString reason;
  GetSystemMessage(reason, error);
  CString text = u"The designs report could not be written to \"" + path + u"\".";
  // The reason is added only when the system has a text for the error code.
  if (!reason.IsEmpty()) text += u"\n" + reason;
  AfxMessageBox(text.GetStdString(), MB_OK | MB_ICONEXCLAMATION);
  return false;
}
