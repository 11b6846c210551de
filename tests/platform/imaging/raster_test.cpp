#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "afx/gdi.h"
#include "com/comdef.h"
#include "com/streams.h"
#include "imaging/rasteroutput.h"
#include "rasterfixture.h"
#include "savedbytes.h"
#include "support/testsupport.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

using namespace yvoImage;

namespace {

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct Bstr {
  explicit Bstr(const std::u16string& s) : b(SysAllocStringLen(s.data(), UINT(s.size()))) {}
  ~Bstr() { SysFreeString(b); }
  BSTR b;
};

CComPtr<IStream> NewStream() {
  CComPtr<IStream> stream;
  EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  return stream;
}

int MaxDifference(QRgb a, QRgb b) {
  return std::max(
      {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

}  // namespace

TEST_F(RasterTest, CreatedByClassIdentifierWithItsInterfaces) {
  CComPtr<IRaster> raster = NewRaster();
  ASSERT_TRUE(raster);
  EXPECT_TRUE(As<IRasterEx>(raster));
  EXPECT_TRUE(As<ILutApply>(raster));
  EXPECT_TRUE(As<ISaturation>(raster));
  EXPECT_TRUE(As<IRotateBackground>(raster));
  EXPECT_TRUE(As<IKeyByProfile>(raster));
  EXPECT_TRUE(As<IKeyRegions>(raster));
  LONG w = -1, h = -1;
  EXPECT_EQ(S_OK, raster->get_Width(&w));
  EXPECT_EQ(S_OK, raster->get_Height(&h));
  EXPECT_EQ(0, w);
  EXPECT_EQ(0, h);
  EXPECT_EQ(E_POINTER, raster->get_Width(nullptr));
  EXPECT_EQ(E_NOTIMPL, raster->Scale(0.5));
  // Reached through any of its interfaces the raster is the one object; other objects are none.
  CRaster* self = dynamic_cast<CRaster*>(raster.p);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(CRaster::FromInterface(raster), self);
  EXPECT_EQ(CRaster::FromInterface(As<ILutApply>(raster)), self);
  EXPECT_EQ(CRaster::FromInterface(As<IKeyRegions>(raster)), self);
  EXPECT_EQ(CRaster::FromInterface(As<IUnknown>(raster)), self);
  EXPECT_EQ(CRaster::FromInterface(NewStream()), nullptr);
  EXPECT_EQ(CRaster::FromInterface(nullptr), nullptr);
}

TEST_F(RasterTest, CreateClearAndCopy) {
  CComPtr<IRaster> raster = NewRaster();
  ASSERT_EQ(S_OK, raster->Create(7, 3, 24, 0));
  EXPECT_EQ(qRgb(255, 255, 255), Pixels(raster).pixel(6, 2));
  CComPtr<IRaster> copy = NewRaster();
  ASSERT_EQ(S_OK, copy->CopyFrom(raster));
  ASSERT_EQ(S_OK, raster->Clear(0));
  LONG w = -1;
  raster->get_Width(&w);
  EXPECT_EQ(0, w);
  copy->get_Width(&w);
  EXPECT_EQ(7, w);
  EXPECT_EQ(E_POINTER, copy->CopyFrom(nullptr));
  EXPECT_EQ(E_INVALIDARG, raster->Create(0, 3, 24, 0));
}

// Drawing through the raster's context: what is drawn lands in the raster, everything else and
// the alpha channel are kept, the raster keeps its size while drawn on, a copy of its pixels
// taken before is not drawn on, and the context can be taken again after it is given back.
TEST_F(RasterTest, DrawingThroughTheContextLandsInThePixels) {
  for (const bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "with alpha" : "opaque");
    const auto original = [](int x, int y) { return qRgba(x * 20 + 7, y * 30 + 3, (x * y * 37) % 256, 255); };
    CComPtr<IRaster> raster = MakeRaster(9, 6, original, alpha);
    for (int round = 0; round < 2; ++round) {
      const QImage before = Pixels(raster);
      HDC dc = nullptr;
      ASSERT_EQ(S_OK, raster->GetDC(&dc));
      HDC again = nullptr;
      EXPECT_EQ(E_ACCESSDENIED, raster->GetDC(&again));
      LONG width = 0, height = 0;
      EXPECT_EQ(S_OK, raster->get_Width(&width));
      EXPECT_EQ(S_OK, raster->get_Height(&height));
      EXPECT_EQ(QSize(width, height), QSize(9, 6));
      const RECT square{2 + round, 1, 5 + round, 3};
      HBRUSH brush = CreateSolidBrush(RGB(10, 200, 30));
      FillRect(dc, &square, brush);
      DeleteObject(brush);
      EXPECT_EQ(E_INVALIDARG, raster->ReleaseDC(reinterpret_cast<HDC>(1)));
      ASSERT_EQ(S_OK, raster->ReleaseDC(dc));
      const QImage& pixels = Pixels(raster);
      EXPECT_EQ(pixels.format(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
      EXPECT_EQ(pixels.size(), QSize(9, 6));
      EXPECT_EQ(pixels.pixel(2 + round, 1), qRgba(10, 200, 30, 255));
      EXPECT_EQ(pixels.pixel(4 + round, 2), qRgba(10, 200, 30, 255));
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x)
          if (x < 2 || x >= 5 + round || y < 1 || y >= 3) {
            EXPECT_EQ(pixels.pixel(x, y), original(x, y)) << x << "," << y;
          }
      if (round == 0) {
        for (int y = 0; y < 6; ++y)
          for (int x = 0; x < 9; ++x) EXPECT_EQ(before.pixel(x, y), original(x, y)) << x << "," << y;
      }
    }
  }
}

// A 24-bit page taken from a section, bottom-up or top-down, is written as JPEG without being made
// 32-bit or turned first: the file must hold the bytes the 32-bit pixels give, before and after
// anything asks for them, from the raster and from a copy sharing its rows, and other formats and
// the pixels themselves must not change.
TEST_F(RasterTest, ATakenPageSavesTheBytesOfItsPixels) {
  for (const bool bottomUp : {true, false}) {
    SCOPED_TRACE(bottomUp);
  velmora::test::TempDir dir;
  constexpr int kWidth = 37, kHeight = 23;  // rows padded to whole words
  const auto colour = [](int x, int y) {
    return qRgb((x * 53 + y * 7) % 256, (y * 29 + x) % 256, (x * y * 11) % 256);
  };
  QImage expected(kWidth, kHeight, QImage::Format_RGB32);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) expected.setPixel(x, y, colour(x, y));
  const auto taken = [&] {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = bottomUp ? kHeight : -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = afx::CreateFilledDIBSection(&info, 0, &bits);
    const int stride = (kWidth * 3 + 3) / 4 * 4;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        BYTE* pixel = static_cast<BYTE*>(bits) + size_t(bottomUp ? kHeight - 1 - y : y) * stride + x * 3;
        pixel[0] = BYTE(qBlue(colour(x, y))), pixel[1] = BYTE(qGreen(colour(x, y))),
        pixel[2] = BYTE(qRed(colour(x, y)));
      }
    CComPtr<IRaster> raster = NewRaster();
    EXPECT_EQ(S_OK, raster->LoadBitmapHandle(bitmap));
    return raster;
  };
  CComPtr<IRaster> reference = NewRaster();
  CRaster::FromInterface(reference)->SetPixels(expected);
  const auto saved = [&](IRaster* raster, const char* file, LONG format) {
    CComPtr<IRasterResolution> resolution;
    raster->QueryInterface(uuidof<IRasterResolution>(), reinterpret_cast<void**>(&resolution));
    EXPECT_EQ(S_OK, resolution->SetResolution(300, 300));
    Bstr path(U16((dir / file).string()));
    EXPECT_EQ(S_OK, raster->SaveFile(path.b, format, 24, 2));
    return velmora::test::ReadFileBytes(dir / file);
  };
  const std::string jpeg = saved(reference, "reference.jpg", kFormatJpegFile);
  const std::string png = saved(reference, "reference.png", kFormatPng);
  CComPtr<IRaster> page = taken();
  LONG width = 0;
  EXPECT_EQ(S_OK, page->get_Width(&width));
  EXPECT_EQ(kWidth, width);
  EXPECT_EQ(jpeg, saved(page, "page.jpg", kFormatJpegFile));
  EXPECT_EQ(jpeg, saved(page, "again.jpg", kFormatJpegFile));
  CComPtr<IRaster> copy = NewRaster();
  ASSERT_EQ(S_OK, copy->CopyFrom(page));
  EXPECT_EQ(jpeg, saved(copy, "copy.jpg", kFormatJpegFile));
  // The copy's pixels, asked for first, leave the rows it shares as the page holds them.
  EXPECT_TRUE(Pixels(copy) == expected);
  EXPECT_EQ(jpeg, saved(page, "shared.jpg", kFormatJpegFile));
  EXPECT_TRUE(Pixels(page) == expected);
  EXPECT_EQ(jpeg, saved(page, "after.jpg", kFormatJpegFile));
  EXPECT_EQ(png, saved(taken(), "page.png", kFormatPng));
  }
}

// Rows in blue, green, red order go to the JPEG writer in red, green, blue order: turned in place
// when only the image holds them, even over memory it does not own (a taken page), and never
// under another image that shares them.
TEST_F(RasterTest, RowsAreTurnedToRedGreenBlueInPlaceOnlyWhenUnshared) {
  constexpr int kWidth = 5, kHeight = 3, kStride = 16;  // rows padded past their 15 bytes
  auto* memory = static_cast<uchar*>(std::malloc(kStride * kHeight));
  for (int i = 0; i < kStride * kHeight; ++i) memory[i] = uchar(i * 37 + 11);
  QImage rows(memory, kWidth, kHeight, kStride, QImage::Format_BGR888, [](void* bits) { std::free(bits); },
              memory);
  const QImage expected = rows.convertToFormat(QImage::Format_RGB888);
  QImage turned = RowsInRgbOrder(std::move(rows));
  EXPECT_EQ(QImage::Format_RGB888, turned.format());
  EXPECT_EQ(memory, turned.constBits());
  EXPECT_TRUE(turned == expected);

  QImage shared(kWidth, kHeight, QImage::Format_BGR888);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) shared.setPixel(x, y, qRgb(x * 40, y * 90, 200 - x * 10));
  const QImage holder = shared;
  const QImage before = holder.copy();
  EXPECT_TRUE(RowsInRgbOrder(shared) == before.convertToFormat(QImage::Format_RGB888));
  EXPECT_EQ(QImage::Format_BGR888, holder.format());
  EXPECT_TRUE(holder == before);
  EXPECT_TRUE(RowsInRgbOrder(before.convertToFormat(QImage::Format_RGB32)) ==
              before.convertToFormat(QImage::Format_RGB888));
}

// Three-byte rows in either order are written as the very bytes Qt's writer makes of the same
// pixels in red, green, blue order: for resolutions whose density is put in dots per inch and in
// dots per centimetre, across qualities, odd sizes and padded rows, and from a device that takes
// several of the writer's buffers. Other images are left to Qt's writer.
TEST_F(RasterTest, JpegRowsAreWrittenAsQtWritesThem) {
  struct Case {
    int width, height, dotsPerMeter, quality;
  };
  const Case cases[] = {{37, 29, 11811, 95},  {138, 82, 2835, 100}, {239, 135, 3780, 85},
                        {340, 188, 10000, 70}, {1201, 977, 23622, 95}, {64, 1, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    QImage bgr(c.width, c.height, QImage::Format_BGR888);
    uint32_t seed = uint32_t(c.width * 7 + c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width * 3; ++x)
        bgr.scanLine(y)[x] = uchar(((seed = seed * 1103515245u + 12345u) >> 26) + x % 97 + y % 61);
    bgr.setDotsPerMeterX(c.dotsPerMeter);
    bgr.setDotsPerMeterY(c.dotsPerMeter);
    QImage rgb = bgr.convertToFormat(QImage::Format_RGB888);
    QByteArray expected;
    {
      QBuffer out(&expected);
      out.open(QIODevice::WriteOnly);
      QImageWriter writer(&out, "jpeg");
      if (c.quality >= 0) writer.setQuality(c.quality);
      ASSERT_TRUE(writer.write(rgb));
    }
    for (const QImage* rows : {&bgr, &rgb}) {
      QByteArray written;
      QBuffer out(&written);
      out.open(QIODevice::WriteOnly);
      ASSERT_TRUE(WriteJpegRows(out, *rows, c.quality));
      EXPECT_EQ(expected, written);
      // The same rows held from the bottom, as a bottom-up section holds them.
      QImage upside = rows->mirrored(false, true);
      upside.setDotsPerMeterX(c.dotsPerMeter);
      upside.setDotsPerMeterY(c.dotsPerMeter);
      QByteArray fromBottom;
      QBuffer bottomOut(&fromBottom);
      bottomOut.open(QIODevice::WriteOnly);
      ASSERT_TRUE(WriteJpegRows(bottomOut, upside, c.quality, true));
      EXPECT_EQ(expected, fromBottom);
    }
  }
  QByteArray none;
  QBuffer out(&none);
  out.open(QIODevice::WriteOnly);
  QImage words(8, 8, QImage::Format_RGB32);
  words.fill(Qt::red);
  EXPECT_FALSE(WriteJpegRows(out, words, 95));
  QImage noted(8, 8, QImage::Format_RGB888);
  noted.fill(Qt::red);
  noted.setText(QStringLiteral("Description"), QStringLiteral("a page"));
  EXPECT_FALSE(WriteJpegRows(out, noted, 95));
  EXPECT_TRUE(none.isEmpty());
}

// A device that stops taking bytes fails the write instead of leaving a cut file reported whole.
TEST_F(RasterTest, JpegRowsFailWithTheirDevice) {
  QImage rows(600, 400, QImage::Format_BGR888);
  for (int y = 0; y < rows.height(); ++y)
    for (int x = 0; x < rows.width() * 3; ++x) rows.scanLine(y)[x] = uchar(x * 13 + y * 7);
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::ReadOnly);
  EXPECT_FALSE(WriteJpegRows(out, rows, 95));
}

// Pixels a drawing left less than opaque in the context's premultiplied words come back as the
// opaque raster's colours, wherever in a row they lie.
TEST_F(RasterTest, PixelsLeftTranslucentInTheContextComeBackAsColours) {
  for (const int at : {3, 8, 13, 16}) {
    SCOPED_TRACE(at);
    CComPtr<IRaster> raster = MakeRaster(17, 3, [](int, int) { return qRgb(250, 250, 250); });
    HDC dc = nullptr;
    ASSERT_EQ(S_OK, raster->GetDC(&dc));
    // The words of the context's section, as a program that writes them directly finds them.
    HBITMAP other = CreateCompatibleBitmap(dc, 1, 1);
    HGDIOBJ section = SelectObject(dc, other);
    DIBSECTION shown{};
    ASSERT_NE(0, GetObject(section, sizeof shown, &shown));
    ASSERT_NE(nullptr, shown.dsBm.bmBits);
    auto* words = static_cast<uint32_t*>(shown.dsBm.bmBits);
    words[size_t(shown.dsBm.bmWidthBytes / 4) + size_t(at)] = qRgba(0x40, 0x20, 0x10, 0x80);  // premultiplied
    SelectObject(dc, section);
    DeleteObject(other);
    ASSERT_EQ(S_OK, raster->ReleaseDC(dc));
    const QImage& pixels = Pixels(raster);
    EXPECT_EQ(pixels.format(), QImage::Format_RGB32);
    EXPECT_LE(MaxDifference(pixels.pixel(at, 1), qRgb(0x80, 0x40, 0x20)), 1);
    EXPECT_EQ(pixels.pixel(at == 3 ? 4 : 3, 1), qRgb(250, 250, 250));
  }
}

// On a page of a million pixels, one translucent pixel anywhere, the last row's last included,
// still comes back as a colour; a page without one stays as it was drawn. The page is read in
// bands at once: a pixel in the middle one, or on the first row of a later band, counts as well.
TEST_F(RasterTest, APixelLeftTranslucentAnywhereOnALargePageComesBackAsAColour) {
  constexpr int kWidth = 1031, kHeight = 1030;
  for (const QPoint at : {QPoint(-1, -1), QPoint(5, 0), QPoint(700, 64), QPoint(300, kHeight / 2),
                          QPoint(0, kHeight / 2 + 1), QPoint(kWidth - 1, kHeight - 1)}) {
    SCOPED_TRACE(at.x());
    CComPtr<IRaster> raster = MakeRaster(kWidth, kHeight, [](int, int) { return qRgb(250, 250, 250); });
    HDC dc = nullptr;
    ASSERT_EQ(S_OK, raster->GetDC(&dc));
    HBITMAP other = CreateCompatibleBitmap(dc, 1, 1);
    HGDIOBJ section = SelectObject(dc, other);
    DIBSECTION shown{};
    ASSERT_NE(0, GetObject(section, sizeof shown, &shown));
    auto* words = static_cast<uint32_t*>(shown.dsBm.bmBits);
    if (at.x() >= 0)
      words[size_t(shown.dsBm.bmWidthBytes / 4) * size_t(at.y()) + size_t(at.x())] =
          qRgba(0x40, 0x20, 0x10, 0x80);  // premultiplied
    SelectObject(dc, section);
    DeleteObject(other);
    ASSERT_EQ(S_OK, raster->ReleaseDC(dc));
    const QImage& pixels = Pixels(raster);
    EXPECT_EQ(pixels.format(), QImage::Format_RGB32);
    if (at.x() >= 0) {
      EXPECT_LE(MaxDifference(pixels.pixel(at), qRgb(0x80, 0x40, 0x20)), 1);
    }
    EXPECT_EQ(pixels.pixel(at.x() == 5 ? 6 : 5, 0), qRgb(250, 250, 250));
  }
}

// A page filled whole in the context and then drawn on with a translucent colour still comes back
// as colours; filled and left alone, it comes back as the fill.
TEST_F(RasterTest, APageFilledWholeThenDrawnTranslucentComesBackAsColours) {
  constexpr int kWidth = 700, kHeight = 600;
  for (const bool drawn : {false, true}) {
    SCOPED_TRACE(drawn);
    CComPtr<IRaster> raster = MakeRaster(kWidth, kHeight, [](int, int) { return qRgb(10, 10, 10); });
    HDC dc = nullptr;
    ASSERT_EQ(S_OK, raster->GetDC(&dc));
    CDC::FromHandle(dc)->FillSolidRect(0, 0, kWidth, kHeight, RGB(250, 250, 250));
    if (drawn) {
      QPainter* painter = afx::PainterOf(dc);
      ASSERT_NE(painter, nullptr);
      painter->setCompositionMode(QPainter::CompositionMode_Source);
      painter->fillRect(QRect(kWidth - 1, kHeight - 1, 1, 1), QColor(0x80, 0x40, 0x20, 0x80));
    }
    ASSERT_EQ(S_OK, raster->ReleaseDC(dc));
    const QImage& pixels = Pixels(raster);
    EXPECT_EQ(pixels.format(), QImage::Format_RGB32);
    const QRgb corner = drawn ? qRgb(0x80, 0x40, 0x20) : qRgb(250, 250, 250);
    EXPECT_LE(MaxDifference(pixels.pixel(kWidth - 1, kHeight - 1), corner), 1);
    EXPECT_EQ(pixels.pixel(5, 5), qRgb(250, 250, 250));
  }
}

// Lossless formats give the pixels back exactly, JPEG closely on a flat picture.
TEST_F(RasterTest, FileRoundTripsOfTheFourFormats) {
  velmora::test::TempDir dir;
  CComPtr<IRaster> distinct = MakeRaster(6, 4, Distinct);
  CComPtr<IRaster> flat = MakeRaster(16, 16, [](int, int) { return qRgb(200, 40, 40); });
  struct Case {
    const char* name;
    LONG format;
    IRaster* source;
    int tolerance;
  } cases[] = {{"a.bmp", kFormatBmp, distinct, 0},
               {"a.png", kFormatPng, distinct, 0},
               {"a.tif", kFormatTiff, distinct, 0},
               {"a.jpg", kFormatJpegFile, flat, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bstr path(U16((dir / c.name).string()));
    ASSERT_EQ(S_OK, c.source->SaveFile(path.b, c.format, 24, 95));
    const std::string saved = velmora::test::ReadFileBytes(dir / c.name);
    ASSERT_EQ(S_OK, c.source->SaveFile(path.b, c.format, 24, 95));
    EXPECT_EQ(saved, velmora::test::ReadFileBytes(dir / c.name));  // the same bytes every time
    CComPtr<IRaster> loaded = NewRaster();
    ASSERT_EQ(S_OK, loaded->LoadFile(path.b));
    const QImage& a = Pixels(c.source);
    const QImage& b = Pixels(loaded);
    ASSERT_EQ(a.size(), b.size());
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        EXPECT_LE(MaxDifference(a.pixel(x, y), b.pixel(x, y)), c.tolerance) << x << "," << y;
  }
  // Backslashes are path separators too.
  std::string windowsPath = (dir / "a.png").string();
  std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
  CComPtr<IRaster> again = NewRaster();
  EXPECT_EQ(S_OK, again->LoadFile(Bstr(U16(windowsPath)).b));
}

TEST_F(RasterTest, LoadFailuresAreReported) {
  velmora::test::TempDir dir;
  CComPtr<IRaster> raster = NewRaster();
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
            raster->LoadFile(Bstr(U16((dir / "none.jpg").string())).b));
  velmora::test::WriteFileBytes(dir / "bad.jpg", "not a picture");
  const HRESULT hr = raster->LoadFile(Bstr(U16((dir / "bad.jpg").string())).b);
  EXPECT_TRUE(FAILED(hr));
  // The failure travels with the engine's description.
  try {
    _com_issue_errorex(hr, raster, uuidof<IRaster>());
  } catch (const _com_error& e) {
    EXPECT_EQ(hr, e.Error());
    EXPECT_EQ(std::u16string(u"The picture file cannot be read."),
              std::u16string(static_cast<const char16_t*>(e.Description())));
  }
  EXPECT_EQ(E_INVALIDARG, raster->LoadFile(nullptr));
}

TEST_F(RasterTest, LosslessFlagTurnsJpegIntoPng) {
  CComPtr<IRaster> raster = MakeRaster(3, 3, Distinct);
  ASSERT_EQ(S_OK, raster->put_ForceLossless(VARIANT_TRUE));
  CComPtr<IStream> stream = NewStream();
  ASSERT_EQ(S_OK, As<IRasterEx>(raster)->WriteStream(stream, kFormatJpeg));
  EXPECT_EQ(std::string("\x89PNG", 4), StreamBytes(stream).substr(0, 4));
  CComPtr<IRaster> loaded = NewRaster();
  ASSERT_EQ(S_OK, As<IRasterEx>(loaded)->LoadStream(stream, 0));
  EXPECT_EQ(Pixels(raster), Pixels(loaded));
}

// Digests key on these bytes, so the same raster must always give the same ones.
TEST_F(RasterTest, StreamFormIsDeterministicAndRoundTrips) {
  CComPtr<IRaster> raster = MakeRaster(
      5, 3, [](int x, int y) { return qRgba(x * 50, y * 80, 7, x == 2 ? 0 : 255); }, true);
  CComPtr<IStream> first = NewStream(), second = NewStream();
  ASSERT_EQ(S_OK, raster->SaveToStream(first));
  ASSERT_EQ(S_OK, raster->SaveToStream(second));
  const std::string bytes = StreamBytes(first);
  EXPECT_EQ(bytes, StreamBytes(second));
  EXPECT_EQ("YVR1", bytes.substr(0, 4));

  CComPtr<IRaster> loaded = NewRaster();
  ASSERT_EQ(S_OK, loaded->LoadFromStream(first));
  EXPECT_EQ(Pixels(raster), Pixels(loaded));
  VARIANT_BOOL alpha = VARIANT_FALSE;
  loaded->get_HasAlpha(&alpha);
  EXPECT_EQ(VARIANT_TRUE, alpha);
  CComPtr<IStream> third = NewStream();
  ASSERT_EQ(S_OK, loaded->SaveToStream(third));
  EXPECT_EQ(bytes, StreamBytes(third));

  // A cut stream and a foreign one are refused.
  CComPtr<IStream> cut = NewStream();
  cut->Write(bytes.data(), ULONG(bytes.size() - 5), nullptr);
  LARGE_INTEGER zero{};
  cut->Seek(zero, STREAM_SEEK_SET, nullptr);
  EXPECT_TRUE(FAILED(loaded->LoadFromStream(cut)));
  CComPtr<IStream> foreign = NewStream();
  foreign->Write("XXXX0000000000000000", 20, nullptr);
  foreign->Seek(zero, STREAM_SEEK_SET, nullptr);
  EXPECT_TRUE(FAILED(loaded->LoadFromStream(foreign)));
}

// A length field claiming far more than the stream holds is refused without first allocating
// what it claims: checked in a child whose address space leaves no room for the claim.
TEST_F(RasterTest, AnOverlongStoredLengthIsRefusedWithoutAllocatingIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#else
  std::string bytes("YVR1", 4);
  for (uint32_t v : {1u, 1u, 0u, 0x70000000u})
    for (int i = 0; i < 4; ++i) bytes += char((v >> (8 * i)) & 0xFF);
  bytes += std::string(10, '\x55');
  CComPtr<IStream> stream = NewStream();
  stream->Write(bytes.data(), ULONG(bytes.size()), nullptr);
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  CComPtr<IRaster> loaded = NewRaster();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Room for a few hundred megabytes more than the process already maps.
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    const rlim_t limit = pages * unsigned(sysconf(_SC_PAGESIZE)) + (512ul << 20);
    const rlimit room{limit, limit};
    setrlimit(RLIMIT_AS, &room);
    try {
      _exit(FAILED(loaded->LoadFromStream(stream)) ? 0 : 1);
    } catch (...) {
      _exit(2);
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: accepted; 2: threw while allocating the claimed length";
#endif
}

TEST_F(RasterTest, ResampleKeepsRegionsAndIsRepeatable) {
  auto halves = [](int x, int) { return x < 8 ? qRgb(255, 0, 0) : qRgb(0, 0, 255); };
  CComPtr<IRaster> a = MakeRaster(16, 16, halves), b = MakeRaster(16, 16, halves);
  ASSERT_EQ(S_OK, a->Resample(4, 6, 24));
  ASSERT_EQ(S_OK, b->Resample(4, 6, 24));
  EXPECT_EQ(QSize(4, 6), Pixels(a).size());
  EXPECT_EQ(qRgb(255, 0, 0), Pixels(a).pixel(0, 3));
  EXPECT_EQ(qRgb(0, 0, 255), Pixels(a).pixel(3, 3));
  EXPECT_EQ(Pixels(a), Pixels(b));
  ASSERT_EQ(S_OK, a->ResampleDraft(2, 2, 24));
  EXPECT_EQ(QSize(2, 2), Pixels(a).size());
  EXPECT_EQ(E_INVALIDARG, a->Resample(0, 2, 24));
}

// Quarter turns move every pixel exactly, clockwise.
TEST_F(RasterTest, QuarterTurns) {
  const int w = 3, h = 2;
  struct Case {
    float turns;
    QSize size;
    std::function<QPoint(int, int)> from;  // source pixel of the turned (x, y)
  } cases[] = {
      {0.25f, {h, w}, [](int x, int y) { return QPoint(y, h - 1 - x); }},
      {0.5f, {w, h}, [](int x, int y) { return QPoint(w - 1 - x, h - 1 - y); }},
      {0.75f, {h, w}, [](int x, int y) { return QPoint(w - 1 - y, x); }},
      {-0.25f, {h, w}, [](int x, int y) { return QPoint(w - 1 - y, x); }},
      {1.0f, {w, h}, [](int x, int y) { return QPoint(x, y); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.turns);
    CComPtr<IRaster> raster = MakeRaster(w, h, Distinct);
    ASSERT_EQ(S_OK, raster->Rotate(c.turns));
    const QImage& out = Pixels(raster);
    ASSERT_EQ(c.size, out.size());
    for (int y = 0; y < out.height(); ++y)
      for (int x = 0; x < out.width(); ++x) {
        QPoint p = c.from(x, y);
        EXPECT_EQ(Distinct(p.x(), p.y()), out.pixel(x, y)) << x << "," << y;
      }
  }
}

TEST_F(RasterTest, FreeTurnFillsTheCornersWithTheBackground) {
  CComPtr<IRaster> raster = MakeRaster(20, 10, [](int, int) { return qRgb(255, 0, 0); });
  ASSERT_EQ(S_OK, As<IRotateBackground>(raster)->RotateWithBackground(0.125f, 0, RGB(0, 0, 255)));
  const QImage& out = Pixels(raster);
  // The bounding box of a 20 x 10 picture turned by 45 degrees.
  EXPECT_EQ(QSize(21, 21), out.size());
  EXPECT_EQ(qRgb(0, 0, 255), out.pixel(0, 0));
  EXPECT_EQ(qRgb(0, 0, 255), out.pixel(20, 20));
  EXPECT_EQ(qRgb(255, 0, 0), out.pixel(10, 10));
  CComPtr<IRaster> again = MakeRaster(20, 10, [](int, int) { return qRgb(255, 0, 0); });
  As<IRotateBackground>(again)->RotateWithBackground(0.125f, 0, RGB(0, 0, 255));
  EXPECT_EQ(out, Pixels(again));

  // The plain turn fills with white.
  CComPtr<IRaster> white = MakeRaster(20, 10, [](int, int) { return qRgb(255, 0, 0); });
  ASSERT_EQ(S_OK, white->Rotate(0.125f));
  EXPECT_EQ(qRgb(255, 255, 255), Pixels(white).pixel(0, 0));
}

TEST_F(RasterTest, LookUpTablesMapEachChannelAfterTheMasterCurve) {
  CComPtr<IRaster> raster =
      MakeRaster(2, 1, [](int x, int) { return x == 0 ? qRgb(10, 20, 30) : qRgb(255, 0, 128); });
  SAFEARRAYBOUND bounds[2] = {{256, 0}, {4, 0}};
  SAFEARRAY* array = SafeArrayCreate(VT_UI1, 2, bounds);
  BYTE* t = nullptr;
  SafeArrayAccessData(array, reinterpret_cast<void**>(&t));
  for (int i = 0; i < 256; ++i) {
    t[i] = BYTE(255 - i);                  // master: invert
    t[256 + i] = BYTE(i);                  // red: identity
    t[512 + i] = BYTE(i / 2);              // green: halve
    t[768 + i] = BYTE(i < 128 ? 0 : 255);  // blue: threshold
  }
  SafeArrayUnaccessData(array);
  VARIANT tables;
  VariantInit(&tables);
  tables.vt = VT_ARRAY | VT_UI1;
  tables.parray = array;
  ASSERT_EQ(S_OK, As<ILutApply>(raster)->ApplyLut(tables));
  EXPECT_EQ(qRgb(245, 117, 255), Pixels(raster).pixel(0, 0));
  EXPECT_EQ(qRgb(0, 127, 0), Pixels(raster).pixel(1, 0));
  VariantClear(&tables);

  VARIANT wrong;
  VariantInit(&wrong);
  wrong.vt = VT_I4;
  EXPECT_EQ(E_INVALIDARG, As<ILutApply>(raster)->ApplyLut(wrong));
  SAFEARRAY* shortArray = SafeArrayCreateVector(VT_UI1, 0, 512);
  wrong.vt = VT_ARRAY | VT_UI1;
  wrong.parray = shortArray;
  EXPECT_EQ(E_INVALIDARG, As<ILutApply>(raster)->ApplyLut(wrong));
  VariantClear(&wrong);
}

TEST_F(RasterTest, SaturationMovesAwayFromOrTowardsGrey) {
  struct Case {
    float factor;
    QRgb expected;
  } cases[] = {{0.0f, qRgb(100, 150, 200)},
               {-1.0f, qRgb(141, 141, 141)},
               {0.8f, qRgb(67, 157, 247)},
               {-0.4f, qRgb(116, 146, 176)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    CComPtr<IRaster> raster = MakeRaster(1, 1, [](int, int) { return qRgb(100, 150, 200); });
    ASSERT_EQ(S_OK, As<ISaturation>(raster)->SetSaturation(c.factor));
    EXPECT_EQ(c.expected, Pixels(raster).pixel(0, 0));
  }
}

TEST_F(RasterTest, ATransparentColourReplacesTheMaskAndClearingItRestoresTheColours) {
  const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), green = qRgb(0, 128, 0);
  CComPtr<IRaster> raster = MakeRaster(3, 1, [&](int x, int) {
    return x == 0 ? red : x == 1 ? blue : green;
  });
  const auto alphas = [&] {
    const QImage& image = Pixels(raster);
    return std::vector<int>{qAlpha(image.pixel(0, 0)), qAlpha(image.pixel(1, 0)), qAlpha(image.pixel(2, 0))};
  };
  ASSERT_EQ(S_OK, raster->SetTransparentColor(RGB(255, 0, 0)));
  EXPECT_EQ((std::vector<int>{0, 255, 255}), alphas());
  VARIANT_BOOL yes = VARIANT_FALSE;
  ASSERT_EQ(S_OK, raster->get_HasAlpha(&yes));
  EXPECT_EQ(VARIANT_TRUE, yes);
  // A second colour is the mask now; the first is opaque again.
  ASSERT_EQ(S_OK, raster->SetTransparentColor(RGB(0, 0, 255)));
  EXPECT_EQ((std::vector<int>{255, 0, 255}), alphas());
  ASSERT_EQ(S_OK, raster->ClearMask());
  ASSERT_EQ(S_OK, raster->get_HasAlpha(&yes));
  EXPECT_EQ(VARIANT_FALSE, yes);
  EXPECT_EQ(red, Pixels(raster).pixel(0, 0));
  EXPECT_EQ(blue, Pixels(raster).pixel(1, 0));
  EXPECT_EQ(green, Pixels(raster).pixel(2, 0));
  CComPtr<IRaster> empty = NewRaster();
  EXPECT_EQ(E_UNEXPECTED, empty->SetTransparentColor(RGB(1, 2, 3)));
  EXPECT_EQ(E_UNEXPECTED, empty->ClearMask());
}

TEST_F(RasterTest, MemoryQueries) {
  CComPtr<IRaster> raster = MakeRaster(2, 2, Distinct);
  VARIANT_BOOL yes = VARIANT_TRUE;
  ASSERT_EQ(S_OK, raster->get_HasAlpha(&yes));
  EXPECT_EQ(VARIANT_FALSE, yes);
  yes = VARIANT_TRUE;
  ASSERT_EQ(S_OK, raster->get_HasDisplayCopy(&yes));
  EXPECT_EQ(VARIANT_FALSE, yes);
  ASSERT_EQ(S_OK, raster->KeyByHue(0.0f, 0.01f, 0.0f, 0.0f, 0.0f));
  raster->get_HasAlpha(&yes);
  EXPECT_EQ(VARIANT_TRUE, yes);
}

// A JPEG's key is the digest of its compressed bytes, asked again, from a second raster of the
// same bytes, and with its source shared during a print run or not.
TEST_F(RasterTest, AJpegsKeyIsTheDigestOfItsBytes) {
  velmora::test::TempDir dir;
  CComPtr<IRaster> source = MakeRaster(40, 30, [](int x, int y) { return qRgb(x * 6, y * 8, (x + y) * 3); });
  Bstr path(U16((dir / "k.jpg").string()));
  ASSERT_EQ(S_OK, source->SaveFile(path.b, kFormatJpegFile, 24, 95));
  const std::string bytes = velmora::test::ReadFileBytes(dir / "k.jpg");
  XXH3_state_t state;
  XXH3_128bits_reset(&state);
  XXH3_128bits_update(&state, "raster-jpeg", sizeof "raster-jpeg");
  XXH3_128bits_update(&state, bytes.data(), bytes.size());
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(&state));
  const QByteArray expected(reinterpret_cast<const char*>(canonical.digest), 16);
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared);
    const std::shared_ptr<void> hold = shared ? CRaster::HoldSharedDecodes() : nullptr;
    for (int raster = 0; raster < 2; ++raster) {
      CComPtr<IRaster> loaded = NewRaster();
      ASSERT_EQ(S_OK, loaded->LoadFile(path.b));
      for (int ask = 0; ask < 2; ++ask) {
        BYTE key[16] = {};
        ASSERT_EQ(S_OK, CRaster::FromInterface(loaded)->ContentDigest(key));
        EXPECT_EQ(expected, QByteArray(reinterpret_cast<const char*>(key), 16));
      }
    }
  }
}

// A mask colour or a mask bitmap cuts pixels away through their alpha; one mask replaces the last,
// and ClearMask gives the pixels back as they were before the mask.
TEST_F(RasterTest, TransparentColourMaskAndClearMask) {
  const QRgb key = qRgb(0, 128, 255);
  auto picture = [&](int x, int) { return x == 1 ? key : qRgb(200, 10, 10); };
  CComPtr<IRaster> raster = MakeRaster(3, 2, picture);
  const QImage before = Pixels(raster);
  // COLORREF: red in the low byte.
  ASSERT_EQ(S_OK, raster->SetTransparentColor(COLORREF(0xFF8000)));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(qAlpha(Pixels(raster).pixel(x, y)), x == 1 ? 0 : 255) << x << "," << y;
      EXPECT_EQ(Pixels(raster).pixel(x, y) & RGB_MASK, picture(x, y) & RGB_MASK);
    }
  // A mask bitmap that keeps everything replaces the colour key.
  CComPtr<IRaster> white = MakeRaster(3, 2, [](int, int) { return qRgb(255, 255, 255); });
  ASSERT_EQ(S_OK, raster->SetMask(white));
  EXPECT_EQ(qAlpha(Pixels(raster).pixel(1, 0)), 255);
  ASSERT_EQ(S_OK, raster->SetTransparentColor(COLORREF(0xFF8000)));
  ASSERT_EQ(S_OK, raster->ClearMask());
  EXPECT_EQ(Pixels(raster).convertToFormat(QImage::Format_RGB32), before);
  EXPECT_FALSE(Pixels(raster).hasAlphaChannel());
  // A picture's own alpha is no mask: clearing leaves it.
  CComPtr<IRaster> own = MakeRaster(
      2, 1, [](int x, int) { return qRgba(9, 9, 9, x ? 0 : 255); }, true);
  ASSERT_EQ(S_OK, own->ClearMask());
  EXPECT_EQ(qAlpha(Pixels(own).pixel(1, 0)), 0);
  EXPECT_EQ(E_UNEXPECTED, NewRaster()->SetTransparentColor(0));
}
