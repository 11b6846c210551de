// The internal-error report: a dated line appended to a file on the user's desktop and a
// dialog that shows it. Nothing here throws, so a save that reports goes on.
#pragma once

#include "afx/afxwin.h"

class CBugDialog : public CDialog {
 public:
  CBugDialog(const CString& title, const CString& message, const CString& details, CWnd* parent = nullptr);
  ~CBugDialog() override;

  BOOL OnInitDialog() override;

 private:
  CString m_title;
  CString m_message;
  CString m_details;
  CStatic m_picture;
  CBitmap m_bitmap;
};

// The user's desktop folder; false when there is none.
bool GetDesktopFolder(CString& folder);

// Appends the details to the report file on the desktop and shows the dialog; its result.
INT_PTR ShowInternalError(const CString& title, const CString& message, const CString& details,
                          const CString& fileName);
// The internal-error report that the program installs (see SetInternalErrorReporter); sourceFile
// is a path, only its name is reported.
void ShowInternalErrorReport(const char* sourceFile, unsigned line, const CString& message);
