/*
 * Keeps crop offsets and scale within limits, either by refusing values (SetIfValid) or by
 * adjusting them (the constructor), and archives the three doubles behind a schema word.
 */
#include "document/cropscale.h"

#include <algorithm>
#include <cmath>

#include "core/archive.h"

namespace {

double Hundredths(double v) { return std::round(v * 100.0) / 100.0; }

// NaN fails both comparisons, so SetIfValid refuses it.
bool InRange(double v, double low, double high) { return v >= low && v <= high; }

}  // namespace

bool CCropScale::SetIfValid(double x, double y, double scale) {
  if (!InRange(scale, 0.15, 5.0) || !InRange(x, -1.5, 1.5) || !InRange(y, -1.5, 1.5)) return false;
  CropX = x;
  CropY = y;
  Scale = scale;
  return true;
}

CCropScale::CCropScale(double x, double y, double scale) {
  // Rounding comes before the range test: scale 0.149 becomes 0.15 and passes, while 0.144 becomes
  // 0.14, fails and is clamped to 0.15. One failing value leaves all three unrounded.
  const double rx = Hundredths(x), ry = Hundredths(y), rs = Hundredths(scale);
  if (InRange(rs, 0.15, 5.0) && InRange(rx, -1.5, 1.5) && InRange(ry, -1.5, 1.5)) {
    CropX = rx;
    CropY = ry;
    Scale = rs;
  } else {
    CropX = std::clamp(x, -1.5, 1.5);
    CropY = std::clamp(y, -1.5, 1.5);
    Scale = std::clamp(scale, 0.15, 5.0);
  }
}

Archive& ReadCropScale(Archive& ar, CCropScale& cs) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  // Read into a local so that a failed read leaves cs untouched.
  CCropScale read;
  ar.ReadQword(read.CropX);
  ar.ReadQword(read.CropY);
  ar.ReadQword(read.Scale);
  cs = read;
  return ar;
}

Archive& WriteCropScale(Archive& ar, const CCropScale& cs) {
  ar.WriteSchema(0x0100);
  ar.WriteDouble(cs.CropX);
  ar.WriteDouble(cs.CropY);
  return ar.WriteDouble(cs.Scale);
}
