/*
 * Builds two four-pixel toolbar bitmaps in memory, one of 24 and one of 32 bits, and registers
 * them with a shared button layout as resources during static initialisation, before a test runs.
 * The tests load them through CAlphaToolBar and compare single pixels of the normal, hot and
 * disabled image lists. The reported common-controls version is a replaceable function shared by
 * the whole process, so the fixture sets it back to 6 after each test.
 */
#include "controls/alphatoolbar.h"

#include <gtest/gtest.h>

#include <vector>

#include "win32/resources.h"

namespace {

constexpr UINT kBar24 = 7101;
constexpr UINT kBar32 = 7102;

// Two 2 x 1 images side by side: white, RGB(128,128,128), the mask grey, and a half-transparent red.
std::vector<BYTE> AlphaBarBitmap(int bits) {
  const int width = 4, height = 1;
  // Bitmap rows are padded to a multiple of 4 bytes: 4 pixels take 12 bytes at 24 bits and 16 at
  // 32, so neither needs filler here.
  const size_t stride = (size_t(width) * size_t(bits) / 8 + 3) / 4 * 4;
  // The zero fill also sets the header fields not written below, among them the compression (0 is
  // uncompressed).
  std::vector<BYTE> bytes(40 + stride * height, 0);
  auto put32 = [&bytes](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = BYTE(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, width);
  put32(8, height);
  bytes[12] = 1;
  bytes[14] = BYTE(bits);
  // Bytes in memory order: blue, green, red, alpha. The last pixel is thus red 200 with alpha 128;
  // at 24 bits the inner loop stops after three bytes and drops the alpha.
  const BYTE pixels[4][4] = {
      {255, 255, 255, 255}, {128, 128, 128, 255}, {192, 192, 192, 255}, {0, 0, 200, 128}};
  for (int x = 0; x < width; ++x)
    for (int c = 0; c < bits / 8; ++c) bytes[40 + size_t(x) * size_t(bits / 8) + size_t(c)] = pixels[x][c];
  return bytes;
}

const std::vector<BYTE>& Bitmap24() {
  static const std::vector<BYTE> bytes = AlphaBarBitmap(24);
  return bytes;
}
const std::vector<BYTE>& Bitmap32() {
  static const std::vector<BYTE> bytes = AlphaBarBitmap(32);
  return bytes;
}
const std::vector<BYTE>& BarResource() {
  // Two images for three items: the 0 between the commands 100 and 101 is a separator and uses no
  // image.
  static const std::vector<BYTE> bytes = MakeToolBarResource(CToolBarData{1, 2, 1, {100, 0, 101}});
  return bytes;
}

// Only pointers are passed here, so the bytes live in function-local statics: made on first use,
// they are ready whatever the initialisation order, and they are destroyed after this object.
const ResourceTableRegistrar g_alphaBarResources(
    {}, {{RT_BITMAP, MAKEINTRESOURCE(kBar24), Bitmap24().data(), Bitmap24().size()},
         {RT_BITMAP, MAKEINTRESOURCE(kBar32), Bitmap32().data(), Bitmap32().size()},
         {RT_TOOLBAR, MAKEINTRESOURCE(kBar24), BarResource().data(), BarResource().size()},
         {RT_TOOLBAR, MAKEINTRESOURCE(kBar32), BarResource().data(), BarResource().size()}});

class AlphaToolBar : public ::testing::Test {
 protected:
  void TearDown() override {
    CAlphaToolBar::CommonControlsVersion() = [] { return 6; };
  }
  static QRgb Pixel(CImageList* list, int image, int x) { return list->GetImage(image).pixel(x, 0); }
};

TEST_F(AlphaToolBar, DerivedImagesKeepWhiteAndMapGreyAsComputed) {
  EXPECT_EQ(CAlphaToolBar::DisabledGrey(255, 255, 255), 255);
  EXPECT_EQ(CAlphaToolBar::HotComponent(255), 255);
  EXPECT_EQ(CAlphaToolBar::DisabledGrey(128, 128, 128), 180);
  EXPECT_EQ(CAlphaToolBar::HotComponent(128), 97);

  CAlphaToolBar bar;
  ASSERT_TRUE(bar.LoadToolBar(kBar32, 1));
  EXPECT_EQ(bar.GetColorDepth(), 32);
  EXPECT_EQ(bar.GetCount(), 3);
  EXPECT_EQ(bar.GetButtonSize(), CSize(10, 8));
  ASSERT_EQ(bar.GetImageList()->GetImageCount(), 2);
  ASSERT_EQ(bar.GetDisabledImageList()->GetImageCount(), 2);
  ASSERT_EQ(bar.GetHotImageList()->GetImageCount(), 2);
  EXPECT_EQ(Pixel(bar.GetDisabledImageList(), 0, 0), qRgba(255, 255, 255, 255));
  EXPECT_EQ(Pixel(bar.GetHotImageList(), 0, 0), qRgba(255, 255, 255, 255));
  EXPECT_EQ(Pixel(bar.GetDisabledImageList(), 0, 1), qRgba(180, 180, 180, 255));
  EXPECT_EQ(Pixel(bar.GetHotImageList(), 0, 1), qRgba(97, 97, 97, 255));
  // Alpha travels through all three; the hot picture starts from the colours, not the greys.
  EXPECT_EQ(qAlpha(Pixel(bar.GetImageList(), 1, 1)), 128);
  EXPECT_EQ(Pixel(bar.GetHotImageList(), 1, 1), qRgba(CAlphaToolBar::HotComponent(200), 0, 0, 128));
  // 192 grey is an ordinary colour with alpha.
  EXPECT_EQ(qAlpha(Pixel(bar.GetImageList(), 1, 0)), 255);
}

TEST_F(AlphaToolBar, TwentyFourBitPicturesAreMaskedByTheGrey) {
  struct Case {
    int version;
    UINT bitmap;
    int depth;
  } cases[] = {{6, kBar24, 32}, {5, kBar32, 24}};
  for (const Case& c : cases) {
    // The function refers to an entry of cases, which ends with the test body; TearDown then
    // replaces it.
    CAlphaToolBar::CommonControlsVersion() = [&] { return c.version; };
    CAlphaToolBar bar;
    ASSERT_TRUE(bar.LoadToolBar(c.bitmap, 1)) << c.version;
    EXPECT_EQ(bar.GetColorDepth(), c.depth);
    for (CImageList* list : {bar.GetImageList(), bar.GetHotImageList(), bar.GetDisabledImageList()}) {
      ASSERT_TRUE(list);
      EXPECT_EQ(qAlpha(Pixel(list, 1, 0)), 0) << c.version;    // the mask grey
      EXPECT_EQ(qAlpha(Pixel(list, 1, 1)), 255) << c.version;  // no alpha read from 24 bits
    }
    EXPECT_EQ(Pixel(bar.GetDisabledImageList(), 0, 1), qRgba(180, 180, 180, 255));
  }
}

TEST_F(AlphaToolBar, WithoutAlphaModeOnlyTheNormalListExists) {
  CAlphaToolBar bar;
  ASSERT_TRUE(bar.LoadToolBar(kBar24, 0));
  EXPECT_EQ(bar.GetColorDepth(), 4);
  ASSERT_TRUE(bar.GetImageList());
  EXPECT_EQ(bar.GetImageList()->GetImageCount(), 2);
  EXPECT_EQ(bar.GetHotImageList(), nullptr);
  EXPECT_EQ(bar.GetDisabledImageList(), nullptr);
  EXPECT_FALSE(bar.LoadToolBar(7199, 1));  // no such resource
}

}  // namespace
