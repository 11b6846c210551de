#include "imaging/regions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace yvoImage {

std::vector<KeyRegion> ParseRegions(const std::string& text) {
  std::vector<KeyRegion> out;
  std::vector<std::string> tokens;
  std::string token;
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\t' || c == ' ') {
      if (!token.empty()) tokens.push_back(std::move(token));
      token.clear();
    } else {
      token += c;
    }
  }
  if (!token.empty()) tokens.push_back(std::move(token));
  for (size_t i = 0; i + 5 <= tokens.size(); i += 5) {
    KeyRegion r;
    for (int k = 0; k < 5; ++k) r[k] = int32_t(std::strtol(tokens[i + k].c_str(), nullptr, 10));
    if (uint32_t(r[0]) > 1) break;
    out.push_back(r);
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

}  // namespace

// A region is a rectangle or an ellipse in the turned picture, so on each row it covers one run
// of pixels. The run is solved for, its ends are checked pixel by pixel with the same test as
// everywhere else, and the runs of all regions are merged before the row is written: the cost
// grows with rows times regions, not pixels times regions, whatever a stored region list holds.
void ApplyKeyRegions(QImage& argb, const std::vector<KeyRegion>& regions, int alpha, float angle) {
  if (regions.empty() || argb.isNull()) return;
  const double w = argb.width(), h = argb.height();
  const double a = 2.0 * M_PI * double(angle);
  const double c = std::cos(a), s = std::sin(a);
  // Size of the picture before the turn, from its bounding box; near 45 degrees the box does
  // not tell, and the box itself is used.
  double w0 = w, h0 = h;
  const double det = c * c - s * s;
  if (std::fabs(det) > 0.05) {
    const double ac = std::fabs(c), as = std::fabs(s);
    w0 = (w * ac - h * as) / det;
    h0 = (h * ac - w * as) / det;
    if (w0 <= 0 || h0 <= 0) w0 = w, h0 = h;
  }
  // Where a pixel centre lies in the regions' thousandths (back through the clockwise turn).
  auto uv = [&](int x, int y, double& ux, double& vy) {
    const double dx = x + 0.5 - w / 2.0, dy = y + 0.5 - h / 2.0;
    ux = ((dx * c + dy * s) / w0 + 0.5) * 1000.0;
    vy = ((-dx * s + dy * c) / h0 + 0.5) * 1000.0;
  };
  auto inside = [&](const KeyRegion& r, int x, int y) {
    double ux, vy;
    uv(x, y, ux, vy);
    return InsideRegion(r, ux, vy);
  };
  const int width = argb.width();
  // ux = au x + bu and vy = av x + bv along a row.
  const double au = c / w0 * 1000.0, av = -s / h0 * 1000.0;
  std::vector<std::pair<int, int>> runs;
  for (int y = 0; y < argb.height(); ++y) {
    const double dy = y + 0.5 - h / 2.0;
    const double bu = ((0.5 - w / 2.0) * c + dy * s) / w0 * 1000.0 + 500.0;
    const double bv = (-(0.5 - w / 2.0) * s + dy * c) / h0 * 1000.0 + 500.0;
    runs.clear();
    for (const KeyRegion& r : regions) {
      const double l = std::min(r[1], r[3]), t = std::min(r[2], r[4]);
      const double rr = std::max(r[1], r[3]), b = std::max(r[2], r[4]);
      // Where the region may hold pixels, and where it surely holds them whatever the rounding
      // of the pixel test; between the two every pixel is tested.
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
        if (rx <= 0 || ry <= 0) continue;
        const double pu = au / rx, qu = (bu - (l + rx)) / rx, pv = av / ry, qv = (bv - (t + ry)) / ry;
        NarrowQuadratic(pu, qu, pv, qv, 1e-9, mayLo, mayHi);
        NarrowQuadratic(pu, qu, pv, qv, -1e-9, sureLo, sureHi);
      }
      if (mayLo > mayHi) continue;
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
        if (inside(r, x, y)) take(x);
      if (sureFirst <= sureLast) {
        if (runFrom >= 0 && runTo == sureFirst - 1) {
          runTo = sureLast;
        } else {
          if (runFrom >= 0) runs.emplace_back(runFrom, runTo);
          runFrom = sureFirst, runTo = sureLast;
        }
      }
      for (int x = std::max(first, sureLast + 1); x <= last; ++x)
        if (inside(r, x, y)) take(x);
      if (runFrom >= 0) runs.emplace_back(runFrom, runTo);
    }
    if (runs.empty()) continue;
    std::sort(runs.begin(), runs.end());
    QRgb* row = reinterpret_cast<QRgb*>(argb.scanLine(y));
    int done = -1;
    for (const auto& [from, to] : runs) {
      for (int x = std::max(from, done + 1); x <= to; ++x) row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), alpha);
      done = std::max(done, to);
    }
  }
}

}  // namespace yvoImage
