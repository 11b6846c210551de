// JPEG pictures wait compressed until their pixels are needed. Drawn at under half their size
// they are decoded DCT-scaled, which costs a fraction of a full decode; any other use decodes
// them whole through the same reader as every other picture, so their pixels are the ones an
// immediate decode gives.
#include <turbojpeg.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "imaging/picturelimits.h"
#include "imaging/raster.h"

namespace yvoImage {

struct CRaster::JpegSource {
  QByteArray bytes;
  int width = 0;
  int height = 0;
};

namespace {

struct RasterJpegHandle {
  tjhandle handle = tjInitDecompress();
  ~RasterJpegHandle() {
    if (handle) tjDestroy(handle);
  }
};

// One decompressor per thread: workers decode side by side.
tjhandle RasterJpegDecoder() {
  thread_local RasterJpegHandle decoder;
  return decoder.handle;
}

QImage RasterJpegDecodeWhole(const QByteArray& bytes) {
  QBuffer buffer(const_cast<QByteArray*>(&bytes));
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "jpeg");
  reader.setAutoTransform(false);
  QImage image = reader.read();
  if (!image.isNull() && image.format() != QImage::Format_RGB32)
    image = image.convertToFormat(QImage::Format_RGB32);
  return image;
}

// Decoded at eighths/8 of its size, or null.
QImage RasterJpegDecodeScaled(const QByteArray& bytes, int width, int height, int eighths) {
  const tjscalingfactor factor{eighths, 8};
  QImage image(TJSCALED(width, factor), TJSCALED(height, factor), QImage::Format_RGB32);
  if (image.isNull()) return image;
  // BGRX in memory is what Format_RGB32 holds on little-endian machines; X comes out 0xFF.
  const int format = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? TJPF_BGRX : TJPF_XRGB;
  if (tjDecompress2(RasterJpegDecoder(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                    (unsigned long)bytes.size(), image.bits(), image.width(), image.bytesPerLine(),
                    image.height(), format, 0) != 0 &&
      tjGetErrorCode(RasterJpegDecoder()) == TJERR_FATAL)
    return QImage();
  return image;
}

}  // namespace

bool CRaster::AdoptJpeg(const QByteArray& bytes) {
  if (bytes.size() < 4 || uchar(bytes[0]) != 0xFF || uchar(bytes[1]) != 0xD8 || uchar(bytes[2]) != 0xFF)
    return false;
  int width = 0, height = 0, subsampling = 0, space = 0;
  if (tjDecompressHeader3(RasterJpegDecoder(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                          (unsigned long)bytes.size(), &width, &height, &subsampling, &space) != 0)
    return false;
  // CMYK pictures take the reader's own conversion.
  // Too large a picture is left to the general reader, which refuses it with its size.
  if (!PictureSizeAllowed(width, height) || space == TJCS_CMYK || space == TJCS_YCCK) return false;
  auto source = std::make_shared<JpegSource>();
  source->bytes = bytes;
  source->width = width;
  source->height = height;
  std::lock_guard<std::mutex> lock(m_decodeLock);
  m_jpeg = std::move(source);
  m_pixels = QImage();
  m_draft = QImage();
  m_draftEighths = 0;
  return true;
}

QImage& CRaster::Image() const {
  std::lock_guard<std::mutex> lock(m_decodeLock);
  if (m_jpeg) {
    m_pixels = RasterJpegDecodeWhole(m_jpeg->bytes);
    m_jpeg.reset();
    m_draft = QImage();
    m_draftEighths = 0;
  }
  return m_pixels;
}

void CRaster::ResetPixels(QImage image) {
  std::lock_guard<std::mutex> lock(m_decodeLock);
  m_jpeg.reset();
  m_draft = QImage();
  m_draftEighths = 0;
  m_pixels = std::move(image);
}

QSize CRaster::PixelSize() const {
  {
    std::lock_guard<std::mutex> lock(m_decodeLock);
    if (m_jpeg) return QSize(m_jpeg->width, m_jpeg->height);
  }
  return Image().size();
}

QImage CRaster::PixelsForDrawing(int width, int height) const {
  {
    std::lock_guard<std::mutex> lock(m_decodeLock);
    const std::shared_ptr<const JpegSource> jpeg = m_jpeg;
    if (jpeg && width > 0 && height > 0 && 2 * width < jpeg->width && 2 * height < jpeg->height) {
      // The smallest eighth that still gives at least the drawn size.
      int eighths = 1;
      while (eighths < 4 && (TJSCALED(jpeg->width, (tjscalingfactor{eighths, 8})) < width ||
                             TJSCALED(jpeg->height, (tjscalingfactor{eighths, 8})) < height))
        ++eighths;
      if (m_draftEighths != eighths || m_draft.isNull()) {
        QImage draft = RasterJpegDecodeScaled(jpeg->bytes, jpeg->width, jpeg->height, eighths);
        if (!draft.isNull()) {
          m_draft = std::move(draft);
          m_draftEighths = eighths;
        }
      }
      if (m_draftEighths == eighths && !m_draft.isNull()) return m_draft;
    }
  }
  return Image();
}

// Digesting the persisted form would decode a waiting JPEG whole and encode it as PNG: seconds
// for a camera picture on every page digest, and the draw after it would lose the DCT-scaled
// decode. The compressed bytes, or the rows without their padding, key the same content.
HRESULT CRaster::ContentDigest(BYTE digest[16]) const {
  if (!digest) return E_POINTER;
  QCryptographicHash md5(QCryptographicHash::Md5);
  std::shared_ptr<const JpegSource> jpeg;
  {
    std::lock_guard<std::mutex> lock(m_decodeLock);
    jpeg = m_jpeg;
  }
  if (jpeg) {
    static const char kJpegTag[] = "raster-jpeg";
    md5.addData(kJpegTag, int(sizeof kJpegTag));
    md5.addData(jpeg->bytes);
  } else {
    const QImage& pixels = Image();
    static const char kPixelsTag[] = "raster-pixels";
    md5.addData(kPixelsTag, int(sizeof kPixelsTag));
    const int32_t header[4] = {pixels.width(), pixels.height(), int32_t(pixels.format()), m_greyMask ? 1 : 0};
    md5.addData(reinterpret_cast<const char*>(header), int(sizeof header));
    const QVector<QRgb> colours = pixels.colorTable();
    md5.addData(reinterpret_cast<const char*>(colours.constData()), int(colours.size() * sizeof(QRgb)));
    const int rowBytes = int((qsizetype(pixels.width()) * pixels.depth() + 7) / 8);
    for (int y = 0; y < pixels.height(); ++y)
      md5.addData(reinterpret_cast<const char*>(pixels.constScanLine(y)), rowBytes);
  }
  const QByteArray result = md5.result();
  std::memcpy(digest, result.constData(), 16);
  return S_OK;
}

}  // namespace yvoImage
