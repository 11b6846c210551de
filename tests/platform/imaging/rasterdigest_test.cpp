// Keys of rasters as page digests take them: equal content gives equal keys, and keying a JPEG
// that waits to be decoded neither decodes it nor spoils the reduced decode of the next draw.
#include <QImage>
#include <QImageWriter>
#include <array>
#include <string>

#include "imaging/designimage.h"
#include "rasterfixture.h"
#include "support/testsupport.h"

using namespace yvoImage;

namespace {

using RasterDigestKey = std::array<BYTE, 16>;

RasterDigestKey RasterDigestOf(IUnknown* raster) {
  RasterDigestKey key{};
  EXPECT_EQ(S_OK, detail::DigestObject(raster, key.data()));
  return key;
}

// A 64 x 64 JPEG whose colours move with the seed.
std::string RasterDigestJpeg(const velmora::test::TempDir& dir, const char* name, int seed) {
  QImage image(64, 64, QImage::Format_RGB32);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) image.setPixel(x, y, qRgb((x * 4 + seed) & 255, y * 4, seed));
  const std::string path = (dir / name).string();
  QImageWriter writer(QString::fromStdString(path), "jpeg");
  EXPECT_TRUE(writer.write(image));
  return path;
}

void RasterDigestLoad(IRaster* raster, const std::string& path) {
  const std::u16string name(path.begin(), path.end());
  BSTR text = SysAllocStringLen(name.data(), UINT(name.size()));
  EXPECT_EQ(S_OK, raster->LoadFile(text));
  SysFreeString(text);
}

}  // namespace

TEST_F(RasterTest, WaitingJpegIsKeyedWithoutBeingDecoded) {
  velmora::test::TempDir dir;
  const std::string first = RasterDigestJpeg(dir, "a.jpg", 0);
  CComPtr<IRaster> a = NewRaster(), again = NewRaster(), other = NewRaster();
  RasterDigestLoad(a, first);
  RasterDigestLoad(again, first);
  RasterDigestLoad(other, RasterDigestJpeg(dir, "b.jpg", 90));
  EXPECT_EQ(RasterDigestOf(a), RasterDigestOf(again));
  EXPECT_NE(RasterDigestOf(a), RasterDigestOf(other));
  // Still waiting: drawn at a quarter it comes DCT-scaled, not reduced from the whole picture.
  EXPECT_EQ(QSize(16, 16), CRaster::FromInterface(a)->PixelsForDrawing(16, 16).size());
}

TEST_F(RasterTest, DecodedPixelsAreKeyedByTheirContent) {
  CComPtr<IRaster> a = MakeRaster(6, 4, Distinct);
  CComPtr<IRaster> same = MakeRaster(6, 4, Distinct);
  CComPtr<IRaster> onePixel =
      MakeRaster(6, 4, [](int x, int y) { return x == 5 && y == 3 ? 0 : Distinct(x, y); });
  CComPtr<IRaster> transposed = MakeRaster(4, 6, [](int x, int y) { return Distinct(y, x); });
  const RasterDigestKey key = RasterDigestOf(a);
  EXPECT_EQ(key, RasterDigestOf(same));
  EXPECT_NE(key, RasterDigestOf(onePixel));
  EXPECT_NE(key, RasterDigestOf(transposed));
  // The resolution only labels saved files; the pixels drawn are the same.
  ASSERT_EQ(S_OK, As<IRasterResolution>(a)->SetResolution(300, 300));
  EXPECT_EQ(key, RasterDigestOf(a));
}
