// The aspect-ratios dialog: the crop ratios of one image type in a grid (rows of a wider scope
// shown but not editable), the image trims and the head guides. The settings change only on OK.
#pragma once

#include "afx/afxwin.h"
#include "controls/gridctrl.h"
#include "core/aspectratios.h"

class CAspectRatiosDlg : public CDialog {
 public:
  CAspectRatiosDlg(CAspectRatios& ratios, CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  void OnOK() override;

  // The grid, for the program's tests.
  CGridCtrl& GetGrid() { return m_grid; }
  // Appends a row of the job's own.
  int AddRow(const CAspectRatio& ratio);

 protected:
  void OnAdd();
  void OnRemove();
  int SelectedRow() const;

  CAspectRatios& m_ratios;
  CGridCtrl m_grid;

  DECLARE_MESSAGE_MAP()
};

// "RRGGBB" of a colour, and back (false for a text that is no such colour).
CString AspectRatioColourText(COLORREF colour);
bool ParseAspectRatioColour(const CString& text, COLORREF& colour);
