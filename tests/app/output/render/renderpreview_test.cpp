/*
 * Renders page previews into small bitmaps and checks them pixel by pixel. Each test fills a
 * memory context with a ground colour, wraps it in a display device and calls RenderPagePreview
 * with a page that records its drawing calls. The tests then compare pixels, the rectangle handed
 * back or the arguments that reached the page. Colours are compared exactly, so the fixture
 * switches colour management off before each test and puts the saved settings back afterwards.
 */
#include <string>
#include <vector>

#include "afx/dialog.h"
#include "core/colormanagement.h"
#include "output/render.h"
#include "output/renderdevice.h"
#include "rendertest.h"

namespace {

using namespace rendertest;
using yvoImage::TYvoSize;

constexpr COLORREF kGround = RGB(0, 128, 0);
constexpr COLORREF kGrey = RGB(128, 128, 128);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kFold = RGB(250, 250, 250);
const TYvoSize kWholePage{yvoImage::Relative, 1.0, 1.0, 0.0};

class RenderPreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Gui();
    m_saved = ColorManagementSettings::Current();
    ColorManagementSettings::Current().enabled = 0;
    const double base = LOWORD(GetDialogBaseUnits());
    // The limits scale with the horizontal dialog base unit and are truncated to whole pixels: a
    // base unit of 8 gives a threshold of 20, a corner cap of 14 and a margin cap of 4.
    m_threshold = int(base * 10 * 0.25);
    m_cornerCap = int(base * 7 * 0.25);
    m_marginCap = int(base * 2 * 0.25);
  }
  void TearDown() override { ColorManagementSettings::Current() = m_saved; }

  // The context as text: g ground, # frame grey, w white, f fold, ? anything else.
  static std::vector<std::string> Picture(const MemoryDc& dc, int width, int height) {
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
      std::string row;
      for (int x = 0; x < width; ++x) {
        const COLORREF c = dc.Pixel(x, y);
        row += c == kGround ? 'g' : c == kGrey ? '#' : c == kWhite ? 'w' : c == kFold ? 'f' : '?';
      }
      rows.push_back(row);
    }
    return rows;
  }

  ColorManagementSettings m_saved;
  int m_threshold = 0;
  int m_cornerCap = 0;
  int m_marginCap = 0;
};

// A 4 x 3 page into 12 x 9 pixels: no margin (4 % of 9 is below one pixel).
TEST_F(RenderPreviewTest, SmallPreviewsMatchTheirFixtures) {
  // The page is 9 pixels high here. Were the threshold not above that, style 3 would fold its
  // corner and no longer match the framed fixture.
  ASSERT_GT(m_threshold, 9) << "a corner would be folded";
  const std::vector<std::string> thin = {
      "gggggggggggggg", "g#############", "g#wwwwwwwwwww#", "g#wwwwwwwwwww#",
      "g#wwwwwwwwwww#", "g#wwwwwwwwwww#", "g#wwwwwwwwwww#", "g#wwwwwwwwwww#",
      "g#wwwwwwwwwww#", "g#wwwwwwwwwww#", "g#############",
  };
  const std::vector<std::string> framed = {
      "gggggggggggggg", "gggggggggggggg", "gg############", "gg#wwwwwwwwww#",
      "gg#wwwwwwwwww#", "gg#wwwwwwwwww#", "gg#wwwwwwwwww#", "gg#wwwwwwwwww#",
      "gg#wwwwwwwwww#", "gg#wwwwwwwwww#", "gg############",
  };
  const std::vector<std::string> bare = {
      "gggggggggggggg", "gggggggggggggg", "ggwwwwwwwwwwww", "ggwwwwwwwwwwww",
      "ggwwwwwwwwwwww", "ggwwwwwwwwwwww", "ggwwwwwwwwwwww", "ggwwwwwwwwwwww",
      "ggwwwwwwwwwwww", "ggwwwwwwwwwwww", "ggwwwwwwwwwwww",
  };
  // Indexed by style: 0 has no frame, 1 has its frame one pixel outside the rectangle, 2 and 3
  // have it inside. Style 3 equals style 2 only because the page is too small for a fold.
  const std::vector<std::string>* expected[] = {&bare, &thin, &framed, &framed};
  for (int style = 0; style <= 3; ++style) {
    SCOPED_TRACE(style);
    MemoryDc dc(14, 11, kGround);
    DisplayDevice device(dc);
    RecordingPage page({yvoImage::Inch, 4, 3, 0});
    RECT out{};
    RenderPagePreview(device, {2, 2, 14, 11}, page, kWholePage, 0, style, false, &out);
    EXPECT_EQ(*expected[style], Picture(dc, 14, 11));
    // The rectangle handed back is the same for the four styles, although the frame lies outside
    // it in one and covers its edge in others.
    EXPECT_EQ(2, out.left);
    EXPECT_EQ(14, out.right);
    ASSERT_EQ(1u, page.calls.size());
    EXPECT_EQ(0, page.calls[0].kind);
  }
}

TEST_F(RenderPreviewTest, LargePreviewsCapCornerAndMargin) {
  // Inside the margin the rectangle has the page's proportions exactly.
  const int e = m_marginCap;
  const int c = m_cornerCap;
  // With a margin of 4 this is 408 x 308 pixels. Four percent of 308 would be 12, so the cap
  // decides the margin.
  const RECT rect{10, 10, 10 + 400 + 2 * e, 10 + 300 + 2 * e};
  for (const int style : {2, 3}) {
    SCOPED_TRACE(style);
    MemoryDc dc(440, 340, kGround);
    DisplayDevice device(dc);
    RecordingPage page({yvoImage::Inch, 4, 3, 0});
    RECT out{};
    RenderPagePreview(device, rect, page, kWholePage, 0, style, false, &out);
    EXPECT_EQ(10 + e, out.left);
    EXPECT_EQ(10 + e, out.top);
    EXPECT_EQ(10 + e + 400, out.right);
    EXPECT_EQ(10 + e + 300, out.bottom);
    // The right edge of a RECT is exclusive, so the last drawn column is one to its left.
    const int right = rect.right - 1, top = rect.top;
    EXPECT_EQ(kGrey, dc.Pixel(rect.left, rect.top + 50));  // the frame grows by the margin
    EXPECT_EQ(kGround, dc.Pixel(rect.left - 1, rect.top + 50));
    EXPECT_EQ(kGrey, dc.Pixel(right - c - 1, top));  // the top line reaches the fold
    if (style == 2) {
      EXPECT_EQ(kGrey, dc.Pixel(right, top));
      EXPECT_EQ(kWhite, dc.Pixel(right - 2, top + 2));
    } else {
      EXPECT_EQ(kGround, dc.Pixel(right, top));  // folded away: the ground shows
      EXPECT_EQ(kGround, dc.Pixel(right - c + 1, top));
      EXPECT_EQ(kGrey, dc.Pixel(right - c, top + c));  // the fold's outline
      EXPECT_EQ(kGrey, dc.Pixel(right, top + c));
      EXPECT_EQ(kFold, dc.Pixel(right - c + 1, top + c - 2));
    }
  }
}

TEST_F(RenderPreviewTest, ASubjectStepLeavesTheCallersPixels) {
  MemoryDc dc(60, 50, kGround);
  DisplayDevice device(dc);
  RecordingPage page({yvoImage::Inch, 4, 3, 0});
  // The null pointer shows that a caller need not ask for the drawn rectangle.
  RenderPagePreview(device, {5, 5, 55, 45}, page, kWholePage, 7, 0, 3, nullptr);
  // Every third pixel in both directions is sampled, inside and outside the target rectangle.
  for (int x = 0; x < 60; x += 3)
    for (int y = 0; y < 50; y += 3) ASSERT_EQ(kGround, dc.Pixel(x, y)) << x << "," << y;
  ASSERT_EQ(1u, page.calls.size());
  EXPECT_EQ(3, page.calls[0].subjectNumber);
  EXPECT_EQ(7, page.calls[0].flags);
}

TEST_F(RenderPreviewTest, AShownPartSmallerThanThePageReachesBeyondTheFittedRectangle) {
  MemoryDc dc(100, 80, kGround);
  DisplayDevice device(dc);
  ColorImage picture(qRgb(0, 0, 255));
  RecordingPage page({yvoImage::Inch, 4, 3, 0});
  page.picture = &picture;
  RECT out{};
  // The middle half of the page into 40 x 30 pixels inside a 1-pixel margin: the whole page is
  // 80 x 60, centred on it.
  RenderPagePreview(device, {30, 25, 72, 57}, page, {yvoImage::Inch, 2, 1.5, 0}, 0, 0, false, &out);
  // The target is 42 x 32 pixels; less one pixel on each side that leaves 40 x 30, from 31 to 71
  // across.
  EXPECT_EQ(31, out.left);
  EXPECT_EQ(71, out.right);
  ASSERT_EQ(1u, page.calls.size());
  const RECT& drawn = page.calls[0].target;
  // Centred on the fitted rectangle, the 80-pixel page runs from 11 to 91, beyond 31 and 71.
  EXPECT_LT(drawn.left, out.left);
  EXPECT_GT(drawn.right, out.right);
  EXPECT_EQ(drawn.right - drawn.left, 2 * (out.right - out.left));
  // Five pixels left of the fitted rectangle the page's picture has replaced the ground, so
  // drawing is not clipped to that rectangle.
  EXPECT_EQ(RGB(0, 0, 255), dc.Pixel(out.left - 5, 40));
  EXPECT_EQ(picture.lastTarget.left, drawn.left);
}

TEST_F(RenderPreviewTest, NothingIsDrawnForAPageWithoutSize) {
  MemoryDc dc(20, 20, kGround);
  DisplayDevice device(dc);
  RecordingPage page({yvoImage::Inch, 0, 3, 0});
  // These values are markers: a page of zero width must leave the caller's rectangle unwritten, so
  // the 1 has to survive.
  RECT out{1, 2, 3, 4};
  RenderPagePreview(device, {0, 0, 20, 20}, page, kWholePage, 0, 3, false, &out);
  EXPECT_TRUE(page.calls.empty());
  EXPECT_EQ(1, out.left);
  EXPECT_EQ(kGround, dc.Pixel(10, 10));
}

}  // namespace
