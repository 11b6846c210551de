/*
 * Checks how a page is placed on its paper, what the page receives when it is drawn, and how a
 * single picture becomes a bitmap. Recording pages and pictures note the target rectangles, flags
 * and clips handed to them, so placement can be tested without real output. Where pixels matter, a
 * memory context or the returned raster is read back. The failure tests expect exceptions, both
 * for turned frames and for a picture that cannot be drawn.
 */
#include "output/render.h"

#include "com/comdef.h"
#include "output/renderdevice.h"
#include "rendertest.h"

namespace {

using namespace rendertest;
using yvoImage::TYvoSize;

class RenderPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Gui();
    yvoImage::RegisterEngineClasses();
  }
};

// 8 x 10 inch paper at 100 dpi; a 6 x 4 inch page is 600 x 400 pixels.
TEST_F(RenderPageTest, AlignmentPlacesThePageOnItsPaper) {
  struct Case {
    LONG align;
    RECT expected;
  };
  // The free space is 800 - 600 = 200 across and 1000 - 400 = 600 down. Centring takes half of it,
  // giving 100 and 300; right and bottom alignment take all of it. Values 0 and 10 land in the
  // centre just like 1.
  const Case cases[] = {
      {0, {100, 300, 700, 700}},  {1, {100, 300, 700, 700}},  {2, {0, 0, 600, 400}},
      {3, {0, 600, 600, 1000}},   {4, {200, 0, 800, 400}},    {5, {200, 600, 800, 1000}},
      {6, {0, 300, 600, 700}},    {7, {200, 300, 800, 700}},  {8, {100, 0, 700, 400}},
      {9, {100, 600, 700, 1000}}, {10, {100, 300, 700, 700}},
  };
  const TYvoSize paper{yvoImage::Inch, 8, 10, 0};
  const RECT target{0, 0, 800, 1000};
  MemoryDc dc(1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    ThePrinterDevice device(dc, c.align);
    RecordingPage inches({yvoImage::Inch, 6, 4, 0});
    // The same page in other units: 6 x 25.4 = 152.4 and 4 x 25.4 = 101.6. The conversion must not
    // move an edge by even one pixel.
    RecordingPage millimetres({yvoImage::Millimetre, 152.4, 101.6, 0});
    // A page as large as the paper leaves no free space, so the alignment has no effect on it.
    RecordingPage whole({yvoImage::Inch, 8, 10, 0});
    RenderPageOnPaper(device, target, inches, paper, 0);
    RenderPageOnPaper(device, target, millimetres, paper, 0);
    RenderPageOnPaper(device, target, whole, paper, 0);
    // This frame covers the whole 6 x 4 page, so it must land in the same rectangle as the page
    // drawn without a frame.
    RenderPageToDevice(device, target, inches, paper, {yvoImage::Inch, 3, 2, 6, 4, 0}, 0);
    for (RecordingPage* page : {&inches, &millimetres}) {
      for (const PreviewCall& call : page->calls) {
        EXPECT_EQ(c.expected.left, call.target.left);
        EXPECT_EQ(c.expected.top, call.target.top);
        EXPECT_EQ(c.expected.right, call.target.right);
        EXPECT_EQ(c.expected.bottom, call.target.bottom);
      }
    }
    ASSERT_EQ(1u, whole.calls.size());
    EXPECT_EQ(0, whole.calls[0].target.left);
    EXPECT_EQ(0, whole.calls[0].target.top);
    EXPECT_EQ(800, whole.calls[0].target.right);
    EXPECT_EQ(1000, whole.calls[0].target.bottom);
  }
}

TEST_F(RenderPageTest, PageReceivesFinalKindPaperClipAndFlags) {
  MemoryDc dc(80, 100, RGB(0, 0, 0));
  // Alignment 2 is top left. At 10 pixels per inch the page covers 60 x 40 of the 80 x 100 pixels.
  ThePrinterDevice device(dc, 2);
  ColorImage picture(qRgb(0, 0, 255));
  RecordingPage page({yvoImage::Inch, 6, 4, 0});
  page.picture = &picture;
  const TYvoSize paper{yvoImage::Inch, 8, 10, 0};
  RenderPageOnPaper(device, {0, 0, 80, 100}, page, paper, 0);
  RenderPageToDevice(device, {0, 0, 80, 100}, page, paper, {yvoImage::Inch, 3, 2, 6, 4, 0}, 1);
  ASSERT_EQ(2u, page.calls.size());
  // The page sees more flag bits than the caller passed: 0 arrives as 0x01, and 1 arrives as 0x21.
  EXPECT_EQ(0x01, page.calls[0].flags);
  EXPECT_EQ(0x21, page.calls[1].flags);
  for (const PreviewCall& call : page.calls) {
    EXPECT_EQ(2, call.kind);
    EXPECT_EQ(call.subjectNumber, 0);
    ASSERT_TRUE(call.clip);
    EXPECT_EQ(RenderClip::kFrame, call.clip->kind);
    // The clip is the 8 x 10 paper, not the 6 x 4 page.
    EXPECT_DOUBLE_EQ(8, call.clip->frame.width);
    EXPECT_DOUBLE_EQ(10, call.clip->frame.height);
  }
  // The picture went through the engine's call into the top-left place, with the flags.
  EXPECT_EQ(0x21, picture.lastFlags);
  // The middle of the page is painted; the point below lies right of and beneath it and keeps the
  // black background.
  EXPECT_EQ(RGB(0, 0, 255), dc.Pixel(30, 20));
  EXPECT_EQ(RGB(0, 0, 0), dc.Pixel(70, 50));
}

TEST_F(RenderPageTest, TurnedFramesCannotBeMapped) {
  yvoImage::TYvoFrameMapping mapping;
  const yvoImage::TYvoFrame<> plain{yvoImage::Inch, 1, 1, 2, 2, 0};
  const yvoImage::TYvoFrame<> turned{yvoImage::Inch, 1, 1, 2, 2, 0.25};
  // A turn is refused on either side of the mapping.
  EXPECT_THROW(RenderMapFrames(mapping, turned, plain), yvoImage::IllegalMappingParameter);
  EXPECT_THROW(RenderMapFrames(mapping, plain, turned), yvoImage::IllegalMappingParameter);
}

TEST_F(RenderPageTest, ImageToBitmapFitsThePictureOnWhite) {
  ColorImage portrait(qRgb(10, 20, 30));
  CComPtr<yvoImage::IRaster> raster = RenderImageToBitmap(nullptr, &portrait, 300, 200);
  ASSERT_TRUE(raster);
  LONG w = 0, h = 0;
  raster->get_Width(&w);
  raster->get_Height(&h);
  // The raster takes the picture's shape instead of padding it to 300 x 200: the height fills the
  // box and the width follows from it.
  EXPECT_EQ(200, h);
  EXPECT_EQ(133, w);
  EXPECT_EQ(1, portrait.drawn);
  EXPECT_EQ(133, portrait.lastTarget.right);
  HDC dc = nullptr;
  ASSERT_EQ(S_OK, raster->GetDC(&dc));
  EXPECT_EQ(RGB(10, 20, 30), GetPixel(dc, 66, 100));
  raster->ReleaseDC(dc);

  // Without a picture there is no shape to follow, so the full box comes back in white, up to its
  // last pixel.
  CComPtr<yvoImage::IRaster> blank = RenderImageToBitmap(nullptr, nullptr, 300, 200);
  ASSERT_TRUE(blank);
  blank->get_Width(&w);
  blank->get_Height(&h);
  EXPECT_EQ(300, w);
  EXPECT_EQ(200, h);
  ASSERT_EQ(S_OK, blank->GetDC(&dc));
  EXPECT_EQ(RGB(255, 255, 255), GetPixel(dc, 150, 100));
  EXPECT_EQ(RGB(255, 255, 255), GetPixel(dc, 299, 199));
  blank->ReleaseDC(dc);
}

TEST_F(RenderPageTest, ImageToBitmapReleasesTheContextWhenDrawingFails) {
  ColorImage failing;
  failing.failure = E_OUTOFMEMORY;
  EXPECT_THROW(RenderImageToBitmap(nullptr, &failing, 30, 20), _com_error);
  ASSERT_NE(nullptr, failing.lastDc);
  // SetICMMode answers 0 only on failure, as a live context reports a non-zero mode.
  EXPECT_EQ(0, SetICMMode(failing.lastDc, ICM_QUERY));  // the context is gone
}

}  // namespace
