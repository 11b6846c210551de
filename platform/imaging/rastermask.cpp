#include <QImage>
#include <utility>

#include "imaging/raster.h"

namespace yvoImage {

QImage CRaster::MaskBase() const {
  if (!m_unmasked.isNull() && Image().cacheKey() == m_maskedKey) return m_unmasked;
  return Image();
}

void CRaster::TakeMasked(QImage base, QImage masked) {
  SetPixels(std::move(masked));
  m_unmasked = std::move(base);
  m_maskedKey = Image().cacheKey();
}

STDMETHODIMP CRaster::SetMask(IRaster* mask) {
  if (!mask) return E_POINTER;
  if (Image().isNull()) return E_UNEXPECTED;
  CRaster* other = FromInterface(mask);
  if (!other) return E_INVALIDARG;
  if (other->Image().isNull()) return E_INVALIDARG;
  // One mask at a time: a new one replaces the last, it is not laid over it.
  QImage base = MaskBase();
  QImage grey = other->Image();
  if (grey.size() != base.size())
    grey = grey.scaled(base.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  grey = grey.convertToFormat(QImage::Format_RGB32);
  QImage out = base.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    const QRgb* level = reinterpret_cast<const QRgb*>(grey.constScanLine(y));
    // White keeps the pixel, black cuts it away; an alpha the picture had already is kept too.
    for (int x = 0; x < out.width(); ++x)
      row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), qAlpha(row[x]) * qGray(level[x]) / 255);
  }
  TakeMasked(std::move(base), std::move(out));
  return S_OK;
}

STDMETHODIMP CRaster::SetTransparentColor(COLORREF color) {
  if (Image().isNull()) return E_UNEXPECTED;
  QImage base = MaskBase();
  QImage out = base.convertToFormat(QImage::Format_ARGB32);
  // A COLORREF holds red in its low byte.
  const QRgb key = qRgb(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF)) & RGB_MASK;
  for (int y = 0; y < out.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      if ((row[x] & RGB_MASK) == key) row[x] &= RGB_MASK;
  }
  TakeMasked(std::move(base), std::move(out));
  return S_OK;
}

STDMETHODIMP CRaster::ClearMask() {
  if (Image().isNull()) return E_UNEXPECTED;
  // Pixels changed since the mask was set are the picture now; their alpha is their own.
  if (!m_unmasked.isNull() && Image().cacheKey() == m_maskedKey) SetPixels(std::move(m_unmasked));
  m_unmasked = QImage();
  m_maskedKey = 0;
  return S_OK;
}

}  // namespace yvoImage
