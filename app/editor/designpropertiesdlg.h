// Edits the seven descriptive properties of the design template being edited.
#pragma once

#include "afx/afxwin.h"

class CDesignTemplate;

#define IDD_DESIGN_PROPERTIES 590
#define IDC_DESIGN_DESCRIPTION 3091
#define IDC_DESIGN_KEY 3092
#define IDC_DESIGN_PRICE_CODE 3093
#define IDC_DESIGN_SIZE_CODE 3376
#define IDC_DESIGN_ITEM_TAGS 3413
#define IDC_DESIGN_DEFAULT_ITEM 4123
#define IDC_DESIGN_IS_COMPONENT 3402

class CDesignPropertiesDlg : public CDialog {
 public:
  // The template is not owned; it must outlive the dialog.
  CDesignPropertiesDlg(CDesignTemplate* design, CWnd* parent = nullptr);
  ~CDesignPropertiesDlg() override;

  CString m_description;
  CString m_key;
  CString m_priceCode;
  CString m_sizeCode;
  CString m_itemTags;
  CString m_defaultItem;
  int m_isComponent = 0;

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  CDesignTemplate* m_design;
};
