// The raster's sharpening: an unsharp mask over a box blur of the kernel's size.
#include <algorithm>
#include <vector>

#include "imaging/raster.h"

namespace yvoImage {

// Blurs in two passes, across and then down, so a pixel costs about twice the kernel's width in
// steps, not its square. Strength is a percentage, and 0 leaves the picture untouched.
STDMETHODIMP CRaster::Sharpen(LONG kernel, LONG strength) {
  if (Image().isNull()) return E_UNEXPECTED;
  if ((kernel != 3 && kernel != 5 && kernel != 7) || strength < 0 || strength > 1000) return E_INVALIDARG;
  if (strength == 0) return S_OK;
  const int width = Image().width(), height = Image().height(), radius = int(kernel / 2);
  // Sums of each channel over the rows' horizontal windows, then over the vertical window.
  std::vector<int> horizontal(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(Image().constScanLine(y));
    for (int x = 0; x < width; ++x) {
      int r = 0, g = 0, b = 0;
      for (int dx = -radius; dx <= radius; ++dx) {
        // Edge pixels repeat beyond the border, so every window holds kernel times kernel samples
        // and area is right at the corners too.
        const QRgb p = row[std::clamp(x + dx, 0, width - 1)];
        r += qRed(p);
        g += qGreen(p);
        b += qBlue(p);
      }
      int* out = &horizontal[(size_t(y) * width + x) * 3];
      out[0] = r;
      out[1] = g;
      out[2] = b;
    }
  }
  const int area = int(kernel * kernel);
  QImage result = Image();
  for (int y = 0; y < height; ++y) {
    const QRgb* in = reinterpret_cast<const QRgb*>(Image().constScanLine(y));
    // The first scanLine call detaches result from the raster's image, so the input row stays
    // unsharpened.
    QRgb* out = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < width; ++x) {
      int sum[3] = {0, 0, 0};
      for (int dy = -radius; dy <= radius; ++dy) {
        const int* h = &horizontal[(size_t(std::clamp(y + dy, 0, height - 1)) * width + x) * 3];
        sum[0] += h[0];
        sum[1] += h[1];
        sum[2] += h[2];
      }
      const int original[3] = {qRed(in[x]), qGreen(in[x]), qBlue(in[x])};
      int sharp[3];
      for (int c = 0; c < 3; ++c) {
        // original + strength% of (original - blurred), rounded half away from zero.
        const int detail = original[c] * area - sum[c];
        const int scaled = detail * int(strength);
        const int denominator = area * 100;
        const int step = scaled >= 0 ? (scaled + denominator / 2) / denominator
                                     : -((-scaled + denominator / 2) / denominator);
        sharp[c] = std::clamp(original[c] + step, 0, 255);
      }
      out[x] = qRgba(sharp[0], sharp[1], sharp[2], qAlpha(in[x]));
    }
  }
  Image() = result;
  return S_OK;
}

}  // namespace yvoImage
