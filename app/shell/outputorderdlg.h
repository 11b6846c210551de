// "Output Order": the order of a subject's output kinds, and whether subject strips and folder
// headers come before or after what they belong to.
#pragma once

#include <array>

#include "afx/dialog.h"
#include "controls/menulist.h"

#define IDD_BUNDRIX_PRINT_ORDER 697
#define IDC_BUNDRIX_ORDER_STRIP_BEFORE 3411
#define IDC_BUNDRIX_ORDER_STRIP_AFTER 3412
#define IDC_BUNDRIX_ORDER_HEADER_BEFORE 3413
#define IDC_BUNDRIX_ORDER_HEADER_AFTER 3414
#define IDC_BUNDRIX_ORDER_LIST1 3421

class CBundrixPrintOrderDlg : public CDialog {
 public:
  static constexpr int Lists = 3;

  explicit CBundrixPrintOrderDlg(CWnd* parent = nullptr);

  // The kind list i shows.
  int GetValue(int list) const { return m_values[size_t(list)]; }

  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  DECLARE_MESSAGE_MAP()
  void OnList1(NMHDR*, LRESULT*) { OnListChange(0); }
  void OnList2(NMHDR*, LRESULT*) { OnListChange(1); }
  void OnList3(NMHDR*, LRESULT*) { OnListChange(2); }
  void OnListChange(int list);
  void ReadControls();
  void ShowValues();

  std::array<CMenuList, Lists> m_lists;
  std::array<int, Lists> m_values{-1, -1, -1};
  int m_stripOrder = 0;
  int m_headerOrder = 0;
};
