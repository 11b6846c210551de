#include "imaging/regions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace yvoImage {

std::vector<KeyRegion> ParseRegions(const std::string& text) {
  std::vector<KeyRegion> out;
  auto space = [](char c) { return c == '\r' || c == '\n' || c == '\t' || c == ' '; };
  // Each number is read where it stands, without copying the text apart first.
  auto number = [](const char* from, const char* to) {
    char buffer[64];
    if (to - from >= int(sizeof buffer))
      return int32_t(std::strtol(std::string(from, to).c_str(), nullptr, 10));
    std::memcpy(buffer, from, size_t(to - from));
    buffer[to - from] = '\0';
    return int32_t(std::strtol(buffer, nullptr, 10));
  };
  const char* p = text.data();
  const char* const end = p + text.size();
  KeyRegion r{};
  int k = 0;
  for (;;) {
    while (p < end && space(*p)) ++p;
    if (p == end) break;
    const char* const start = p;
    while (p < end && !space(*p)) ++p;
    r[k++] = number(start, p);
    if (k < 5) continue;
    if (uint32_t(r[0]) > 1) break;
    out.push_back(r);
    k = 0;
  }
  return out;
}

namespace {

bool InsideRegion(const KeyRegion& r, double ux, double vy) {
  const double l = std::min(r[1], r[3]), t = std::min(r[2], r[4]);
  const double rr = std::max(r[1], r[3]), b = std::max(r[2], r[4]);
  if (r[0] == 0) return ux >= l && ux < rr && vy >= t && vy < b;
  const double rx = (rr - l) / 2.0, ry = (b - t) / 2.0;
  if (rx <= 0 || ry <= 0) return false;
  const double ex = (ux - (l + rx)) / rx, ey = (vy - (t + ry)) / ry;
  return ex * ex + ey * ey <= 1.0;
}

// Narrows [lo, hi] to the x where low <= a x + b < high could hold, widened (margin > 0) or
// narrowed (margin < 0) by the margin.
void NarrowLinear(double a, double b, double low, double high, double margin, double& lo, double& hi) {
  low -= margin, high += margin;
  if (low >= high) {
    lo = 1, hi = 0;
    return;
  }
  if (a == 0) {
    if (b < low || b >= high) lo = 1, hi = 0;
    return;
  }
  double x0 = (low - b) / a, x1 = (high - b) / a;
  if (x0 > x1) std::swap(x0, x1);
  lo = std::max(lo, x0);
  hi = std::min(hi, x1);
}

// The same for an ellipse: (p1 x + q1)^2 + (p2 x + q2)^2 <= 1 + margin.
void NarrowQuadratic(double p1, double q1, double p2, double q2, double margin, double& lo, double& hi) {
  const double qa = p1 * p1 + p2 * p2, qb = 2.0 * (p1 * q1 + p2 * q2), qc = q1 * q1 + q2 * q2 - 1.0 - margin;
  if (qa == 0) {
    if (qc > 0) lo = 1, hi = 0;
    return;
  }
  const double disc = qb * qb - 4.0 * qa * qc;
  if (disc < 0) {
    lo = 1, hi = 0;
    return;
  }
  const double root = std::sqrt(disc);
  lo = std::max(lo, (-qb - root) / (2.0 * qa));
  hi = std::min(hi, (-qb + root) / (2.0 * qa));
}

// Where pixel centres lie in the regions' thousandths: the picture's size before it was turned
// (from its bounding box; near 45 degrees the box does not tell, and the box itself is used) and
// the turn itself.
struct KeyGeometry {
  KeyGeometry(const QImage& argb, float angle) : w(argb.width()), h(argb.height()) {
    const double a = 2.0 * M_PI * double(angle);
    c = std::cos(a), s = std::sin(a);
    w0 = w, h0 = h;
    const double det = c * c - s * s;
    if (std::fabs(det) > 0.05) {
      const double ac = std::fabs(c), as = std::fabs(s);
      w0 = (w * ac - h * as) / det;
      h0 = (h * ac - w * as) / det;
      if (w0 <= 0 || h0 <= 0) w0 = w, h0 = h;
    }
  }
  // Back through the clockwise turn.
  void Uv(int x, int y, double& ux, double& vy) const {
    const double dx = x + 0.5 - w / 2.0, dy = y + 0.5 - h / 2.0;
    ux = ((dx * c + dy * s) / w0 + 0.5) * 1000.0;
    vy = ((-dx * s + dy * c) / h0 + 0.5) * 1000.0;
  }
  bool Inside(const KeyRegion& r, int x, int y) const {
    double ux, vy;
    Uv(x, y, ux, vy);
    return InsideRegion(r, ux, vy);
  }
  // The rows a region can reach: those of its bounding box's corners, a row more each way.
  std::pair<int, int> Rows(const KeyRegion& r) const {
    double low = HUGE_VAL, high = -HUGE_VAL;
    for (const double u : {double(r[1]), double(r[3])})
      for (const double v : {double(r[2]), double(r[4])}) {
        const double du = (u / 1000.0 - 0.5) * w0, dv = (v / 1000.0 - 0.5) * h0;
        const double y = du * s + dv * c + h / 2.0 - 0.5;
        low = std::min(low, y), high = std::max(high, y);
      }
    if (!std::isfinite(low) || !std::isfinite(high)) return {0, int(h) - 1};
    auto row = [&](double y) { return int(std::min(h, std::max(-1.0, y))); };
    return {row(std::floor(low)) - 1, row(std::ceil(high)) + 1};
  }
  double w, h, c = 1, s = 0, w0 = 0, h0 = 0;
};

// An ellipse's run on a row from the roots of (pu x + qu)^2 + (pv x + qv)^2 = 1. An end is
// checked with the pixel test only where the root lies so near a whole pixel that the test's own
// rounding could decide otherwise, or where the row barely touches the ellipse; false when the
// roots tell nothing.
bool EllipseRunOnRow(const KeyGeometry& g, const KeyRegion& r, int y, int width, double pu, double qu,
                     double pv, double qv, std::vector<std::pair<int, int>>& runs) {
  const double qa = pu * pu + pv * pv, qb = 2.0 * (pu * qu + pv * qv), qc = qu * qu + qv * qv - 1.0;
  if (!(qa > 0) || !std::isfinite(qa) || !std::isfinite(qb) || !std::isfinite(qc)) return false;
  const double disc = qb * qb - 4.0 * qa * qc;
  const bool grazing = disc <= 1e-6 * (qb * qb + std::fabs(4.0 * qa * qc));
  const double root = disc > 0 ? std::sqrt(disc) : 0.0;
  const double lo = (-qb - root) / (2.0 * qa), hi = (-qb + root) / (2.0 * qa);
  if (!std::isfinite(lo) || !std::isfinite(hi)) return false;
  auto pixel = [&](double x) { return int(std::clamp(x, -1.0, double(width))); };
  auto nearWhole = [](double x) { return std::fabs(x - std::round(x)) <= 1e-6 * (1.0 + std::fabs(x)); };
  int first = std::max(0, pixel(std::ceil(lo))), last = std::min(width - 1, pixel(std::floor(hi)));
  if (first > last) {
    // No whole pixel between the roots: at most one the test's rounding lets in.
    if (!grazing && !nearWhole(lo) && !nearWhole(hi)) return true;
    first = -1;
    for (const double x : {std::round(lo), std::round(hi), std::round(-qb / (2.0 * qa))}) {
      const int candidate = std::clamp(pixel(x), 0, width - 1);
      if (g.Inside(r, candidate, y)) {
        first = last = candidate;
        break;
      }
    }
    if (first < 0) return true;
    while (first > 0 && g.Inside(r, first - 1, y)) --first;
    while (last < width - 1 && g.Inside(r, last + 1, y)) ++last;
    runs.emplace_back(first, last);
    return true;
  }
  if (grazing || nearWhole(lo)) {
    while (first > 0 && g.Inside(r, first - 1, y)) --first;
    while (first <= last && !g.Inside(r, first, y)) ++first;
  }
  if (grazing || nearWhole(hi)) {
    while (last < width - 1 && g.Inside(r, last + 1, y)) ++last;
    while (last >= first && !g.Inside(r, last, y)) --last;
  }
  if (first <= last) runs.emplace_back(first, last);
  return true;
}

// The run of one region on one row, checked at its ends pixel by pixel with the same test as
// everywhere else, appended to the row's runs.
void RegionRunOnRow(const KeyGeometry& g, const KeyRegion& r, int y, int width,
                    std::vector<std::pair<int, int>>& runs) {
  // ux = au x + bu and vy = av x + bv along a row.
  const double au = g.c / g.w0 * 1000.0, av = -g.s / g.h0 * 1000.0;
  const double dy = y + 0.5 - g.h / 2.0;
  const double bu = ((0.5 - g.w / 2.0) * g.c + dy * g.s) / g.w0 * 1000.0 + 500.0;
  const double bv = (-(0.5 - g.w / 2.0) * g.s + dy * g.c) / g.h0 * 1000.0 + 500.0;
  const double l = std::min(r[1], r[3]), t = std::min(r[2], r[4]);
  const double rr = std::max(r[1], r[3]), b = std::max(r[2], r[4]);
  // Where the region may hold pixels, and where it surely holds them whatever the rounding of
  // the pixel test; between the two every pixel is tested.
  double mayLo = -1.0, mayHi = double(width), sureLo = -1.0, sureHi = double(width);
  if (r[0] == 0) {
    for (const double margin : {1e-6, -1e-6}) {
      double& lo = margin > 0 ? mayLo : sureLo;
      double& hi = margin > 0 ? mayHi : sureHi;
      NarrowLinear(au, bu, l, rr, margin, lo, hi);
      NarrowLinear(av, bv, t, b, margin, lo, hi);
    }
  } else {
    const double rx = (rr - l) / 2.0, ry = (b - t) / 2.0;
    if (rx <= 0 || ry <= 0) return;
    const double pu = au / rx, qu = (bu - (l + rx)) / rx, pv = av / ry, qv = (bv - (t + ry)) / ry;
    if (EllipseRunOnRow(g, r, y, width, pu, qu, pv, qv, runs)) return;
    NarrowQuadratic(pu, qu, pv, qv, 1e-9, mayLo, mayHi);
    NarrowQuadratic(pu, qu, pv, qv, -1e-9, sureLo, sureHi);
  }
  if (mayLo > mayHi) return;
  const int first = std::max(0, int(std::floor(mayLo)) - 1);
  const int last = std::min(width - 1, int(std::ceil(mayHi)) + 1);
  int sureFirst = last + 1, sureLast = last;  // none sure
  if (sureLo <= sureHi) {
    sureFirst = std::max(first, int(std::ceil(sureLo)) + 1);
    sureLast = std::min(last, int(std::floor(sureHi)) - 1);
  }
  if (sureFirst > sureLast) sureFirst = last + 1, sureLast = last;
  // Pixels before the sure run, the sure run, pixels after it.
  int runFrom = -1, runTo = -2;
  auto take = [&](int x) {
    if (runTo == x - 1 && runFrom >= 0) {
      runTo = x;
    } else {
      if (runFrom >= 0) runs.emplace_back(runFrom, runTo);
      runFrom = runTo = x;
    }
  };
  for (int x = first; x < sureFirst && x <= last; ++x)
    if (g.Inside(r, x, y)) take(x);
  if (sureFirst <= sureLast) {
    if (runFrom >= 0 && runTo == sureFirst - 1) {
      runTo = sureLast;
    } else {
      if (runFrom >= 0) runs.emplace_back(runFrom, runTo);
      runFrom = sureFirst, runTo = sureLast;
    }
  }
  for (int x = std::max(first, sureLast + 1); x <= last; ++x)
    if (g.Inside(r, x, y)) take(x);
  if (runFrom >= 0) runs.emplace_back(runFrom, runTo);
}

void SetAlpha(QRgb& pixel, int alpha) { pixel = qRgba(qRed(pixel), qGreen(pixel), qBlue(pixel), alpha); }

// A region is a rectangle or an ellipse in the turned picture, so on each row it covers one run
// of pixels. Rows are swept from the top; a region takes part from the first row it can reach to
// the last, and the runs of a row are merged before the row is written.
void ApplyRowRuns(QImage& argb, const KeyGeometry& g, const std::vector<KeyRegion>& regions, int alpha) {
  struct Span {
    int first, last;
    const KeyRegion* region;
  };
  std::vector<Span> spans;
  for (const KeyRegion& r : regions) {
    const auto [first, last] = g.Rows(r);
    if (first <= last && last >= 0 && first < argb.height()) spans.push_back({std::max(0, first), last, &r});
  }
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
  std::vector<Span> active;
  std::vector<std::pair<int, int>> runs;
  std::vector<int> cover(size_t(argb.width()) + 1);
  size_t next = 0;
  for (int y = 0; y < argb.height(); ++y) {
    active.erase(std::remove_if(active.begin(), active.end(), [y](const Span& a) { return a.last < y; }),
                 active.end());
    while (next < spans.size() && spans[next].first <= y) active.push_back(spans[next++]);
    if (active.empty()) continue;
    runs.clear();
    // Once the runs so far join up across the whole row, the other regions cannot add to it.
    int joinedFrom = 0, joinedTo = -1;
    for (const Span& a : active) {
      const size_t before = runs.size();
      RegionRunOnRow(g, *a.region, y, argb.width(), runs);
      for (size_t i = before; i < runs.size(); ++i) {
        const auto [from, to] = runs[i];
        if (from <= joinedTo + 1 && to >= joinedFrom - 1)
          joinedFrom = std::min(joinedFrom, from), joinedTo = std::max(joinedTo, to);
        else if (to - from > joinedTo - joinedFrom)
          joinedFrom = from, joinedTo = to;
      }
      if (joinedFrom == 0 && joinedTo == argb.width() - 1) break;
    }
    if (runs.empty()) continue;
    // The runs are counted into the row, which is then written once, whatever their number.
    std::fill(cover.begin(), cover.end(), 0);
    for (const auto& [from, to] : runs) ++cover[size_t(from)], --cover[size_t(to) + 1];
    QRgb* row = reinterpret_cast<QRgb*>(argb.scanLine(y));
    int depth = 0;
    for (int x = 0; x < argb.width(); ++x)
      if ((depth += cover[size_t(x)]) > 0) SetAlpha(row[x], alpha);
  }
}

// Rectangles have whole-numbered edges, so a pixel lies in one exactly when the whole thousandth
// its centre falls into does: the rectangles are summed into a grid of thousandths once, and each
// pixel looks up its cell. The cost is the grid plus the pixels plus the rectangles.
constexpr int64_t kKeyGridCells = int64_t(1) << 22;
// Rows times rectangles beyond which the grid costs less than the sweep.
constexpr int64_t kKeySweptRows = int64_t(1) << 14;

bool ApplyRectangleGrid(QImage& argb, const KeyGeometry& g, const std::vector<KeyRegion>& rectangles,
                        int alpha, int64_t maxCells) {
  const int width = argb.width(), height = argb.height();
  double uLow = HUGE_VAL, uHigh = -HUGE_VAL, vLow = HUGE_VAL, vHigh = -HUGE_VAL;
  for (const int x : {0, width - 1})
    for (const int y : {0, height - 1}) {
      double ux, vy;
      g.Uv(x, y, ux, vy);
      uLow = std::min(uLow, ux), uHigh = std::max(uHigh, ux), vLow = std::min(vLow, vy),
      vHigh = std::max(vHigh, vy);
    }
  if (!std::isfinite(uLow) || !std::isfinite(uHigh) || !std::isfinite(vLow) || !std::isfinite(vHigh))
    return false;
  if (uHigh - uLow > double(kKeyGridCells) || vHigh - vLow > double(kKeyGridCells)) return false;
  // The cells any rectangle covers; no pixel outside them is in one.
  int64_t left = INT64_MAX, right = INT64_MIN, top = INT64_MAX, bottom = INT64_MIN;
  for (const KeyRegion& r : rectangles) {
    left = std::min<int64_t>(left, std::min(r[1], r[3]));
    right = std::max<int64_t>(right, int64_t(std::max(r[1], r[3])) - 1);
    top = std::min<int64_t>(top, std::min(r[2], r[4]));
    bottom = std::max<int64_t>(bottom, int64_t(std::max(r[2], r[4])) - 1);
  }
  // Within them, the cells the pixels reach, and a cell more on each side for any rounding between
  // the corners and the pixels.
  const int64_t u0 = std::max(int64_t(std::floor(uLow)) - 1, left),
                v0 = std::max(int64_t(std::floor(vLow)) - 1, top);
  const int64_t columns = std::min(int64_t(std::floor(uHigh)) + 1, right) + 1 - u0;
  const int64_t rows = std::min(int64_t(std::floor(vHigh)) + 1, bottom) + 1 - v0;
  if (columns <= 0 || rows <= 0) return true;
  if (columns * rows > maxCells) return false;
  // Each rectangle adds one at its first cell and takes it away past its last, in both directions.
  const int64_t stride = columns + 1;
  const size_t cells = size_t(stride * (rows + 1));
  const std::unique_ptr<int32_t[]> grid(new int32_t[cells]);
  std::memset(grid.get(), 0, cells * sizeof(int32_t));
  for (const KeyRegion& r : rectangles) {
    const int64_t i0 = std::max<int64_t>(std::min(r[1], r[3]), u0);
    const int64_t i1 = std::min<int64_t>(int64_t(std::max(r[1], r[3])) - 1, u0 + columns - 1);
    const int64_t j0 = std::max<int64_t>(std::min(r[2], r[4]), v0);
    const int64_t j1 = std::min<int64_t>(int64_t(std::max(r[2], r[4])) - 1, v0 + rows - 1);
    if (i0 > i1 || j0 > j1) continue;
    grid[size_t((j0 - v0) * stride + (i0 - u0))] += 1;
    grid[size_t((j0 - v0) * stride + (i1 + 1 - u0))] -= 1;
    grid[size_t((j1 + 1 - v0) * stride + (i0 - u0))] -= 1;
    grid[size_t((j1 + 1 - v0) * stride + (i1 + 1 - u0))] += 1;
  }
  for (int64_t j = 0; j <= rows; ++j)
    for (int64_t i = 1; i <= columns; ++i) grid[size_t(j * stride + i)] += grid[size_t(j * stride + i - 1)];
  for (int64_t j = 1; j <= rows; ++j)
    for (int64_t i = 0; i <= columns; ++i) grid[size_t(j * stride + i)] += grid[size_t((j - 1) * stride + i)];
  for (int y = 0; y < height; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(argb.scanLine(y));
    for (int x = 0; x < width; ++x) {
      double ux, vy;
      g.Uv(x, y, ux, vy);
      if (!std::isfinite(ux) || !std::isfinite(vy)) continue;
      const double cellU = std::floor(ux), cellV = std::floor(vy);
      if (cellU < double(left) || cellU > double(right) || cellV < double(top) || cellV > double(bottom))
        continue;
      const double i = cellU - double(u0), j = cellV - double(v0);
      if (i >= 0 && j >= 0 && i < double(columns) && j < double(rows)) {
        if (grid[size_t(int64_t(j) * stride + int64_t(i))] > 0) SetAlpha(row[x], alpha);
      } else {
        for (const KeyRegion& r : rectangles)
          if (InsideRegion(r, ux, vy)) {
            SetAlpha(row[x], alpha);
            break;
          }
      }
    }
  }
  return true;
}

}  // namespace

// Rectangles go through the grid when sweeping their rows would cost more than the grid;
// ellipses, and rectangles on a picture too far turned for a grid, are swept row by row.
void ApplyKeyRegions(QImage& argb, const std::vector<KeyRegion>& regions, int alpha, float angle) {
  if (regions.empty() || argb.isNull()) return;
  const KeyGeometry g(argb, angle);
  // A stored list may name a region many times; once is enough.
  std::vector<KeyRegion> unique = regions;
  std::sort(unique.begin(), unique.end());
  unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
  std::vector<KeyRegion> rectangles, swept;
  int64_t rectangleRows = 0;
  for (const KeyRegion& r : unique) {
    if (r[0] != 0) {
      swept.push_back(r);
      continue;
    }
    if (r[1] == r[3] || r[2] == r[4]) continue;  // no area
    const auto [first, last] = g.Rows(r);
    rectangleRows += std::max(0, std::min(last, argb.height() - 1) - std::max(first, 0) + 1);
    rectangles.push_back(r);
  }
  // A cell of the grid costs a few steps, a rectangle's row in the sweep some dozens.
  if (rectangleRows > kKeySweptRows &&
      ApplyRectangleGrid(argb, g, rectangles, alpha, std::min(kKeyGridCells, rectangleRows * 16)))
    rectangles.clear();
  swept.insert(swept.end(), rectangles.begin(), rectangles.end());
  ApplyRowRuns(argb, g, swept, alpha);
}

}  // namespace yvoImage
