// The job file's properties sheet: in its normal mode one page of bitmap sizes, where the user
// sets how large imported images and their stored previews may be. The caller fills the fields,
// runs the sheet and reads them back after OK; the sheet stores nothing itself.
#pragma once

#include "afx/propsheet.h"

#ifndef IDS_FILE_PROPERTIES
#define IDS_FILE_PROPERTIES 1395
#endif
#define IDD_PROPERTIES_SIZES 182
#define IDC_PROPERTIES_KEEP 1403
#define IDC_PROPERTIES_ADJUST 1404
#define IDC_PROPERTIES_IMPORT 1405
#define IDC_PROPERTIES_PREVIEW 1406
#define IDC_PROPERTIES_DEFAULT 1407

class CPropertiesDlg : public CPropertySheet {
 public:
  class CMyPropertyPage : public CPropertyPage {
   public:
    CMyPropertyPage(CPropertiesDlg* sheet, UINT templateId) : CPropertyPage(templateId), m_dlg(sheet) {}

   protected:
    CPropertiesDlg* m_dlg;
  };

  // Mode 0 adds the sizes page; other modes add none.
  explicit CPropertiesDlg(int mode, CWnd* parent = nullptr);
  ~CPropertiesDlg() override;

  int m_mode;
  bool m_flagA = false;
  bool m_flagB = false;
  int m_importLimit = 0;  // KB; 0 keeps imported images at their own size
  int m_previewSize = 0;  // KB
  CString m_text;

  // "Set as default" hands the preview size in bytes to the program options through this.
  static void (*s_setDefaultDraftSize)(int bytes);
};

class CPropertiesSizesPpg : public CPropertiesDlg::CMyPropertyPage {
 public:
  explicit CPropertiesSizesPpg(CPropertiesDlg* sheet);

  int m_importSize = 0;
  int m_previewSize = 0;
  int m_choice = 0;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;

 protected:
  void OnChoice();
  void OnSetDefault();
  DECLARE_MESSAGE_MAP()
};
