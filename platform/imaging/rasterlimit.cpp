// Rasters bounded by a pixel budget: a page that shows hundreds of pictures at once keeps each
// within its share of memory, whatever size the pictures were taken at.
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "imaging/raster.h"

namespace yvoImage {

namespace {

// The largest size of the same aspect within the budget; a side never drops below one pixel.
QSize RasterLimitSize(const QSize& size, LONG budget) {
  const double area = double(size.width()) * double(size.height());
  if (area <= double(budget)) return size;
  const double s = std::sqrt(double(budget) / area);
  int width = std::max(1, int(std::floor(size.width() * s)));
  int height = std::max(1, int(std::floor(size.height() * s)));
  // Only a side held at one pixel can leave the product above the budget.
  while (int64_t(width) * height > budget) {
    if (width > height)
      --width;
    else
      --height;
  }
  return QSize(width, height);
}

}  // namespace

STDMETHODIMP CRaster::Assign(IUnknown* picture) {
  if (!picture) return E_POINTER;
  CRaster* other = FromInterface(picture);
  if (!other) return E_INVALIDARG;
  return CopyFrom(static_cast<IRasterEx*>(other));
}

STDMETHODIMP CRaster::LimitPixels(LONG budget, LONG bits) {
  if (budget <= 0 || bits != 24) return E_INVALIDARG;
  const QSize size = PixelSize();
  if (size.isEmpty()) return E_UNEXPECTED;
  const QSize target = RasterLimitSize(size, budget);
  // Within the budget nothing changes, and a JPEG waiting to be decoded stays compressed.
  if (target == size) return S_OK;
  // A waiting JPEG is decoded DCT-scaled to no less than the target, never at full size.
  QImage pixels = PixelsForDrawing(target.width(), target.height());
  if (pixels.isNull()) return E_UNEXPECTED;
  // Transparency is kept: a keyed portrait must still show its background.
  pixels = pixels.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (pixels.isNull()) return E_OUTOFMEMORY;
  SetPixels(std::move(pixels));
  return S_OK;
}

}  // namespace yvoImage
