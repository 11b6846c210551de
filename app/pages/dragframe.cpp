#include "pages/dragframe.h"

#include <algorithm>

namespace {

static_assert(sizeof(CDragFrame::LINE) == 2 * sizeof(POINT), "segments are drawn as point pairs");

bool DragFrameEmpty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

bool DragFrameSame(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool DragFrameContains(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// A segment as (row or column, start, end) for its direction.
LONG DragFrameAt(const CDragFrame::LINE& l, bool vertical) { return vertical ? l.x1 : l.y1; }
LONG DragFrameFrom(const CDragFrame::LINE& l, bool vertical) { return vertical ? l.y1 : l.x1; }
LONG DragFrameTo(const CDragFrame::LINE& l, bool vertical) { return vertical ? l.y2 : l.x2; }

CDragFrame::LINE DragFrameLine(bool vertical, LONG at, LONG from, LONG to) {
  return vertical ? CDragFrame::LINE{at, from, at, to} : CDragFrame::LINE{from, at, to, at};
}

bool DragFrameListed(const LONG values[], int count, LONG value) {
  return std::find(values, values + count, value) != values + count;
}

}  // namespace

CDragFrame::CDragFrame(int handleStyle) : m_handleStyle(handleStyle) {}

CDragFrame::~CDragFrame() = default;

void CDragFrame::Reset() {
  m_bounds = RECT{};
  for (RECT& handle : m_handles) handle = RECT{};
  m_rects.clear();
  m_lines.clear();
  m_pointCounts.clear();
  m_horizontal = 0;
}

void CDragFrame::ComputeHandles() {
  const LONG l = m_bounds.left, t = m_bounds.top, r = m_bounds.right, b = m_bounds.bottom;
  const LONG mx = (l + r) / 2, my = (t + b) / 2;
  const RECT squares[9] = {
      {l - 3, t - 3, l + 4, t + 4},   {mx - 3, t - 3, mx + 4, t + 4}, {r - 4, t - 3, r + 3, t + 4},
      {r - 4, my - 3, r + 3, my + 4}, {r - 4, b - 4, r + 3, b + 3},   {mx - 3, b - 4, mx + 4, b + 3},
      {l - 3, b - 4, l + 4, b + 3},   {l - 3, my - 3, l + 4, my + 4}, {mx - 3, my - 3, mx + 4, my + 4},
  };
  std::copy(std::begin(squares), std::end(squares), m_handles);
}

void CDragFrame::AddSegment(bool vertical, LONG at, LONG from, LONG to) {
  const size_t first = vertical ? (size_t)m_horizontal : 0;
  size_t end = vertical ? m_lines.size() : (size_t)m_horizontal;
  for (size_t i = first; i < end; ++i) {
    LINE& line = m_lines[i];
    if (DragFrameAt(line, vertical) != at) continue;
    if (DragFrameFrom(line, vertical) > to || DragFrameTo(line, vertical) < from) continue;
    LONG start = std::min(from, DragFrameFrom(line, vertical));
    LONG stop = std::max(to, DragFrameTo(line, vertical));
    size_t next = i + 1;
    while (next < end && DragFrameAt(m_lines[next], vertical) == at &&
           DragFrameFrom(m_lines[next], vertical) <= stop)
      stop = std::max(stop, DragFrameTo(m_lines[next++], vertical));
    const size_t absorbed = next - (i + 1);
    m_lines[i] = DragFrameLine(vertical, at, start, stop);
    m_lines.erase(m_lines.begin() + (ptrdiff_t)(i + 1), m_lines.begin() + (ptrdiff_t)next);
    m_pointCounts.erase(m_pointCounts.begin() + (ptrdiff_t)(i + 1), m_pointCounts.begin() + (ptrdiff_t)next);
    if (!vertical) m_horizontal -= (int)absorbed;
    return;
  }
  size_t place = first;
  while (place < end &&
         (DragFrameAt(m_lines[place], vertical) < at ||
          (DragFrameAt(m_lines[place], vertical) == at && DragFrameFrom(m_lines[place], vertical) < from)))
    ++place;
  m_lines.insert(m_lines.begin() + (ptrdiff_t)place, DragFrameLine(vertical, at, from, to));
  m_pointCounts.insert(m_pointCounts.begin() + (ptrdiff_t)place, 2);
  if (!vertical) ++m_horizontal;
}

void CDragFrame::RebuildRow(LONG y) {
  for (size_t i = 0; i < (size_t)m_horizontal;) {
    if (m_lines[i].y1 == y) {
      m_lines.erase(m_lines.begin() + (ptrdiff_t)i);
      m_pointCounts.erase(m_pointCounts.begin() + (ptrdiff_t)i);
      --m_horizontal;
    } else {
      ++i;
    }
  }
  if (!DragFrameEmpty(m_bounds) && (y == m_bounds.top || y == m_bounds.bottom - 1))
    AddSegment(false, y, m_bounds.left, m_bounds.right);
  for (const RECT& r : m_rects)
    if (r.top == y || r.bottom - 1 == y) AddSegment(false, y, r.left, r.right);
}

void CDragFrame::RebuildColumn(LONG x) {
  for (size_t i = (size_t)m_horizontal; i < m_lines.size();) {
    if (m_lines[i].x1 == x) {
      m_lines.erase(m_lines.begin() + (ptrdiff_t)i);
      m_pointCounts.erase(m_pointCounts.begin() + (ptrdiff_t)i);
    } else {
      ++i;
    }
  }
  if (!DragFrameEmpty(m_bounds) && (x == m_bounds.left || x == m_bounds.right - 1))
    AddSegment(true, x, m_bounds.top, m_bounds.bottom);
  for (const RECT& r : m_rects)
    if (r.left == x || r.right - 1 == x) AddSegment(true, x, r.top, r.bottom);
}

// The four edges of the rectangle, leaving out those on rows and columns already rebuilt.
void CDragFrame::AddEdges(const RECT& r, const LONG rows[], int rowCount, const LONG columns[],
                          int columnCount) {
  if (!DragFrameListed(rows, rowCount, r.top)) AddSegment(false, r.top, r.left, r.right);
  if (!DragFrameListed(rows, rowCount, r.bottom - 1)) AddSegment(false, r.bottom - 1, r.left, r.right);
  if (!DragFrameListed(columns, columnCount, r.left)) AddSegment(true, r.left, r.top, r.bottom);
  if (!DragFrameListed(columns, columnCount, r.right - 1)) AddSegment(true, r.right - 1, r.top, r.bottom);
}

void CDragFrame::AddRect(const RECT& n) {
  if (DragFrameEmpty(n)) return;
  m_rects.push_back(n);
  const RECT old = m_bounds;
  const bool inside =
      n.left >= old.left && n.top >= old.top && n.right <= old.right && n.bottom <= old.bottom;
  if (DragFrameEmpty(old) || inside) {
    if (DragFrameEmpty(old)) {
      m_bounds = n;
      ComputeHandles();
    }
    AddEdges(n, nullptr, 0, nullptr, 0);
    return;
  }
  m_bounds = RECT{std::min(old.left, n.left), std::min(old.top, n.top), std::max(old.right, n.right),
                  std::max(old.bottom, n.bottom)};
  ComputeHandles();
  const LONG rows[2] = {old.top, old.bottom - 1};
  const LONG columns[2] = {old.left, old.right - 1};
  for (LONG y : rows) RebuildRow(y);
  for (LONG x : columns) RebuildColumn(x);
  AddEdges(m_bounds, rows, 2, columns, 2);
  AddEdges(n, rows, 2, columns, 2);
}

void CDragFrame::RemoveRect(const RECT& n) {
  if (m_rects.empty()) return;
  if (m_rects.size() == 1) {
    if (DragFrameSame(m_rects[0], n)) Reset();
    return;
  }
  const RECT old = m_bounds;
  const auto found =
      std::find_if(m_rects.begin(), m_rects.end(), [&](const RECT& r) { return DragFrameSame(r, n); });
  if (n.left != old.left && n.top != old.top && n.right != old.right && n.bottom != old.bottom) {
    if (found == m_rects.end()) return;
    m_rects.erase(found);
    RebuildRow(n.top);
    RebuildRow(n.bottom - 1);
    RebuildColumn(n.left);
    RebuildColumn(n.right - 1);
    return;
  }
  if (found != m_rects.end()) m_rects.erase(found);
  RECT bounds = m_rects.front();
  for (const RECT& r : m_rects) {
    bounds.left = std::min(bounds.left, r.left);
    bounds.top = std::min(bounds.top, r.top);
    bounds.right = std::max(bounds.right, r.right);
    bounds.bottom = std::max(bounds.bottom, r.bottom);
  }
  m_bounds = bounds;
  ComputeHandles();
  LONG rows[4] = {old.top, old.bottom - 1};
  LONG columns[4] = {old.left, old.right - 1};
  int rowCount = 2, columnCount = 2;
  for (LONG y : rows) RebuildRow(y);
  for (LONG x : columns) RebuildColumn(x);
  for (LONG y : {n.top, n.bottom - 1})
    if (!DragFrameListed(rows, rowCount, y)) {
      RebuildRow(y);
      rows[rowCount++] = y;
    }
  for (LONG x : {n.left, n.right - 1})
    if (!DragFrameListed(columns, columnCount, x)) {
      RebuildColumn(x);
      columns[columnCount++] = x;
    }
  AddEdges(m_bounds, rows, rowCount, columns, columnCount);
}

void CDragFrame::Draw(CDC* dc) {
  if (!dc || !dc->GetSafeHdc()) return;
  const HDC hdc = dc->GetSafeHdc();
  if (!m_nullBrush) {
    m_nullBrush = ::GetStockObject(NULL_BRUSH);
    m_blackPen = ::GetStockObject(BLACK_PEN);
    m_pen.CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  }
  const HGDIOBJ oldBrush = ::SelectObject(hdc, m_nullBrush);
  const HGDIOBJ oldPen = ::SelectObject(hdc, m_pen.GetSafeHandle());
  const int oldBkMode = ::SetBkMode(hdc, TRANSPARENT);
  const int oldRop = ::SetROP2(hdc, R2_NOT);
  if (!m_lines.empty())
    ::PolyPolyline(hdc, reinterpret_cast<const POINT*>(m_lines.data()), m_pointCounts.data(),
                   (DWORD)m_lines.size());
  if (m_handleStyle == 1) {
    for (int i = 0; i < 8; ++i) ::InvertRect(hdc, &m_handles[i]);
  } else if (m_handleStyle == 2) {
    ::SelectObject(hdc, m_blackPen);
    for (int i = 0; i < 8; ++i) dc->Rectangle(&m_handles[i]);
  }
  ::SetROP2(hdc, oldRop);
  ::SetBkMode(hdc, oldBkMode);
  ::SelectObject(hdc, oldPen);
  ::SelectObject(hdc, oldBrush);
}

int CDragFrame::HitTest(POINT point) const {
  for (int i = 0; i < 8; ++i)
    if (DragFrameContains(m_handles[i], point)) return i + 1;
  return DragFrameContains(m_handles[8], point) ? 9 : 0;
}

POINT GetHandlePoint(const RECT& r, int code) {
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
  const LONG x1 = r.left + w / 3 + (w % 3 == 2 ? 1 : 0);
  const LONG x2 = r.left + 2 * (w / 3) + (w % 3 > 0 ? 1 : 0);
  const LONG y1 = r.top + h / 3 + (h % 3 == 2 ? 1 : 0);
  const LONG y2 = r.top + 2 * (h / 3) + (h % 3 > 0 ? 1 : 0);
  const int column = p.x < x1 ? 0 : p.x < x2 ? 1 : 2;
  const int row = p.y < y1 ? 0 : p.y < y2 ? 1 : 2;
  static const int codes[3][3] = {{1, 2, 3}, {8, 9, 4}, {7, 6, 5}};
  return codes[row][column];
}
