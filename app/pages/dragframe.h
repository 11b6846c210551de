// The outline the design canvas draws around the selected elements: the outline of every
// selected rectangle kept as merged horizontal and vertical segments, so that no pixel is drawn
// twice by one segment set, drawn with an inverting raster operation (a second drawing erases
// it), with sizing handles around the union of the rectangles.
#pragma once

#include <vector>

#include "afx/gdi.h"

class CDragFrame {
 public:
  // Horizontal segments have y1 == y2 and x1 <= x2, vertical ones x1 == x2 and y1 <= y2; the end
  // point is not drawn.
  struct LINE {
    LONG x1, y1, x2, y2;
  };

  // Handle style: 0 none, 1 inverted squares, 2 inverted square outlines.
  explicit CDragFrame(int handleStyle);
  ~CDragFrame();
  CDragFrame(const CDragFrame&) = delete;
  CDragFrame& operator=(const CDragFrame&) = delete;

  // The handles drawn from the next Draw on; the outline stays.
  void SetHandleStyle(int handleStyle) { m_handleStyle = handleStyle; }
  int GetHandleStyle() const { return m_handleStyle; }

  void AddRect(const RECT& rect);
  void RemoveRect(const RECT& rect);
  void Reset();
  void Draw(CDC* dc);
  // 1 to 8 a sizing handle (top-left clockwise to middle-left), 9 the centre, 0 none.
  int HitTest(POINT point) const;

  const RECT& GetBounds() const { return m_bounds; }
  // 0 to 7 the sizing handles in the order of their codes, 8 the centre.
  const RECT& GetHandleRect(int index) const { return m_handles[index]; }
  const std::vector<RECT>& GetRects() const { return m_rects; }
  // The horizontal segments first, each run ordered by row (column), then start.
  const std::vector<LINE>& GetLines() const { return m_lines; }
  int GetHorizontalCount() const { return m_horizontal; }

 private:
  void ComputeHandles();
  void AddSegment(bool vertical, LONG at, LONG from, LONG to);
  void RebuildRow(LONG y);
  void RebuildColumn(LONG x);
  void AddEdges(const RECT& rect, const LONG rows[], int rowCount, const LONG columns[], int columnCount);

  int m_handleStyle;
  RECT m_bounds{};
  RECT m_handles[9]{};
  HGDIOBJ m_nullBrush = nullptr;
  HGDIOBJ m_blackPen = nullptr;
  CPen m_pen;
  std::vector<RECT> m_rects;
  std::vector<LINE> m_lines;
  std::vector<DWORD> m_pointCounts;
  int m_horizontal = 0;
};

// The point of the rectangle that a handle code names; (0, 0) for an unknown code.
POINT GetHandlePoint(const RECT& rect, int code);
// The handle code of the ninth of the rectangle that the point falls in (the point may lie
// outside the rectangle).
int HitTestNinths(const RECT& rect, POINT point);
