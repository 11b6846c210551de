/*
 * Divides the client area among rows and columns of panes and lets the mouse move the bars between
 * them. Ideal and minimum sizes are inputs; Distribute turns them into current sizes, and
 * RecalcLayout moves the pane windows accordingly. Dragging a bar only rewrites the ideal size of
 * the row or column before it and runs that same layout again. Hit testing works from the current
 * sizes, so it matches what was last laid out.
 */
#include "afx/splitter.h"

#include <QWidget>

BEGIN_MESSAGE_MAP(CSplitterWnd, CWnd)
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

BOOL CSplitterWnd::CreateStatic(CWnd* parent, int rows, int cols, DWORD style, UINT id) {
  if (!parent || rows < 1 || cols < 1) return FALSE;
  // Earlier sizes are dropped here, and SetRowInfo and SetColumnInfo ignore indexes outside these
  // lists, so sizes must be set after this call.
  m_rows.assign((size_t)rows, Info{});
  m_cols.assign((size_t)cols, Info{});
  CRect client;
  parent->GetClientRect(&client);
  return CreateEx(0, nullptr, nullptr, style | WS_CHILD, client, parent, id);
}

void CSplitterWnd::SetRowInfo(int row, int ideal, int minimum) {
  if (row < 0 || row >= GetRowCount()) return;
  // Only stored: the panes move at the next RecalcLayout.
  m_rows[(size_t)row].ideal = ideal;
  m_rows[(size_t)row].minimum = minimum;
}

void CSplitterWnd::GetRowInfo(int row, int& current, int& minimum) const {
  current = minimum = 0;
  if (row < 0 || row >= GetRowCount()) return;
  current = m_rows[(size_t)row].current;
  minimum = m_rows[(size_t)row].minimum;
}

void CSplitterWnd::SetColumnInfo(int col, int ideal, int minimum) {
  if (col < 0 || col >= GetColumnCount()) return;
  m_cols[(size_t)col].ideal = ideal;
  m_cols[(size_t)col].minimum = minimum;
}

void CSplitterWnd::GetColumnInfo(int col, int& current, int& minimum) const {
  current = minimum = 0;
  if (col < 0 || col >= GetColumnCount()) return;
  current = m_cols[(size_t)col].current;
  minimum = m_cols[(size_t)col].minimum;
}

// Hands out the length from first to last after taking off the gaps. For three panes in 300 the
// gaps use 8; ideals of 100 and 50 leave 142 for the last, whose own ideal and minimum are not
// looked at.
void CSplitterWnd::Distribute(std::vector<Info>& infos, int total) {
  int left = total - kSplitterGap * (int)(infos.size() - 1);
  for (size_t i = 0; i < infos.size(); ++i) {
    Info& info = infos[i];
    if (i + 1 == infos.size()) {
      info.current = left > 0 ? left : 0;
      break;
    }
    // A pane below its minimum is not worth showing.
    int size = info.ideal < info.minimum ? 0 : info.ideal;
    // When space runs short, earlier panes are served first and later ones shrink to nothing;
    // sizes never go negative.
    if (size > left) size = left > 0 ? left : 0;
    info.current = size;
    left -= size;
  }
}

void CSplitterWnd::RecalcLayout() {
  if (!m_hWnd) return;
  CRect client;
  GetClientRect(&client);
  Distribute(m_rows, client.Height());
  Distribute(m_cols, client.Width());
  int y = 0;
  for (int r = 0; r < GetRowCount(); ++r) {
    int x = 0;
    const int height = m_rows[(size_t)r].current;
    for (int c = 0; c < GetColumnCount(); ++c) {
      const int width = m_cols[(size_t)c].current;
      // A cell whose pane window does not exist yet is passed over but keeps its space.
      if (CWnd* pane = GetPane(r, c)) pane->MoveWindow(x, y, width, height, TRUE);
      x += width + kSplitterGap;
    }
    y += height + kSplitterGap;
  }
}

void CSplitterWnd::OnSize(UINT, int, int) { RecalcLayout(); }

// The last row and column have no bar after them. Row bars are tested first, so where two bars
// cross the row bar is the one dragged.
int CSplitterWnd::HitBar(CPoint point) const {
  int y = 0;
  for (int r = 0; r + 1 < GetRowCount(); ++r) {
    y += m_rows[(size_t)r].current;
    if (point.y >= y && point.y < y + kSplitterGap) return 1 + r;
    y += kSplitterGap;
  }
  int x = 0;
  for (int c = 0; c + 1 < GetColumnCount(); ++c) {
    x += m_cols[(size_t)c].current;
    if (point.x >= x && point.x < x + kSplitterGap) return -(1 + c);
    x += kSplitterGap;
  }
  return 0;
}

void CSplitterWnd::OnLButtonDown(UINT, CPoint point) {
  m_dragging = HitBar(point);
  // With the mouse captured, the drag goes on when the pointer leaves the splitter.
  if (m_dragging) SetCapture();
}

void CSplitterWnd::OnMouseMove(UINT, CPoint point) {
  if (!m_dragging) return;
  if (m_dragging > 0) {
    const int row = m_dragging - 1;
    int top = 0;
    for (int r = 0; r < row; ++r) top += m_rows[(size_t)r].current + kSplitterGap;
    // The new size is the distance from the row's top to the pointer. If row 0 is 100 high, row 1
    // starts at 104, and a pointer at 164 makes it 60. Going below the minimum makes Distribute
    // fold the row to 0.
    m_rows[(size_t)row].ideal = point.y - top > 0 ? point.y - top : 0;
  } else {
    const int col = -m_dragging - 1;
    int left = 0;
    for (int c = 0; c < col; ++c) left += m_cols[(size_t)c].current + kSplitterGap;
    m_cols[(size_t)col].ideal = point.x - left > 0 ? point.x - left : 0;
  }
  RecalcLayout();
}

void CSplitterWnd::OnLButtonUp(UINT, CPoint) {
  if (!m_dragging) return;
  // Cleared first, so that a move arriving with the release no longer shifts the bar.
  m_dragging = 0;
  ReleaseCapture();
}
