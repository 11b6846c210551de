// One block area during the search: its grid of cells, and how its share of the items is spread
// over the rows and turned into block slots.
#include <algorithm>
#include <cmath>

#include "designs/compositearrangement.h"

using FRAME = CCompositeArrangement::FRAME;
using EXTENT = CCompositeArrangement::EXTENT;
using GRID = CCompositeArrangement::GRID;
using PART = CCompositeArrangement::PART;

namespace {

// Blocks of one aspect, as large as fit a width x height cell.
std::pair<double, double> FitInto(double width, double height, const EXTENT& aspect) {
  // The smaller of the two ratios decides, so neither side passes the cell: an aspect of 3 x 2 in
  // a 6 x 2 cell gives s = min(2, 1) = 1 and a 3 x 2 block.
  const double s = std::min(width / aspect.width, height / aspect.height);
  return {s * aspect.width, s * aspect.height};
}

// The upright box around a frame, in the given units.
FRAME BoundingBox(const FRAME& frame, int units) {
  FRAME box = frame.Normalize().ConvertTo(units);
  box.angle = 0;
  return box;
}

int Mode(int flags) { return flags & CCompositeArrangement::MODE_MASK; }

}  // namespace

// With an overlap, n blocks cover n - (n - 1) * overlap block lengths, so more fit than the plain
// quotient says. Length 10, size 3 and overlap 0.5 start at 3; five blocks need 9 and six need
// 10.5, so the loop stops at 5. Its comparison is strict, so it does not add a block that would
// end exactly on the length.
int CountFitting(double length, double size, double overlap) {
  // Written as negated comparisons so that NaN also gives 0, as zero and negative values do.
  if (!(size > 0) || !(length > 0)) return 0;
  const double first = std::floor(length / size);
  // The limit is tested before the conversion, because a huge or infinite quotient does not fit an
  // int.
  if (!(first < 1e7)) return 10000000;
  int n = int(first);
  // A bound keeps an overlap near 1 from counting without end.
  while (n < 10000000 && length / ((n + 1) - n * overlap) > size) ++n;
  return n;
}

// The test is half-open: a point level with the first corner counts as inside, one level with the
// opposite corner does not.
bool IsPointInFrame(const FRAME& frame, const yvoImage::TYvoPoint& point) {
  const auto a = yvoImage::RotateQuarter(frame.x - frame.width / 2, frame.y - frame.height / 2, frame.x,
                                         frame.y, frame.angle);
  const auto b = yvoImage::RotateQuarter(frame.x + frame.width / 2, frame.y + frame.height / 2, frame.x,
                                         frame.y, frame.angle);
  return a.first <= point.x && point.x < b.first && a.second <= point.y && point.y < b.second;
}

// ---- GRID -----------------------------------------------------------------------------------

GRID::GRID(int columns_, int rows_, const std::vector<bool>& mask) : columns(columns_), rows(rows_) {
  // The mask is read row by row as r * columns + c, so it must hold rows x columns entries. A row
  // 1110111 gives two runs with centres 1.5 and 5.5 and three items each, adds 6 to cells and sets
  // hasGap. The width keeps the run's original size while items changes later.
  rowList.resize(size_t(std::max(rows_, 0)));
  for (int r = 0; r < rows_; ++r) {
    ROW& row = rowList[size_t(r)];
    int c = 0;
    while (c < columns_) {
      if (!mask[size_t(r * columns_ + c)]) {
        row.hasGap = true;
        ++c;
        continue;
      }
      int start = c;
      while (c < columns_ && mask[size_t(r * columns_ + c)]) ++c;
      const int length = c - start;
      row.runs.push_back(RUN{start + length * 0.5, length, length, length});
      cells += length;
    }
  }
}

int GRID::RowItems(int row) const {
  int items = 0;
  for (const RUN& run : rowList[size_t(row)].runs) items += run.items;
  return items;
}

void GRID::RemoveRow(int row) {
  // The row's items must be counted before the row is erased, or cells would no longer equal the
  // sum of all items. Rows after it move down one index, which callers in a loop must allow for.
  cells -= RowItems(row);
  --rows;
  rowList.erase(rowList.begin() + row);
}

// The class is 0 for an empty row, 1 or 2 for that many runs, and 3 for three or more, which means
// that the row has an inner run.
int GRID::RunClass(int row) const { return int(std::min<size_t>(rowList[size_t(row)].runs.size(), 3)); }

double GRID::LeftReach(int row) const {
  const auto& runs = rowList[size_t(row)].runs;
  if (runs.empty()) return 0;
  const RUN& run = runs.front();
  if (runs.size() == 1) return columns / 2.0 - (run.centre - run.items / 2.0);
  return columns / 2.0 - (run.centre + run.width / 2.0 - run.items);
}

double GRID::RightReach(int row) const {
  const auto& runs = rowList[size_t(row)].runs;
  if (runs.empty()) return 0;
  const RUN& run = runs.back();
  if (runs.size() == 1) return run.centre + run.items / 2.0 - columns / 2.0;
  return run.centre - run.width / 2.0 + run.items - columns / 2.0;
}

void GRID::Take(RUN& run, int n) {
  // Clamped first so that items and cells drop by the same amount, even when a caller asks for
  // more than the run has.
  n = std::min(n, run.items);
  if (n <= 0) return;
  run.items -= n;
  cells -= n;
  if (run.items == 0) changed = true;
}

// There is no upper limit: a run may hold more items than its width, and FillRows then returns a
// density above 1.
void GRID::Give(RUN& run, int n) {
  run.items += n;
  cells += n;
}

// ---- PART: sizing ---------------------------------------------------------------------------

PART::PART(const AREA& area, const EXTENT& boardSize_, double horizontalOverlap_, double verticalOverlap_,
           bool singleRow_)
    : frame(area.frame),
      obstacles(area.obstacles),
      horizontalAlignment(area.horizontalAlignment),
      verticalAlignment(area.verticalAlignment),
      rowOrder(area.rowOrder),
      directionA(area.directionA),
      directionB(area.directionB),
      firstRowCount(area.firstRowCount),
      lastRowCount(area.lastRowCount),
      boardPlace(area.boardPlace),
      boardSize(boardSize_),
      horizontalOverlap(horizontalOverlap_),
      verticalOverlap(verticalOverlap_),
      singleRow(singleRow_),
      blockSize{area.frame.units, 1, 1, 0} {
  // An obstacle across a whole edge moves that edge; partial cover is left to the cell test.
  for (const FRAME& obstacle : obstacles) {
    const FRAME box = BoundingBox(obstacle, frame.units);
    // The corners are worked out for the unturned frame, then turned by its angle about its
    // current centre, because the obstacle's box is upright.
    auto inside = [&](double px, double py) {
      const auto p = yvoImage::RotateQuarter(px, py, frame.x, frame.y, frame.angle);
      return IsPointInFrame(box, {frame.units, p.first, p.second});
    };
    const double left = frame.x - frame.width / 2, right = frame.x + frame.width / 2;
    double top = frame.y - frame.height / 2, bottom = frame.y + frame.height / 2;
    // Moving the centre by half of what is cut keeps the opposite edge in place. With the top at
    // 0, the bottom at 100 and an obstacle starting at 80, d is 20, the height becomes 80 and y
    // goes from 50 to 40, so the top is still 0.
    if (inside(left, bottom) && inside(right, bottom)) {
      const double d = bottom - box.Top();
      frame.height -= d;
      frame.y -= d / 2;
    }
    // Read again because the cut above may have moved the bottom; the later tests must use the
    // corners of the shortened frame.
    top = frame.y - frame.height / 2;
    bottom = frame.y + frame.height / 2;
    if (inside(left, top) && inside(right, top)) {
      const double d = box.Bottom() - top;
      frame.height -= d;
      frame.y += d / 2;
    }
    top = frame.y - frame.height / 2;
    bottom = frame.y + frame.height / 2;
    if (inside(right, top) && inside(right, bottom)) {
      const double d = right - box.Left();
      frame.width -= d;
      frame.x -= d / 2;
    }
    const double newLeft = frame.x - frame.width / 2;
    if (inside(newLeft, top) && inside(newLeft, bottom)) {
      const double d = box.Right() - newLeft;
      frame.width -= d;
      frame.x += d / 2;
    }
  }
  // Cuts can add up to more than the frame had. At zero, FirstSizing returns before it divides,
  // and CountFitting gives 0.
  if (frame.width < 0) frame.width = 0;
  if (frame.height < 0) frame.height = 0;
}

void PART::FirstSizing(const EXTENT& aspect) {
  aspectWidth = aspect.width;
  aspectHeight = aspect.height;
  const double W = frame.width, H = frame.height;
  if (W == 0 || H == 0) return;
  if (W / aspectWidth > H / aspectHeight) {
    rows = 1;
    columns = std::max(1, CountFitting(W, H / aspectHeight * aspectWidth, horizontalOverlap));
  } else {
    columns = 1;
    rows = std::max(1, CountFitting(H, W / aspectWidth * aspectHeight, verticalOverlap));
  }
  Rescale();
}

// Keeps the column and row counts and finds the largest block that fits them, the reverse of
// SetBlockSize. Both counts must be at least 1, since the frame is divided by their factors. The
// used frame shrinks to the blocks but keeps the frame's centre and angle.
int PART::Rescale() {
  const double cw = ColumnFactor(columns), rh = RowFactor(rows);
  const double m = std::min((frame.height / rh) / aspectHeight, (frame.width / cw) / aspectWidth);
  blockSize = {frame.units, aspectWidth * m, aspectHeight * m, 0};
  usedFrame = frame;
  usedFrame.width = blockSize.width * cw;
  usedFrame.height = blockSize.height * rh;
  return CountCells();
}

// Takes the block as given and derives the counts from it, so a part can follow a size found on
// another part. The size is converted first because its units may differ from the frame's. A count
// of 0 ends in zero cells.
int PART::SetBlockSize(const EXTENT& size) {
  const double width = yvoImage::ConvertFrameUnits(size.width, size.units, frame.units);
  const double height = yvoImage::ConvertFrameUnits(size.height, size.units, frame.units);
  blockSize = {frame.units, width, height, size.angle};
  columns = CountFitting(frame.width, width, horizontalOverlap);
  rows = singleRow ? 1 : CountFitting(frame.height, height, verticalOverlap);
  usedFrame = frame;
  usedFrame.width = width * ColumnFactor(columns);
  usedFrame.height = height * RowFactor(rows);
  return CountCells();
}

// Makes one step towards more cells, by a further column or a further row, and rescales the block
// to match. The candidates are the block that fills the width with one more column (bwC, bhC) and
// the one that fills the height with one more row (bwR, bhR). The row step is the default; a
// column must give the larger block and also pass the test below.
void PART::Grow(int flags) {
  if (singleRow) {
    ++columns;
    Rescale();
    return;
  }
  const double W = frame.width, H = frame.height;
  for (;;) {
    const int c = columns + 1, r = rows;
    const double bwC = W / ColumnFactor(c);
    const double bhC = bwC * blockSize.height / blockSize.width;
    const double bhR = H / ((r + 1) - r * verticalOverlap);
    const double bwR = bhR * blockSize.width / blockSize.height;
    bool columnStep = false;
    if (bwC * bhC > bwR * bhR) {
      if (flags & PREFER_COLUMNS) {
        columnStep = true;
      } else {
        // 0.3 of a block is the slack below the rows that a further column may leave.
        const double divisor = (r - 1) - (r - 2) * verticalOverlap;
        // Worked for a 400 x 210 frame with square blocks, 3 columns, 2 rows and no overlap: a
        // fourth column gives 100 x 100 against 70 x 70 for a third row. Two rows of 100 leave 10
        // of the height, less than 0.3 * 100, so the column is added. A divisor of 0, as with one
        // row and no overlap, keeps the row step.
        if (divisor != 0) columnStep = 0.3 * bhC > (H - RowFactor(r) * bhC) / divisor;
      }
    }
    if (columnStep) {
      columns = c;
      rows = std::max(r, CountFitting(H, bhC, verticalOverlap));
      // A part that had no rows gets one and goes round again, since Rescale needs a row to divide
      // by.
      if (rows == 0) {
        rows = 1;
        continue;
      }
    } else {
      rows = r + 1;
      columns = std::max(columns, CountFitting(W, bwR, horizontalOverlap));
      if (columns == 0) {
        columns = 1;
        continue;
      }
    }
    Rescale();
    return;
  }
}

int PART::CountCells() {
  // Stays 0 on each early return below, so a board that cannot be placed makes the whole part
  // count as having no cells even though the mask still has free ones.
  cells = 0;
  mask.clear();
  if (rows <= 0 || columns <= 0) return 0;
  mask.assign(size_t(rows) * size_t(columns), true);
  int count = rows * columns;
  const double bw = usedFrame.width / ColumnFactor(columns);
  const double bh = usedFrame.height / RowFactor(rows);
  const double usedLeft = usedFrame.x - usedFrame.width / 2, usedTop = usedFrame.y - usedFrame.height / 2;
  const double usedRight = usedFrame.x + usedFrame.width / 2, usedBottom = usedFrame.y + usedFrame.height / 2;

  for (const FRAME& obstacle : obstacles) {
    const FRAME box = BoundingBox(obstacle, usedFrame.units);
    const double il = std::max(box.Left(), usedLeft), ir = std::min(box.Right(), usedRight);
    const double it = std::max(box.Top(), usedTop), ib = std::min(box.Bottom(), usedBottom);
    if (!(il < ir) || !(it < ib)) continue;
    // An obstacle that reaches the right or bottom edge of the used frame gives an index equal to
    // the number of columns or rows, so the upper ends are clamped. The lower ends cannot be
    // negative because the box was cut to the used frame.
    const int c0 = int((il - usedLeft) / bw), c1 = std::min(int((ir - usedLeft) / bw), columns - 1);
    const int r0 = int((it - usedTop) / bh), r1 = std::min(int((ib - usedTop) / bh), rows - 1);
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c) {
        const size_t index = size_t(r) * size_t(columns) + size_t(c);
        // A cell under two obstacles must be counted off once.
        if (!mask[index]) continue;
        const auto [fw, fh] = FitInto(bw, bh, blockSize);
        const double cx = usedLeft + c * bw + bw / 2, cy = usedTop + r * bh + bh / 2;
        const double ow = std::min(cx + fw / 2, box.Right()) - std::max(cx - fw / 2, box.Left());
        const double oh = std::min(cy + fh / 2, box.Bottom()) - std::max(cy - fh / 2, box.Top());
        // Touching is not covering. With cells 100 wide, an obstacle from 100 to 200 gives the
        // range 1 to 2, but its overlap with cell 2 is 0 wide and that cell stays free.
        if (ow > 0 && oh > 0) {
          mask[index] = false;
          --count;
        }
      }
  }

  int boardRow = -1;
  double boardWidth = 0;
  if (count > 0 && boardPlace != 0) {
    // The board's width in cells once it is as high as a row. A 300 x 100 board over 50 x 100
    // cells is 6 cells wide; centred in 9 columns it spans 1.5 to 7.5, so lo = 1, hi = 8 and seven
    // cells are given up. The test below also keeps lo and hi inside the row, which the mask
    // lookups rely on.
    boardWidth = (boardSize.width / boardSize.height) * bh / bw;
    if (!(boardWidth <= columns)) return 0;
    const int lo = int(std::floor(columns / 2.0 - boardWidth / 2));
    const int hi = int(std::ceil(columns / 2.0 + boardWidth / 2));
    int start = 0, step = 1;
    switch (boardPlace) {
      case 1:
        start = rows / 2;
        break;
      case 2:
        break;
      case 3:
        start = rows > 1 ? 1 : 0;
        break;
      case 4:
        start = rows - 1;
        step = -1;
        break;
      case 5:
        start = rows > 1 ? rows - 2 : rows - 1;
        step = -1;
        break;
      default:
        break;
    }
    auto fits = [&](int r) {
      for (int c = lo; c < hi; ++c)
        if (!mask[size_t(r) * size_t(columns) + size_t(c)]) return false;
      return true;
    };
    // Tries the wanted row, then the rows onwards in the step direction, then those on the other
    // side. With four rows, place 3 tries 1, 2, 3, 0 and place 5 tries 2, 1, 0, 3.
    for (int r = start; r >= 0 && r < rows && boardRow < 0; r += step)
      if (fits(r)) boardRow = r;
    for (int r = start - step; r >= 0 && r < rows && boardRow < 0; r -= step)
      if (fits(r)) boardRow = r;
    if (boardRow < 0) return 0;
    for (int c = lo; c < hi; ++c) mask[size_t(boardRow) * size_t(columns) + size_t(c)] = false;
    // Exact because the chosen row had all of these cells free. If nothing is left for items,
    // cells stays 0 and the board frame is not set.
    count -= hi - lo;
  }
  if (count > 0) {
    cells = count;
    if (boardRow >= 0)
      boardFrame = {usedFrame.units, usedFrame.x, usedTop + boardRow * bh + bh / 2, boardWidth * bw, bh, 0};
  }
  return cells;
}

bool PART::CheckRowLimits(int itemCount) const {
  if (firstRowCount == 0 && lastRowCount == 0) return true;
  const GRID g(columns, rows, mask);
  const int needed = (firstRowCount != 0 && lastRowCount != 0) ? 2 : 1;
  if (g.rows < needed) return false;
  const int first = g.RowItems(0), last = g.RowItems(g.rows - 1);
  if (first < firstRowCount || last < lastRowCount) return false;
  // The remainder must exceed the item count, not just equal it. Three rows of 5 with limits of 3
  // and 4 leave 15 - 2 - 1 = 12 places, which passes for up to 11 items.
  return g.cells - (first - firstRowCount) - (last - lastRowCount) > itemCount;
}

void PART::Empty() {
  columns = rows = cells = 0;
  mask.clear();
}

// ---- PART: filling rows ---------------------------------------------------------------------

double PART::FillRows(int count, int flags, bool groupPass) {
  // Starts from a fresh grid with an item in every free cell, so an earlier call leaves no trace,
  // and then takes items away until count is reached. The grid is kept for GetSlots, and the
  // return value is the density to squeeze or widen its cells by.
  grid = std::make_shared<GRID>(columns, rows, mask);
  GRID& g = *grid;
  const int mode = Mode(flags);
  auto excess = [&] { return g.cells - count; };
  auto runsOf = [&](int r) -> std::vector<GRID::RUN>& { return g.rowList[size_t(r)].runs; };
  // Row rules and tapering may empty a run before the clean-up; they take from live runs.
  auto firstLive = [&](int r) -> GRID::RUN* {
    for (auto& run : runsOf(r))
      if (run.items > 0) return &run;
    return nullptr;
  };
  auto lastLive = [&](int r) -> GRID::RUN* {
    auto& runs = runsOf(r);
    for (auto it = runs.rbegin(); it != runs.rend(); ++it)
      if (it->items > 0) return &*it;
    return nullptr;
  };
  auto liveRuns = [&](int r) {
    int n = 0;
    for (const auto& run : runsOf(r)) n += run.items > 0;
    return n;
  };

  // 1. Fewer, fuller rows where rules or groups ask for them.
  if (firstRowCount != 0 || lastRowCount != 0 || groupPass) {
    const int minRows = 1 + (firstRowCount != 0) + (lastRowCount != 0);
    bool singleRuns = g.rows > minRows;
    for (int r = 0; r < g.rows && singleRuns; ++r) singleRuns = runsOf(r).size() == 1;
    // Drops the last row while the others can still hold all items and would on average be less
    // than three quarters full. In a group pass without row rules, 20 items in five rows of 10 go
    // to four rows (5 each) and to three (6 each, below 7); two rows would hold 10 each, so it
    // stops at three.
    if (singleRuns)
      while (g.rows - 1 > minRows && (g.rows - 1) * g.columns >= count &&
             count / (g.rows - 1) < 3 * g.columns / 4)
        g.RemoveRow(g.rows - 1);
  }

  // 2 and 3. The first and last rows hold what their rules say and then stay as they are.
  auto limitRow = [&](int r, int limit) {
    while (g.RowItems(r) > limit) {
      GRID::RUN* a = firstLive(r);
      GRID::RUN* b = lastLive(r);
      if (!a) break;
      // Taking from both outer runs keeps the two sides even; the last odd item comes from the
      // first run alone.
      if (liveRuns(r) >= 2 && g.RowItems(r) - limit >= 2) {
        g.Take(*a);
        g.Take(*b);
      } else {
        g.Take(*a);
      }
    }
  };
  // A half-open range: the offset and tapering steps change item counts within it, and leave out a
  // first or last row that has a rule of its own.
  int first = 0, end = g.rows;
  if (firstRowCount != 0 && g.rows > 0) {
    limitRow(0, firstRowCount);
    first = 1;
  }
  if (lastRowCount != 0 && g.rows > 0) {
    limitRow(g.rows - 1, lastRowCount);
    end = g.rows - 1;
  }

  // The last processed row takes what the offset and tapering modes still owe.
  auto topUp = [&] {
    if (end - 1 < first) return;
    const int r = end - 1;
    while (g.cells < count) {
      auto& runs = runsOf(r);
      if (runs.empty()) break;
      if (runs.size() == 1) {
        g.Give(runs.front());
      } else {
        // Adding in pairs keeps both sides even but may pass count by one, which step 6 takes away
        // again.
        g.Give(runs.front());
        g.Give(runs.back());
      }
    }
  };

  // 4. Offset rows: every second row sits half a cell over.
  if (mode == 3) {
    // Scaling the centres with the wider grid keeps a centred run in the middle: 2.5 of 5 columns
    // becomes 3 of 6. Rows of 5 and 6 items then alternate about the same centre line, which gives
    // the half-cell shift.
    for (auto& row : g.rowList)
      for (auto& run : row.runs) run.centre *= double(g.columns + 1) / g.columns;
    ++g.columns;
    for (int r = first + 1; r < end; r += 2)
      if (runsOf(r).size() == 1) g.Give(runsOf(r).front());
    for (int r = first; r < end; r += 2)
      if (runsOf(r).size() >= 2) {
        g.Take(runsOf(r).front());
        g.Take(runsOf(r).back());
      }
    topUp();
  }

  // 5. Tapering: each row above the last processed one holds one item less.
  if (mode == MODE_TAPER) {
    int carry = 0;
    for (int r = end - 1; r >= first; --r) {
      // The last row of the range loses nothing, the one above it 1, then 2 and so on, plus what
      // the row below could not give.
      int lose = end - r - 1 + carry;
      carry = 0;
      while (lose > 0) {
        auto& runs = runsOf(r);
        if (runs.empty()) break;
        if (lose >= 2) {
          if (runs.size() == 1) {
            g.Take(runs.front(), 2);
          } else {
            GRID::RUN* a = firstLive(r);
            GRID::RUN* b = lastLive(r);
            if (a) g.Take(*a);
            if (b) g.Take(*b);
          }
          lose -= 2;
        } else {
          // One item cannot come off evenly from a row with several runs, so it is passed up. Four
          // such rows, from the bottom, lose 0, 0, 2 and 4 items instead of 0, 1, 2 and 3.
          if (runs.size() == 1)
            g.Take(runs.front());
          else
            carry = 1;
          lose = 0;
        }
      }
    }
    topUp();
  }

  // 6. Take items away, keeping the rows balanced about the centre line.
  while (g.cells > count) {
    // Empty runs must go before front() and back() are used as the outer runs below; taking from
    // an empty one changes nothing and the loop would make no progress.
    if (g.changed) {
      for (auto& row : g.rowList)
        row.runs.erase(std::remove_if(row.runs.begin(), row.runs.end(),
                                      [](const GRID::RUN& run) { return run.items == 0; }),
                       row.runs.end());
      g.changed = false;
    }
    end = std::min(end, g.rows);

    int inner = 0;
    double v = 1, w = 1;
    for (int r = first; r < end; ++r) {
      auto& runs = runsOf(r);
      for (size_t i = 0; i < runs.size(); ++i) {
        const GRID::RUN& run = runs[i];
        if (i != 0 && i + 1 != runs.size()) {
          ++inner;
          v = std::max(v, double(run.items - 1) / run.width);
        } else {
          w = std::max(w, double(run.items) / run.width);
        }
      }
    }
    if (inner > 0 && inner <= excess() && v > w) {
      for (int r = first; r < end; ++r) {
        auto& runs = runsOf(r);
        for (size_t i = 1; i + 1 < runs.size(); ++i) g.Take(runs[i]);
      }
      continue;
    }

    if (mode != 1) {
      // k is the price of a sweep over all rows in the range: one item from a row with a single
      // run, two from a row with several. The sweep is made if the excess covers it.
      int k = 0;
      bool resets = false;
      for (int r = first; r < end; ++r) {
        const auto& runs = runsOf(r);
        if (runs.empty()) continue;
        if (runs.size() == 1) {
          ++k;
        } else if ((runs.front().length - runs.front().items) % 2 != 0 &&
                   (runs.back().length - runs.back().items) % 2 != 0) {
          resets = true;
        } else {
          k += 2;
        }
      }
      if ((k > 0 || resets) && k <= excess()) {
        for (int r = first; r < end; ++r) {
          auto& runs = runsOf(r);
          if (runs.empty()) continue;
          if (runs.size() == 1) {
            g.Take(runs.front());
          } else if ((runs.front().length - runs.front().items) % 2 != 0 &&
                     (runs.back().length - runs.back().items) % 2 != 0) {
            // This row sits out one sweep. An outer run loses a whole cell on its side per item, a
            // single centred run half a cell, so giving every second time keeps the edges level.
            // From length 5 and 5 items: take to 4, then set length to 4 without taking, then take
            // to 3.
            runs.front().length = runs.front().items;
            runs.back().length = runs.back().items;
          } else {
            g.Take(runs.front());
            g.Take(runs.back());
          }
        }
        continue;
      }
    }

    bool taken = false;
    // Used when a full sweep is ruled out, or in mode 1, which skips sweeps: one row then gives on
    // its own. Single runs stop at three items. In mode 1 without the group flag, three rows of 5
    // with an excess of 3 end as 5, 4, 3 from the top.
    auto single = [&](int r) {
      auto& runs = runsOf(r);
      if (runs.size() >= 2 && excess() > 2) {
        g.Take(runs.front());
        g.Take(runs.back());
        return true;
      }
      if (runs.size() == 1 && runs.front().items > 3) {
        g.Take(runs.front());
        return true;
      }
      return false;
    };
    if ((flags & GROUP_TYPE) || mode == MODE_TAPER) {
      for (int r = 0; r < end && !taken; ++r) taken = single(r);
    } else {
      for (int r = end - 1; r >= 0 && !taken; --r) taken = single(r);
    }
    if (taken) continue;

    std::vector<int> order;
    if ((flags & (PREFER_COLUMNS | PREFER_ROWS)) == PREFER_COLUMNS) {
      for (int r = end - 1; r >= first; --r) order.push_back(r);
    } else if ((flags & (PREFER_COLUMNS | PREFER_ROWS)) == PREFER_ROWS) {
      for (int r = first; r < end; ++r) order.push_back(r);
    } else {
      // Candidates run from the middle outwards with the end rows last; five rows give 2, 3, 1, 4,
      // 0. The order settles ties, because the search below replaces its choice only for a
      // strictly larger reach. Setting both preference flags also leads here.
      const float half = float(end) * 0.5f;
      const int up = int(std::trunc(half - 0.5f + float(first)));
      const int down = int(std::trunc(half + 0.5f + float(first)));
      auto add = [&](int r) {
        if (r >= first && r < end) order.push_back(r);
      };
      add(up);
      add(down);
      for (int d = 1;; ++d) {
        const int below = down + d, above = up - d;
        const bool belowIn = below > first && below < end - 1;
        const bool aboveIn = above > first && above < end - 1;
        if (!belowIn && !aboveIn) break;
        if (belowIn) order.push_back(below);
        if (aboveIn) order.push_back(above);
      }
      add(end - 1);
      add(first);
    }
    int chosen = -1, bestSingle = -1, bestMany = -1;
    double reach = 0, reachSingle = 0, reachMany = 0;
    for (int r : order) {
      const double rowReach = std::max(g.LeftReach(r), g.RightReach(r));
      if (rowReach > reach) {
        reach = rowReach;
        chosen = r;
      }
      if (g.RunClass(r) == 1 && rowReach > reachSingle) {
        reachSingle = rowReach;
        bestSingle = r;
      }
      if (g.RunClass(r) == 3 && rowReach > reachMany) {
        reachMany = rowReach;
        bestMany = r;
      }
    }
    // No row in the range reaches past the centre line, so nothing more can be chosen and cells
    // may stay above count.
    if (chosen < 0) break;

    auto& runs = runsOf(chosen);
    if (runs.size() == 1) {
      g.Take(runs.front());
      continue;
    }
    const double left = g.LeftReach(chosen), right = g.RightReach(chosen);
    // The side that reaches further gives. With equal sides and one item to lose, a single-run row
    // is preferred because it stays centred, then the middle run of a row with three or more; the
    // last run of the chosen row is the fallback.
    if (left != right) {
      g.Take(right < left ? runs.front() : runs.back());
    } else if (excess() < 2) {
      if (bestSingle >= 0)
        g.Take(runsOf(bestSingle).front());
      else if (bestMany >= 0)
        g.Take(runsOf(bestMany)[runsOf(bestMany).size() / 2]);
      else
        g.Take(runs.back());
    } else {
      g.Take(runs.front());
      g.Take(runs.back());
    }
  }

  // 7. Rows left without items go, unless a gap shapes them.
  for (int r = g.rows - 1; r >= 0; --r)
    if (!g.rowList[size_t(r)].hasGap && g.RowItems(r) == 0) g.RemoveRow(r);

  // The fullest run sets the figure: 6 items in a width of 5 give 1.2, and 4 in 5 give 0.8.
  double density = 0;
  for (const auto& row : g.rowList)
    for (const auto& run : row.runs)
      if (run.width > 0) density = std::max(density, double(run.items) / run.width);
  return density;
}

// ---- PART: block slots ----------------------------------------------------------------------

CCompositeArrangement::SLOTS PART::GetSlots(double density, int flags) {
  SLOTS result;
  // FillRows must have run first, since the slots come from the grid it leaves behind.
  if (!grid) return result;
  const GRID& g = *grid;
  const int c = g.columns, r = g.rows;
  if (c <= 0 || r <= 0) return result;
  if (!(density > 0)) density = 1;
  const bool groupType = (flags & GROUP_TYPE) != 0;
  // A density of 0.8 over a used width of 500 with 5 columns and no overlap makes cells 125 wide,
  // so four of them fill the row.
  const double cw = usedFrame.width / (c - (c - 1) * horizontalOverlap) / density;
  const double ch = usedFrame.height / (r - (r - 1) * verticalOverlap);
  const auto [fittedW, fittedH] = FitInto(cw, ch, blockSize);
  // Group type packs blocks by their own width with a negative gap for the overlap, while the
  // others are spaced by the cell. At width 100 and overlap 0.2, three group blocks span 300 - 40
  // = 260.
  const double step = groupType ? fittedW : cw;
  const double gap = groupType ? -horizontalOverlap * fittedW : 0;
  const double rowHeight = groupType ? fittedH : ch;
  auto span = [&](int n) { return n * step + (n - 1) * gap; };
  const double vOffset = (usedFrame.height - (r - (r - 1) * verticalOverlap) * rowHeight) / 2;

  double usedLeft = usedFrame.x - usedFrame.width / 2;
  double top = usedFrame.y - usedFrame.height / 2;
  // Reads usedLeft by reference, so the alignment shift below also moves the starts computed in
  // the slot loop. The centre is scaled by the plain column width, without density or overlap.
  auto runStart = [&](const GRID::RUN& run) {
    return run.centre * usedFrame.width / c + usedLeft - span(run.items) / 2;
  };

  const bool aligned = groupType || horizontalAlignment != 0 || Mode(flags) == 2;
  double left = 0, right = 0;
  auto measure = [&] {
    bool any = false;
    for (const auto& row : g.rowList)
      for (const auto& run : row.runs) {
        const double s = runStart(run), e = s + span(run.items);
        left = any ? std::min(left, s) : s;
        right = any ? std::max(right, e) : e;
        any = true;
      }
  };
  if (aligned) measure();

  // The empty strip beside a block in its step. Alignment allows for it so that the block's edge,
  // not the cell's, meets the frame's edge.
  const double inset = (step - fittedW) / 2;
  if (horizontalAlignment == 1 || horizontalAlignment == 2) {
    const double dx = horizontalAlignment == 1 ? (frame.x - frame.width / 2) - (left + inset)
                                               : (frame.x + frame.width / 2) - (right - inset);
    usedLeft += dx;
    // The common edges move along with usedLeft because rows with several runs are pinned to them
    // below.
    left += dx;
    right += dx;
  }
  const double margin = (rowHeight - fittedH) / 2;
  const double pitch = rowHeight * (1 - verticalOverlap);
  if (verticalAlignment == 1) {
    const double lastBottom = top + vOffset + (r - 1) * pitch + rowHeight - margin;
    top += (frame.y + frame.height / 2) - lastBottom;
  } else if (verticalAlignment == 2) {
    const double firstTop = top + vOffset + margin;
    top += (frame.y - frame.height / 2) - firstTop;
  }

  for (int m = 0; m < r; ++m) {
    const auto& runs = g.rowList[size_t(m)].runs;
    // The row is skipped but its index still counts, so an obstacle's gap keeps its height on the
    // page.
    if (runs.empty()) continue;
    const double y = top + vOffset + m * pitch + rowHeight / 2;
    SLOTS::ROW tableRow;
    tableRow.row = m;
    for (size_t i = 0; i < runs.size(); ++i) {
      const GRID::RUN& run = runs[i];
      // Slots are numbered across the whole part, so the filling order holds s + k rather than
      // positions within the run.
      const int s = int(result.frames.size()), n = run.items;
      double start = runStart(run);
      // The outer runs are pushed out to the edges shared by all rows; inner runs stay about their
      // own centres.
      if (aligned && !groupType && runs.size() >= 2) {
        if (i == 0)
          start = left;
        else if (i + 1 == runs.size())
          start = right - span(n);
      }
      const auto [sw, sh] = FitInto(step, rowHeight, blockSize);
      for (int k = 0; k < n; ++k)
        result.frames.push_back(FRAME{usedFrame.units, start + step / 2 + k * (step + gap), y, sw, sh, 0});
      tableRow.runs.emplace_back(s, n);

      switch (rowOrder) {
        case 1:
          for (int k = n - 1; k >= 0; --k) tableRow.fill.push_back(s + k);
          break;
        case 2: {
          bool oddFirst;
          // Decides which alternate slots come first: with five, odd first gives 1, 3, 0, 2, 4.
          // Alignment 1 leaves the leftmost slot to the second pass and alignment 2 the rightmost,
          // whether n is odd or even; centred rows switch from row to row.
          if (horizontalAlignment == 1)
            oddFirst = true;
          else if (horizontalAlignment == 2)
            oddFirst = n % 2 != 0;
          else
            oddFirst = m % 2 == 0;
          for (int pass = 0; pass < 2; ++pass) {
            const int from = (pass == 0) == oddFirst ? 1 : 0;
            for (int k = from; k < n; k += 2) tableRow.fill.push_back(s + k);
          }
          break;
        }
        case 3:
          // Works inwards from both ends, right one first: five slots give 4, 0, 3, 1, 2. The
          // check on a and b keeps the middle slot from being listed twice.
          for (int a = 0, b = n - 1; a <= b; ++a, --b) {
            tableRow.fill.push_back(s + b);
            if (a != b) tableRow.fill.push_back(s + a);
          }
          break;
        case 4: {
          // Works outwards from the middle, left one first: five slots give 2, 1, 3, 0, 4 and four
          // give 1, 2, 0, 3. An odd count lists its middle slot before the loop.
          int l = n % 2 ? n / 2 : n / 2 - 1;
          int rr = l + 1;
          if (n % 2) {
            tableRow.fill.push_back(s + l);
            --l;
          }
          while (l >= 0 || rr < n) {
            if (l >= 0) tableRow.fill.push_back(s + l--);
            if (rr < n) tableRow.fill.push_back(s + rr++);
          }
          break;
        }
        default:
          for (int k = 0; k < n; ++k) tableRow.fill.push_back(s + k);
          break;
      }
    }
    result.rows.push_back(std::move(tableRow));
  }
  if (boardPlace != 0 && boardFrame.height > 0) {
    // The width must be scaled before the height is overwritten, as the factor uses the old
    // height: 600 x 100 with blocks 80 high becomes 480 x 80.
    boardFrame.width *= fittedH / boardFrame.height;
    boardFrame.height = fittedH;
  }
  return result;
}
