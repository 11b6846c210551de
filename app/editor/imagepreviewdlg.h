// Chooses the draft (preview) size of one image type of a job database: the thumbnail or one
// of the sizes the job's image cache holds.
#pragma once

#include <cstdint>

#include "afx/afxwin.h"

class CTheDocumentSQL;

#define IDD_IMAGE_PREVIEW 804
#define IDC_IMAGE_PREVIEW_SIZES 4019

class CImagePreviewDlg : public CDialog {
 public:
  CImagePreviewDlg(CTheDocumentSQL& document, int32_t imageKind, CWnd* parent = nullptr);

  // The chosen size in KiB, 0 for the thumbnail; read after IDOK.
  int32_t m_result = 0;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;

 protected:
  void OnSelChange();
  void OnDblClk();
  DECLARE_MESSAGE_MAP()

 private:
  CTheDocumentSQL& m_document;
  int32_t m_imageKind;
  CListBox m_list;
};
