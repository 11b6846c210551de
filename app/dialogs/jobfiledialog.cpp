/*
 * Runs the file dialog for job files, with an optional strip of check boxes. PromptJobFileName
 * fills in the owner, title, start folder and flags; DoModal then makes the template window if
 * there is one, shows the file dialog and copies the check boxes back. The two derived dialogs
 * differ in their template and in the static integers their data exchange is bound to, so a caller
 * reads those statics after the prompt has returned.
 */
#include "dialogs/jobfiledialog.h"

#include "core/pathutils.h"
#include "document/documentvoj.h"

#ifndef DS_3DLOOK
#define DS_3DLOOK 0x0004u
#endif
#ifndef DS_CONTROL
#define DS_CONTROL 0x0400u
#endif

namespace {

// The template becomes a child inside the file dialog, hence WS_CHILD; DS_CONTROL lets the Tab key
// move between its check boxes and the dialog's own controls.
constexpr DWORD kTemplateStyle = DS_3DLOOK | DS_CONTROL | WS_CHILD | WS_CLIPSIBLINGS | DS_SETFONT;
constexpr DWORD kCheckBox = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;

const DialogTemplate kExportToOpen{
    IDD_FILE_EXPORT_TO_OPEN,
    kTemplateStyle,
    0,
    0,
    260,
    44,
    nullptr,
    u"MS Shell Dlg",
    8,
    {
        {u"BUTTON", u"Include &images", IDC_EXPORT_IMAGES, kCheckBox, 7, 4, 120, 10},
        {u"BUTTON", u"Include &orders", IDC_EXPORT_ORDERS, kCheckBox, 7, 17, 120, 10},
        {u"BUTTON", u"Include o&ffer", IDC_EXPORT_OFFER, kCheckBox, 7, 30, 120, 10},
    }};

const DialogTemplate kOpenForSql{
    IDD_FILE_OPEN_FOR_SQL,
    kTemplateStyle,
    0,
    0,
    320,
    18,
    nullptr,
    u"MS Shell Dlg",
    8,
    {
        {u"BUTTON", u"As independent job (Note: this will allocate new keys to subjects, folders etc.)",
         IDC_OPEN_INDEPENDENT, kCheckBox, 7, 4, 306, 10},
    }};

const DialogTemplateRegistrar g_templates({&kExportToOpen, &kOpenForSql});

}  // namespace

// Being static, the choices outlive the dialog object. DoModal copies them back on cancel too, so
// a box ticked before Cancel is still ticked next time.
int CFileExportToOpenDlg::s_includeImages = 0;
int CFileExportToOpenDlg::s_includeOrders = 0;
int CFileExportToOpenDlg::s_includeOffer = 0;
int CFileOpenForSQLDlg::s_independentJob = 0;

CJobFileDialog::CJobFileDialog(bool save, UINT templateId)
    : CDialog(templateId),
      m_defaultExtension(u"voj"),
      m_filter(JobFileFilter()),
      m_save(save),
      m_templateId(templateId) {
  if (templateId) m_flags |= OFN_ENABLETEMPLATE;
}

CJobFileDialog::~CJobFileDialog() = default;

// Answers -1 when the template window cannot be made; PromptJobFileName treats that like a cancel,
// since it only tests for IDOK.
INT_PTR CJobFileDialog::DoModal() {
  // The template's window exists only while the dialog runs; its controls start from the
  // dialog's values and hand them back when it closes, whichever way it closed.
  if (m_templateId && !Create(m_templateId, nullptr)) return -1;
  std::optional<std::u16string> chosen =
      AfxFileDialog(m_owner ? m_owner->GetSafeHwnd() : nullptr, m_save, m_title.GetStdString(),
                    m_initialFolder.GetStdString(), m_defaultExtension.GetStdString(),
                    m_filter.GetStdString(), m_flags, m_templateId ? GetSafeHwnd() : nullptr);
  if (m_templateId) {
    // The controls must be read before their window is destroyed.
    UpdateData(TRUE);
    DestroyWindow();
  }
  if (!chosen) return IDCANCEL;
  m_pathName = CString(*chosen);
  return IDOK;
}

std::unique_ptr<CJobFileDialog> MakeJobFileDialog(bool save) {
  return std::make_unique<CJobFileDialog>(save);
}

bool PromptJobFileName(CWnd* owner, const CString& title, bool save, CString& path, CJobFileDialog& dialog) {
  dialog.m_owner = owner;
  dialog.m_title = title;
  dialog.m_initialFolder = GetLastJobFolder();
  // Added with OR because the constructor may have set OFN_ENABLETEMPLATE already; an assignment
  // would lose the check boxes.
  dialog.m_flags |= JobFileDialogFlags(save);
  if (dialog.DoModal() != IDOK) return false;
  path = dialog.GetPathName();
  RememberJobFileFolder(path);
  return true;
}

CFileExportToOpenDlg::CFileExportToOpenDlg() : CJobFileDialog(true, IDD_FILE_EXPORT_TO_OPEN) {}

void CFileExportToOpenDlg::DoDataExchange(CDataExchange* dx) {
  CJobFileDialog::DoDataExchange(dx);
  DDX_Check(dx, IDC_EXPORT_IMAGES, s_includeImages);
  DDX_Check(dx, IDC_EXPORT_ORDERS, s_includeOrders);
  DDX_Check(dx, IDC_EXPORT_OFFER, s_includeOffer);
}

CFileOpenForSQLDlg::CFileOpenForSQLDlg() : CJobFileDialog(false, IDD_FILE_OPEN_FOR_SQL) {}

void CFileOpenForSQLDlg::DoDataExchange(CDataExchange* dx) {
  CJobFileDialog::DoDataExchange(dx);
  DDX_Check(dx, IDC_OPEN_INDEPENDENT, s_independentJob);
}
