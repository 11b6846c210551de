/*
 * Keeps a multiset of rectangles and derives from it the outline, the bounds and the handle
 * squares. AddRect and RemoveRect file the four sides of a rectangle as edges under their pixel
 * row or column, then UpdateBounds reads the union from the first and last keys of those maps and
 * ComputeHandles places the squares. The segments are not rebuilt at that point: the changed runs
 * are only marked stale, and LayOut merges them when Draw, GetLines or GetHorizontalCount next
 * needs them. GetRects refreshes its list in the same lazy way.
 */
#include "pages/dragframe.h"

#include <algorithm>

namespace {

// Draw passes the LINE array to PolyPolyline as plain POINTs, so padding or an extra member in
// LINE would shift the points of the segments after the first.
static_assert(sizeof(CDragFrame::LINE) == 2 * sizeof(POINT), "segments are drawn as point pairs");

// Inverted rectangles count as empty too, and so does the zeroed RECT that marks a free slot.
bool DragFrameEmpty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

bool DragFrameSame(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool DragFrameContains(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The union of the sorted edges and the bounds' edge (when `withBounds`), runs that overlap or
// touch joined into one.
template <class Edge>
void DragFrameMerge(const std::vector<Edge>& edges, bool withBounds, Edge bounds, std::vector<Edge>& merged) {
  merged.clear();
  auto join = [&merged](const Edge& e) {
    // Relies on edges arriving in order of their start, so only the last run can be touched:
    // (0,5), (3,8), (8,10) become the single run (0,10). The max keeps a short edge inside a
    // longer one, such as (2,4) after (0,10), from cutting the run back.
    if (!merged.empty() && e.from <= merged.back().to)
      merged.back().to = std::max(merged.back().to, e.to);
    else
      merged.push_back(e);
  };
  for (const Edge& e : edges) {
    // The bounds' edge goes in just before the first edge that is not smaller, which keeps the
    // order that join depends on.
    if (withBounds && !(e < bounds)) {
      join(bounds);
      withBounds = false;
    }
    join(e);
  }
  // Reached with the flag still set when every edge sorts before the bounds' edge, or when there
  // are no edges.
  if (withBounds) join(bounds);
}

}  // namespace

CDragFrame::CDragFrame(int handleStyle) : m_handleStyle(handleStyle) {}

CDragFrame::~CDragFrame() = default;

void CDragFrame::Reset() {
  m_bounds = RECT{};
  for (RECT& handle : m_handles) handle = RECT{};
  m_slots.clear();
  m_slotOf.clear();
  m_live = 0;
  m_rows.clear();
  m_columns.clear();
  m_rects.clear();
  // The emptied list already matches the emptied slots, so there is nothing to rebuild; the same
  // holds for the segments below.
  m_rectsStale = false;
  m_lines.clear();
  m_pointCounts.clear();
  m_horizontal = 0;
  m_linesStale = false;
}

void CDragFrame::ComputeHandles() {
  if (DragFrameEmpty(m_bounds)) {
    for (RECT& handle : m_handles) handle = RECT{};
    return;
  }
  const LONG l = m_bounds.left, t = m_bounds.top, r = m_bounds.right, b = m_bounds.bottom;
  const LONG mx = (l + r) / 2, my = (t + b) / 2;
  // Each square is 7 by 7 pixels around a pixel of the outline. Right and bottom are exclusive, so
  // those squares centre on r - 1 and b - 1: with r = 100 the square covers 96 to 102, centred on
  // 99. The order, clockwise from the top left and then the centre, fixes the codes HitTest
  // returns.
  const RECT squares[9] = {
      {l - 3, t - 3, l + 4, t + 4},   {mx - 3, t - 3, mx + 4, t + 4}, {r - 4, t - 3, r + 3, t + 4},
      {r - 4, my - 3, r + 3, my + 4}, {r - 4, b - 4, r + 3, b + 3},   {mx - 3, b - 4, mx + 4, b + 3},
      {l - 3, b - 4, l + 4, b + 3},   {l - 3, my - 3, l + 4, my + 4}, {mx - 3, my - 3, mx + 4, my + 4},
  };
  std::copy(std::begin(squares), std::end(squares), m_handles);
}

void CDragFrame::MarkStale(Runs& runs, LONG at) {
  // A missing row or column is ignored, since the old bounds' side may just have been erased with
  // its last edge.
  if (auto run = runs.find(at); run != runs.end()) run->second.stale = true;
}

void CDragFrame::AddEdge(Runs& runs, LONG at, LONG from, LONG to) {
  Run& run = runs[at];
  const Edge edge{from, to};
  // Repeats are kept, one for each rectangle with this side, so that removing one rectangle leaves
  // the edge of its twin in place.
  run.edges.insert(std::upper_bound(run.edges.begin(), run.edges.end(), edge), edge);
  run.stale = true;
}

void CDragFrame::RemoveEdge(Runs& runs, LONG at, LONG from, LONG to) {
  const auto run = runs.find(at);
  if (run == runs.end()) return;
  auto& edges = run->second.edges;
  const Edge edge{from, to};
  const auto found = std::lower_bound(edges.begin(), edges.end(), edge);
  // Erases a single copy only; equal edges of other rectangles stay.
  if (found != edges.end() && *found == edge) edges.erase(found);
  // Every row and column holding an edge is kept, and no other: the first and last of them are
  // the bounds' sides.
  if (edges.empty())
    runs.erase(run);
  else
    run->second.stale = true;
}

// Every edge lies on or inside its rectangle's sides, so the extreme rows and columns holding
// edges are the sides of the union.
void CDragFrame::UpdateBounds() {
  // The maps hold the last pixel row and column, hence the + 1 back to exclusive sides: the
  // rectangle (10, 20, 30, 40) is filed under rows 20 and 39 and columns 10 and 29, which gives
  // right 30 and bottom 40 again.
  RECT bounds{};
  if (!m_rows.empty() && !m_columns.empty())
    bounds = RECT{m_columns.begin()->first, m_rows.begin()->first, m_columns.rbegin()->first + 1,
                  m_rows.rbegin()->first + 1};
  if (DragFrameSame(bounds, m_bounds)) return;
  // Both sets of sides need a new merge: the old ones must lose the full-length bounds' edge and
  // the new ones gain it. A side that stays on its row still changes length when a neighbouring
  // side moves.
  for (const RECT& b : {m_bounds, bounds}) {
    if (DragFrameEmpty(b)) continue;
    MarkStale(m_rows, b.top);
    MarkStale(m_rows, b.bottom - 1);
    MarkStale(m_columns, b.left);
    MarkStale(m_columns, b.right - 1);
  }
  m_bounds = bounds;
  ComputeHandles();
}

void CDragFrame::AddRect(const RECT& n) {
  if (DragFrameEmpty(n)) return;
  // Taken before the push_back, so the size is the index the rectangle is about to get.
  m_slotOf.emplace(RectKey{n.left, n.top, n.right, n.bottom}, m_slots.size());
  m_slots.push_back(n);
  ++m_live;
  AddEdge(m_rows, n.top, n.left, n.right);
  AddEdge(m_rows, n.bottom - 1, n.left, n.right);
  AddEdge(m_columns, n.left, n.top, n.bottom);
  AddEdge(m_columns, n.right - 1, n.top, n.bottom);
  UpdateBounds();
  m_rectsStale = m_linesStale = true;
}

void CDragFrame::RemoveRect(const RECT& n) {
  // Equal rectangles keep their slots in order: the first one is the earliest added.
  const RectKey key{n.left, n.top, n.right, n.bottom};
  const auto found = m_slotOf.lower_bound(key);
  // A rectangle that was not added, an empty one included, changes nothing.
  if (found == m_slotOf.end() || found->first != key) return;
  if (m_live == 1) {
    Reset();
    return;
  }
  // Blanked rather than erased, because erasing would shift the indexes m_slotOf holds for the
  // later slots.
  m_slots[found->second] = RECT{};
  m_slotOf.erase(found);
  --m_live;
  RemoveEdge(m_rows, n.top, n.left, n.right);
  RemoveEdge(m_rows, n.bottom - 1, n.left, n.right);
  RemoveEdge(m_columns, n.left, n.top, n.bottom);
  RemoveEdge(m_columns, n.right - 1, n.top, n.bottom);
  UpdateBounds();
  m_rectsStale = m_linesStale = true;
  // Empty slots are dropped once they outnumber the rectangles, which keeps the work per change
  // constant however long the selection is edited.
  if (m_slots.size() > 2 * m_live + 16) {
    // With 10 rectangles left this runs at 37 slots, the first size above 2 * 10 + 16. remove_if
    // keeps the order of the survivors, and refilling the map by rising index keeps equal
    // rectangles earliest first.
    m_slots.erase(std::remove_if(m_slots.begin(), m_slots.end(), DragFrameEmpty), m_slots.end());
    m_slotOf.clear();
    for (size_t i = 0; i < m_slots.size(); ++i) {
      const RECT& r = m_slots[i];
      m_slotOf.emplace(RectKey{r.left, r.top, r.right, r.bottom}, i);
    }
  }
}

const std::vector<RECT>& CDragFrame::GetRects() const {
  if (m_rectsStale) {
    m_rects.clear();
    m_rects.reserve(m_live);
    for (const RECT& r : m_slots)
      if (!DragFrameEmpty(r)) m_rects.push_back(r);
    m_rectsStale = false;
  }
  return m_rects;
}

const std::vector<CDragFrame::LINE>& CDragFrame::GetLines() const {
  LayOut();
  return m_lines;
}

int CDragFrame::GetHorizontalCount() const {
  LayOut();
  return m_horizontal;
}

void CDragFrame::LayOut() const {
  if (!m_linesStale) return;
  m_lines.clear();
  for (auto& [y, run] : m_rows) {
    if (run.stale) {
      // The outer rows also carry the side of the union. For (0, 0, 10, 10) and (20, 20, 30, 30),
      // row 0 holds the edge (0,10) and gets (0,30) from the bounds, giving one segment from 0 to
      // 30, while row 9 keeps just (0,10).
      DragFrameMerge(run.edges, y == m_bounds.top || y == m_bounds.bottom - 1,
                     Edge{m_bounds.left, m_bounds.right}, run.merged);
      run.stale = false;
    }
    for (const Edge& e : run.merged) m_lines.push_back(LINE{e.from, y, e.to, y});
  }
  // Has to be read here, before the columns append their segments to the same list.
  m_horizontal = int(m_lines.size());
  for (auto& [x, run] : m_columns) {
    if (run.stale) {
      DragFrameMerge(run.edges, x == m_bounds.left || x == m_bounds.right - 1,
                     Edge{m_bounds.top, m_bounds.bottom}, run.merged);
      run.stale = false;
    }
    for (const Edge& e : run.merged) m_lines.push_back(LINE{x, e.from, x, e.to});
  }
  m_pointCounts.assign(m_lines.size(), 2);
  m_linesStale = false;
}

void CDragFrame::Draw(CDC* dc) {
  if (!dc || !dc->GetSafeHdc()) return;
  const HDC hdc = dc->GetSafeHdc();
  // The GDI objects are made on the first Draw and kept for later ones; the brush and black pen
  // are stock objects, which need no deleting.
  if (!m_nullBrush) {
    m_nullBrush = ::GetStockObject(NULL_BRUSH);
    m_blackPen = ::GetStockObject(BLACK_PEN);
    m_pen.CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  }
  const HGDIOBJ oldBrush = ::SelectObject(hdc, m_nullBrush);
  const HGDIOBJ oldPen = ::SelectObject(hdc, m_pen.GetSafeHandle());
  const int oldBkMode = ::SetBkMode(hdc, TRANSPARENT);
  // R2_NOT inverts what is on the surface whatever the pen's colour, so an identical second Draw
  // restores it. The rectangles must therefore not change between the drawing and the erasing.
  const int oldRop = ::SetROP2(hdc, R2_NOT);
  LayOut();
  if (!m_lines.empty())
    ::PolyPolyline(hdc, reinterpret_cast<const POINT*>(m_lines.data()), m_pointCounts.data(),
                   (DWORD)m_lines.size());
  if (m_handleStyle == 1) {
    for (int i = 0; i < 8; ++i) ::InvertRect(hdc, &m_handles[i]);
  } else if (m_handleStyle == 2) {
    ::SelectObject(hdc, m_blackPen);
    // The null brush leaves the inside of the square alone. Index 8, the centre, is not drawn in
    // either style, though HitTest still reports it.
    for (int i = 0; i < 8; ++i) dc->Rectangle(&m_handles[i]);
  }
  ::SetROP2(hdc, oldRop);
  ::SetBkMode(hdc, oldBkMode);
  ::SelectObject(hdc, oldPen);
  ::SelectObject(hdc, oldBrush);
}

int CDragFrame::HitTest(POINT point) const {
  // On small bounds the squares overlap, and then the lowest code wins, with the centre tested
  // last. With empty bounds the squares are zeroed and contain no point, so the result is 0.
  for (int i = 0; i < 8; ++i)
    if (DragFrameContains(m_handles[i], point)) return i + 1;
  return DragFrameContains(m_handles[8], point) ? 9 : 0;
}

POINT GetHandlePoint(const RECT& r, int code) {
  // Uses right and bottom as they are, unlike the handle squares, which centre on the last pixel
  // inside.
  const LONG mx = (r.left + r.right) / 2, my = (r.top + r.bottom) / 2;
  switch (code) {
    case 1:
      return {r.left, r.top};
    case 2:
      return {mx, r.top};
    case 3:
      return {r.right, r.top};
    case 4:
      return {r.right, my};
    case 5:
      return {r.right, r.bottom};
    case 6:
      return {mx, r.bottom};
    case 7:
      return {r.left, r.bottom};
    case 8:
      return {r.left, my};
    case 9:
      return {mx, my};
    default:
      return {0, 0};
  }
}

int HitTestNinths(const RECT& r, POINT p) {
  const LONG w = r.right - r.left, h = r.bottom - r.top;
  // The cuts share out the remainder evenly: a width of 10 splits into 3, 4, 3 and a width of 11
  // into 4, 3, 4. A point beyond a side falls in the nearest column or row, so a code from 1 to 9
  // comes back for any point.
  const LONG x1 = r.left + w / 3 + (w % 3 == 2 ? 1 : 0);
  const LONG x2 = r.left + 2 * (w / 3) + (w % 3 > 0 ? 1 : 0);
  const LONG y1 = r.top + h / 3 + (h % 3 == 2 ? 1 : 0);
  const LONG y2 = r.top + 2 * (h / 3) + (h % 3 > 0 ? 1 : 0);
  const int column = p.x < x1 ? 0 : p.x < x2 ? 1 : 2;
  const int row = p.y < y1 ? 0 : p.y < y2 ? 1 : 2;
  // Indexed by row, then column, with the same clockwise numbering as the handles and 9 in the
  // middle.
  static const int codes[3][3] = {{1, 2, 3}, {8, 9, 4}, {7, 6, 5}};
  return codes[row][column];
}
