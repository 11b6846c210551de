/*
 * Small pages with known colours are drawn into a print bitmap context, saved, and read back to
 * check pixels, headers, resolution and colour counts. PageBitmap derives each colour from its
 * position, so a mirrored or turned file can be compared pixel by pixel. The fixture resets the
 * print profile before each test and supplies a temporary folder with default LUT and sharpening
 * records. The last test goes the other way: Qt writes the images and the COM bitmap file object
 * reports their properties.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QImageReader>

#include "afx/gdi.h"
#include "com/comdef.h"
#include "com/comptr.h"
#include "document/images/imageorientation.h"
#include "document/images/lut.h"
#include "imaging/yvoimage.h"
#include "output/printto.h"
#include "outputtestenv.h"
#include "support/testsupport.h"

namespace {

// Each byte becomes one UTF-16 unit, which is right for ASCII paths.
CString Path(const velmora::test::TempDir& dir, const char* name) {
  const std::string path = (dir / name).string();
  return CString(std::u16string(path.begin(), path.end()).c_str());
}

QImage Read(const velmora::test::TempDir& dir, const char* name) {
  QImageReader reader(QString::fromStdString((dir / name).string()));
  // Without this Qt could turn the image by its orientation tag and hide how the pixels were
  // stored. The conversion below gives all formats the same opaque pixel layout as qRgb.
  reader.setAutoTransform(false);
  return reader.read().convertToFormat(QImage::Format_RGB32);
}

// A 3 x 2 page with six distinct colours, drawn through the context.
class PageBitmap {
 public:
  // The constructor uses EXPECT_TRUE because the ASSERT macros return from the function, which a
  // constructor doesn't allow.
  explicit PageBitmap(bool reduce = false) : dc(reduce) {
    EXPECT_TRUE(dc.CreateForDisplay(200, 100, 3, 2));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) dc.SetPixel(x, y, Colour(x, y));
  }
  // Red depends on x and green on y, so no two pixels match: (0,0) is 10,200,30 and (2,1) is
  // 90,110,250.
  static COLORREF Colour(int x, int y) { return RGB(40 * x + 10, 200 - 90 * y, 30 + 60 * x + 100 * y); }
  // COLORREF keeps red in its low byte and QRgb in a higher one, so the channels are taken apart
  // and put together again.
  static QRgb Expected(int x, int y) {
    const COLORREF c = Colour(x, y);
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
  }
  CPrintTo::CBitmapDC dc;
};

class BitmapDcTest : public ::testing::Test {
 protected:
  void SetUp() override { outputtest::ResetPrintProfile(); }
  velmora::test::TempDir m_dir;
  CLutRecord m_noLut;
  SharpenValues m_noSharpen;
};

TEST_F(BitmapDcTest, NewBitmapStartsWhite) {
  CPrintTo::CBitmapDC dc;
  ASSERT_TRUE(dc.CreateForDisplay(300, 300, 4, 4));
  EXPECT_EQ(dc.GetPixel(2, 2), RGB(255, 255, 255));
}

TEST_F(BitmapDcTest, LosslessFormatsReadBackPixelForPixel) {
  const struct {
    const char* name;
    int format;
  } formats[] = {{"page.tif", 3}, {"page.tga", 4}, {"page.png", 75}, {"page.bmp", 6}};
  for (const auto& f : formats) {
    // Each format needs a new page, because SaveToFile takes the bitmap out of the context.
    PageBitmap page;
    page.dc.SaveToFile(Path(m_dir, f.name), m_noLut, m_noSharpen, f.format, 2, false, 0);
    const QImage image = Read(m_dir, f.name);
    ASSERT_EQ(image.size(), QSize(3, 2)) << f.name;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(image.pixel(x, y), PageBitmap::Expected(x, y)) << f.name << x << y;
  }
  // The context gave its bitmap away.
  PageBitmap page;
  page.dc.SaveToFile(Path(m_dir, "again.png"), m_noLut, m_noSharpen, 75, 0, false, 0);
  EXPECT_EQ(page.dc.m_bits, nullptr);
}

TEST_F(BitmapDcTest, TargaIsUncompressedTrueColourFromTheTop) {
  PageBitmap page;
  page.dc.SaveToFile(Path(m_dir, "raw.tga"), m_noLut, m_noSharpen, 4, 0, false, 0);
  const std::string bytes = velmora::test::ReadFileBytes(m_dir / "raw.tga");
  // 18 header bytes, 3 * 2 pixels of 3 bytes and a 26-byte footer make 62; compressed data would
  // not give this sum.
  ASSERT_EQ(bytes.size(), 18u + 3 * 2 * 3 + 26);
  // The explicit length of 18 keeps the closing NUL, which the footer signature includes.
  EXPECT_EQ(bytes.substr(bytes.size() - 18), std::string("TRUEVISION-XFILE.\0", 18));
  // In the Targa header byte 2 is the image type, with 2 for uncompressed true colour. Bytes 12
  // and 14 are the low bytes of width and height, 16 is the depth, and 0x20 in byte 17 puts the
  // first row at the top.
  EXPECT_EQ(bytes[2], 2);
  EXPECT_EQ(bytes[12], 3);
  EXPECT_EQ(bytes[14], 2);
  EXPECT_EQ(bytes[16], 24);
  EXPECT_EQ(uint8_t(bytes[17]), 0x20);
  const COLORREF first = PageBitmap::Colour(0, 0);
  // Targa stores pixels as blue, green, red. The cast is needed because char may be signed.
  EXPECT_EQ(uint8_t(bytes[18]), GetBValue(first));
  EXPECT_EQ(uint8_t(bytes[19]), GetGValue(first));
  EXPECT_EQ(uint8_t(bytes[20]), GetRValue(first));
}

TEST_F(BitmapDcTest, MirrorAndThreeQuarterTurns) {
  {
    PageBitmap page;
    page.dc.SaveToFile(Path(m_dir, "mirror.png"), m_noLut, m_noSharpen, 75, 0, true, 0);
    const QImage image = Read(m_dir, "mirror.png");
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(image.pixel(2 - x, y), PageBitmap::Expected(x, y));
  }
  // Three quarters of a counter-clockwise turn: a quarter turn clockwise.
  PageBitmap page;
  page.dc.SaveToFile(Path(m_dir, "turned.png"), m_noLut, m_noSharpen, 75, 0, false, 3);
  const QImage image = Read(m_dir, "turned.png");
  ASSERT_EQ(image.size(), QSize(2, 3));
  // Source pixel (x, y) lands at (1 - y, x), so (0,0) moves to the top right corner of the 2 x 3
  // result.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(image.pixel(1 - y, x), PageBitmap::Expected(x, y)) << x << y;
}

TEST_F(BitmapDcTest, ResolutionIsWrittenIntoTheFile) {
  PageBitmap page;
  page.dc.SaveToFile(Path(m_dir, "dpi.png"), m_noLut, m_noSharpen, 75, 0, false, 0);
  const QImage image(QString::fromStdString((m_dir / "dpi.png").string()));
  // PNG stores whole pixels per metre, 7874 for 200 dpi, so converting back isn't exact. Different
  // values for the two axes would reveal a swap.
  EXPECT_NEAR(image.dotsPerMeterX() * 0.0254, 200.0, 1.0);
  EXPECT_NEAR(image.dotsPerMeterY() * 0.0254, 100.0, 1.0);
}

TEST_F(BitmapDcTest, JpegQualityIsALevelAndOnlyJpegTakesIt) {
  // The busy pattern compresses badly, so a change of quality shows in the file size. Level 1
  // gives the largest JPEG and 4 the smallest, while PNG files come out identical for both.
  auto save = [&](const char* name, int format, int quality) {
    CPrintTo::CBitmapDC dc;
    EXPECT_TRUE(dc.CreateForDisplay(300, 300, 64, 64));
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        dc.SetPixel(x, y, RGB((x * 37 + y * 11) & 0xFF, (x * y) & 0xFF, (x ^ y) * 4));
    dc.SaveToFile(Path(m_dir, name), m_noLut, m_noSharpen, format, quality, false, 0);
    return velmora::test::ReadFileBytes(m_dir / name);
  };
  const std::string best = save("best.jpg", 10, 1), high = save("high.jpg", 10, 2),
                    low = save("low.jpg", 10, 4);
  EXPECT_GT(best.size(), high.size());
  EXPECT_GT(high.size(), low.size());
  EXPECT_EQ(save("a.png", 75, 1), save("b.png", 75, 4));
  EXPECT_EQ(Read(m_dir, "high.jpg").size(), QSize(64, 64));
}

TEST_F(BitmapDcTest, ReducedBitmapHoldsAtMost256Colours) {
  CPrintTo::CBitmapDC dc(true);
  ASSERT_TRUE(dc.CreateForDisplay(300, 300, 32, 32));
  // Each of the 32 x 32 pixels has its own colour, 1024 in all, so the limit of 256 can be met
  // only if the context really reduces them.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) dc.SetPixel(x, y, RGB(x * 8, y * 8, (x + y) * 4));
  dc.SaveToFile(Path(m_dir, "reduced.png"), m_noLut, m_noSharpen, 75, 0, false, 0);
  const QImage image = Read(m_dir, "reduced.png");
  QSet<QRgb> colours;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) colours.insert(image.pixel(x, y));
  EXPECT_LE(colours.size(), 256);
}

TEST_F(BitmapDcTest, MissingFolderRaisesTheSaveFailure) {
  PageBitmap page;
  // The folder is neither there nor created on demand, and the failure arrives as an exception,
  // not as a return value.
  EXPECT_THROW(page.dc.SaveToFile(Path(m_dir, "no/such/page.png"), m_noLut, m_noSharpen, 75, 0, false, 0),
               _com_error);
}

TEST(BitmapFileTest, HeaderGivesDepthAndSize) {
  // Outside the fixture the profile has to be reset by hand, and the folder is a local one.
  outputtest::ResetPrintProfile();
  velmora::test::TempDir dir;
  QImage grey(5, 4, QImage::Format_Grayscale8);
  grey.fill(128);
  ASSERT_TRUE(grey.save(QString::fromStdString((dir / "grey.png").string())));
  QImage colour(7, 3, QImage::Format_RGB32);
  colour.fill(Qt::red);
  ASSERT_TRUE(colour.save(QString::fromStdString((dir / "colour.jpg").string()), "JPEG"));
  const struct {
    const char* name;
    LONG bits, width, height, format;
  } cases[] = {{"grey.png", 8, 5, 4, 75}, {"colour.jpg", 24, 7, 3, 10}};
  for (const auto& c : cases) {
    // A new pointer in each pass is empty when its address is handed to CoCreateInstance, so no
    // earlier object is overwritten without being released.
    CComPtr<yvoImage::IBitmapFile> file;
    ASSERT_EQ(CoCreateInstance(yvoImage::CLSID_BitmapFile, nullptr, CLSCTX_ALL,
                               uuidof<yvoImage::IBitmapFile>(), reinterpret_cast<void**>(&file)),
              S_OK);
    ASSERT_EQ(file->Load(Path(dir, c.name)), S_OK) << c.name;
    LONG bits = 0, width = 0, height = 0, format = 0;
    file->get_BitsPerPixel(&bits);
    file->get_Width(&width);
    file->get_Height(&height);
    file->get_Format(&format);
    EXPECT_EQ(bits, c.bits) << c.name;
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(format, c.format);
  }
  CComPtr<yvoImage::IBitmapFile> file;
  CoCreateInstance(yvoImage::CLSID_BitmapFile, nullptr, CLSCTX_ALL, uuidof<yvoImage::IBitmapFile>(),
                   reinterpret_cast<void**>(&file));
  EXPECT_TRUE(FAILED(file->Load(Path(dir, "missing.jpg"))));
}

}  // namespace
