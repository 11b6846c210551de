/*
 * Each function opens its own Qt reader on the path, turned first into the operating system's
 * form, so the calls share no state and may come in any order. Outputs are cleared before anything
 * can fail, so a false return leaves zero sizes or an empty byte vector.
 */
#include "imaging/imagefilereader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>

#include "imaging/picturelimits.h"
#include "win32/paths.h"

namespace yvoImage {

namespace {

QString ImageFileReaderName(const std::u16string& path) {
  return QString::fromStdString(win32::ToOsPath(path));
}

}  // namespace

bool CanReadImageFile(const std::u16string& path) {
  if (path.empty()) return false;
  QImageReader reader(ImageFileReaderName(path));
  return reader.canRead();
}

bool GetImageFileSize(const std::u16string& path, LONG& width, LONG& height) {
  width = height = 0;
  if (path.empty()) return false;
  QImageReader reader(ImageFileReaderName(path));
  reader.setAutoTransform(false);
  const QSize size = reader.size();
  if (!size.isValid()) return false;
  width = size.width();
  height = size.height();
  return true;
}

bool ReadImageFileScaled(const std::u16string& path, LONG width, LONG height, std::vector<BYTE>& png) {
  png.clear();
  if (path.empty() || width < 1 || height < 1) return false;
  QImageReader reader(ImageFileReaderName(path));
  reader.setAutoTransform(false);  // orientation is the caller's, not the file's
  // Both sides are applied as given, so keeping the proportions is up to the caller: a 400 by 300
  // picture asked for at 100 by 100 comes out squashed. The size must be set before the read.
  reader.setScaledSize(QSize(int(width), int(height)));
  const QImage image = ReadPictureWithin(reader);
  if (image.isNull()) return false;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!QImageWriter(&buffer, "png").write(image)) return false;
  png.assign(reinterpret_cast<const BYTE*>(bytes.constData()),
             reinterpret_cast<const BYTE*>(bytes.constData()) + bytes.size());
  return true;
}

}  // namespace yvoImage
