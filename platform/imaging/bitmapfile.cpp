/*
 * Reads what a picture file says about itself and keeps format code, bit depth and size for the
 * getters. Load does all the work through QImageReader and decodes pixels only when the header
 * leaves the pixel format open. The getters just return the stored values, which are 0 until a
 * Load succeeds.
 */
#include "imaging/bitmapfile.h"

#include <QFile>
#include <QImageReader>

#include "imaging/picturelimits.h"

namespace yvoImage {
namespace {

LONG BitmapFileFormatCode(const QByteArray& name) {
  if (name == "jpeg" || name == "jpg") return kFormatJpeg;
  if (name == "png") return kFormatPng;
  if (name == "tiff" || name == "tif") return kFormatTiff;
  if (name == "bmp") return kFormatBmp;
  if (name == "tga") return kFormatTarga;
  // An unlisted format gives 0, and Load still succeeds with it.
  return 0;
}

// Grey pictures count 8 bits, colour 24 and colour with alpha 32, whatever the file packs.
LONG BitmapFileBits(QImage::Format format) {
  switch (format) {
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Alpha8:
      return 8;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
      return 32;
    default:
      // Palette pictures and colour without alpha land here.
      return 24;
  }
}

}  // namespace

STDMETHODIMP CBitmapFile::Load(LPCWSTR path) {
  if (!path) return E_POINTER;
  QString name = QString::fromUtf16(path);
  // Windows separators are turned into slashes, which Qt uses for paths.
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (!QFile::exists(name)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  QImageReader reader(name);
  // Orientation stored in the file is not applied, so a picture read below stays as it was saved.
  reader.setAutoTransform(false);
  const QSize size = reader.size();
  // The size limit is tested before pixels are decoded, so an oversized picture costs no more than
  // its header.
  if (!reader.canRead() || !size.isValid() || !yvoImage::PictureSizeAllowed(size.width(), size.height()))
    return E_FAIL;
  QImage::Format format = reader.imageFormat();
  // Some readers tell the pixel format only once the picture is read.
  if (format == QImage::Format_Invalid) {
    const QImage image = yvoImage::ReadPictureWithin(reader);
    if (image.isNull()) return E_FAIL;
    format = image.format();
  }
  // Members are written only after the last possible failure; a failed Load thus keeps the values
  // of the previous file.
  m_format = BitmapFileFormatCode(reader.format());
  m_bits = BitmapFileBits(format);
  m_width = size.width();
  m_height = size.height();
  return S_OK;
}

STDMETHODIMP CBitmapFile::get_Format(LONG* format) {
  if (!format) return E_POINTER;
  *format = m_format;
  return S_OK;
}

STDMETHODIMP CBitmapFile::get_BitsPerPixel(LONG* bits) {
  if (!bits) return E_POINTER;
  *bits = m_bits;
  return S_OK;
}

STDMETHODIMP CBitmapFile::get_Width(LONG* width) {
  if (!width) return E_POINTER;
  *width = m_width;
  return S_OK;
}

STDMETHODIMP CBitmapFile::get_Height(LONG* height) {
  if (!height) return E_POINTER;
  *height = m_height;
  return S_OK;
}

}  // namespace yvoImage
