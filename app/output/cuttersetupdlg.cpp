/*
 * Lets the user edit the shared settings of the SCR cutter in a modal dialog. The constructor
 * copies the settings into members, DoDataExchange moves those members to and from the controls,
 * and OnOK checks the batch numbers before writing everything back. Until then the settings stay
 * untouched, so leaving by Cancel changes nothing.
 */
#include "output/cuttersetupdlg.h"

#include "afx/afxwin.h"
#include "core/pathutils.h"
#include "output/cutter.h"
#include "output/output_resource.h"

namespace {

// The bounds equal the default range in CSCRCutter::Settings, and both fit the 16 bits that
// DrawMark encodes.
constexpr UINT kCutterLowestBatch = 32767;
constexpr UINT kCutterHighestBatch = 65530;
constexpr DWORD kCutterChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kCutterEdit = kCutterChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;

const DialogTemplate kCutterSetupTemplate{
    IDD_SCR_CUTTER_SETUP,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    0,
    280,
    186,
    u"SCR Cutter Setup",
    u"MS Shell Dlg",
    8,
    {
        {u"STATIC", u"TXT file &path:", 0xFFFF, kCutterChild | SS_LEFT, 7, 9, 60, 8},
        {u"EDIT", nullptr, IDC_SCR_PATH, kCutterEdit, 70, 7, 146, 13},
        {u"BUTTON", u"&Browse", IDC_SCR_BROWSE, kCutterChild | WS_TABSTOP | BS_PUSHBUTTON, 222, 7, 50, 14},
        {u"STATIC", u"Use batch numbers &from:", 0xFFFF, kCutterChild | SS_LEFT, 7, 29, 86, 8},
        {u"EDIT", nullptr, IDC_SCR_BATCH_FROM, kCutterEdit | ES_NUMBER, 95, 27, 40, 13},
        {u"STATIC", u"&to:", 0xFFFF, kCutterChild | SS_LEFT, 141, 29, 14, 8},
        {u"EDIT", nullptr, IDC_SCR_BATCH_TO, kCutterEdit | ES_NUMBER, 157, 27, 40, 13},
        {u"STATIC", u"&next:", 0xFFFF, kCutterChild | SS_LEFT, 203, 29, 22, 8},
        {u"EDIT", nullptr, IDC_SCR_BATCH_NEXT, kCutterEdit | ES_NUMBER, 227, 27, 45, 13},
        {u"BUTTON", u"Print barcode on oppsosite side", IDC_SCR_OTHER_SIDE,
         kCutterChild | WS_TABSTOP | BS_AUTOCHECKBOX, 7, 47, 200, 10},
        {u"BUTTON", u"Envelope text", 0xFFFF, kCutterChild | BS_GROUPBOX, 7, 63, 265, 95},
        {u"STATIC", u"Line &1:", 0xFFFF, kCutterChild | SS_LEFT, 15, 79, 30, 8},
        {u"EDIT", nullptr, IDC_SCR_LINE1, kCutterEdit, 50, 77, 214, 13},
        {u"STATIC", u"Line &2:", 0xFFFF, kCutterChild | SS_LEFT, 15, 98, 30, 8},
        {u"EDIT", nullptr, IDC_SCR_LINE2, kCutterEdit, 50, 96, 214, 13},
        {u"STATIC", u"Line &3:", 0xFFFF, kCutterChild | SS_LEFT, 15, 117, 30, 8},
        {u"EDIT", nullptr, IDC_SCR_LINE3, kCutterEdit, 50, 115, 214, 13},
        {u"STATIC", u"Line &4:", 0xFFFF, kCutterChild | SS_LEFT, 15, 136, 30, 8},
        {u"EDIT", nullptr, IDC_SCR_LINE4, kCutterEdit, 50, 134, 214, 13},
        {u"BUTTON", u"OK", IDOK, kCutterChild | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 168, 165, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kCutterChild | WS_TABSTOP | BS_PUSHBUTTON, 222, 165, 50, 14},
    }};
// Registers the template during static initialisation, so the constructor needs to pass only its
// id.
const DialogTemplateRegistrar g_cutterTemplates({&kCutterSetupTemplate});

}  // namespace

BEGIN_MESSAGE_MAP(CSCRCutterSetupDlg, CDialog)
ON_BN_CLICKED(IDC_SCR_BROWSE, OnBrowse)
END_MESSAGE_MAP()

CSCRCutterSetupDlg::CSCRCutterSetupDlg(CWnd* parent) : CDialog(IDD_SCR_CUTTER_SETUP, parent) {
  const CSCRCutter::Settings& s = CSCRCutter::CurrentSettings();
  m_path = s.path;
  m_batchFrom = s.batchFrom;
  m_batchTo = s.batchTo;
  m_batchNext = s.batchNext;
  // The check box exchange works on an int, so the flag is held as 0 or 1 and turned back into a
  // bool in OnOK.
  m_otherSide = s.otherSide ? 1 : 0;
  m_lines = s.lines;
}

// The same calls serve both directions: dx decides whether the members fill the controls or the
// controls fill the members.
void CSCRCutterSetupDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_SCR_PATH, m_path);
  DDX_Text(dx, IDC_SCR_BATCH_FROM, m_batchFrom);
  DDX_Text(dx, IDC_SCR_BATCH_TO, m_batchTo);
  DDX_Text(dx, IDC_SCR_BATCH_NEXT, m_batchNext);
  DDX_Check(dx, IDC_SCR_OTHER_SIDE, m_otherSide);
  DDX_Text(dx, IDC_SCR_LINE1, m_lines[0]);
  DDX_Text(dx, IDC_SCR_LINE2, m_lines[1]);
  DDX_Text(dx, IDC_SCR_LINE3, m_lines[2]);
  DDX_Text(dx, IDC_SCR_LINE4, m_lines[3]);
}

void CSCRCutterSetupDlg::OnOK() {
  // Brings the typed values into the members; if a field can't be read, the dialog stays open.
  if (!UpdateData(TRUE)) return;
  CString message;
  int field = 0;
  // Only the first broken rule is reported. The outer limits come first, then the order of the
  // range, then 'next': with 40000 to 50000, a 'next' of 50001 is refused. OpenBatch relies on
  // this, as it uses batchNext without testing it.
  if (m_batchFrom < kCutterLowestBatch) {
    message.Format(u"Batch number 'from' must be >= %u", kCutterLowestBatch);
    field = IDC_SCR_BATCH_FROM;
  } else if (m_batchTo > kCutterHighestBatch) {
    message.Format(u"Batch number 'to' must be <= %u", kCutterHighestBatch);
    field = IDC_SCR_BATCH_TO;
  } else if (m_batchFrom > m_batchTo) {
    message = u"Batch number 'from' must be < 'to'";
    field = IDC_SCR_BATCH_FROM;
  } else if (m_batchNext < m_batchFrom || m_batchNext > m_batchTo) {
    message = u"'next' batch number be between 'from' - 'to' range";
    field = IDC_SCR_BATCH_NEXT;
  }
  // Zero means that every check passed. Otherwise the focus moves to the field at fault and the
  // shared settings keep their old values.
  if (field) {
    AfxMessageBox(message.GetStdString(), MB_OK);
    if (CWnd* control = GetDlgItem(field)) GotoDlgCtrl(control);
    return;
  }
  CSCRCutter::Settings& s = CSCRCutter::CurrentSettings();
  // The path is taken over unchecked; OpenBatch refuses one that isn't absolute when it has to
  // create a file.
  s.path = m_path;
  s.batchFrom = m_batchFrom;
  s.batchTo = m_batchTo;
  s.batchNext = m_batchNext;
  s.otherSide = m_otherSide != 0;
  s.lines = m_lines;
  EndDialog(IDOK);
}

void CSCRCutterSetupDlg::OnBrowse() {
  CString path;
  // Reads the control rather than m_path, which doesn't yet hold what the user has typed since the
  // dialog opened. The result goes back only into the control, and OnOK picks it up from there.
  GetDlgItemText(IDC_SCR_PATH, path);
  SetDlgItemText(IDC_SCR_PATH, BrowseForFolder(m_hWnd, path, u"Output path"));
}
