// Rasters taking over another raster's pixels and keeping within a pixel budget.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "com/atlbase.h"
#include "imaging/picturelimits.h"
#include "rasterfixture.h"

namespace {

using RasterLimit = RasterTest;

// Reads the size through the interface getters, as a COM caller would, instead of taking it from
// the pixel image.
QSize LimitSize(yvoImage::IRaster* raster) {
  LONG width = 0, height = 0;
  raster->get_Width(&width);
  raster->get_Height(&height);
  return QSize(width, height);
}

// The expected sizes follow from scaling both sides by sqrt(budget / pixels) and rounding down:
// 300 x 400 in 4096 gives a factor of about 0.1848, so 55.4 x 73.9 becomes 55 x 73, or 4015
// pixels. For 1 x 9000 the width would fall below one, so it stays 1 and the height takes the
// whole budget.
TEST_F(RasterLimit, ALimitedRasterKeepsTheAspectWithinTheBudget) {
  struct Case {
    int width, height;
    LONG budget;
    QSize expected;
  };
  const Case cases[] = {
      {300, 400, 4096, {55, 73}},      // scaled down, aspect kept
      {400, 300, 4096, {73, 55}},      // the same turned
      {300, 400, 120000, {300, 400}},  // exactly the budget: untouched
      {64, 64, 1000000, {64, 64}},     // well within
      {1, 9000, 4096, {1, 4096}},      // a side held at one pixel
      {500, 500, 1, {1, 1}},           // the smallest budget
  };
  for (const Case& c : cases) {
    CComPtr<yvoImage::IRaster> raster =
        MakeRaster(c.width, c.height, [](int, int) { return qRgb(200, 10, 60); });
    ASSERT_EQ(S_OK, raster->LimitPixels(c.budget, 24)) << c.width << "x" << c.height;
    const QSize size = LimitSize(raster);
    EXPECT_EQ(size, c.expected) << c.width << "x" << c.height << " / " << c.budget;
    // Widened before multiplying, so the product is computed in 64 bits.
    EXPECT_LE(int64_t(size.width()) * size.height(), c.budget);
    // The source is a single colour, so scaling must return exactly that colour.
    EXPECT_EQ(Pixels(raster).pixel(size.width() / 2, size.height() / 2), qRgb(200, 10, 60));
  }
}

// Fully transparent pixels must keep their alpha channel through the reduction: 200 x 200 in 2500
// is a factor of 0.25, hence 50 x 50.
TEST_F(RasterLimit, TransparencyStaysAndBadRequestsChangeNothing) {
  CComPtr<yvoImage::IRaster> keyed = MakeRaster(
      200, 200, [](int, int) { return qRgba(0, 0, 255, 0); }, true);
  ASSERT_EQ(S_OK, keyed->LimitPixels(2500, 24));
  EXPECT_EQ(LimitSize(keyed), QSize(50, 50));
  EXPECT_TRUE(Pixels(keyed).hasAlphaChannel());
  EXPECT_EQ(qAlpha(Pixels(keyed).pixel(25, 25)), 0);

  EXPECT_EQ(E_INVALIDARG, keyed->LimitPixels(0, 24));
  EXPECT_EQ(E_INVALIDARG, keyed->LimitPixels(100, 8));
  // Both refused calls must leave the earlier result in place, though a budget of 100 would have
  // shrunk it to 10 x 10.
  EXPECT_EQ(LimitSize(keyed), QSize(50, 50));
  // A new raster has no picture to limit, which is reported differently from a bad argument.
  EXPECT_EQ(E_UNEXPECTED, NewRaster()->LimitPixels(100, 24));
}

TEST_F(RasterLimit, AJpegStillWaitingToBeDecodedIsLimitedToo) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QImage picture(800, 600, QImage::Format_RGB32);
  picture.fill(qRgb(30, 160, 90));
  const QString path = QDir(dir.path()).filePath("picture.jpg");
  ASSERT_TRUE(picture.save(path, "JPEG", 95));
  CComPtr<yvoImage::IRaster> raster = NewRaster();
  const std::u16string name(reinterpret_cast<const char16_t*>(path.utf16()), size_t(path.size()));
  BSTR text = SysAllocStringLen(name.data(), UINT(name.size()));
  ASSERT_EQ(S_OK, raster->LoadFile(text));
  SysFreeString(text);
  // Called straight after loading, before anything reads the pixels. 800 x 600 in 4800 is a factor
  // of 0.1, giving 80 x 60.
  ASSERT_EQ(S_OK, raster->LimitPixels(4800, 24));
  EXPECT_EQ(LimitSize(raster), QSize(80, 60));
  const QRgb middle = Pixels(raster).pixel(40, 30);
  // JPEG is lossy, so each channel may drift by up to 4.
  EXPECT_NEAR(qRed(middle), 30, 4);
  EXPECT_NEAR(qGreen(middle), 160, 4);
  EXPECT_NEAR(qBlue(middle), 90, 4);
}

TEST_F(RasterLimit, AssignSharesAnotherRastersPixels) {
  CComPtr<yvoImage::IRaster> source = MakeRaster(4, 3, Distinct);
  CComPtr<yvoImage::IRaster> copy = NewRaster();
  ASSERT_EQ(S_OK, copy->Assign(source));
  EXPECT_EQ(Pixels(copy), Pixels(source));
  // Limiting the copy leaves the source as it was.
  ASSERT_EQ(S_OK, copy->LimitPixels(3, 24));
  EXPECT_EQ(LimitSize(source), QSize(4, 3));
  EXPECT_EQ(E_POINTER, copy->Assign(nullptr));
  CComPtr<IUnknown> design;
  ASSERT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_DesignTemplate, nullptr, CLSCTX_ALL, uuidof<IUnknown>(),
                                   reinterpret_cast<void**>(&design)));
  // A live object that is not a raster gives E_INVALIDARG, while null above gives E_POINTER.
  EXPECT_EQ(E_INVALIDARG, copy->Assign(design));
}

// Headers of a few bytes that claim gigabytes are refused before anything is allocated for them.
QByteArray Encoded(const char* format) {
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(qRgb(30, 160, 90));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, format);
  return bytes;
}

// Bitwise CRC-32 as PNG chunks use it. The term 0u - (crc & 1u) is all ones when the low bit is
// set and zero otherwise, so the polynomial is applied only for set bits.
quint32 Crc32(const QByteArray& bytes) {
  quint32 crc = 0xFFFFFFFFu;
  for (char c : bytes) {
    crc ^= uchar(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Overwrites size bytes in place, highest first: 65000 in two bytes becomes FD E8.
void PutBig(QByteArray& bytes, int at, quint32 value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = char(value >> (8 * (size - 1 - i)));
}

HRESULT LoadBytes(yvoImage::IRaster* raster, const QTemporaryDir& dir, const QByteArray& bytes) {
  const QString path = QDir(dir.path()).filePath("claim");
  QFile file(path);
  // Every case reuses this path, so the previous bytes must be dropped.
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  file.write(bytes);
  // Closing flushes the buffered bytes to disk before the raster opens the file.
  file.close();
  const std::u16string name(reinterpret_cast<const char16_t*>(path.utf16()), size_t(path.size()));
  BSTR text = SysAllocStringLen(name.data(), UINT(name.size()));
  const HRESULT hr = raster->LoadFile(text);
  SysFreeString(text);
  return hr;
}

TEST_F(RasterLimit, PicturesThatClaimMoreThanTheyHoldAreRefused) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());

  QByteArray jpeg = Encoded("JPEG");
  const int sof = jpeg.indexOf("\xFF\xC0");
  ASSERT_GT(sof, 0);
  // After the two marker bytes come a two-byte length and one byte of precision, which puts the
  // height at 5 and the width at 7.
  PutBig(jpeg, sof + 5, 65000, 2);  // height
  PutBig(jpeg, sof + 7, 65000, 2);  // width

  const QByteArray png = Encoded("PNG");
  QByteArray wide = png;  // IHDR: length and type at 8, width and height at 16
  PutBig(wide, 16, 60000, 4);
  PutBig(wide, 20, 60000, 4);
  // The checksum covers the chunk type and its 13 data bytes, 17 in all from offset 12. It is
  // renewed after both sizes are patched, so that the claimed size, not a bad checksum, is what
  // the loader meets.
  PutBig(wide, 29, Crc32(wide.mid(12, 17)), 4);

  QByteArray text = png;  // a text chunk after the pixels claiming 2 GB, then the end
  // Steps back over the four length bytes that precede the chunk type, so the insertion falls
  // between two chunks.
  const int end = text.indexOf("IEND") - 4;
  ASSERT_GT(end, 0);
  text.insert(end, QByteArray("\x7F\xFF\xFF\xF0tEXt", 8));

  // The two untouched pictures must load, which shows that the refusals come from the patched
  // bytes and not from the way the files are written or opened.
  const struct {
    const char* what;
    QByteArray bytes;
    bool loads;
  } cases[] = {{"plain png", png, true}, {"plain jpeg", Encoded("JPEG"), true}, {"jpeg 65000 square", jpeg, false},
               {"png 60000 square", wide, false}, {"png text chunk of 2 GB", text, false}};
  for (const auto& c : cases) {
    CComPtr<yvoImage::IRaster> raster = NewRaster();
    const HRESULT hr = LoadBytes(raster, dir, c.bytes);
    EXPECT_EQ(c.loads, SUCCEEDED(hr)) << c.what;
    if (c.loads) {
      EXPECT_EQ(LimitSize(raster), QSize(4, 4)) << c.what;
    }
  }
  // 16384 squared is 2^28 pixels and still allowed; one more column is refused, and so is an empty
  // side.
  EXPECT_TRUE(yvoImage::PictureSizeAllowed(16384, 16384));
  EXPECT_FALSE(yvoImage::PictureSizeAllowed(16385, 16384));
  EXPECT_FALSE(yvoImage::PictureSizeAllowed(0, 10));
}

}  // namespace
