// Asks which kind of template design "New" makes when the designer is not tied to one kind.
#pragma once

#include "afx/afxwin.h"

#define IDD_DESIGN_NEW 580
#define IDB_DESIGN_NEW_SUBJECT 702
#define IDB_DESIGN_NEW_FOLDER 703
#define IDC_DESIGN_NEW_SUBJECT 3415
#define IDC_DESIGN_NEW_FOLDER 3416

class CDesignNewDlg : public CDialog {
 public:
  explicit CDesignNewDlg(CWnd* parent = nullptr);
  ~CDesignNewDlg() override;

  BOOL OnInitDialog() override;

  // After IDOK: 8 subject strip or 9 folder header; -1 before a choice.
  int m_kind = -1;

 protected:
  void OnSubject();
  void OnFolder();
  DECLARE_MESSAGE_MAP()

 private:
  HANDLE m_subjectBitmap = nullptr;
  HANDLE m_folderBitmap = nullptr;
};
