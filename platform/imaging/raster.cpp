/*
 * Loads, saves, encodes, changes and serialises one picture behind COM interfaces. Loading tries
 * AdoptJpeg first, which keeps a JPEG compressed; other data is decoded within the picture limits,
 * brought to a 32-bit format and handed to ResetPixels. The pixel operations then work through
 * Image(), a reference whose QImage they edit row by row or replace. SaveFile can instead write
 * the 24-bit rows in m_rows directly, so its order of checks matters: asking for Image() first
 * would defeat that. The shared state m_jpeg, m_pixels and m_rows is read under m_decodeLock where
 * a method touches it directly.
 */
#include "imaging/raster.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "afx/gditake.h"
#include "imaging/chromakeyprofiles.h"
#include "imaging/picturelimits.h"
#include "imaging/rasteroutput.h"
#include "imaging/regions.h"

namespace yvoImage {
namespace {

// A null BSTR gives an empty string, which LoadFile and SaveFile refuse. The length comes from the
// BSTR itself, not from a terminating zero.
QString FromBstr(BSTR text) {
  if (!text) return QString();
  QString s = QString::fromUtf16(text, int(SysStringLen(text)));
  s.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return s;
}

// One pixel format for colour and one for colour with alpha keeps every operation simple.
QImage Normalised(QImage image) {
  if (image.isNull()) return image;
  QImage::Format want = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
  // The pixel loops below read scan lines as QRgb, so an 8-bit grey or palette picture has to
  // become 32-bit here before it is stored.
  if (image.format() != want) image = image.convertToFormat(want);
  return image;
}

// Answers the Qt writer's format name, or null for a format that cannot be written. With lossless
// set, JPEG turns into PNG even when the extension chose it: "a.jpg" is then written as PNG under
// the same name. "tga" is not passed to QImageWriter; callers branch to WriteTarga on it.
const char* FormatName(LONG format, bool lossless, const QString& path) {
  switch (format) {
    case kFormatBmp:
      return "bmp";
    case kFormatTiff:
      return "tiff";
    case kFormatJpeg:
    case kFormatJpegFile:
      return lossless ? "png" : "jpeg";
    case kFormatPng:
      return "png";
    case kFormatTarga:
      return "tga";
    case kFormatByExtension: {
      QString ext = path.section(QLatin1Char('.'), -1).toLower();
      if (ext == u"bmp") return "bmp";
      if (ext == u"tif" || ext == u"tiff") return "tiff";
      if (ext == u"png") return "png";
      if (ext == u"tga") return "tga";
      if (ext == u"jpg" || ext == u"jpeg") return lossless ? "png" : "jpeg";
      return nullptr;
    }
    default:
      return nullptr;
  }
}

// A read that comes back short is taken as the end of the stream. A stream of exactly 65536 bytes
// therefore needs a second read, which gets 0 bytes and ends the loop.
HRESULT ReadAll(IStream* stream, QByteArray& bytes) {
  char buffer[65536];
  for (;;) {
    ULONG got = 0;
    HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
    if (FAILED(hr)) return hr;
    bytes.append(buffer, int(got));
    if (got < sizeof buffer) return S_OK;
  }
}

// Unlike ReadAll, treats a short read as a failure, so a truncated header or payload is not
// mistaken for a complete one.
HRESULT ReadExact(IStream* stream, void* data, ULONG size) {
  ULONG got = 0;
  HRESULT hr = stream->Read(data, size, &got);
  if (FAILED(hr)) return hr;
  return got == size ? S_OK : STG_E_READFAULT;
}

HRESULT WriteAll(IStream* stream, const void* data, ULONG size) {
  ULONG written = 0;
  HRESULT hr = stream->Write(data, size, &written);
  if (FAILED(hr)) return hr;
  return written == size ? S_OK : STG_E_WRITEFAULT;
}

// Lowest byte first, whatever the machine's own order: 300 is 0x12C and is stored as 2C 01 00 00.
// GetU32 is the inverse.
void PutU32(QByteArray& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xFF));
}
// The top byte is widened to unsigned before the shift; as an int, a value of 0x80 or more would
// be shifted into the sign bit.
uint32_t GetU32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

constexpr char kStreamMagic[4] = {'Y', 'V', 'R', '1'};
// Bits of the flags field in the stream header, combined with OR: a lossless raster with alpha
// stores 3. Streams already saved depend on these values.
constexpr uint32_t kStreamAlpha = 1, kStreamLossless = 2, kStreamJpeg = 4;

// Quarter turns map pixels exactly; any other angle is drawn with smoothing onto the
// background colour, inside the turned picture's bounding box.
QImage Turned(const QImage& source, float turns, QRgb background) {
  // Drops whole turns and makes negative angles positive: 2.5 becomes 0.5 and -0.25 becomes 0.75.
  double t = double(turns) - std::floor(double(turns));
  if (t == 0.0 || source.isNull()) return source;
  // The exact comparison works because 0.25, 0.5 and 0.75 have exact binary forms: 0.75 gives 3.0
  // quarters and a turn by 270 degrees. An angle that is only close to a quarter takes the
  // smoothed path.
  double quarters = t * 4.0;
  if (quarters == std::floor(quarters)) return source.transformed(QTransform().rotate(90.0 * quarters));
  double degrees = t * 360.0;
  QTransform turn;
  turn.rotate(degrees);
  // A 200 x 100 picture turned by 45 degrees needs (200 + 100) * 0.7071 = 212.1 in both
  // directions, so out becomes 212 x 212. The minimum of 1 keeps a very thin picture from rounding
  // to nothing.
  QRectF box = turn.mapRect(QRectF(0, 0, source.width(), source.height()));
  int w = std::max(1, int(std::lround(box.width())));
  int h = std::max(1, int(std::lround(box.height())));
  QImage out(w, h, source.format());
  // The colour is built without alpha and so is opaque: the corners that the turned picture leaves
  // free are solid background even in an ARGB32 result.
  out.fill(QColor(qRed(background), qGreen(background), qBlue(background)));
  QPainter painter(&out);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Painter transforms act on the drawn picture in reverse order: its centre is moved to the
  // origin, it is turned there, then moved to the centre of out. Any other order would swing it
  // out of the box.
  painter.translate(w / 2.0, h / 2.0);
  painter.rotate(degrees);
  painter.translate(-source.width() / 2.0, -source.height() / 2.0);
  painter.drawImage(0, 0, source);
  painter.end();
  return out;
}

// Leaves a description for the caller's error object and answers hr.
HRESULT Report(HRESULT hr, const char16_t* text) {
  ICreateErrorInfo* create = nullptr;
  // Failing to build the error object costs only the description; the caller still gets the
  // original hr.
  if (FAILED(CreateErrorInfo(&create)) || !create) return hr;
  create->SetGUID(uuidof<IRaster>());
  create->SetSource(const_cast<LPOLESTR>(u"yvoImage.Raster"));
  create->SetDescription(const_cast<LPOLESTR>(text));
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(create->QueryInterface(uuidof<IErrorInfo>(), reinterpret_cast<void**>(&info))) && info) {
    // SetErrorInfo takes its own reference, so the local ones are released here and below.
    SetErrorInfo(0, info);
    info->Release();
  }
  create->Release();
  return hr;
}

// A COLORREF holds red in its lowest byte, the reverse of QRgb: 0x000000FF is pure red and becomes
// qRgb(255, 0, 0).
QRgb FromColorref(COLORREF c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

// The pointer returned carries no reference of its own: it stays valid only as long as the caller
// holds the object.
CRaster* CRaster::FromInterface(IUnknown* unknown) {
  if (!unknown) return nullptr;
  // The engine's own rasters, known by their type: the object the asking below would find. A page's
  // drawing asks this of every picture several times.
  if (typeid(*unknown) == typeid(velmora::com::CComObject<CRaster>))
    return static_cast<velmora::com::CComObject<CRaster>*>(dynamic_cast<void*>(unknown));
  IRaster* raster = nullptr;
  if (FAILED(unknown->QueryInterface(uuidof<IRaster>(), reinterpret_cast<void**>(&raster))) || !raster)
    return nullptr;
  // An object can implement IRaster without being a CRaster; the cast then gives null. Releasing
  // the queried reference leaves the object alive through the caller's.
  CRaster* self = dynamic_cast<CRaster*>(raster);
  raster->Release();
  return self;
}

void CRaster::SetPixels(QImage image) { ResetPixels(Normalised(std::move(image))); }

STDMETHODIMP CRaster::Create(LONG width, LONG height, LONG bits, LONG) {
  if (width <= 0 || height <= 0) return E_INVALIDARG;
  // Every depth except 32 gives a picture without alpha. Qt answers a null image when it cannot
  // allocate the size.
  QImage image(width, height, bits == 32 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (image.isNull()) return E_OUTOFMEMORY;
  image.fill(Qt::white);
  ResetPixels(image);
  return S_OK;
}

STDMETHODIMP CRaster::get_Width(LONG* width) {
  if (!width) return E_POINTER;
  *width = PixelSize().width();
  return S_OK;
}

STDMETHODIMP CRaster::get_Height(LONG* height) {
  if (!height) return E_POINTER;
  *height = PixelSize().height();
  return S_OK;
}

STDMETHODIMP CRaster::get_HasDisplayCopy(VARIANT_BOOL* yes) {
  if (!yes) return E_POINTER;
  *yes = m_displayCopy ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CRaster::get_HasAlpha(VARIANT_BOOL* yes) {
  if (!yes) return E_POINTER;
  // A JPEG waiting to be decoded has none.
  {
    // The lock ends with this block, before Image() is called below: a std::mutex must not be
    // locked again by the thread that holds it.
    std::lock_guard<std::mutex> lock(m_decodeLock);
    if (m_jpeg) {
      *yes = VARIANT_FALSE;
      return S_OK;
    }
  }
  *yes = Image().hasAlphaChannel() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CRaster::Clear(LONG) {
  ResetPixels(QImage());
  m_displayCopy = false;
  return S_OK;
}

STDMETHODIMP CRaster::LoadFile(BSTR path) {
  QString name = FromBstr(path);
  if (name.isEmpty()) return E_INVALIDARG;
  if (!QFile::exists(name))
    return Report(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), u"The picture file does not exist.");
  {
    QFile file(name);
    // Peeking leaves the position at the start, so readAll still gets the whole file. If the three
    // bytes do not match or AdoptJpeg declines, the general reader below opens the file again by
    // name.
    if (file.open(QIODevice::ReadOnly) && file.peek(3) == QByteArray("\xFF\xD8\xFF", 3) &&
        AdoptJpeg(file.readAll()))
      return S_OK;
  }
  QImageReader reader(name);
  reader.setAutoTransform(false);  // orientation is the caller's, not the file's
  QString why;
  QImage image = ReadPictureWithin(reader, &why);
  // ReadPictureWithin fills why only when it refused the picture for its claimed size or chunks;
  // the reason is then added after the general sentence.
  if (image.isNull()) return Report(E_FAIL, (u"The picture file cannot be read." + (why.isEmpty() ? u"" : u" " + why.toStdU16String())).c_str());
  ResetPixels(Normalised(std::move(image)));
  return S_OK;
}

STDMETHODIMP CRaster::CopyFrom(IRaster* source) {
  if (!source) return E_POINTER;
  CRaster* other = FromInterface(source);
  if (!other) return E_INVALIDARG;
  // Copying a raster onto itself has nothing to do and skips the locking.
  if (other != this) {
    std::shared_ptr<JpegSource> jpeg;
    QImage pixels, rows;
    bool rowsBottomUp = false;
    {
      // The source's state is copied out under its lock and that lock is released before this
      // raster's is taken. Since the two are not held together, two threads copying a pair of
      // rasters into each other cannot deadlock.
      std::lock_guard<std::mutex> lock(other->m_decodeLock);
      jpeg = other->m_jpeg;
      pixels = other->m_pixels;
      rows = other->m_rows;
      rowsBottomUp = other->m_rowsBottomUp;
    }
    // Shared until either side changes it; a JPEG not yet decoded stays so on both sides.
    std::lock_guard<std::mutex> lock(m_decodeLock);
    m_jpeg = std::move(jpeg);
    m_pixels = std::move(pixels);
    m_rows = std::move(rows);
    m_rowsBottomUp = rowsBottomUp;
    // Besides the picture, only the lossless choice comes over; storage form and resolution stay
    // this raster's own.
    m_forceLossless = other->m_forceLossless;
  }
  return S_OK;
}

HRESULT CRaster::Encode(LONG format, LONG quality, QByteArray& bytes) const {
  if (Image().isNull()) return E_UNEXPECTED;
  // The path is empty, so kFormatByExtension finds no extension here and ends in E_INVALIDARG. A
  // caller that encodes to memory has to name the format.
  const char* name = FormatName(format, m_forceLossless, QString());
  if (!name) return E_INVALIDARG;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImage image = Image();
  if (std::strcmp(name, "tga") == 0) return WriteTarga(buffer, image) ? S_OK : E_FAIL;
  QImageWriter writer(&buffer, name);
  // A level that maps to 0 or less leaves the writer's default quality.
  if (const int percent = JpegQualityFromLevel(quality); percent > 0) writer.setQuality(percent);
  // These two are written without alpha. The conversion drops it and keeps the stored colours,
  // without blending them onto a background; only the local copy changes.
  if (std::strcmp(name, "jpeg") == 0 || std::strcmp(name, "bmp") == 0)
    image = image.convertToFormat(QImage::Format_RGB32);
  return writer.write(image) ? S_OK : E_FAIL;
}

HRESULT CRaster::Decode(const QByteArray& bytes) {
  // QBuffer wants a non-const array, but it is opened for reading only, so the caller's bytes are
  // not written to.
  QBuffer buffer(const_cast<QByteArray*>(&bytes));
  buffer.open(QIODevice::ReadOnly);
  // There is no check of the leading bytes as in LoadFile: AdoptJpeg itself has to answer false
  // for data that is not a JPEG.
  if (AdoptJpeg(bytes)) return S_OK;
  QImageReader reader(&buffer);
  reader.setAutoTransform(false);
  QString why;
  QImage image = ReadPictureWithin(reader, &why);
  if (image.isNull()) return Report(E_FAIL, (u"The stream does not hold a picture." + (why.isEmpty() ? u"" : u" " + why.toStdU16String())).c_str());
  ResetPixels(Normalised(std::move(image)));
  return S_OK;
}

STDMETHODIMP CRaster::SaveFile(BSTR path, LONG format, LONG bits, LONG quality) {
  QString name = FromBstr(path);
  if (name.isEmpty()) return E_INVALIDARG;
  const char* formatName = FormatName(format, m_forceLossless, name);
  // A taken page saved as JPEG is written from its 24 bits, in the order its rows stand: from 32
  // bits the writer would make a whole 32-bit copy first and then take each pixel apart. The
  // same values reach the encoder.
  QImage rows;
  bool rowsBottomUp = false;
  // A built mask saved with bits 0 is left out, since it has to be reduced to one grey channel in
  // the second half of this method.
  if (formatName && std::strcmp(formatName, "jpeg") == 0 && !(bits == 0 && m_greyMask)) {
    std::lock_guard<std::mutex> lock(m_decodeLock);
    if (!m_jpeg && !m_rows.isNull()) {
      // Before the second reference is taken, as below.
      if (m_xDpi > 0 && m_yDpi > 0) {
        // Dots per inch to dots per metre, an inch being 254 tenths of a millimetre: 300 dpi gives
        // 300 * 10000 / 254 = 11811.
        m_rows.setDotsPerMeterX(int(std::lround(m_xDpi * 10000.0 / 254.0)));
        m_rows.setDotsPerMeterY(int(std::lround(m_yDpi * 10000.0 / 254.0)));
      }
      rows = m_rows;
      rowsBottomUp = m_rowsBottomUp;
    }
  }
  // When rows were taken, the test stops before Image(), which would build the 32-bit pixels this
  // path avoids. An empty raster is reported before an unknown format.
  if (rows.isNull() && Image().isNull()) return E_UNEXPECTED;
  if (!formatName) return E_INVALIDARG;
  if (!rows.isNull()) {
    const int percent = JpegQualityFromLevel(quality);
    // Three-byte rows in either order go to the encoder as they are, with the bytes Qt's writer
    // would give them.
    if (JpegRowsWritable(rows)) {
      QFile file(name);
      bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                     WriteJpegRows(file, rows, percent > 0 ? percent : -1, rowsBottomUp) && file.flush();
      // Closing can still meet a write error, so the file's error state is read after it and not
      // only after the flush.
      file.close();
      written = written && file.error() == QFileDevice::NoError;
      return written ? S_OK
                     : Report(HRESULT_FROM_WIN32(ERROR_WRITE_FAULT), u"The picture file cannot be written.");
    }
    QImageWriter writer(name, formatName);
    if (percent > 0) writer.setQuality(percent);
    // The raster's own rows stay as they are: the copy is turned.
    if (rowsBottomUp) afx::FlipImageRows(rows);
    return writer.write(RowsInRgbOrder(std::move(rows)))
               ? S_OK
               : Report(HRESULT_FROM_WIN32(ERROR_WRITE_FAULT), u"The picture file cannot be written.");
  }
  // Set on the raster's own pixels: on a second reference the setters would copy a whole page.
  if (m_xDpi > 0 && m_yDpi > 0) {
    Image().setDotsPerMeterX(int(std::lround(m_xDpi * 10000.0 / 254.0)));
    Image().setDotsPerMeterY(int(std::lround(m_yDpi * 10000.0 / 254.0)));
  }
  // Taken after the resolution was set, so the copy carries it to the writer.
  QImage image = Image();
  if (std::strcmp(formatName, "tga") == 0) {
    QFile file(name);
    bool written =
        file.open(QIODevice::WriteOnly | QIODevice::Truncate) && WriteTarga(file, image) && file.flush();
    file.close();
    written = written && file.error() == QFileDevice::NoError;
    return written ? S_OK
                   : Report(HRESULT_FROM_WIN32(ERROR_WRITE_FAULT), u"The picture file cannot be written.");
  }
  QImageWriter writer(name, formatName);
  if (const int percent = JpegQualityFromLevel(quality); percent > 0) writer.setQuality(percent);
  if (std::strcmp(formatName, "jpeg") == 0 || std::strcmp(formatName, "bmp") == 0)
    image = image.convertToFormat(QImage::Format_RGB32);
  // A built mask keeps its one channel unless the caller asks for a depth.
  if (bits == 0 && m_greyMask) image = image.convertToFormat(QImage::Format_Grayscale8);
  return writer.write(image)
             ? S_OK
             : Report(HRESULT_FROM_WIN32(ERROR_WRITE_FAULT), u"The picture file cannot be written.");
}

STDMETHODIMP CRaster::Rotate(float turns) { return RotateWithBackground(turns, 0, RGB(255, 255, 255)); }

STDMETHODIMP CRaster::RotateWithBackground(float turns, LONG, COLORREF background) {
  if (Image().isNull()) return E_UNEXPECTED;
  // NaN or infinity would leave no usable fraction of a turn, and the size of the turned picture
  // could not be computed.
  if (!std::isfinite(turns)) return E_INVALIDARG;
  Image() = Normalised(Turned(Image(), turns, FromColorref(background)));
  return S_OK;
}

// Hues are fractions of a full circle. Pixels within width of hue become transparent, those in the
// next softness fade, and the rest stay as they are. For hue 0.25, width 0.125 and softness 0.25,
// cyan (hue 0.5) lies 0.25 away and gets alpha 255 * 0.125 / 0.25, rounded to 128.
STDMETHODIMP CRaster::KeyByHue(float hue, float width, float softness, float minSaturation, float minValue) {
  if (Image().isNull()) return E_UNEXPECTED;
  if (Image().format() != QImage::Format_ARGB32) Image() = Image().convertToFormat(QImage::Format_ARGB32);
  const double h0 = double(hue) - std::floor(double(hue));
  const double w = std::fabs(double(width)), soft = std::fabs(double(softness));
  for (int y = 0; y < Image().height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(Image().scanLine(y));
    for (int x = 0; x < Image().width(); ++x) {
      QRgb p = row[x];
      int r = qRed(p), g = qGreen(p), b = qBlue(p);
      int mx = std::max({r, g, b}), mn = std::min({r, g, b});
      // Black and greys have no hue and are kept; skipping them also avoids dividing by zero
      // below.
      if (mx == 0 || mx == mn) continue;
      double s = double(mx - mn) / mx, v = mx / 255.0;
      if (s < minSaturation || v < minValue) continue;
      double d = mx - mn, h;
      if (mx == r)
        h = (g - b) / d;
      else if (mx == g)
        h = 2.0 + (b - r) / d;
      else
        h = 4.0 + (r - g) / d;
      h /= 6.0;
      // Reds that lean to blue come out negative: (255, 0, 51) gives -0.2 / 6 = -0.033 and wraps
      // to 0.967.
      if (h < 0) h += 1.0;
      double dist = std::fabs(h - h0);
      // Hue is a circle, so the shorter way round counts: 0.95 and 0.05 are 0.1 apart, not 0.9.
      dist = std::min(dist, 1.0 - dist);
      // With softness 0 the middle branch cannot be reached, because a distance above w is not
      // below w + 0; so its division has a nonzero divisor.
      int alpha;
      if (dist <= w)
        alpha = 0;
      else if (dist < w + soft)
        alpha = int(std::lround(255.0 * (dist - w) / soft));
      else
        continue;
      // The smaller alpha wins, so keying a second colour does not bring back pixels that an
      // earlier key removed.
      row[x] = qRgba(r, g, b, std::min(alpha, qAlpha(p)));
    }
  }
  return S_OK;
}

STDMETHODIMP CRaster::ResampleDraft(LONG width, LONG height, LONG bits) {
  if (width <= 0 || height <= 0) return E_INVALIDARG;
  if (Image().isNull()) return E_UNEXPECTED;
  // Takes source pixels without averaging, which is quicker and coarser than Resample.
  Image() = Image().scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  // A depth of 8 makes the picture grey, but it is stored as 32-bit again for the other
  // operations. The pass through the grey format loses any alpha.
  if (bits == 8) Image() = Normalised(Image().convertToFormat(QImage::Format_Grayscale8));
  return Image().isNull() ? E_OUTOFMEMORY : S_OK;
}

STDMETHODIMP CRaster::Resample(LONG width, LONG height, LONG bits) {
  if (width <= 0 || height <= 0) return E_INVALIDARG;
  if (Image().isNull()) return E_UNEXPECTED;
  Image() = Image().scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (bits == 8) Image() = Normalised(Image().convertToFormat(QImage::Format_Grayscale8));
  // The old pixels are already replaced at this point: when scaling fails, the raster is left
  // empty.
  return Image().isNull() ? E_OUTOFMEMORY : S_OK;
}

STDMETHODIMP CRaster::put_ForceLossless(VARIANT_BOOL yes) {
  m_forceLossless = yes != VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CRaster::get_ForceLossless(VARIANT_BOOL* yes) {
  if (!yes) return E_POINTER;
  *yes = m_forceLossless ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Feeds the picture to the processor row by row as three-byte pixels. Mode 1 writes the processed
// rows back and keeps each pixel's alpha; in other modes the processor only reads.
STDMETHODIMP CRaster::Process(IBitmapProcess* processor, LONG mode) {
  if (!processor) return E_POINTER;
  if (Image().isNull()) return E_UNEXPECTED;
  IBitmapProcessRaster* rows = nullptr;
  HRESULT hr = processor->QueryInterface(uuidof<IBitmapProcessRaster>(), reinterpret_cast<void**>(&rows));
  if (FAILED(hr)) return hr;
  const int width = Image().width();
  // The widest row that fits is 21845 pixels, or 65535 bytes; one pixel more is refused before
  // Begin is called.
  const size_t count = size_t(width) * 3;
  if (count > 0xFFFF) {  // the row's byte count is 16 bits
    rows->Release();
    return E_INVALIDARG;
  }
  // Byte positions of the channels within a pixel, blue first unless the processor changes them.
  // The check that follows keeps the indexing inside the pixel's three bytes.
  ChannelOrder order{2, 1, 0};
  hr = rows->GetChannelOrder(&order);
  if (SUCCEEDED(hr) && (order.red < 0 || order.red > 2 || order.green < 0 || order.green > 2 ||
                        order.blue < 0 || order.blue > 2))
    hr = E_INVALIDARG;
  if (SUCCEEDED(hr)) hr = processor->Begin();
  std::vector<BYTE> buffer(2 + count);
  for (int y = 0; SUCCEEDED(hr) && y < Image().height(); ++y) {
    const QRgb* in = reinterpret_cast<const QRgb*>(Image().constScanLine(y));
    // The row starts with its byte count, low byte first: 100 pixels are 300 bytes, stored as 2C
    // 01.
    buffer[0] = BYTE(count & 0xFF);
    buffer[1] = BYTE(count >> 8);
    BYTE* px = buffer.data() + 2;
    for (int x = 0; x < width; ++x, px += 3) {
      px[order.red] = BYTE(qRed(in[x]));
      px[order.green] = BYTE(qGreen(in[x]));
      px[order.blue] = BYTE(qBlue(in[x]));
    }
    hr = rows->ProcessRow(y, buffer.data());
    if (SUCCEEDED(hr) && mode == 1) {
      // scanLine may detach the image from a shared copy and move its memory, so the row is
      // fetched again rather than written through in.
      QRgb* out = reinterpret_cast<QRgb*>(Image().scanLine(y));
      px = buffer.data() + 2;
      for (int x = 0; x < width; ++x, px += 3)
        out[x] = qRgba(px[order.red], px[order.green], px[order.blue], qAlpha(out[x]));
    }
  }
  // End is called even when an earlier step failed, and the earlier failure is the one reported.
  HRESULT end = processor->End();
  rows->Release();
  return FAILED(hr) ? hr : end;
}

// Only remembers the choice; SaveToStream applies it at the next save.
STDMETHODIMP CRaster::SetStorageForm(LONG form, LONG quality) {
  if (form != 0 && form != 1) return E_INVALIDARG;
  m_storageForm = form;
  m_storageQuality = quality;
  return S_OK;
}

// "YVR1", width, height, flags, payload length, then the pixels as PNG (or JPEG in storage
// form 1): the same pixels always give the same bytes.
STDMETHODIMP CRaster::SaveToStream(IStream* stream) {
  if (!stream) return E_POINTER;
  QByteArray payload;
  // JPEG cannot hold alpha, so a picture that has it is stored as PNG even in storage form 1.
  const bool jpeg = m_storageForm == 1 && !Image().hasAlphaChannel();
  // An empty raster stores only the header, with width, height and payload length 0, which
  // LoadFromStream accepts.
  if (!Image().isNull()) {
    QBuffer buffer(&payload);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, jpeg ? "jpeg" : "png");
    if (jpeg) {
      if (const int percent = JpegQualityFromLevel(m_storageQuality); percent > 0) writer.setQuality(percent);
    } else {
      // PNG keeps the pixels exactly at any compression; the setting affects only size and time.
      writer.setCompression(1);
    }
    if (!writer.write(jpeg ? Image().convertToFormat(QImage::Format_RGB32) : Image())) return E_FAIL;
  }
  QByteArray out(kStreamMagic, 4);
  PutU32(out, uint32_t(Image().width()));
  PutU32(out, uint32_t(Image().height()));
  PutU32(out, (Image().hasAlphaChannel() ? kStreamAlpha : 0) | (m_forceLossless ? kStreamLossless : 0) |
                  (jpeg ? kStreamJpeg : 0));
  PutU32(out, uint32_t(payload.size()));
  out.append(payload);
  return WriteAll(stream, out.constData(), ULONG(out.size()));
}

STDMETHODIMP CRaster::LoadFromStream(IStream* stream) {
  if (!stream) return E_POINTER;
  unsigned char header[20];
  HRESULT hr = ReadExact(stream, header, sizeof header);
  if (FAILED(hr)) return hr;
  if (std::memcmp(header, kStreamMagic, 4) != 0) return Report(E_FAIL, u"The stream does not hold a raster.");
  const uint32_t width = GetU32(header + 4), height = GetU32(header + 8), flags = GetU32(header + 12),
                 size = GetU32(header + 16);
  // QByteArray is sized here with an int, so a larger length cannot be represented.
  if (size > 0x7FFFFFFF) return E_FAIL;
  // The payload grows as its bytes arrive: a length field that claims more than the stream
  // holds ends in a read fault, not in an allocation of what it claims.
  QByteArray payload;
  constexpr uint32_t kChunk = 1u << 20;
  for (uint32_t done = 0; done < size;) {
    // A payload of 2.5 MB is read as two full chunks and a rest.
    const uint32_t part = std::min(kChunk, size - done);
    payload.resize(int(done + part));
    hr = ReadExact(stream, payload.data() + done, part);
    if (FAILED(hr)) return hr;
    done += part;
  }
  QImage image;
  if (size != 0) {
    // The flag, not the data, selects the decoder, and the decoded size has to match the header; a
    // mismatch counts as damage.
    if (!image.loadFromData(payload, (flags & kStreamJpeg) ? "jpeg" : "png") ||
        uint32_t(image.width()) != width || uint32_t(image.height()) != height)
      return Report(E_FAIL, u"The stream's raster is damaged.");
    image = image.convertToFormat((flags & kStreamAlpha) ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  } else if (width != 0 || height != 0) {
    return Report(E_FAIL, u"The stream's raster is damaged.");
  }
  // Reached only after all checks, so a failed load leaves the previous picture in place.
  ResetPixels(image);
  m_forceLossless = (flags & kStreamLossless) != 0;
  return S_OK;
}

// Takes everything from the stream's current position to its end as a picture file's bytes,
// whereas LoadFromStream stops after its own payload.
STDMETHODIMP CRaster::LoadStream(IStream* stream, LONG) {
  if (!stream) return E_POINTER;
  QByteArray bytes;
  HRESULT hr = ReadAll(stream, bytes);
  if (FAILED(hr)) return hr;
  return Decode(bytes);
}

// A stored blob is the picture file's bytes in a byte array, as a database column holds them.
STDMETHODIMP CRaster::LoadBlob(VARIANT blob, LONG) {
  const VARIANT* value = &blob;
  // Follows one level of reference to another VARIANT; the array inside may itself be passed by
  // value or by reference.
  if (blob.vt == (VT_BYREF | VT_VARIANT)) {
    if (!blob.pvarVal) return E_POINTER;
    value = blob.pvarVal;
  }
  SAFEARRAY* array = nullptr;
  if (value->vt == (VT_ARRAY | VT_UI1))
    array = value->parray;
  else if (value->vt == (VT_BYREF | VT_ARRAY | VT_UI1))
    array = value->pparray ? *value->pparray : nullptr;
  else
    return E_INVALIDARG;
  if (!array || SafeArrayGetDim(array) != 1) return E_INVALIDARG;
  const ULONG count = array->rgsabound[0].cElements;
  if (count == 0) return E_INVALIDARG;
  if (count > 0x7FFFFFFFu) return E_OUTOFMEMORY;
  void* data = nullptr;
  HRESULT hr = SafeArrayAccessData(array, &data);
  if (FAILED(hr)) return hr;
  // This copies the bytes, so the array can be unlocked before decoding and the raster does not
  // depend on the caller's memory.
  const QByteArray bytes(static_cast<const char*>(data), int(count));
  SafeArrayUnaccessData(array);
  return Decode(bytes);
}

STDMETHODIMP CRaster::WriteStream(IStream* stream, LONG format) {
  if (!stream) return E_POINTER;
  QByteArray bytes;
  // The picture is encoded completely before the first write, so a failed encoding puts nothing
  // into the stream.
  HRESULT hr = Encode(format, 0, bytes);
  if (FAILED(hr)) return hr;
  return WriteAll(stream, bytes.constData(), ULONG(bytes.size()));
}

// The depth of 24 is not 0, so a built mask is written in colour here and not as one grey channel.
STDMETHODIMP CRaster::WriteFile(BSTR path, LONG format) { return SaveFile(path, format, 24, 0); }

// The array holds four tables of 256 bytes: a common one, then one each for red, green and blue. A
// channel value goes through the common table first: if t[10] is 20 and t[256 + 20] is 30, red 10
// becomes 30.
STDMETHODIMP CRaster::ApplyLut(VARIANT tables) {
  if (Image().isNull()) return E_UNEXPECTED;
  if (tables.vt != (VT_ARRAY | VT_UI1) || !tables.parray) return E_INVALIDARG;
  SAFEARRAY* array = tables.parray;
  LONG count = 1;
  // Only the total counts, so both 4 x 256 and a flat array of 1024 are accepted.
  for (UINT d = 0; d < SafeArrayGetDim(array); ++d) count *= LONG(array->rgsabound[d].cElements);
  if (count != 4 * 256) return E_INVALIDARG;
  void* data = nullptr;
  HRESULT hr = SafeArrayAccessData(array, &data);
  if (FAILED(hr)) return hr;
  const BYTE* t = static_cast<const BYTE*>(data);
  // The two lookups are merged into local tables, so the array can be unlocked before the pixels
  // are walked. The highest index is 768 + 255 = 1023, the last byte.
  BYTE red[256], green[256], blue[256];
  for (int i = 0; i < 256; ++i) {
    red[i] = t[256 + t[i]];
    green[i] = t[512 + t[i]];
    blue[i] = t[768 + t[i]];
  }
  SafeArrayUnaccessData(array);
  for (int y = 0; y < Image().height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(Image().scanLine(y));
    for (int x = 0; x < Image().width(); ++x)
      row[x] = qRgba(red[qRed(row[x])], green[qGreen(row[x])], blue[qBlue(row[x])], qAlpha(row[x]));
  }
  return S_OK;
}

STDMETHODIMP CRaster::Flip(VARIANT_BOOL vertical, VARIANT_BOOL horizontal) {
  if (Image().isNull()) return E_UNEXPECTED;
  // Qt takes the horizontal flag first, the reverse of this method's parameters.
  Image() = Image().mirrored(horizontal != VARIANT_FALSE, vertical != VARIANT_FALSE);
  return S_OK;
}

STDMETHODIMP CRaster::Orient(LONG quarterTurns) {
  if (Image().isNull()) return E_UNEXPECTED;
  // The remainder of a negative number is negative in C++, hence the added 4: -1 becomes 3, a turn
  // by 270 degrees.
  int q = int(((quarterTurns % 4) + 4) % 4);
  if (q != 0) Image() = Image().transformed(QTransform().rotate(90.0 * q));
  return S_OK;
}

// The factor is relative: -1 gives grey, 0 changes nothing, 1 doubles each channel's distance from
// grey. With factor 1, (200, 100, 50) has grey 124 and becomes 276, 76 and -24, clamped to (255,
// 76, 0).
STDMETHODIMP CRaster::SetSaturation(float factor) {
  if (Image().isNull()) return E_UNEXPECTED;
  if (!std::isfinite(factor) || factor < -1.0f) return E_INVALIDARG;
  const double k = 1.0 + double(factor);
  auto put = [](double v) { return std::clamp(int(std::lround(v)), 0, 255); };
  for (int y = 0; y < Image().height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(Image().scanLine(y));
    for (int x = 0; x < Image().width(); ++x) {
      int r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]);
      // The weights add up to 1000, and the 500 rounds to the nearest whole number.
      int grey = (r * 299 + g * 587 + b * 114 + 500) / 1000;
      row[x] = qRgba(put(grey + (r - grey) * k), put(grey + (g - grey) * k), put(grey + (b - grey) * k),
                     qAlpha(row[x]));
    }
  }
  return S_OK;
}

STDMETHODIMP CRaster::KeyByProfile(BSTR profile) {
  std::optional<KeyProfile> p =
      ParseKeyProfile(profile ? std::u16string(profile, SysStringLen(profile)) : std::u16string());
  if (!p) return E_INVALIDARG;
  // Profiles give angles in degrees and KeyByHue takes fractions of a circle: 120 becomes 0.333.
  auto fraction = [](float degrees) { return float(std::fmod(double(degrees), 360.0) / 360.0); };
  return KeyByHue(fraction(p->hue), fraction(p->width), fraction(p->softness), p->minSaturation, p->minValue);
}

STDMETHODIMP CRaster::InterfaceSupportsErrorInfo(REFIID iid) {
  return iid == uuidof<IRaster>() || iid == uuidof<IRasterEx>() ? S_OK : S_FALSE;
}

STDMETHODIMP CRaster::KeyRegions(BSTR opaque, BSTR garbage, float angle) {
  if (Image().isNull()) return E_UNEXPECTED;
  auto narrow = [](BSTR text) {
    std::string s;
    // Characters outside ASCII become '?', so each character of the text stays one byte for the
    // parser.
    if (text)
      for (UINT i = 0; i < SysStringLen(text); ++i) s += text[i] < 0x80 ? char(text[i]) : '?';
    return s;
  };
  if (Image().format() != QImage::Format_ARGB32) Image() = Image().convertToFormat(QImage::Format_ARGB32);
  // The garbage regions are applied first and the opaque ones after them, so where both cover a
  // pixel the opaque value of 255 stands. Swapping the calls would reverse that.
  ApplyKeyRegions(Image(), ParseRegions(narrow(garbage)), 0, angle);
  ApplyKeyRegions(Image(), ParseRegions(narrow(opaque)), 255, angle);
  return S_OK;
}

}  // namespace yvoImage
