// "Print Bitmap Setup": resolution, format, rotation, LUT and sharpening of bitmap output.
#pragma once

#include "afx/dialog.h"
#include "controls/menulist.h"

class CPrint;

class CPrintBitmapSetupDlg : public CDialog {
 public:
  explicit CPrintBitmapSetupDlg(CWnd* parent = nullptr);
  CPrintBitmapSetupDlg(CPrint& settings, CWnd* parent);

  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  DECLARE_MESSAGE_MAP()
  void FillLuts(const CString& selectedKey);
  void OnSharpen();
  void OnLuts();

  CPrint& m_settings;
  CBitmap m_lutBitmap;
  CMenuList m_format;
  CMenuList m_kernel;
};

// The file extension of a bitmap format; empty for an unknown one.
CString BitmapFormatExtension(int format);
