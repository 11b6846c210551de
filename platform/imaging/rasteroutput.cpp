#include "imaging/rasteroutput.h"

#include <QImageReader>
#include <cmath>
#include <utility>

#include "afx/gdi.h"
#include "afx/gditake.h"
#include "imaging/raster.h"

namespace yvoImage {

int JpegQualityFromLevel(LONG level) {
  switch (level) {
    case 1:
      return 100;
    case 2:
      return 95;
    case 3:
      return 85;
    case 4:
      return 70;
    default:
      return level >= 5 && level <= 100 ? int(level) : 0;
  }
}

QImage RowsInRgbOrder(QImage rows) {
  if (rows.format() == QImage::Format_RGB888) return rows;
  if (rows.format() != QImage::Format_BGR888 || !rows.isDetached())
    return std::move(rows).convertToFormat(QImage::Format_RGB888);
  // Writable without a copy: the image shares its pixels with no other.
  uchar* bits = rows.bits();
  const qsizetype stride = rows.bytesPerLine();
  const int width = rows.width(), height = rows.height();
  for (int y = 0; y < height; ++y) {
    uchar* pixel = bits + stride * y;
    for (int x = 0; x < width; ++x, pixel += 3) std::swap(pixel[0], pixel[2]);
  }
  rows.reinterpretAsFormat(QImage::Format_RGB888);
  return rows;
}

bool WriteTarga(QIODevice& device, const QImage& source) {
  if (source.isNull() || source.width() > 0xFFFF || source.height() > 0xFFFF) return false;
  const bool alpha = source.hasAlphaChannel();
  const QImage image = source.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  const int w = image.width(), h = image.height();
  unsigned char header[18] = {};
  header[2] = 2;  // uncompressed true colour
  header[12] = char(w & 0xFF);
  header[13] = char(w >> 8);
  header[14] = char(h & 0xFF);
  header[15] = char(h >> 8);
  header[16] = alpha ? 32 : 24;
  header[17] = char(0x20 | (alpha ? 8 : 0));  // top-left origin, alpha bits
  if (device.write(reinterpret_cast<const char*>(header), sizeof header) != qint64(sizeof header))
    return false;
  const int bytesPerPixel = alpha ? 4 : 3;
  QByteArray row(w * bytesPerPixel, '\0');
  for (int y = 0; y < h; ++y) {
    const QRgb* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    char* out = row.data();
    for (int x = 0; x < w; ++x) {
      *out++ = char(qBlue(pixels[x]));
      *out++ = char(qGreen(pixels[x]));
      *out++ = char(qRed(pixels[x]));
      if (alpha) *out++ = char(qAlpha(pixels[x]));
    }
    if (device.write(row) != row.size()) return false;
  }
  // The version 2 footer: readers that insist on it (Qt's among them) take the file.
  static const char footer[26] = {0,   0,   0,   0,   0,   0,   0,   0,   'T', 'R', 'U', 'E', 'V',
                                  'I', 'S', 'I', 'O', 'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0};
  return device.write(footer, sizeof footer) == qint64(sizeof footer);
}

STDMETHODIMP CRaster::LoadBitmapHandle(void* bitmap) {
  if (!bitmap) return E_INVALIDARG;
  QImage image = afx::TakeBitmapImage(static_cast<HBITMAP>(bitmap));
  if (image.isNull()) return E_INVALIDARG;
  if (image.format() != QImage::Format_BGR888 && image.format() != QImage::Format_RGB888) {
    SetPixels(std::move(image));
    return S_OK;
  }
  std::lock_guard<std::mutex> lock(m_decodeLock);
  m_jpeg.reset();
  m_pixels = QImage();
  m_rows = std::move(image);
  return S_OK;
}

STDMETHODIMP CRaster::RotateTurns(float turns) {
  if (!std::isfinite(turns)) return E_INVALIDARG;
  const double t = double(turns) - std::floor(double(turns));
  return Rotate(float(t == 0.0 ? 0.0 : 1.0 - t));
}

STDMETHODIMP CRaster::ReducePalette() { return ReduceColors(256); }

STDMETHODIMP CRaster::SetResolution(LONG xDpi, LONG yDpi) {
  if (xDpi < 0 || yDpi < 0) return E_INVALIDARG;
  m_xDpi = xDpi;
  m_yDpi = yDpi;
  return S_OK;
}

STDMETHODIMP CRaster::ReduceColors(LONG colors) {
  if (colors < 2 || colors > 256) return E_INVALIDARG;
  if (Image().isNull()) return E_UNEXPECTED;
  QImage reduced = Image().convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
  if (reduced.colorCount() > colors) {
    QVector<QRgb> table = reduced.colorTable();
    table.resize(colors);
    reduced = Image().convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither);
  }
  if (reduced.isNull()) return E_OUTOFMEMORY;
  SetPixels(reduced);
  return S_OK;
}

}  // namespace yvoImage
