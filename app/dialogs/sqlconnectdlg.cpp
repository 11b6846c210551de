/*
 * Edits a working copy of the MySQL connection settings. The constructor copies the settings into
 * members, the data exchange carries these to and from the controls, and OnOK writes them back to
 * the settings object, so a cancel changes nothing there. A change in one of the four edits runs
 * UpdateOk, which keeps the OK button enabled only while all four hold text.
 * InstallSqlConnectDialog hooks the dialog into the connect sequence, which passes in the settings
 * to edit.
 */
#include "dialogs/sqlconnectdlg.h"

#include "core/sql/mysql.h"
#include "dialogs/dialogs_resource.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kEdit = kChild | WS_TABSTOP | WS_BORDER;

// The labels and the group box use 0xFFFF, the usual id for controls that code does not look up.
const DialogTemplate kConnect{
    IDD_SQL_CONNECT,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    0,
    171,
    143,
    u"MySQL Connect",
    u"MS Shell Dlg",
    8,
    {
        {u"BUTTON", u"MySQL Server", 0xFFFF, kChild | BS_GROUPBOX, 7, 7, 157, 106},
        {u"STATIC", u"&Host:", 0xFFFF, kChild, 14, 22, 40, 8},
        {u"EDIT", nullptr, IDC_SQL_HOST, kEdit | ES_AUTOHSCROLL, 58, 20, 98, 13},
        {u"STATIC", u"&Username:", 0xFFFF, kChild, 14, 40, 40, 8},
        {u"EDIT", nullptr, IDC_SQL_USERNAME, kEdit | ES_AUTOHSCROLL, 58, 38, 98, 13},
        {u"STATIC", u"&Password:", 0xFFFF, kChild, 14, 58, 40, 8},
        {u"EDIT", nullptr, IDC_SQL_PASSWORD, kEdit | ES_AUTOHSCROLL | ES_PASSWORD, 58, 56, 98, 13},
        {u"STATIC", u"&Database:", 0xFFFF, kChild, 14, 76, 40, 8},
        {u"EDIT", nullptr, IDC_SQL_DATABASE, kEdit | ES_AUTOHSCROLL, 58, 74, 98, 13},
        {u"BUTTON", u"&Remember password", IDC_SQL_REMEMBER, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 58, 94,
         98, 10},
        {u"BUTTON", u"OK", IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 60, 122, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kChild | WS_TABSTOP, 114, 122, 50, 14},
    }};
const DialogTemplateRegistrar g_templates({&kConnect});

}  // namespace

BEGIN_MESSAGE_MAP(CSqlConnectDlg, CDialog)
ON_EN_CHANGE(IDC_SQL_HOST, OnFieldChange)
ON_EN_CHANGE(IDC_SQL_USERNAME, OnFieldChange)
ON_EN_CHANGE(IDC_SQL_PASSWORD, OnFieldChange)
ON_EN_CHANGE(IDC_SQL_DATABASE, OnFieldChange)
END_MESSAGE_MAP()

CSqlConnectDlg::CSqlConnectDlg(CWnd* parent) : CSqlConnectDlg(parent, GetSqlSettings()) {}

// m_settings is a reference, so the settings object must outlive the dialog.
CSqlConnectDlg::CSqlConnectDlg(CWnd* parent, CSqlSettings& settings)
    : CDialog(IDD_SQL_CONNECT, parent),
      m_server(settings.m_server),
      m_userName(settings.m_userName),
      m_password(settings.m_password),
      m_databaseName(settings.m_databaseName),
      m_rememberPassword(settings.m_rememberPassword ? 1 : 0),
      m_settings(settings) {}

void CSqlConnectDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_SQL_HOST, m_server);
  DDX_Text(dx, IDC_SQL_USERNAME, m_userName);
  DDX_Text(dx, IDC_SQL_PASSWORD, m_password);
  DDX_Text(dx, IDC_SQL_DATABASE, m_databaseName);
  DDX_Check(dx, IDC_SQL_REMEMBER, m_rememberPassword);
}

BOOL CSqlConnectDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // At start-up the main window is not shown yet: without its own taskbar button the dialog
  // could not be found behind other windows.
  CWnd* owner = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
  if (!owner || !owner->IsWindowVisible()) ModifyStyleEx(0, WS_EX_APPWINDOW);
  // Runs after the base class has filled the edits. While one is being filled the others may still
  // be empty, so this last check is the one that gives the right starting state.
  UpdateOk();
  return TRUE;
}

void CSqlConnectDlg::OnFieldChange() {
  // Only the edits' own texts matter here; reading them directly avoids a data exchange that
  // would write the fields back while the user types.
  UpdateOk();
}

void CSqlConnectDlg::UpdateOk() {
  // An empty password cannot be used either.
  bool complete = true;
  // An edit that cannot be found counts as empty and keeps OK disabled.
  for (int id : {IDC_SQL_HOST, IDC_SQL_USERNAME, IDC_SQL_PASSWORD, IDC_SQL_DATABASE})
    if (CWnd* edit = GetDlgItem(id); !edit || edit->GetWindowTextString().IsEmpty()) complete = false;
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(complete);
}

void CSqlConnectDlg::OnOK() {
  // A failed exchange leaves the dialog open and the settings untouched.
  if (!UpdateData(TRUE)) return;
  m_settings.m_server = m_server;
  m_settings.m_userName = m_userName;
  m_settings.m_password = m_password;
  m_settings.m_databaseName = m_databaseName;
  m_settings.m_rememberPassword = m_rememberPassword != 0;
  EndDialog(IDOK);
}

void InstallSqlConnectDialog() {
  // The lambda captures nothing, so it depends on no object's lifetime; each request gets a new
  // dialog filled from the settings passed in.
  SetSqlConnectDialogHandler([](HWND parent, CSqlSettings& settings) {
    CSqlConnectDlg dialog(parent ? CWnd::FromHandle(parent) : nullptr, settings);
    return (int)dialog.DoModal();
  });
}
