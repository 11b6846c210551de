// A graphic's holder and content digest over the engine's own raster and picture holder.
#include <gtest/gtest.h>

#include <array>

#include "afx/gdi.h"
#include "com/comptr.h"
#include "imaging/raster.h"
#include "imaging/yvoimage.h"
#include "pages/infosource/graphic.h"

namespace {

using Digest = std::array<uint8_t, 16>;

// Returns a new 8 by 6 raster painted pixel by pixel, so two calls with one colour give separate
// objects with equal content. CoCreateInstance depends on the engine classes that SetUp registers.
CComPtr<yvoImage::IRaster> GraphicTestRaster(COLORREF colour) {
  CComPtr<yvoImage::IRaster> raster;
  EXPECT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<yvoImage::IRaster>(),
                                   reinterpret_cast<void**>(&raster)));
  EXPECT_EQ(S_OK, raster->Create(8, 6, 24, 0));
  HDC dc = nullptr;
  if (SUCCEEDED(raster->GetDC(&dc)) && dc) {
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) SetPixel(dc, x, y, colour);
    raster->ReleaseDC(dc);
  }
  return raster;
}

bool GraphicDigestIsZero(const Digest& d) {
  for (uint8_t b : d)
    if (b) return false;
  return true;
}

class GraphicDigestTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no raster is requested without its
  // class.
  void SetUp() override { ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses()); }
  const RECT frame{0, 0, 8, 6};
};

TEST_F(GraphicDigestTest, EqualContentGivesEqualDigestsAndThePictureMaskValueAndMaskCount) {
  CGraphic plain(GraphicTestRaster(RGB(200, 10, 10)), frame);
  ASSERT_TRUE(plain.GetHolder());
  // This is a copy, so the second call below is compared with the earlier bytes and not with
  // itself.
  const Digest first = plain.GetDigest();
  EXPECT_FALSE(GraphicDigestIsZero(first));
  EXPECT_EQ(plain.GetDigest(), first);  // kept, not computed again

  CGraphic same(GraphicTestRaster(RGB(200, 10, 10)), frame);
  EXPECT_EQ(same.GetDigest(), first);
  CGraphic other(GraphicTestRaster(RGB(10, 200, 10)), frame);
  EXPECT_NE(other.GetDigest(), first);

  CComPtr<yvoImage::IRaster> mask = GraphicTestRaster(RGB(255, 255, 255));
  // Same pixels as plain, but mask value 7 and no mask raster; the digest has to cover the value
  // by itself. The next graphic keeps the 7 and adds a raster.
  CGraphic valued(GraphicTestRaster(RGB(200, 10, 10)), CGraphic::Mask{7, nullptr}, frame);
  EXPECT_NE(valued.GetDigest(), first);
  CGraphic masked(GraphicTestRaster(RGB(200, 10, 10)), CGraphic::Mask{7, mask}, frame);
  EXPECT_NE(masked.GetDigest(), valued.GetDigest());
}

TEST_F(GraphicDigestTest, AGivenDigestIsKeptAndAGraphicWithoutHolderRaises) {
  Digest given{};
  given[15] = 1;
  // The given digest has nothing to do with the pixels, so getting it back shows that the content
  // was not digested.
  CGraphic known(GraphicTestRaster(RGB(1, 2, 3)), CGraphic::Mask{-1, nullptr}, frame, given);
  EXPECT_EQ(known.GetDigest(), given);

  CGraphic empty;
  try {
    // A default graphic has no holder to take a digest from, and this is reported by an exception,
    // not by a zero digest.
    empty.GetDigest();
    ADD_FAILURE() << "no error";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_POINTER);
  }
}

}  // namespace
