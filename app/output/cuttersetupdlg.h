// The settings of the cutter "SCR": batch file folder, batch numbers, the side of the bar
// marks and the four envelope lines.
#pragma once

#include <array>
#include <cstdint>

#include "afx/dialog.h"

class CSCRCutterSetupDlg : public CDialog {
 public:
  explicit CSCRCutterSetupDlg(CWnd* parent = nullptr);

  CString m_path;
  UINT m_batchFrom;
  UINT m_batchTo;
  UINT m_batchNext;
  int m_otherSide;
  std::array<CString, 4> m_lines;

  void DoDataExchange(CDataExchange* dx) override;
  // Refuses numbers outside the allowed range with a message and the focus on the field.
  void OnOK() override;

 protected:
  DECLARE_MESSAGE_MAP()
  void OnBrowse();
};
