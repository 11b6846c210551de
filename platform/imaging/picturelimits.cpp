/*
 * Bounds a picture before it is decoded: ReadPictureWithin walks a PNG's chunks, then tests the
 * size the reader reports, and only then reads the pixels. Where a check cannot be made, as with a
 * sequential device or an unknown size, the picture goes on to the reader.
 */
#include "imaging/picturelimits.h"

#include <QIODevice>
#include <QImageReader>
#include <QtEndian>

namespace yvoImage {

bool PictureSizeAllowed(long long width, long long height) {
  // Dividing avoids the overflow that width * height could have. With a limit of 100 and a height
  // of 30, widths up to 3 pass.
  return width > 0 && height > 0 && width <= kMaxPicturePixels / height;
}

bool PngChunksFit(QIODevice& device) {
  if (!device.isOpen() && !device.open(QIODevice::ReadOnly)) return true;  // the reader reports it
  if (device.isSequential()) return true;
  static const char signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
  const qint64 start = device.pos();
  bool fits = true;
  if (device.peek(8) == QByteArray(signature, 8)) {
    const qint64 size = device.size();
    qint64 at = start + 8;
    while (at + 8 <= size) {
      if (!device.seek(at)) break;
      const QByteArray head = device.read(8);
      if (head.size() < 8) break;
      // A chunk takes 12 bytes besides its data, so one at 8 with length 13 needs a size of at
      // least 33.
      const qint64 length = qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(head.constData()));
      // Length, type, data and CRC must all be there.
      if (length > 0x7FFFFFFF || at + 12 + length > size) {
        fits = false;
        break;
      }
      if (head.mid(4, 4) == "IEND") break;
      at += 12 + length;
    }
  }
  // The reader must find the device where it was, at the signature.
  device.seek(start);
  return fits;
}

QImage ReadPictureWithin(QImageReader& reader, QString* why) {
  if (QIODevice* device = reader.device(); device && !PngChunksFit(*device)) {
    if (why) *why = QStringLiteral("The picture is damaged: a part of it claims more bytes than it has.");
    return QImage();
  }
  const QSize size = reader.size();
  if (size.isValid() && !PictureSizeAllowed(size.width(), size.height())) {
    if (why)
      *why = QStringLiteral("The picture is %1 x %2 pixels, more than can be read (at most %3 megapixels).")
                 .arg(size.width())
                 .arg(size.height())
                 .arg(kMaxPicturePixels / 1000000);
    return QImage();
  }
  return reader.read();
}

}  // namespace yvoImage
