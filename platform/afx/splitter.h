// The static splitter: a child window split into rows and columns of panes. Each row and
// column has an ideal size and a minimum; the last row and column take what is left. Panes are
// child windows with the identifiers IdFromRowCol gives; split bars are dragged with the mouse.
#pragma once

#include <vector>

#include "afx/wnd.h"

#define AFX_IDW_PANE_FIRST 0xE900

class CSplitterWnd : public CWnd {
 public:
  CSplitterWnd() = default;

  BOOL CreateStatic(CWnd* parent, int rows, int cols, DWORD style = WS_CHILD | WS_VISIBLE,
                    UINT id = AFX_IDW_PANE_FIRST);
  int GetRowCount() const { return (int)m_rows.size(); }
  int GetColumnCount() const { return (int)m_cols.size(); }
  void SetRowInfo(int row, int ideal, int minimum);
  void GetRowInfo(int row, int& current, int& minimum) const;
  void SetColumnInfo(int col, int ideal, int minimum);
  void GetColumnInfo(int col, int& current, int& minimum) const;
  int IdFromRowCol(int row, int col) const { return AFX_IDW_PANE_FIRST + row * 16 + col; }
  CWnd* GetPane(int row, int col) const { return GetDlgItem(IdFromRowCol(row, col)); }
  // Places the panes from the ideal sizes and updates the current ones.
  virtual void RecalcLayout();

  static constexpr int kSplitterGap = 4;

 protected:
  DECLARE_MESSAGE_MAP()
  void OnSize(UINT type, int cx, int cy) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;

 private:
  struct Info {
    int ideal = 0;
    int minimum = 0;
    int current = 0;
  };
  static void Distribute(std::vector<Info>& infos, int total);
  // The split bar under a point: row bars answer 1+index, column bars -(1+index), none 0.
  int HitBar(CPoint point) const;

  std::vector<Info> m_rows;
  std::vector<Info> m_cols;
  int m_dragging = 0;
};
