/*
 * Lets the user pick an existing job from the database, name a new one, or change a job's
 * properties, depending on the mode given to the constructor. The season, workspace and account
 * boxes are filled first, because the job search, the offers and the paths are all filtered by
 * what is selected in them. Each change of the name or of a scope restarts the job search, whose
 * rows arrive one per posted message, so a single open result and the id-to-job map belong to the
 * latest search. A suppression flag separates the dialog's own writes to its controls from the
 * user's. The checks on OK end by copying the selections into members, which the function at the
 * end hands to the document code as a job choice.
 */
#include "dialogs/sqljobselectdlg.h"

#include <QComboBox>

#include "afx/qtbridge.h"
#include "core/pathutils.h"
#include "core/sql/mysql.h"
#include "core/sql/sqlsettings.h"
#include "core/uihandler.h"
#include "dialogs/dialogs_resource.h"
#include "document/thedocumentsql.h"
#include "win32/files.h"
#include "win32/resources.h"

namespace {

#ifndef SS_ETCHEDHORZ
#define SS_ETCHEDHORZ 0x10u
#endif

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kEdit = kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
// CBS_SORT makes the box place added strings itself, so a row's position is known only from what
// AddString returns and can move as later rows arrive. Selections are therefore found again by
// item data.
constexpr DWORD kSortedList = kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT;
constexpr DWORD kPickList = kChild | WS_TABSTOP | WS_CLIPCHILDREN;
constexpr DWORD kDialog = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

// Used for every mode except ModeOpen. Controls that also exist in the open template share its
// ids, so the same handlers serve both layouts.
const DialogTemplate kCreate{
    IDD_SQL_JOB,
    kDialog,
    0,
    0,
    459,
    326,
    u"Job",
    u"MS Shell Dlg",
    8,
    {
        {u"STATIC", u"&Job", 0xFFFF, kChild, 7, 9, 40, 8},
        {u"EDIT", nullptr, IDC_JOB_NAME, kEdit, 52, 7, 400, 13},
        {u"wyrPickListCtl", nullptr, IDC_JOB_LIST, kPickList, 52, 23, 400, 150, WS_EX_STATICEDGE},
        {u"STATIC", u"&Season", 0xFFFF, kChild, 7, 180, 40, 8},
        {u"COMBOBOX", nullptr, IDC_JOB_SEASON, kSortedList, 52, 178, 160, 120},
        {u"STATIC", u"&Workspace", 0xFFFF, kChild, 7, 196, 40, 8},
        {u"COMBOBOX", nullptr, IDC_JOB_WORKSPACE, kSortedList, 52, 194, 160, 120},
        {u"STATIC", u"&Account", 0xFFFF, kChild, 7, 212, 40, 8},
        {u"COMBOBOX", nullptr, IDC_JOB_ACCOUNT, kSortedList, 52, 210, 160, 120},
        {u"STATIC", u"S&ubsample", 0xFFFF, kChild, 230, 180, 40, 8},
        {u"COMBOBOX", nullptr, IDC_JOB_SUBSAMPLE, kSortedList, 275, 178, 177, 120},
        {u"STATIC", u"&Offer", 0xFFFF, kChild, 230, 196, 40, 8},
        {u"COMBOBOX", nullptr, IDC_JOB_OFFER, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 275, 194,
         177, 120},
        {u"BUTTON", nullptr, 0xFFFF, kChild | BS_GROUPBOX, 7, 230, 445, 54},
        {u"BUTTON", u"Auxiliary file", IDC_JOB_AUXILIARY, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 13, 229, 60,
         10},
        {u"STATIC", u"&Filename", 0xFFFF, kChild, 13, 246, 40, 8},
        {u"EDIT", nullptr, IDC_JOB_AUX_FILENAME, kEdit, 58, 244, 388, 13},
        {u"STATIC", u"&Path", 0xFFFF, kChild, 13, 264, 40, 8},
        {u"COMBOBOX", nullptr, IDC_JOB_AUX_PATH, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN, 58, 262,
         388, 120},
        {u"BUTTON", u"Setup", IDC_JOB_SETUP, kChild | WS_TABSTOP, 7, 305, 50, 14},
        {u"STATIC", nullptr, IDC_JOB_SETUP_LABEL, kChild, 62, 308, 200, 8},
        {u"BUTTON", u"OK", IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 348, 305, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kChild | WS_TABSTOP, 402, 305, 50, 14},
    }};

// Has no subsample, offer or auxiliary controls. Code that touches those ids has to leave early in
// ModeOpen, since GetDlgItem finds nothing for them here.
const DialogTemplate kOpen{
    IDD_SQL_JOB_OPEN,
    kDialog,
    0,
    0,
    459,
    317,
    u"Job",
    u"MS Shell Dlg",
    8,
    {
        {u"STATIC", u"&Season", 0xFFFF, kChild, 7, 9, 40, 8},
        {u"COMBOBOX", nullptr, IDC_JOB_SEASON, kSortedList, 52, 7, 100, 120},
        {u"STATIC", u"&Workspace", 0xFFFF, kChild, 160, 9, 40, 8},
        {u"COMBOBOX", nullptr, IDC_JOB_WORKSPACE, kSortedList, 200, 7, 100, 120},
        {u"STATIC", u"&Account", 0xFFFF, kChild, 307, 9, 36, 8},
        {u"COMBOBOX", nullptr, IDC_JOB_ACCOUNT, kSortedList, 345, 7, 107, 120},
        {u"STATIC", nullptr, 0xFFFF, kChild | SS_ETCHEDHORZ, 7, 26, 445, 1},
        {u"STATIC", u"&Job", 0xFFFF, kChild, 7, 35, 40, 8},
        {u"EDIT", nullptr, IDC_JOB_NAME, kEdit, 52, 33, 400, 13},
        {u"wyrPickListCtl", nullptr, IDC_JOB_LIST, kPickList, 52, 49, 400, 245, WS_EX_STATICEDGE},
        {u"BUTTON", u"Setup", IDC_JOB_SETUP, kChild | WS_TABSTOP, 7, 296, 50, 14},
        {u"STATIC", nullptr, IDC_JOB_SETUP_LABEL, kChild, 62, 299, 200, 8},
        {u"BUTTON", u"OK", IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 348, 296, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kChild | WS_TABSTOP, 402, 296, 50, 14},
    }};

const DialogTemplateRegistrar g_templates({&kCreate, &kOpen});

const ResourceTableRegistrar g_strings({
    {IDS_NONE_ENTRY, u"[none]"},
    {IDS_FILE_PROPERTIES, u"File Properties"},
});

// The name column of the job table holds this many characters; the server refuses longer names.
constexpr int kMaxJobNameLength = 255;
constexpr const char16_t* kNameBlank = u"Please enter a name for the job.";
constexpr const char16_t* kNameTooLong = u"The job name is too long: at most 255 characters are allowed.";
constexpr const char16_t* kNameExists =
    u"A job with this name already exists. Are you sure want to create a new job with this name?";
constexpr const char16_t* kAuxiliaryExists =
    u"An auxiliary file with this path/name already exists. This file may belong to another job. If you "
    u"continue, "
    u"you will overwrite this file. You should answer No now and set another auxiliary name. \n\nAre you "
    u"sure want "
    u"to create a new job with this auxiliary name?";
// Shown as the edit text of an empty path box. PathText ignores the text of a box without entries,
// so this sentence is not taken for a folder.
constexpr const char16_t* kNoPaths = u"No paths defined. Cannot create job.";

// Finds the entry that carries a database id, or -1 when there is none. Ids are stored through
// uint32_t and cast back the same way, so a negative one survives on 64-bit: -1 is stored as
// 0xFFFFFFFF and compares as -1 again.
int IndexOfData(const CComboBox& box, int32_t id) {
  for (int i = 0; i < box.GetCount(); ++i)
    if ((int32_t)(uint32_t)box.GetItemData(i) == id) return i;
  return -1;
}

// Gives null when the control's widget is not a QComboBox, so callers test the result.
QComboBox* ComboWidget(const CComboBox& box) { return qobject_cast<QComboBox*>(box.GetWidget()); }

}  // namespace

// The path box reports both a picked entry and typed text, as it is an editable drop-down; both
// have to refresh OK.
BEGIN_MESSAGE_MAP(CSqlJobSelectDlg, CDialog)
ON_EN_CHANGE(IDC_JOB_NAME, OnJobChange)
ON_CBN_SELCHANGE(IDC_JOB_SEASON, OnScopeChange)
ON_CBN_SELCHANGE(IDC_JOB_WORKSPACE, OnScopeChange)
ON_CBN_SELCHANGE(IDC_JOB_ACCOUNT, OnScopeChange)
ON_BN_CLICKED(IDC_JOB_AUXILIARY, OnAuxiliaryClicked)
ON_EN_CHANGE(IDC_JOB_AUX_FILENAME, OnAuxiliaryFieldChange)
ON_CBN_SELCHANGE(IDC_JOB_AUX_PATH, OnAuxiliaryFieldChange)
ON_CBN_EDITCHANGE(IDC_JOB_AUX_PATH, OnAuxiliaryFieldChange)
ON_BN_CLICKED(IDC_JOB_SETUP, OnSetup)
ON_NOTIFY(PLN_SELCHANGE, IDC_JOB_LIST, OnSelChangeList)
ON_NOTIFY(NM_DBLCLK, IDC_JOB_LIST, OnDblClkList)
ON_MESSAGE(WM_FETCH_NEXT_ROW, OnFetchNextRow)
END_MESSAGE_MAP()

CSqlJobSelectDlg::CSqlJobSelectDlg(CWnd* parent, const CString& title, const CString& jobName,
                                   std::shared_ptr<sql::Server> server, int mode, DWORD flags, uint32_t jobId,
                                   int32_t seasonId, int32_t workspaceId, int32_t accountId, int32_t offerId,
                                   const CString& auxiliaryName, const CString& auxiliaryPath)
    : CDialog(mode == ModeOpen ? IDD_SQL_JOB_OPEN : IDD_SQL_JOB, parent),
      m_jobName(jobName),
      m_jobId(jobId),
      m_seasonId(seasonId),
      m_workspaceId(workspaceId),
      m_accountId(accountId),
      m_offerId(offerId),
      m_auxiliary(auxiliaryName.IsEmpty() ? 0 : 1),
      m_auxiliaryName(auxiliaryName),
      m_title(title),
      m_server(std::move(server)),
      m_mode(mode),
      m_flags(flags),
      m_initialAuxiliaryName(auxiliaryName),
      m_initialAuxiliaryPath(auxiliaryPath) {}

CSqlJobSelectDlg::~CSqlJobSelectDlg() = default;

// Dereferences the control without a test, so the id must be one that the current mode's template
// contains.
CComboBox& CSqlJobSelectDlg::Box(UINT id) const { return *static_cast<CComboBox*>(GetDlgItem((int)id)); }

void CSqlJobSelectDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_JOB_LIST, m_list);
  DDX_Text(dx, IDC_JOB_NAME, m_jobName);
  // The open template lacks the two controls below, so the exchange stops here in that mode.
  if (m_mode == ModeOpen) return;
  DDX_Check(dx, IDC_JOB_AUXILIARY, m_auxiliary);
  DDX_Text(dx, IDC_JOB_AUX_FILENAME, m_auxiliaryName);
}

BOOL CSqlJobSelectDlg::OnInitDialog() {
  // The base call writes the initial name into the edit, which raises a change notification.
  // Without the flag, OnJobChange would start a search before the scope boxes have been filled.
  m_suppressSelection = true;
  CDialog::OnInitDialog();
  m_suppressSelection = false;
  SetWindowText(m_title);
  // The setup button and its label appear only if an action was set before the dialog is shown.
  const int show = m_setupAction ? SW_SHOW : SW_HIDE;
  GetDlgItem(IDC_JOB_SETUP)->ShowWindow(show);
  GetDlgItem(IDC_JOB_SETUP_LABEL)->ShowWindow(show);
  SetDlgItemText(IDC_JOB_SETUP_LABEL, m_setupLabel);

  // 0 means that no row is asked for, which leaves the choice in FillScopeBox to the default rows;
  // this is the case when a job is created.
  int32_t season = 0, workspace = 0, account = 0;
  if (m_mode == ModeProperties) {
    season = m_seasonId, workspace = m_workspaceId, account = m_accountId;
  } else if (m_mode == ModeOpen) {
    season = CSqlLastOpen::Season, workspace = CSqlLastOpen::Workspace, account = CSqlLastOpen::Account;
  }
  // The fills share one reported call, so a query that throws also skips the fills after it.
  // Offers and paths come last because their filters read the selections of the three scope boxes.
  CallReported([&] {
    FillScopeBox(IDC_JOB_SEASON,
                 "SELECT SeasonID,Description,IsDefault FROM Seasons WHERE IsActive=TRUE ORDER BY "
                 "Description,SeasonID",
                 season);
    FillScopeBox(IDC_JOB_WORKSPACE,
                 "SELECT WorkspaceID,Description,IsDefault FROM Workspaces WHERE IsActive=TRUE ORDER BY "
                 "Description,WorkspaceID",
                 workspace);
    FillScopeBox(IDC_JOB_ACCOUNT,
                 "SELECT AccountID,Description,IsDefault FROM Accounts WHERE IsActive=TRUE ORDER BY "
                 "Description,AccountID",
                 account);
    if (m_mode != ModeOpen) {
      FillSubSamples();
      FillOffers();
      FillPaths();
    }
  });

  GetDlgItem(IDC_JOB_NAME)->SetFocus();
  // A vertical dialog unit is an eighth of the base height, so a row is nine units high: a base
  // height of 16 gives 16 * 9 / 8 = 18 pixels.
  m_list.SetItemHeight(HIWORD(GetDialogBaseUnits()) * 9 / 8);
  StartJobList();
  // With a preset name, the auxiliary file name has to follow it as if it had been typed. In
  // create mode a preset auxiliary name ticks the check box, so the job name then replaces that
  // preset.
  if (!GetDlgItemTextString(IDC_JOB_NAME).IsEmpty()) {
    CopyJobToAuxiliaryName();
    StartJobList();
  }
  UpdateOk();
  // FALSE keeps the focus that was set on the name edit; TRUE would let the dialog manager move it
  // to the first tab stop.
  return FALSE;
}

// Fills one scope box from a query that yields id, description and default flag. A row matching
// `preselected` wins wherever it comes in the order; otherwise the first default row is taken,
// except in properties mode, where defaults are ignored so that they don't pass for the job's own
// values.
void CSqlJobSelectDlg::FillScopeBox(UINT id, const char* query, int32_t preselected) {
  CComboBox& box = Box(id);
  box.ResetContent();
  int32_t selected = 0;
  bool haveSelection = false;
  std::unique_ptr<sql::Result> rows = m_server->Execute(query);
  while (rows && rows->Next()) {
    const int32_t rowId = rows->GetInt(0);
    const int index = box.AddString(rows->GetText(1));
    box.SetItemData(index, (DWORD_PTR)(uint32_t)rowId);
    if (preselected && preselected == rowId) {
      selected = rowId, haveSelection = true;
    } else if (m_mode != ModeProperties && !haveSelection && rows->GetInt(2) != 0) {
      selected = rowId, haveSelection = true;
    }
  }
  CString top;
  if (m_mode == ModeOpen)
    top = u"*";
  else
    top.LoadString(IDS_NONE_ENTRY);
  // InsertString bypasses the sorting of the box, which keeps this entry on top. Its data is 0,
  // the value the search reads as "no restriction". It shifts the other rows down by one, so the
  // selected index is looked up only afterwards.
  box.InsertString(0, top);
  box.SetItemData(0, 0);
  // A list box selects its first entry by itself; properties mode shows "no selection" instead.
  if (haveSelection)
    box.SetCurSel(IndexOfData(box, selected));
  else
    box.SetCurSel(m_mode != ModeProperties ? 0 : -1);
  // With just the top entry there is nothing to choose, so the box is disabled.
  box.EnableWindow(box.GetCount() > 1);
}

// Unlike the other boxes, this one gets no "[none]" entry. Without a default row the first entry
// is selected, or nothing at all in properties mode.
void CSqlJobSelectDlg::FillSubSamples() {
  CComboBox& box = Box(IDC_JOB_SUBSAMPLE);
  box.ResetContent();
  std::unique_ptr<sql::PreparedStmt> statement = m_server->Prepare(
      "SELECT SubSampleID,Description,IsDefault FROM SubSamples WHERE Type=? ORDER BY "
      "Description,SubSampleID",
      1);
  statement->Bind(0, sql::Value(m_subSampleType));
  std::unique_ptr<sql::Result> rows = statement->Execute();
  int32_t selected = 0;
  bool haveSelection = false;
  while (rows && rows->Next()) {
    const int32_t rowId = rows->GetInt(0);
    box.SetItemData(box.AddString(rows->GetText(1)), (DWORD_PTR)(uint32_t)rowId);
    // The last default row wins.
    if (m_mode != ModeProperties && rows->GetInt(2) != 0) selected = rowId, haveSelection = true;
  }
  if (haveSelection)
    box.SetCurSel(IndexOfData(box, selected));
  else
    box.SetCurSel(m_mode != ModeProperties && box.GetCount() > 0 ? 0 : -1);
  box.EnableWindow(box.GetCount() > 1);
}

void CSqlJobSelectDlg::FillOffers() {
  CComboBox& box = Box(IDC_JOB_OFFER);
  // With a fixed offer the box is disabled and left as it is, without running a query.
  if (m_flags & FlagFixedOffer) {
    box.EnableWindow(FALSE);
    return;
  }
  // A refill after a scope change tries to keep the offer chosen so far; the first fill finds no
  // selection and uses the id given to the constructor. The index must be read before ResetContent
  // empties the box.
  const int current = box.GetCurSel();
  const int32_t wanted = current >= 0 ? (int32_t)(uint32_t)box.GetItemData(current) : m_offerId;
  box.ResetContent();
  CString top;
  if (m_mode == ModeOpen)
    top = u"*";
  else
    top.LoadString(IDS_NONE_ENTRY);
  box.SetItemData(box.InsertString(0, top), 0);
  const std::string filter = BuildScopeFilter(SelectedId(IDC_JOB_SEASON, 0), SelectedId(IDC_JOB_WORKSPACE, 0),
                                              SelectedId(IDC_JOB_ACCOUNT, 0), 0);
  std::unique_ptr<sql::PreparedStmt> statement =
      m_server->Prepare("SELECT OfferID,Description,IsDefault FROM Offers WHERE (" + filter +
                            ") AND IsActive!=0 ORDER BY Description,OfferID",
                        0);
  std::unique_ptr<sql::Result> rows = statement->Execute();
  int32_t selected = 0;
  bool haveSelection = false;
  while (rows && rows->Next()) {
    const int32_t rowId = rows->GetInt(0);
    box.SetItemData(box.AddString(rows->GetText(1)), (DWORD_PTR)(uint32_t)rowId);
    // The wanted offer replaces a default row met earlier, and a default row can't replace the
    // wanted one, so the order of the rows does not matter.
    if (rowId == wanted)
      selected = rowId, haveSelection = true;
    else if (!haveSelection && rows->GetInt(2) != 0)
      selected = rowId, haveSelection = true;
  }
  box.EnableWindow(box.GetCount() > 1);
  box.SetCurSel(haveSelection ? IndexOfData(box, selected) : 0);
}

// The box does not sort, so the paths keep the order of the query: higher account ids first, then
// higher season ids, then the sequence. Outside properties mode the first of them becomes the
// proposed path.
void CSqlJobSelectDlg::FillPaths() {
  CComboBox& box = Box(IDC_JOB_AUX_PATH);
  box.ResetContent();
  const std::string filter = BuildScopeFilter(SelectedId(IDC_JOB_SEASON, 0), SelectedId(IDC_JOB_WORKSPACE, 0),
                                              SelectedId(IDC_JOB_ACCOUNT, 0), 0);
  std::unique_ptr<sql::PreparedStmt> statement =
      m_server->Prepare("SELECT Path FROM Paths WHERE Type=0 AND (" + filter +
                            ") ORDER BY AccountID DESC,SeasonID DESC,Sequence",
                        -1);
  std::unique_ptr<sql::Result> rows = statement->Execute();
  while (rows && rows->Next()) box.AddString(rows->GetText(0));
  box.EnableWindow(box.GetCount() > 0);
  if (m_mode != ModeProperties) {
    if (box.GetCount() > 0)
      box.SetCurSel(0);
    else if (QComboBox* combo = ComboWidget(box))
      combo->setEditText(QString::fromStdU16String(kNoPaths));
  }
}

// Returns the id behind the selected entry, or `none` without a selection. The two can differ: the
// "[none]" entry yields 0, while an unselected box yields whatever the caller passed.
int32_t CSqlJobSelectDlg::SelectedId(UINT id, int32_t none) const {
  CComboBox& box = Box(id);
  const int index = box.GetCurSel();
  return index >= 0 ? (int32_t)(uint32_t)box.GetItemData(index) : none;
}

// Drops the running search and starts a new one from the name edit and the scope boxes. Season 3
// and account 7 add " AND SeasonID=3 AND AccountID=7" to the query, and a scope of 0 adds nothing.
// An empty name edit gives the pattern "%", which matches every name.
void CSqlJobSelectDlg::StartJobList() {
  CString condition;
  const std::pair<const char16_t*, UINT> scopes[] = {{u" SeasonID=", IDC_JOB_SEASON},
                                                     {u" WorkspaceID=", IDC_JOB_WORKSPACE},
                                                     {u" AccountID=", IDC_JOB_ACCOUNT}};
  for (const auto& [column, box] : scopes) {
    const int32_t value = SelectedId(box, 0);
    if (value == 0) continue;
    if (!condition.IsEmpty()) condition += u" AND";
    condition.AppendFormat(u"%s%u", column, (uint32_t)value);
  }
  // The list, the id map and the result are emptied together, so no row of the old search can mix
  // with the new ones. As the result is reset before the query runs, a failed query leaves it null
  // and no fetch is posted.
  m_list.ResetContent();
  m_jobs.clear();
  m_result.reset();
  std::string text = "SELECT Name,JobID,JobKey FROM Jobs WHERE Name LIKE ?";
  if (!condition.IsEmpty()) text += " AND" + sql::CodedText::FromWide(condition).text;
  text += " AND IsActive!=0 ORDER BY Name,JobID";
  CallReported([&] {
    std::unique_ptr<sql::PreparedStmt> statement = m_server->Prepare(text, 1);
    // The typed text is the start of a pattern: its own % and _ are wildcards, bound as a value.
    // A backslash would escape the next character, so a name holding one could not be found.
    CString typed = GetDlgItemTextString(IDC_JOB_NAME);
    typed.Replace(u"\\", u"\\\\");
    statement->Bind(0, sql::Value(typed + u"%"));
    m_result = statement->Execute();
  });
  if (m_result) PostMessage(WM_FETCH_NEXT_ROW);
}

// Reads one row, then posts the message again, so the dialog returns to its message loop between
// rows. A message left over from a dropped search does no harm: it reads the next row of the
// current result, or finds none and just refreshes OK.
LRESULT CSqlJobSelectDlg::OnFetchNextRow(WPARAM, LPARAM) {
  if (m_result) {
    // Stays false both at the end of the rows and when reading throws, so either way the result is
    // released and the chain of messages stops.
    bool more = false;
    CallReported([&] {
      if (!m_result->Next()) return;
      const CString name = m_result->GetText(0);
      const uint32_t jobId = (uint32_t)m_result->GetInt(1);
      // Existing jobs are only a reminder while a new job is named.
      const int index = m_list.AddItem(name, m_mode != ModeOpen);
      m_list.SetItemValue(index, _variant_t(jobId, VT_UINT));
      // The list draws its rows only when told: each arriving row shows at once.
      m_list.Invalidate(FALSE);
      // The list item carries only the id; the name and key that OnOK needs are kept here under
      // that id.
      m_jobs[jobId] = {name, m_result->GetText(2)};
      more = true;
    });
    if (more) {
      PostMessage(WM_FETCH_NEXT_ROW);
    } else {
      m_result.reset();
      // A single match is selected for the user, which enables OK. The flag stops OnListSelChange
      // from replacing the typed text with the full name, so typing can go on.
      if (m_mode == ModeOpen && m_list.GetCount() == 1) {
        m_suppressSelection = true;
        m_list.SetCurSel(0);
        m_suppressSelection = false;
      }
    }
  }
  UpdateOk();
  return 0;
}

// Runs on each change of the name edit. Changes made by the dialog itself under the flag are
// passed over.
void CSqlJobSelectDlg::OnJobChange() {
  if (m_suppressSelection) return;
  CopyJobToAuxiliaryName();
  StartJobList();
  UpdateOk();
}

// Offers and paths depend on the scope and are filled again, but not in ModeOpen, whose template
// lacks their boxes.
void CSqlJobSelectDlg::OnScopeChange() {
  StartJobList();
  if (m_mode != ModeOpen)
    CallReported([&] {
      FillOffers();
      FillPaths();
    });
  UpdateOk();
}

void CSqlJobSelectDlg::OnAuxiliaryClicked() {
  CopyJobToAuxiliaryName();
  UpdateOk();
}

void CSqlJobSelectDlg::OnAuxiliaryFieldChange() { UpdateOk(); }

void CSqlJobSelectDlg::OnSetup() {
  if (m_setupAction) m_setupAction(*this);
}

void CSqlJobSelectDlg::OnListSelChange() {
  if (m_suppressSelection) return;
  const int selected = m_list.GetCurSel();
  if (selected >= 0) {
    const CString text = m_list.GetItemText(selected);
    // Showing the chosen name must not start a new search that would drop the choice.
    m_suppressSelection = true;
    SetDlgItemText(IDC_JOB_NAME, text);
    m_suppressSelection = false;
    // Puts the caret behind the name, with nothing selected, so further typing extends it.
    if (auto* edit = static_cast<CEdit*>(GetDlgItem(IDC_JOB_NAME)))
      edit->SetSel(text.GetLength(), text.GetLength());
  }
  UpdateOk();
}

void CSqlJobSelectDlg::OnSelChangeList(NMHDR*, LRESULT*) { OnListSelChange(); }

void CSqlJobSelectDlg::OnDblClkList(NMHDR*, LRESULT*) {
  // Only a double click on a row acts as OK, and only as an enabled OK would.
  CWnd* ok = GetDlgItem(IDOK);
  if (m_list.GetCurSel() >= 0 && ok && ok->IsWindowEnabled()) OnOK();
}

// Lets the keys that the list accepts move its selection while the focus stays in the name edit.
// The change handler is called directly here, and TRUE keeps the edit from handling the key as
// well.
BOOL CSqlJobSelectDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN) {
    CWnd* edit = GetDlgItem(IDC_JOB_NAME);
    if (edit && msg->hwnd == edit->GetSafeHwnd() && m_list.MoveForKey(msg->wParam)) {
      OnListSelChange();
      return TRUE;
    }
  }
  return CDialog::PreTranslateMessage(msg);
}

// Makes the auxiliary file name follow the job name, but only while a job is created and the box
// is ticked. In properties mode the existing file name is thus not overwritten when the job is
// renamed.
void CSqlJobSelectDlg::CopyJobToAuxiliaryName() {
  if (m_mode == ModeCreate && IsDlgButtonChecked(IDC_JOB_AUXILIARY) == BST_CHECKED)
    SetDlgItemText(IDC_JOB_AUX_FILENAME, GetDlgItemTextString(IDC_JOB_NAME));
}

namespace {
// A path box without paths shows a notice, which is no path.
CString PathText(const CWnd& dialog) {
  CWnd* box = dialog.GetDlgItem(IDC_JOB_AUX_PATH);
  if (!box || static_cast<CComboBox*>(box)->GetCount() == 0) return CString();
  if (QComboBox* combo = qobject_cast<QComboBox*>(box->GetWidget()))
    return CString(combo->currentText().toStdU16String().c_str());
  return CString();
}
}  // namespace

// A new job's auxiliary file counts as changed in any case. Otherwise the file name and path are
// compared with those given to the constructor.
bool CSqlJobSelectDlg::AuxiliaryChanged() const {
  if (m_mode == ModeCreate) return true;
  return GetDlgItemTextString(IDC_JOB_AUX_FILENAME) != m_initialAuxiliaryName ||
         PathText(*this) != m_initialAuxiliaryPath;
}

// An unticked box needs no further input. A ticked one needs a file name, and also a path, unless
// nothing was changed or the job came with a path. Creating a job with the box ticked, no paths
// and no initial path is therefore refused.
bool CSqlJobSelectDlg::AuxiliaryValid() const {
  if (m_mode == ModeOpen) return true;
  if (IsDlgButtonChecked(IDC_JOB_AUXILIARY) != BST_CHECKED) return true;
  if (GetDlgItemTextString(IDC_JOB_AUX_FILENAME).IsEmpty()) return false;
  return !(AuxiliaryChanged() && PathText(*this).IsEmpty() && m_initialAuxiliaryPath.IsEmpty());
}

void CSqlJobSelectDlg::UpdateOk() {
  CWnd* ok = GetDlgItem(IDOK);
  if (!ok) return;
  // Opening needs a selected row, whatever the name edit holds. The return also keeps the code
  // below away from controls that the open template lacks.
  if (m_mode == ModeOpen) {
    ok->EnableWindow(m_list.GetCurSel() >= 0);
    return;
  }
  const bool checked = IsDlgButtonChecked(IDC_JOB_AUXILIARY) == BST_CHECKED;
  GetDlgItem(IDC_JOB_AUX_FILENAME)->EnableWindow(checked);
  // A ticked box is not enough: without entries the path box shows the notice and stays disabled.
  GetDlgItem(IDC_JOB_AUX_PATH)->EnableWindow(checked && Box(IDC_JOB_AUX_PATH).GetCount() > 0);
  ok->EnableWindow(!GetDlgItemTextString(IDC_JOB_NAME).IsEmpty() && AuxiliaryValid());
}

void CSqlJobSelectDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  // In properties mode -1 reports a box left without a selection, which keeps it apart from an
  // explicit "[none]", reported as 0.
  const int32_t none = m_mode == ModeProperties ? -1 : 0;
  m_seasonId = SelectedId(IDC_JOB_SEASON, none);
  m_workspaceId = SelectedId(IDC_JOB_WORKSPACE, none);
  m_accountId = SelectedId(IDC_JOB_ACCOUNT, none);
  if (m_mode == ModeOpen) {
    const int selected = m_list.GetCurSel();
    if (selected < 0) {
      EndDialog(IDCANCEL);
      return;
    }
    m_jobId = (unsigned int)_variant_t(m_list.GetItemValue(selected));
    // The name is taken from the map because the edit may hold only the typed start of it, as
    // after the automatic selection of a single match.
    const auto found = m_jobs.find(m_jobId);
    if (found != m_jobs.end()) {
      m_jobName = found->second.first;
      m_jobKey = found->second.second;
    }
    // Kept for the next dialog in ModeOpen, which preselects these scopes.
    CSqlLastOpen::Season = m_seasonId;
    CSqlLastOpen::Workspace = m_workspaceId;
    CSqlLastOpen::Account = m_accountId;
    EndDialog(IDOK);
    return;
  }
  if (!AuxiliaryValid()) return;
  const CString jobText = GetDlgItemTextString(IDC_JOB_NAME);
  // The trimmed copy serves only to detect a name made of blanks. The length is checked on the
  // text as typed, which is also what gets stored: 255 characters pass, 256 are refused.
  CString trimmed = jobText;
  trimmed.Trim();
  if (trimmed.IsEmpty() || jobText.GetLength() > kMaxJobNameLength) {
    AfxMessageBox(trimmed.IsEmpty() ? kNameBlank : kNameTooLong, MB_OK | MB_ICONEXCLAMATION);
    if (CWnd* edit = GetDlgItem(IDC_JOB_NAME)) edit->SetFocus();
    return;
  }
  // A return inside the lambda would leave only the lambda, so the user's No is carried out
  // through this flag. A failing query makes CallReported return false, and the dialog then stays
  // open.
  bool proceed = true;
  if (m_mode == ModeCreate && !CallReported([&] {
        std::unique_ptr<sql::PreparedStmt> statement =
            m_server->Prepare("SELECT COUNT(*) FROM Jobs WHERE Name=?", 1);
        statement->Bind(0, sql::Value(jobText));
        sql::Value count;
        statement->Execute()->GetScalar(count);
        if (count.ToInt() != 0 && AfxMessageBox(kNameExists, MB_YESNO | MB_ICONQUESTION) != IDYES)
          proceed = false;
      }))
    return;
  if (!proceed) return;
  if (AuxiliaryChanged()) {
    const CString folder = PathText(*this);
    const CString file =
        AddTrailingBackslash(folder) + GetDlgItemTextString(IDC_JOB_AUX_FILENAME) + u".auxiliary";
    if (IsDlgButtonChecked(IDC_JOB_AUXILIARY) == BST_CHECKED &&
        GetFileAttributesW(file) != INVALID_FILE_ATTRIBUTES &&
        AfxMessageBox(kAuxiliaryExists, MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
  }
  // Stored even when the auxiliary box is not ticked, so a reader has to look at m_auxiliary
  // first.
  m_auxiliaryPath = PathText(*this);
  m_jobName = jobText;
  m_subSampleId = SelectedId(IDC_JOB_SUBSAMPLE, none);
  m_offerId = SelectedId(IDC_JOB_OFFER, none);
  EndDialog(IDOK);
}

// Registers the dialog as the way CTheDocumentSQL asks for a job, so it has to run before the
// first such request. The choice is written only after IDOK; on any other result the caller's
// values stay as they were.
void InstallJobSelectionDialog() {
  CTheDocumentSQL::SetJobSelectionDialog([](HWND parent, const CString& caption, const CString& initialName,
                                            const std::shared_ptr<sql::MySql>& server, int mode, int flags,
                                            CDatabaseJobChoice& choice) {
    CSqlJobSelectDlg dialog(parent ? CWnd::FromHandle(parent) : nullptr, caption, initialName, server, mode,
                            (DWORD)flags);
    const int result = (int)dialog.DoModal();
    if (result != IDOK) return result;
    choice.jobName = dialog.m_jobName;
    // OnOK sets the key only in ModeOpen, while the subsample, the offer and the auxiliary path
    // are set only in the other modes.
    choice.jobKey = dialog.m_jobKey;
    choice.seasonId = dialog.m_seasonId;
    choice.workspaceId = dialog.m_workspaceId;
    choice.accountId = dialog.m_accountId;
    choice.subSampleId = dialog.m_subSampleId;
    choice.offerId = dialog.m_offerId;
    choice.auxiliaryChecked = dialog.m_auxiliary != 0;
    choice.auxiliaryName = dialog.m_auxiliaryName;
    choice.auxiliaryPath = dialog.m_auxiliaryPath;
    return result;
  });
}
