/*
 * Writes rasters out as JPEG and TARGA and holds the raster operations that prepare pixels for it.
 * WriteJpegRows drives libjpeg directly: encoded bytes gather in a fixed buffer that goes to the
 * QIODevice when full and once more at the end, and an error from either side jumps back and comes
 * out as false. LoadBitmapHandle keeps three-byte rows with a flag for their direction, the form
 * WriteJpegRows accepts through bottomUp.
 */
#include "imaging/rasteroutput.h"

#include <QColorSpace>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <utility>

#include "afx/gdi.h"
#include "afx/gditake.h"
#include "imaging/raster.h"
// After the program's headers, and after stdio, which it needs.
#include <jpeglib.h>

namespace yvoImage {

// Levels 1 to 4 are presets and 5 to 100 are the quality itself, so 4 gives 70 but 5 gives 5.
// Other levels give 0, which no accepted level yields.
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

namespace {

// The writer's failures, its own and the device's, end the write through a jump back to it.
struct JpegRowsWriter {
  // libjpeg sees only the addresses of these first two members; the callbacks subtract the
  // member's offset to get back to the whole struct. It must therefore be given the members in
  // place, never copies of them.
  jpeg_destination_mgr destination;
  jpeg_error_mgr errors;
  std::jmp_buf failed;
  QIODevice* device = nullptr;
  JOCTET buffer[64 * 1024];
};

JpegRowsWriter& WriterOf(j_compress_ptr encoder) {
  return *reinterpret_cast<JpegRowsWriter*>(reinterpret_cast<char*>(encoder->dest) -
                                            offsetof(JpegRowsWriter, destination));
}

void JpegRowsStart(j_compress_ptr encoder) {
  JpegRowsWriter& writer = WriterOf(encoder);
  writer.destination.next_output_byte = writer.buffer;
  writer.destination.free_in_buffer = sizeof writer.buffer;
}

boolean JpegRowsFlush(j_compress_ptr encoder) {
  JpegRowsWriter& writer = WriterOf(encoder);
  // When libjpeg calls this the buffer is full, and free_in_buffer need not be up to date, so the
  // full size is written. A short write counts as a failure.
  if (writer.device->write(reinterpret_cast<const char*>(writer.buffer), qint64(sizeof writer.buffer)) !=
      qint64(sizeof writer.buffer))
    (*encoder->err->error_exit)(reinterpret_cast<j_common_ptr>(encoder));
  // Without this reset the encoder would go on writing past the buffer's end.
  JpegRowsStart(encoder);
  return TRUE;
}

void JpegRowsEnd(j_compress_ptr encoder) {
  JpegRowsWriter& writer = WriterOf(encoder);
  // The last, partly filled buffer: with 65000 of 65536 bytes free, 536 are still to be written.
  const qint64 left = qint64(sizeof writer.buffer - writer.destination.free_in_buffer);
  if (left > 0 && writer.device->write(reinterpret_cast<const char*>(writer.buffer), left) != left)
    (*encoder->err->error_exit)(reinterpret_cast<j_common_ptr>(encoder));
}

}  // namespace

bool JpegRowsWritable(const QImage& rows) {
  return (rows.format() == QImage::Format_RGB888 || rows.format() == QImage::Format_BGR888) &&
         !rows.isNull() && rows.textKeys().isEmpty() && !rows.colorSpace().isValid();
}

bool WriteJpegRows(QIODevice& device, const QImage& rows, int quality, bool bottomUp) {
  if (!JpegRowsWritable(rows)) return false;
  const QImage::Format format = rows.format();
  // The density as Qt's writer gives it: dots per inch, unless dots per centimetre round closer.
  const double xDpm = rows.dotsPerMeterX(), yDpm = rows.dotsPerMeterY();
  // How far each unit is from whole numbers, both axes added. At 3780 dots per metre an axis is
  // 96.012 per inch, off by 0.012, and 37.8 per centimetre, off by 0.2, times 2.54 to compare in
  // the same unit: inches win with 96.
  const double offInch = std::fabs(xDpm * 2.54 / 100. - std::round(xDpm * 2.54 / 100.)) +
                         std::fabs(yDpm * 2.54 / 100. - std::round(yDpm * 2.54 / 100.));
  const double offCm =
      (std::fabs(xDpm / 100. - std::round(xDpm / 100.)) + std::fabs(yDpm / 100. - std::round(yDpm / 100.))) *
      2.54;
  // On the heap because of its 64 KB buffer. The encoder points into it, so it must live until the
  // encoder is destroyed.
  auto writer = std::make_unique<JpegRowsWriter>();
  writer->device = &device;
  // Zeroed, so that a failure before the encoder is made up leaves nothing to release.
  jpeg_compress_struct encoder{};
  // Fills in all the handlers, so error_exit is replaced only afterwards. The library's own
  // error_exit would end the process, and a replacement must not return.
  encoder.err = jpeg_std_error(&writer->errors);
  writer->errors.error_exit = [](j_common_ptr common) {
    std::longjmp(reinterpret_cast<JpegRowsWriter*>(reinterpret_cast<char*>(common->err) -
                                                   offsetof(JpegRowsWriter, errors))
                     ->failed,
                 1);
  };
  // Set before the first library call that can fail. It yields 0 here and 1 when the error handler
  // jumps back.
  if (setjmp(writer->failed)) {
    jpeg_destroy_compress(&encoder);
    return false;
  }
  jpeg_create_compress(&encoder);
  // Only after jpeg_create_compress, which clears the struct except for a few fields such as err.
  encoder.dest = &writer->destination;
  writer->destination.init_destination = &JpegRowsStart;
  writer->destination.empty_output_buffer = &JpegRowsFlush;
  writer->destination.term_destination = &JpegRowsEnd;
  encoder.image_width = JDIMENSION(rows.width());
  encoder.image_height = JDIMENSION(rows.height());
  encoder.input_components = 3;
  encoder.in_color_space = JCS_RGB;
  jpeg_set_defaults(&encoder);
  // After the defaults, which are those of red, green, blue input: blue, green, red rows are
  // turned by the encoder's own colour conversion, to the same samples.
  if (format == QImage::Format_BGR888) encoder.in_color_space = JCS_EXT_BGR;
  if (offInch < offCm) {
    encoder.density_unit = 1;
    encoder.X_density = UINT16(std::lround(xDpm * 2.54 / 100.));
    encoder.Y_density = UINT16(std::lround(yDpm * 2.54 / 100.));
  } else {
    encoder.density_unit = 2;
    encoder.X_density = UINT16((int(xDpm) + 50) / 100);
    encoder.Y_density = UINT16((int(yDpm) + 50) / 100);
  }
  // Negative quality means 75 and anything above 100 is cut to 100. TRUE holds the quantization
  // tables to baseline JPEG's range.
  jpeg_set_quality(&encoder, quality >= 0 ? std::min(quality, 100) : 75, TRUE);
  jpeg_start_compress(&encoder, TRUE);
  const int last = rows.height() - 1;
  while (encoder.next_scanline < encoder.image_height) {
    const int y = int(encoder.next_scanline);
    // With bottomUp and 600 rows, output row 0 comes from image row 599. The cast only satisfies
    // the library's type; the encoder does not write to its input.
    JSAMPROW row = const_cast<JSAMPROW>(rows.constScanLine(bottomUp ? last - y : y));
    jpeg_write_scanlines(&encoder, &row, 1);
  }
  jpeg_finish_compress(&encoder);
  jpeg_destroy_compress(&encoder);
  return true;
}

// Callers should move the image in: a copy kept outside shares the pixels, so isDetached fails and
// the rows are converted instead of turned in place.
QImage RowsInRgbOrder(QImage rows) {
  if (rows.format() == QImage::Format_RGB888) return rows;
  if (rows.format() != QImage::Format_BGR888 || !rows.isDetached())
    return std::move(rows).convertToFormat(QImage::Format_RGB888);
  // Writable without a copy: the image shares its pixels with no other.
  uchar* bits = rows.bits();
  // Rows may end in padding, so each is found by the stride, not by width times 3.
  const qsizetype stride = rows.bytesPerLine();
  const int width = rows.width(), height = rows.height();
  for (int y = 0; y < height; ++y) {
    uchar* pixel = bits + stride * y;
    for (int x = 0; x < width; ++x, pixel += 3) std::swap(pixel[0], pixel[2]);
  }
  // The bytes are already swapped; this changes only the format label.
  rows.reinterpretAsFormat(QImage::Format_RGB888);
  return rows;
}

bool WriteTarga(QIODevice& device, const QImage& source) {
  // The header stores each side in 16 bits.
  if (source.isNull() || source.width() > 0xFFFF || source.height() > 0xFFFF) return false;
  const bool alpha = source.hasAlphaChannel();
  // Both formats hold a pixel as a plain QRgb, with colours not multiplied by alpha, so one loop
  // reads either.
  const QImage image = source.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  const int w = image.width(), h = image.height();
  unsigned char header[18] = {};
  header[2] = 2;  // uncompressed true colour
  // Low byte first: a width of 1280 is stored as 0, then 5.
  header[12] = char(w & 0xFF);
  header[13] = char(w >> 8);
  header[14] = char(h & 0xFF);
  header[15] = char(h >> 8);
  header[16] = alpha ? 32 : 24;
  header[17] = char(0x20 | (alpha ? 8 : 0));  // top-left origin, alpha bits
  if (device.write(reinterpret_cast<const char*>(header), sizeof header) != qint64(sizeof header))
    return false;
  const int bytesPerPixel = alpha ? 4 : 3;
  // One buffer reused for each row, with no padding at its end.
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
  // A drawn page's rows stay in the order its section holds them: saved as JPEG they are read
  // from the last, and only a use of its pixels turns them.
  bool bottomUp = false;
  QImage image = afx::TakeBitmapRows(static_cast<HBITMAP>(bitmap), &bottomUp);
  if (image.isNull()) return E_INVALIDARG;
  if (image.format() != QImage::Format_BGR888 && image.format() != QImage::Format_RGB888) {
    // SetPixels is given no direction flag, so these rows are turned to top-down first.
    if (bottomUp) afx::FlipImageRows(image);
    SetPixels(std::move(image));
    return S_OK;
  }
  // The old data is dropped and the new rows and flag are set under one lock, so code holding
  // m_decodeLock never sees a mixture.
  std::lock_guard<std::mutex> lock(m_decodeLock);
  m_jpeg.reset();
  m_pixels = QImage();
  m_rows = std::move(image);
  m_rowsBottomUp = bottomUp;
  return S_OK;
}

STDMETHODIMP CRaster::RotateTurns(float turns) {
  if (!std::isfinite(turns)) return E_INVALIDARG;
  // The fraction of a turn, also for negative input: 0.25 is passed to Rotate as 0.75, -0.25 as
  // 0.25, and whole turns as 0.
  const double t = double(turns) - std::floor(double(turns));
  return Rotate(float(t == 0.0 ? 0.0 : 1.0 - t));
}

STDMETHODIMP CRaster::ReducePalette() { return ReduceColors(256); }

STDMETHODIMP CRaster::SetResolution(LONG xDpi, LONG yDpi) {
  if (xDpi < 0 || yDpi < 0) return E_INVALIDARG;
  // Only the numbers are stored, the pixels are not resampled; zero is accepted.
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
    // Keeps the table's first entries, then maps the original picture again, so pixels whose entry
    // was cut get one of those left.
    table.resize(colors);
    reduced = Image().convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither);
  }
  if (reduced.isNull()) return E_OUTOFMEMORY;
  SetPixels(reduced);
  return S_OK;
}

}  // namespace yvoImage
