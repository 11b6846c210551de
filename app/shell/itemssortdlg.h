// "Subjects Sort": edits the first three keys of a subject sort (by subject or folder field).
#pragma once

#include <array>
#include <vector>

#include "afx/dialog.h"
#include "com/comdef.h"
#include "controls/menulist.h"
#include "core/itemssort.h"

#define IDD_ITEMS_SORT 670
#define IDC_ITEMS_SORT_TYPE1 3219
#define IDC_ITEMS_SORT_FIELD1 3220
#define IDC_ITEMS_SORT_ASCENDING1 3221
#define IDC_ITEMS_SORT_DESCENDING1 3222
#define IDC_ITEMS_SORT_SAVE_DEFAULT 3264
#define IDS_ITEMS_SORT_NONE 1360
#define IDS_ITEMS_SORT_NAME 1361
#define IDS_ITEMS_SORT_FOLDER 1381
#define IDS_ITEMS_SORT_SUBJECT 1383
#define IDS_ITEMS_SORT_HEIGHT 1406
#define IDS_ITEMS_SORT_SORTFIELD 1407
#define IDS_ITEMS_SORT_RELATIVE_HEIGHT 1429

class CItemsSortDlg : public CDialog {
 public:
  static constexpr int Rows = 3;
  // Row r's controls: type list, field list, "ascending", "descending".
  static int ControlId(int row, int which) { return IDC_ITEMS_SORT_TYPE1 + 4 * row + which; }

  // The detail field names of the job's subjects and folders.
  CItemsSortDlg(const CItemsSort& sort, std::vector<CString> subjectFields, std::vector<CString> folderFields,
                CWnd* parent = nullptr);

  // The edited sort; read after OK.
  const CItemsSort& GetSort() const { return m_sort; }

  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  DECLARE_MESSAGE_MAP()
  void OnType1(NMHDR*, LRESULT*) { OnTypeChange(0); }
  void OnType2(NMHDR*, LRESULT*) { OnTypeChange(1); }
  void OnType3(NMHDR*, LRESULT*) { OnTypeChange(2); }
  void OnTypeChange(int row);
  void FillFields(int row, int type);
  void ClearRow(int row);
  void ShowRow(int row);
  void EnableRow(int row, bool fields, bool type);

  struct ExtraField {
    CString label;
    CString token;
  };
  struct Row {
    CMenuList types;
    CMenuList fields;
    int type = -1;
    _variant_t field;
    int direction = -1;  // 0 ascending, 1 descending
  };

  CItemsSort m_sort;
  std::vector<CString> m_subjectFields;
  std::vector<CString> m_folderFields;
  std::vector<ExtraField> m_extraFields;
  std::array<Row, Rows> m_rows;
};
