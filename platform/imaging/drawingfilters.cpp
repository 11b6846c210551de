// Filters work through tables of the 256 levels, computed once per drawing, so the same
// settings give the same pixels on every machine and thread.
#include "imaging/drawingfilters.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "imaging/drawingholder.h"
#include "imaging/holderfaces.h"

namespace yvoImage {

namespace {

using FilterTable = std::array<uint8_t, 256>;

uint8_t FilterLevel(double value) { return uint8_t(std::clamp(std::lround(value), 0L, 255L)); }

// Density, then contrast about middle grey, on a level of 0 to 255.
double FilterTone(double level, const DrawingFilter& filter) {
  const double bright = level * std::max(0.0f, filter.density);
  return 127.5 + (bright - 127.5) * std::max(0.0f, filter.contrast);
}

// The S-shaped curve of cross processing: k above 1 steepens the middle tones.
double FilterCurve(double x, double k) {
  return x < 0.5 ? 0.5 * std::pow(2 * x, k) : 1 - 0.5 * std::pow(2 * (1 - x), k);
}

int FilterLuma(QRgb p) { return (qRed(p) * 299 + qGreen(p) * 587 + qBlue(p) * 114 + 500) / 1000; }

void FilterGrey(const DrawingFilter& filter, QImage& pixels) {
  FilterTable tone;
  for (int i = 0; i < 256; ++i) tone[size_t(i)] = FilterLevel(FilterTone(i, filter));
  // Sepia tints the greys towards the hue's full colour, most in the middle tones, so black
  // stays black and white stays white.
  std::array<FilterTable, 3> tint;
  double colour[3] = {0, 0, 0};
  if (filter.kind == DrawingFilter::Sepia) {
    const double h = std::fmod(std::fmod(double(filter.hue), 360.0) + 360.0, 360.0) / 60.0;
    const double x = 1 - std::fabs(std::fmod(h, 2.0) - 1);
    const int sector = int(h) % 6;
    const double rgb[6][3] = {{1, x, 0}, {x, 1, 0}, {0, 1, x}, {0, x, 1}, {x, 0, 1}, {1, 0, x}};
    const double luma = 0.299 * rgb[sector][0] + 0.587 * rgb[sector][1] + 0.114 * rgb[sector][2];
    for (int c = 0; c < 3; ++c) colour[c] = rgb[sector][c] - luma;
  }
  constexpr double kStrength = 0.25;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) {
      const double v = i / 255.0;
      tint[size_t(c)][size_t(i)] = FilterLevel(i + kStrength * 255 * colour[c] * 4 * v * (1 - v));
    }
  for (int y = 0; y < pixels.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(pixels.scanLine(y));
    for (int x = 0; x < pixels.width(); ++x) {
      const uint8_t v = tone[size_t(FilterLuma(row[x]))];
      row[x] = qRgba(tint[0][v], tint[1][v], tint[2][v], qAlpha(row[x]));
    }
  }
}

// Slide film developed as negative film: steep reds and greens, blues lifted in the shadows and
// held down in the highlights (blue-green shadows, yellow highlights), then saturation, density
// and contrast.
void FilterCrossProcess(const DrawingFilter& filter, QImage& pixels) {
  std::array<FilterTable, 3> curve;
  for (int i = 0; i < 256; ++i) {
    const double x = i / 255.0;
    curve[0][size_t(i)] = FilterLevel(255 * FilterCurve(x, 1.6));
    curve[1][size_t(i)] = FilterLevel(255 * FilterCurve(x, 1.3));
    curve[2][size_t(i)] = FilterLevel(255 * (0.15 + 0.7 * x));
  }
  FilterTable tone;
  for (int i = 0; i < 256; ++i) tone[size_t(i)] = FilterLevel(FilterTone(i, filter));
  // The saturation in 1/1024 steps keeps the mixing in integers.
  const int saturation = int(std::lround(std::clamp(double(filter.saturation), 0.0, 8.0) * 1024));
  auto mix = [&](int level, int luma) {
    return tone[size_t(std::clamp(luma + ((level - luma) * saturation) / 1024, 0, 255))];
  };
  for (int y = 0; y < pixels.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(pixels.scanLine(y));
    for (int x = 0; x < pixels.width(); ++x) {
      const QRgb p = row[x];
      const QRgb bent =
          qRgb(curve[0][size_t(qRed(p))], curve[1][size_t(qGreen(p))], curve[2][size_t(qBlue(p))]);
      const int luma = FilterLuma(bent);
      row[x] = qRgba(mix(qRed(bent), luma), mix(qGreen(bent), luma), mix(qBlue(bent), luma), qAlpha(p));
    }
  }
}

}  // namespace

DrawingFilter DrawingFilterOf(IUnknown* holder) {
  DrawingFilter filter;
  const CComPtr<IFilterHost> host = DrawingHolderInterface<IFilterHost>(holder);
  CComPtr<IUnknown> object;
  if (!host || FAILED(host->get_Filter(&object)) || !object) return filter;
  // The kinds are tested in the order the digest of a page tests them.
  if (CComQIPtr<IBlackWhiteIdentity> identity = object.p) {
    if (CComQIPtr<IBlackWhiteFilter> factors = object.p) {
      filter.kind = DrawingFilter::BlackWhite;
      factors->get_Density(&filter.density);
      factors->get_Contrast(&filter.contrast);
    }
  } else if (CComQIPtr<ISepiaHue> hue = object.p) {
    filter.kind = DrawingFilter::Sepia;
    SHORT degrees = 30;
    hue->get_Hue(&degrees);
    filter.hue = degrees;
    if (CComQIPtr<ISepiaFilter> factors = object.p) {
      factors->get_Density(&filter.density);
      factors->get_Contrast(&filter.contrast);
    }
  } else if (CComQIPtr<ICrossProcessFilter> cross = object.p) {
    filter.kind = DrawingFilter::CrossProcess;
    cross->get_Saturation(&filter.saturation);
    cross->get_Contrast(&filter.contrast);
    cross->get_Density(&filter.density);
  }
  // A factor that is no number leaves that part of the picture as it is.
  for (float* factor : {&filter.density, &filter.contrast, &filter.saturation})
    if (!std::isfinite(*factor)) *factor = 1;
  return filter;
}

void DrawingApplyFilter(const DrawingFilter& filter, QImage& pixels) {
  if (filter.kind == DrawingFilter::None || pixels.isNull()) return;
  if (pixels.format() != QImage::Format_ARGB32 && pixels.format() != QImage::Format_RGB32)
    pixels = pixels.convertToFormat(pixels.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (filter.kind == DrawingFilter::CrossProcess)
    FilterCrossProcess(filter, pixels);
  else
    FilterGrey(filter, pixels);
}

QRectF DrawingAspectCut(IUnknown* holder, int width, int height) {
  const QRectF whole(0, 0, width, height);
  const CComPtr<IHolderAspect> aspect = DrawingHolderInterface<IHolderAspect>(holder);
  ULONG first = 0, second = 0;
  LONG enabled = 0;
  if (!aspect || width <= 0 || height <= 0) return whole;
  aspect->get_First(&first);
  aspect->get_Second(&second);
  aspect->get_Enabled(&enabled);
  if (enabled != 1 || first == 0 || second == 0) return whole;
  const double ratio = double(first) / double(second);
  if (double(width) / height > ratio) {
    const double cut = height * ratio;
    return QRectF((width - cut) / 2, 0, cut, height);
  }
  const double cut = width / ratio;
  return QRectF(0, (height - cut) / 2, width, cut);
}

}  // namespace yvoImage
