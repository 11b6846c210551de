// The designer options: a sheet with the grid page, which edits the grid settings of layouts
// and of designs/items.
#pragma once

#include "afx/propsheet.h"

#define IDS_DESIGN_OPTIONS 1394
#define IDD_DESIGN_OPTIONS_GRID 651
#define IDC_GRID_ABSTRACT_SUBDIVISIONS 3278
#define IDC_GRID_ABSTRACT_AUTO 3279
#define IDC_GRID_ABSTRACT_SPACING 3280
#define IDC_GRID_ABSTRACT_UNITS 3281
#define IDC_GRID_ABSOLUTE_SUBDIVISIONS 3282
#define IDC_GRID_ABSOLUTE_AUTO 3283
#define IDC_GRID_ABSOLUTE_SPACING 3284
#define IDC_GRID_ABSOLUTE_UNITS 3285

class CDesignOptionsGridPpg : public CPropertyPage {
 public:
  CDesignOptionsGridPpg();
  ~CDesignOptionsGridPpg() override;

  int m_absoluteAuto = 0;
  float m_absoluteSpacing = 0;
  int m_absoluteSubdivisions = 0;
  int m_absoluteUnits = -1;
  int m_abstractAuto = 0;
  float m_abstractSpacing = 0;
  int m_abstractSubdivisions = 0;
  int m_abstractUnits = -1;

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void OnAutoClicked();
  void ApplyEnableRules();
  DECLARE_MESSAGE_MAP()
};

class CDesignOptionsDlg : public CPropertySheet {
 public:
  explicit CDesignOptionsDlg(CWnd* parent = nullptr);
  // The pages belong to the sheet.
  ~CDesignOptionsDlg() override;

  CDesignOptionsGridPpg* GridPage() const { return m_grid; }

 private:
  CDesignOptionsGridPpg* m_grid;
};

// Shows the sheet modally; true when it ended with OK.
bool RunDesignerOptionsDialog(CWnd* parent);
