/*
 * Finds an image or a subject in the job database while the user types. A change in an edit goes
 * to Search, which clears competing edits, has the derived dialog build a query for the changed
 * field and runs it with a prefix pattern. The rows then arrive one per posted WM_FETCH_NEXT_ROW,
 * so input is handled between them, until m_result runs out. OnOK takes the id stored with the
 * selected row into m_chosenId. Search and OnInitDialog share m_writing, which marks text that the
 * program writes itself.
 */
#include "dialogs/sqlfinddlg.h"

#include <QLineEdit>

#include "afx/qtbridge.h"
#include "com/comdef.h"
#include "core/sql/statementcache.h"
#include "core/uihandler.h"
#include "dialogs/dialogs_resource.h"
#include "oleaut/oleauto.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kEdit = kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kPickList = kChild | WS_TABSTOP | WS_CLIPCHILDREN;
constexpr DWORD kDialog = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

// The ID label and edit lack WS_VISIBLE, so they start hidden. They must still exist, because the
// data exchange and the clearing in Search reach the edit by its id.
const DialogTemplate kFindImage{
    IDD_SQL_FIND_IMAGE,
    kDialog,
    0,
    0,
    459,
    187,
    u"Find image",
    u"MS Shell Dlg",
    8,
    {
        {u"STATIC", u"&Name", 0xFFFF, kChild, 6, 8, 30, 8},
        {u"EDIT", nullptr, IDC_FIND_IMAGE_NAME, kEdit, 40, 6, 180, 13},
        {u"STATIC", u"&ID", 0xFFFF, WS_CHILD, 230, 8, 20, 8},
        {u"EDIT", nullptr, IDC_FIND_IMAGE_ID, WS_CHILD | WS_TABSTOP | WS_BORDER, 254, 6, 100, 13},
        {u"wyrPickListCtl", nullptr, IDC_FIND_IMAGE_LIST, kPickList, 6, 25, 446, 133, WS_EX_STATICEDGE},
        {u"BUTTON", u"OK", IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 348, 166, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kChild | WS_TABSTOP, 402, 166, 50, 14},
    }};

const DialogTemplate kFindItem{
    IDD_SQL_FIND_ITEM,
    kDialog,
    0,
    0,
    459,
    222,
    u"Find subject",
    u"MS Shell Dlg",
    8,
    {
        {u"STATIC", u"&Name", 0xFFFF, kChild, 6, 8, 30, 8},
        {u"EDIT", nullptr, IDC_FIND_ITEM_NAME, kEdit, 40, 6, 180, 13},
        {u"STATIC", u"&ID", 0xFFFF, kChild, 6, 26, 30, 8},
        {u"EDIT", nullptr, IDC_FIND_ITEM_ID, kEdit, 40, 24, 180, 13},
        {u"STATIC", u"&Key", 0xFFFF, kChild, 6, 44, 30, 8},
        {u"EDIT", nullptr, IDC_FIND_ITEM_KEY, kEdit, 40, 42, 180, 13},
        {u"wyrPickListCtl", nullptr, IDC_FIND_ITEM_LIST, kPickList, 6, 62, 446, 133, WS_EX_STATICEDGE},
        {u"BUTTON", u"OK", IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 348, 201, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kChild | WS_TABSTOP, 402, 201, 50, 14},
    }};

const DialogTemplateRegistrar g_templates({&kFindImage, &kFindItem});

}  // namespace

// Escapes the LIKE wildcards and the backslash, MySQL's default escape character, so that typed
// characters match themselves, then appends the one real wildcard. For example, 50%_a becomes
// 50\%\_a%. Empty text would give a bare %, which matches any non-null value; Search returns
// before that.
CString MakeLikePrefixPattern(const CString& text) {
  CString pattern;
  for (int i = 0; i < text.GetLength(); ++i) {
    const char16_t ch = text[i];
    if (ch == u'\\' || ch == u'%' || ch == u'_') pattern.AppendChar(u'\\');
    pattern.AppendChar(ch);
  }
  pattern.AppendChar(u'%');
  return pattern;
}

// ---------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSqlFindDlg, CDialog)
ON_MESSAGE(WM_FETCH_NEXT_ROW, OnFetchNextRow)
END_MESSAGE_MAP()

CSqlFindDlg::CSqlFindDlg(UINT templateId, UINT listId, CWnd* parent, CStatementCache& cache)
    : CDialog(templateId, parent), m_server(cache.GetServer()), m_listId(listId) {}

CSqlFindDlg::~CSqlFindDlg() = default;

void CSqlFindDlg::SetListItemHeight() { m_list.SetItemHeight(HIWORD(GetDialogBaseUnits()) * 9 / 8); }

void CSqlFindDlg::UpdateOk() {
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(m_list.GetCurSel() >= 0);
}

// Empties the edits named in clears and starts the query for the edit changedId. Emptying an edit
// sends its own change notification, which comes back here; m_writing turns that nested call away,
// otherwise it could clear the text just typed.
void CSqlFindDlg::Search(UINT changedId, std::initializer_list<UINT> clears) {
  if (m_writing) return;
  UpdateData(TRUE);
  m_writing = true;
  for (UINT id : clears)
    if (!GetDlgItemTextString((int)id).IsEmpty()) SetDlgItemText((int)id, u"");
  m_writing = false;
  UpdateData(TRUE);

  m_list.ResetContent();
  const CString text = GetDlgItemTextString((int)changedId);
  if (text.IsEmpty()) {
    m_result.reset();
    OnSearchCleared();
    UpdateOk();
    return;
  }
  // The typed text travels only as a bound pattern; it never becomes part of the statement.
  m_result.reset();
  CallReported([&] {
    const std::string query = BuildQuery(changedId);
    if (query.empty()) return;
    std::unique_ptr<sql::PreparedStmt> statement = m_server->Prepare(query, 1);
    statement->Bind(0, sql::Value(MakeLikePrefixPattern(text)));
    m_result = statement->Execute();
  });
  UpdateOk();
  // Posts only the first fetch; each fetched row posts the next. A message left from an earlier
  // search reads the current result, so rows of the old one no longer arrive.
  if (m_result) PostMessage(WM_FETCH_NEXT_ROW);
}

LRESULT CSqlFindDlg::OnFetchNextRow(WPARAM, LPARAM) {
  if (m_result) {
    bool more = false;
    CallReported([&] {
      if (!m_result->Next()) return;
      sql::Value id;
      m_result->GetValue(IdColumn(), &id);
      const int index = m_list.AddItem(FormatRow(*m_result));
      // The id stays with the row as a VT_I4 variant; OnOK converts it back from there.
      m_list.SetItemValue(index, _variant_t((int)id.ToInt(), VT_I4));
      // The list draws its rows only when told: each arriving row shows at once.
      m_list.Invalidate(FALSE);
      more = true;
    });
    if (more) {
      PostMessage(WM_FETCH_NEXT_ROW);
    } else {
      m_result.reset();
      // A single match is selected at once, so that OK can take it without a further step.
      if (m_list.GetCount() == 1) m_list.SetCurSel(0);
    }
  }
  UpdateData(TRUE);
  UpdateOk();
  return 0;
}

void CSqlFindDlg::OnListSelChange(NMHDR*, LRESULT*) { UpdateOk(); }

void CSqlFindDlg::OnListDblClk(NMHDR*, LRESULT*) {
  // A double click beside the rows confirms nothing, as the disabled OK would not.
  if (m_list.GetCurSel() >= 0) OnOK();
}

BOOL CSqlFindDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN) {
    // Keys typed into one of the edits move through the list instead.
    CWnd* target = msg->hwnd ? CWnd::FromHandle(msg->hwnd) : nullptr;
    // Only keys meant for a direct child that is a line edit are offered to the list. When
    // MoveForKey takes one, TRUE keeps the edit from seeing it; other keys go on as usual.
    if (target && target->GetParent() == this && qobject_cast<QLineEdit*>(target->GetWidget()) &&
        m_list.MoveForKey(msg->wParam)) {
      UpdateOk();
      return TRUE;
    }
  }
  return CDialog::PreTranslateMessage(msg);
}

// The derived dialog's data exchange fills m_selected, so UpdateData must come first. A negative
// index means no selection; the dialog then closes as a cancel and m_chosenId stays as it was.
void CSqlFindDlg::OnOK() {
  UpdateData(TRUE);
  if (m_selected < 0) {
    EndDialog(IDCANCEL);
    return;
  }
  m_chosenId = sql::Value((int32_t)(int)_variant_t(m_list.GetItemValue(m_selected)));
  EndDialog(IDOK);
}

// ---------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSqlFindImageDlg, CSqlFindDlg)
ON_EN_CHANGE(IDC_FIND_IMAGE_NAME, OnNameChange)
ON_EN_CHANGE(IDC_FIND_IMAGE_ID, OnIdChange)
ON_NOTIFY(PLN_SELCHANGE, IDC_FIND_IMAGE_LIST, OnListSelChange)
ON_NOTIFY(NM_DBLCLK, IDC_FIND_IMAGE_LIST, OnListDblClk)
END_MESSAGE_MAP()

CSqlFindImageDlg::CSqlFindImageDlg(CWnd* parent, CStatementCache& cache)
    : CSqlFindDlg(IDD_SQL_FIND_IMAGE, IDC_FIND_IMAGE_LIST, parent, cache) {}

void CSqlFindImageDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_FIND_IMAGE_LIST, m_list);
  DDX_MenuList(dx, IDC_FIND_IMAGE_LIST, m_selected);
  DDX_Text(dx, IDC_FIND_IMAGE_NAME, m_name);
  DDX_Text(dx, IDC_FIND_IMAGE_ID, m_id);
}

BOOL CSqlFindImageDlg::OnInitDialog() {
  // The base call writes the edits through the data exchange; m_writing keeps the resulting change
  // notifications from starting a search.
  m_writing = true;
  CDialog::OnInitDialog();
  m_writing = false;
  if (CWnd* name = GetDlgItem(IDC_FIND_IMAGE_NAME)) name->SetFocus();
  SetListItemHeight();
  return FALSE;
}

std::string CSqlFindImageDlg::BuildQuery(UINT changedId) {
  // The IsActive test also drops images without a job: the LEFT JOIN gives them NULL there, and
  // NULL!=0 is not true.
  if (changedId == IDC_FIND_IMAGE_NAME)
    return "SELECT ImageID,Images.Name,Jobs.Name FROM Images LEFT JOIN Jobs ON Images.JobID=Jobs.JobID WHERE "
           "Images.Name LIKE ? AND Jobs.IsActive!=0 ORDER BY Images.Name";
  return "SELECT ImageID,Images.Name,Jobs.Name FROM Images LEFT JOIN Jobs ON Images.JobID=Jobs.JobID WHERE "
         "ID "
         "LIKE ? AND Jobs.IsActive!=0 ORDER BY ID";
}

CString CSqlFindImageDlg::FormatRow(sql::Result& row) { return row.GetText(1) + u", " + row.GetText(2); }

void CSqlFindImageDlg::OnNameChange() { Search(IDC_FIND_IMAGE_NAME, {IDC_FIND_IMAGE_ID}); }

void CSqlFindImageDlg::OnIdChange() { Search(IDC_FIND_IMAGE_ID, {IDC_FIND_IMAGE_NAME}); }

// ---------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSqlFindItemDlg, CSqlFindDlg)
ON_EN_CHANGE(IDC_FIND_ITEM_NAME, OnNameChange)
ON_EN_CHANGE(IDC_FIND_ITEM_ID, OnIdChange)
ON_EN_CHANGE(IDC_FIND_ITEM_KEY, OnKeyChange)
ON_NOTIFY(PLN_SELCHANGE, IDC_FIND_ITEM_LIST, OnListSelChange)
ON_NOTIFY(NM_DBLCLK, IDC_FIND_ITEM_LIST, OnListDblClk)
END_MESSAGE_MAP()

CSqlFindItemDlg::CSqlFindItemDlg(CWnd* parent, CStatementCache& cache)
    : CSqlFindDlg(IDD_SQL_FIND_ITEM, IDC_FIND_ITEM_LIST, parent, cache) {}

void CSqlFindItemDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_FIND_ITEM_LIST, m_list);
  DDX_MenuList(dx, IDC_FIND_ITEM_LIST, m_selected);
  DDX_Text(dx, IDC_FIND_ITEM_NAME, m_name);
  DDX_Text(dx, IDC_FIND_ITEM_ID, m_id);
  DDX_Text(dx, IDC_FIND_ITEM_KEY, m_key);
}

BOOL CSqlFindItemDlg::OnInitDialog() {
  m_writing = true;
  CDialog::OnInitDialog();
  m_writing = false;
  // The job-wide detail fields that stand for the id, the last and the first name.
  CallReported([&] {
    std::unique_ptr<sql::PreparedStmt> statement = m_server->Prepare(
        "SELECT Name FROM Fields WHERE SeasonID IS NULL AND WorkspaceID IS NULL AND AccountID IS NULL AND "
        "JobID IS "
        "NULL AND Type=0 AND SPECIAL=?",
        -1);
    CString* targets[] = {&m_idField, &m_lastNameField, &m_firstNameField};
    const int32_t specials[] = {6, 3, 2};
    // One prepared statement serves three lookups. The two arrays run in step: 6 fills m_idField,
    // 3 m_lastNameField and 2 m_firstNameField. A NULL name becomes an empty string, which for the
    // id or the last name disables its edit below.
    for (int i = 0; i < 3; ++i) {
      statement->Bind(0, sql::Value(specials[i]));
      sql::Value name;
      statement->Execute()->GetScalar(name);
      *targets[i] = name.GetType() == sql::TypeNull ? CString() : name.ToString();
    }
  });
  GetDlgItem(IDC_FIND_ITEM_NAME)->EnableWindow(!m_lastNameField.IsEmpty());
  GetDlgItem(IDC_FIND_ITEM_ID)->EnableWindow(!m_idField.IsEmpty());
  // Focus goes to the first usable edit in the order name, ID, key; the key edit depends on no
  // detail field and so is the fallback.
  const UINT focus = !m_lastNameField.IsEmpty() ? IDC_FIND_ITEM_NAME
                     : !m_idField.IsEmpty()     ? IDC_FIND_ITEM_ID
                                                : IDC_FIND_ITEM_KEY;
  GetDlgItem((int)focus)->SetFocus();
  SetListItemHeight();
  GetDlgItem(IDOK)->EnableWindow(FALSE);
  return FALSE;
}

// A column name cannot be a bound parameter, so it is quoted as an identifier. An unset field
// becomes the literal '' instead, which keeps the statement valid and the later columns at their
// positions.
std::string CSqlFindItemDlg::DetailColumn(const CString& field) const {
  if (field.IsEmpty()) return "''";
  return "details." + m_server->QuoteIdentifier(field);
}

// The three queries return the same eight columns, which FormatRow reads by position: kind,
// SubjectID, SubjectKey, three details, folder name and job name. The kind is 1, 2 or 3 for a
// search by name, ID or key. The ID search puts the id first among the details and the last name
// third, so the matched text leads the row.
std::string CSqlFindItemDlg::BuildQuery(UINT changedId) {
  const std::string id = DetailColumn(m_idField);
  const std::string last = DetailColumn(m_lastNameField);
  const std::string first = DetailColumn(m_firstNameField);
  const std::string joins =
      " LEFT JOIN Folders ON Subjects.FolderID=Folders.FolderID LEFT JOIN Jobs ON Subjects.JobID=Jobs.JobID "
      "WHERE ";
  if (changedId == IDC_FIND_ITEM_NAME)
    return "SELECT 1,SubjectID,SubjectKey," + last + "," + first + "," + id +
           ",Folders.Name,Jobs.Name FROM SubjectDetails AS details LEFT JOIN Subjects USING(SubjectID)" +
           joins + last + " LIKE ? AND Jobs.IsActive!=0 ORDER BY " + last + "," + first;
  if (changedId == IDC_FIND_ITEM_ID)
    return "SELECT 2,SubjectID,SubjectKey," + id + "," + first + "," + last +
           ",Folders.Name,Jobs.Name FROM SubjectDetails AS details LEFT JOIN Subjects USING(SubjectID)" +
           joins + id + " LIKE ? AND Jobs.IsActive!=0 ORDER BY " + id;
  // Starts from Subjects, so a subject without a details row is still found by its key; the other
  // two queries start from SubjectDetails.
  return "SELECT 3,SubjectID,SubjectKey," + last + "," + first + "," + id +
         ",Folders.Name,Jobs.Name FROM Subjects LEFT JOIN SubjectDetails AS details USING(SubjectID)" +
         joins + "SubjectKey LIKE ? AND Jobs.IsActive!=0 ORDER BY " + last + "," + first;
}

// A key search shows the key in front, the others at the end. With key K7, details Last, First and
// 12, folder F and job J, kind 3 gives "K7: Last, First, 12 (F) J" and kind 1 gives "Last, First,
// 12 (F) J  K7".
CString CSqlFindItemDlg::FormatRow(sql::Result& row) {
  sql::Value kind;
  row.GetValue(0, &kind);
  sql::Value key;
  const bool hasKey = row.GetValue(2, &key);
  CString text;
  if (kind.ToInt() == 3 && hasKey) text = key.ToString() + u": ";
  text += row.GetText(3) + u", " + row.GetText(4) + u", " + row.GetText(5);
  text += u" (" + row.GetText(6) + u") " + row.GetText(7);
  if (kind.ToInt() != 3 && hasKey) text += u"  " + key.ToString();
  return text;
}

// Search calls UpdateOk straight after this, which sets the button from the list's selection.
void CSqlFindItemDlg::OnSearchCleared() { GetDlgItem(IDOK)->EnableWindow(FALSE); }

void CSqlFindItemDlg::OnNameChange() { Search(IDC_FIND_ITEM_NAME, {IDC_FIND_ITEM_ID}); }

void CSqlFindItemDlg::OnIdChange() { Search(IDC_FIND_ITEM_ID, {IDC_FIND_ITEM_NAME}); }

void CSqlFindItemDlg::OnKeyChange() { Search(IDC_FIND_ITEM_KEY, {IDC_FIND_ITEM_ID}); }
