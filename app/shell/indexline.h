// The index line: a line of text that the print output can print beside each image, written as
// a template of tokens. Its settings are program-wide, in the profile section "Index Line".
#pragma once

#include "afx/dialog.h"

class CWinAppProfile;

struct IndexLineSettings {
  // Line height in points (the print output may reduce it to fit).
  static int Height;
  // Gap between image and line, in percent of the line height.
  static int Gap;
  // 0 anywhere, 1 right or left, 2 below or above.
  static int Position;
  // 0 left, 1 right, 2 centered.
  static int Align;
  static CString Text;

  // Each key is read with the current value as default; a position or alignment of 3 or more
  // becomes 0.
  static void Load(const CWinAppProfile& profile);
  static void Save(CWinAppProfile& profile);
};

class CIndexLineSetupDlg : public CDialog {
 public:
  explicit CIndexLineSetupDlg(CWnd* parent = nullptr);

  CEdit m_textEdit;
  int m_height;
  int m_gap;
  int m_position;
  int m_align;
  CString m_text;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  // Replaces the text edit's selection with the token of menu command 1 to 9.
  void InsertToken(UINT command);

 protected:
  DECLARE_MESSAGE_MAP()
  void OnTokenButton();
};
