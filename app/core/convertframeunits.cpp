#include "core/convertframeunits.h"

namespace {
// Computed in double precision: stored layouts were made with a compiler whose long double is a double.
constexpr double kMmPerInch = 25.4;
constexpr double kTwipsPerInch = 1440.0;
constexpr double kTwipsPerMm = 56.69291338582677;
}  // namespace

long double ConvertFrameUnits(double value, int fromUnit, int toUnit) {
  const double v = value;
  switch (fromUnit) {
    case FRAME_UNIT_INCH:
      if (toUnit == FRAME_UNIT_MM) return v * kMmPerInch;
      if (toUnit == FRAME_UNIT_TWIPS) return v * kTwipsPerInch;
      break;
    case FRAME_UNIT_MM:
      if (toUnit == FRAME_UNIT_INCH) return v / kMmPerInch;
      if (toUnit == FRAME_UNIT_TWIPS) return v * kTwipsPerMm;
      break;
    case FRAME_UNIT_TWIPS:
      if (toUnit == FRAME_UNIT_INCH) return v / kTwipsPerInch;
      if (toUnit == FRAME_UNIT_MM) return v / kTwipsPerMm;
      break;
  }
  return v;
}
