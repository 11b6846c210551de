/*
 * Shows a job's notes in a modal dialog built from a template in code. The text travels from
 * GetJobNotes into m_notes, through the data exchange into the edit, and on OK back the same way
 * to SetJobNotes.
 */
#include "shell/notesdlg.h"

#include "afx/afxwin.h"
#include "document/subjects/documentnotesvoj.h"
#include "shell/resource.h"

namespace {

constexpr DWORD kNotesChild = WS_CHILD | WS_VISIBLE;

// ES_WANTRETURN makes Enter start a new line in the edit instead of pressing OK, the default
// button.
const DialogTemplate kNotes{
    IDD_NOTES,
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    0,
    264,
    183,
    u"Notes",
    u"MS Shell Dlg",
    8,
    {
        {u"EDIT", nullptr, IDC_NOTES_TEXT,
         kNotesChild | WS_BORDER | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, 7,
         7, 250, 148},
        {u"BUTTON", u"OK", IDOK, kNotesChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 152, 162, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kNotesChild | WS_TABSTOP, 207, 162, 50, 14},
    }};
const DialogTemplateRegistrar g_notesTemplates({&kNotes});

}  // namespace

CNotesDlg::CNotesDlg(const CString& notes, bool editable, CWnd* parent)
    : CDialog(IDD_NOTES, parent), m_notes(notes), m_editable(editable) {}

void CNotesDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_NOTES_TEXT, m_notes);
}

BOOL CNotesDlg::OnInitDialog() {
  // The base call fills the edit from m_notes, so it must come before the text length is taken for
  // the caret.
  CDialog::OnInitDialog();
  auto* edit = static_cast<CEdit*>(GetDlgItem(IDC_NOTES_TEXT));
  if (edit) {
    edit->SetFocus();
    // The caret after the end of the text, nothing selected.
    const int end = edit->GetWindowTextLength();
    edit->SetSel(end, end);
    if (!m_editable) edit->SetReadOnly(TRUE);
  }
  if (!m_editable) {
    if (CWnd* ok = GetDlgItem(IDOK)) ok->ShowWindow(SW_HIDE);
  }
  return FALSE;  // the focus is set
}

void CNotesDlg::OnOK() {
  // A read-only form has no OK to end it with.
  if (!m_editable) return;
  // When the exchange fails, the dialog stays open.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void EditJobNotes(CTheDocument& document, CWnd* parent) {
  CNotesDlg dialog(GetJobNotes(document), true, parent);
  // Any result other than IDOK leaves the job's notes untouched.
  if (dialog.DoModal() == IDOK) SetJobNotes(document, dialog.m_notes);
}
