#include <QImage>

#include "imaging/raster.h"

namespace yvoImage {

STDMETHODIMP CRaster::SetMask(IRaster* mask) {
  if (!mask) return E_POINTER;
  if (Image().isNull()) return E_UNEXPECTED;
  CRaster* other = FromInterface(mask);
  if (!other) return E_INVALIDARG;
  if (other->Image().isNull()) return E_INVALIDARG;
  QImage grey = other->Image();
  if (grey.size() != Image().size())
    grey = grey.scaled(Image().size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  grey = grey.convertToFormat(QImage::Format_RGB32);
  QImage out = Image().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    const QRgb* level = reinterpret_cast<const QRgb*>(grey.constScanLine(y));
    // White keeps the pixel, black cuts it away; an alpha the picture had already is kept too.
    for (int x = 0; x < out.width(); ++x)
      row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), qAlpha(row[x]) * qGray(level[x]) / 255);
  }
  SetPixels(std::move(out));
  return S_OK;
}

STDMETHODIMP CRaster::SetTransparentColor(COLORREF color) {
  if (Image().isNull()) return E_UNEXPECTED;
  const QRgb key = qRgb(GetRValue(color), GetGValue(color), GetBValue(color)) & RGB_MASK;
  QImage out = Image().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const QRgb colour = row[x] & RGB_MASK;
      row[x] = colour | (colour == key ? 0u : 0xFF000000u);
    }
  }
  SetPixels(std::move(out));
  return S_OK;
}

STDMETHODIMP CRaster::ClearMask() {
  if (Image().isNull()) return E_UNEXPECTED;
  if (!Image().hasAlphaChannel()) return S_OK;
  // Straight alpha: a fully transparent pixel still holds its colour, which comes back.
  QImage out = Image().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) row[x] |= 0xFF000000u;
  }
  SetPixels(out.convertToFormat(QImage::Format_RGB32));
  return S_OK;
}

}  // namespace yvoImage
