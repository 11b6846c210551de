// "Cut Marks": the positions along one axis at which a layout is cut, each hard (printed as
// separate pages) or soft (only passed on to a cutting printer), edited in a grid.
#pragma once

#include <vector>

#include "afx/dialog.h"
#include "controls/gridctrl.h"
#include "controls/menulist.h"
#include "core/cutmarks.h"

#define IDD_DESIGN_CUT_MARKS 633
#define IDB_CUT_MARKS_HORIZONTAL 635
#define IDB_CUT_MARKS_VERTICAL 636
#define IDC_CUT_MARKS_HORIZONTAL 3193
#define IDC_CUT_MARKS_VERTICAL 3194
#define IDC_CUT_MARKS_GRID 3195
#define IDC_CUT_MARKS_NEW 3196
#define IDC_CUT_MARKS_REMOVE 3197
#define IDC_CUT_MARKS_UNITS 3198

class CDesignCutMarksDlg : public CDialog {
 public:
  CDesignCutMarksDlg(const CCutMarks& marks, CWnd* parent = nullptr);
  ~CDesignCutMarksDlg() override;

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

  // After IDOK: the edited record; the pass-through flag is the caller's.
  const CCutMarks& GetCutMarks() const { return m_marks; }
  CGridCtrl& GetGrid() { return m_grid; }
  int GetGridUnit() const { return m_gridUnit; }

  int m_axis = -1;
  int m_unit = 0;

 protected:
  void OnNew();
  void OnRemove();
  void OnGridRowChanged(NMHDR* header, LRESULT* result);
  void OnUnitChange(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  void FillGrid(const std::vector<CCutMark>& marks, int unit);
  std::vector<CCutMark> ReadGrid() const;
  void SetOffsetFormat(int row, int unit);
  void EnableRemove();

  CGridCtrl m_grid;
  CMenuList m_units;
  CCutMarks m_marks;
  int m_gridUnit = 0;
  HANDLE m_horizontalBitmap = nullptr;
  HANDLE m_verticalBitmap = nullptr;
};
