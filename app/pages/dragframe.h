// The outline the design canvas draws around the selected elements: the outline of every
// selected rectangle kept as merged horizontal and vertical segments, so that no pixel is drawn
// twice by one segment set, drawn with an inverting raster operation (a second drawing erases
// it), with sizing handles around the union of the rectangles.
#pragma once

#include <array>
#include <compare>
#include <map>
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
  // In the order they were added.
  const std::vector<RECT>& GetRects() const;
  // The horizontal segments first, each run ordered by row (column), then start.
  const std::vector<LINE>& GetLines() const;
  int GetHorizontalCount() const;

 private:
  // The edges of the rectangles on one row (or column) as (start, end), sorted, repeats kept;
  // merged is the run's outline, rebuilt when stale.
  // Trivially copied, so that inserting into and erasing from a run moves memory in one go.
  struct Edge {
    LONG from, to;
    friend bool operator==(const Edge&, const Edge&) = default;
    friend auto operator<=>(const Edge&, const Edge&) = default;
  };
  struct Run {
    std::vector<Edge> edges;
    std::vector<Edge> merged;
    bool stale = true;
  };
  using Runs = std::map<LONG, Run>;
  using RectKey = std::array<LONG, 4>;

  void ComputeHandles();
  void AddEdge(Runs& runs, LONG at, LONG from, LONG to);
  void RemoveEdge(Runs& runs, LONG at, LONG from, LONG to);
  void MarkStale(Runs& runs, LONG at);
  // The bounds from the first and last rows and columns; the runs of the old and new bounds'
  // edges are marked stale when they change.
  void UpdateBounds();
  // Merges the stale runs and lays out the segments, when a change has made them stale.
  void LayOut() const;

  int m_handleStyle;
  RECT m_bounds{};
  RECT m_handles[9]{};
  HGDIOBJ m_nullBrush = nullptr;
  HGDIOBJ m_blackPen = nullptr;
  CPen m_pen;
  // Rectangles in the order added; a removed one leaves an empty slot until the slots are
  // compacted. m_slotOf finds the first slot of an equal rectangle.
  std::vector<RECT> m_slots;
  std::multimap<RectKey, size_t> m_slotOf;
  size_t m_live = 0;
  mutable Runs m_rows;
  mutable Runs m_columns;
  mutable std::vector<RECT> m_rects;
  mutable bool m_rectsStale = false;
  mutable std::vector<LINE> m_lines;
  mutable std::vector<DWORD> m_pointCounts;
  mutable int m_horizontal = 0;
  mutable bool m_linesStale = false;
};

// The point of the rectangle that a handle code names; (0, 0) for an unknown code.
POINT GetHandlePoint(const RECT& rect, int code);
// The handle code of the ninth of the rectangle that the point falls in (the point may lie
// outside the rectangle).
int HitTestNinths(const RECT& rect, POINT point);
