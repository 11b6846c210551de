// The grid's drop-down list editor: a pop-up pick list under the cell. In value kind it offers
// the column's choices and reports the chosen value; in text kind it offers texts and reports
// the chosen text. A hidden static child of the grid stands in for it as the sender.
#pragma once

#include <memory>
#include <vector>

#include "controls/menulist.h"
#include "controls/picklist.h"

class CInPlaceList : public CPickList {
 public:
  // Value kind over the column's choices.
  CInPlaceList(CWnd* parent, const RECT& rect, DWORD style, UINT id, int row, int col,
               std::shared_ptr<const std::vector<MenuListItem>> choices, const VARIANT& value, UINT firstKey);
  // Text kind over texts.
  CInPlaceList(CWnd* parent, const RECT& rect, DWORD style, UINT id, int row, int col,
               const std::vector<CString>& texts, const CString& text, UINT firstKey);

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnItemClick(int index) override;
  int GetInitialIndex() const { return m_initial; }
  CStatic& GetStandIn() { return m_standIn; }

 protected:
  void Open(CWnd* parent, const RECT& rect, UINT id, const std::vector<CString>& texts);
  void EndWith(UINT key);
  void Finish();
  void PostNcDestroy() override;

  int m_row;
  int m_col;
  int m_initial = -1;
  UINT m_endKey = 0;
  bool m_valueKind;
  bool m_finished = false;
  bool m_escaped = false;
  _variant_t m_originalValue;
  CString m_originalText;
  HWND m_grid = nullptr;
  CStatic m_standIn;
};
