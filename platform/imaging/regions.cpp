#include "imaging/regions.h"

#include <cmath>
#include <cstdlib>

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
  for (int y = 0; y < argb.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(argb.scanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      const double dx = x + 0.5 - w / 2.0, dy = y + 0.5 - h / 2.0;
      // Back through the clockwise turn.
      const double u = (dx * c + dy * s) / w0 + 0.5, v = (-dx * s + dy * c) / h0 + 0.5;
      const double ux = u * 1000.0, vy = v * 1000.0;
      for (const KeyRegion& r : regions) {
        const double l = std::min(r[1], r[3]), t = std::min(r[2], r[4]);
        const double rr = std::max(r[1], r[3]), b = std::max(r[2], r[4]);
        bool inside;
        if (r[0] == 0) {
          inside = ux >= l && ux < rr && vy >= t && vy < b;
        } else {
          const double rx = (rr - l) / 2.0, ry = (b - t) / 2.0;
          if (rx <= 0 || ry <= 0) continue;
          const double ex = (ux - (l + rx)) / rx, ey = (vy - (t + ry)) / ry;
          inside = ex * ex + ey * ey <= 1.0;
        }
        if (inside) {
          row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), alpha);
          break;
        }
      }
    }
  }
}

}  // namespace yvoImage
