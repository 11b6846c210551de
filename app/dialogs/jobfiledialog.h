// The file dialogs of job files: the plain open and save dialogs, and the two that carry the
// options of an export and of a new job made from a job file below the standard controls.
#pragma once

#include <memory>

#include "afx/afxwin.h"

#define IDD_FILE_OPEN_FOR_SQL 813
#define IDD_FILE_EXPORT_TO_OPEN 825
#define IDC_OPEN_INDEPENDENT 4075
#define IDC_EXPORT_IMAGES 4107
#define IDC_EXPORT_ORDERS 4108
#define IDC_EXPORT_OFFER 4109

// A file dialog of job files. With a template its own window holds the template's controls,
// which the common-dialog hook shows below the file dialog's; its data exchange runs when the
// template is made and again when the dialog closes.
class CJobFileDialog : public CDialog {
 public:
  CJobFileDialog(bool save, UINT templateId = 0);
  ~CJobFileDialog() override;

  // IDOK with the chosen path, IDCANCEL when cancelled.
  INT_PTR DoModal() override;
  const CString& GetPathName() const { return m_pathName; }
  bool IsSave() const { return m_save; }

  CWnd* m_owner = nullptr;
  CString m_title;
  CString m_initialFolder;
  CString m_defaultExtension;
  CString m_filter;
  DWORD m_flags = 0;

 private:
  bool m_save;
  UINT m_templateId;
  CString m_pathName;
};

// Job files with the default extension "voj" and the job-file filter.
std::unique_ptr<CJobFileDialog> MakeJobFileDialog(bool save);

// Shows the dialog from the remembered job folder; on OK stores the chosen path, remembers its
// folder and answers true.
bool PromptJobFileName(CWnd* owner, const CString& title, bool save, CString& path, CJobFileDialog& dialog);

// The export's save dialog: which parts of the job go into the file.
class CFileExportToOpenDlg : public CJobFileDialog {
 public:
  CFileExportToOpenDlg();
  void DoDataExchange(CDataExchange* dx) override;

  // The choices of the last export, offered again by the next one.
  static int s_includeImages;
  static int s_includeOrders;
  static int s_includeOffer;
};

// The open dialog of a new job made from a job file: whether the job gets new keys.
class CFileOpenForSQLDlg : public CJobFileDialog {
 public:
  CFileOpenForSQLDlg();
  void DoDataExchange(CDataExchange* dx) override;

  static int s_independentJob;
};
