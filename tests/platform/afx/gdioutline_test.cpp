// Outlines and fills land on the same rows whichever way a DIB section keeps its rows.
#include <gtest/gtest.h>

#include <string>

#include "afxtestenv.h"

namespace {

struct OutlineLayout {
  int bpp;
  int height;  // positive: bottom-up
};

// Runs the same drawing at 24 and 32 bits in both row orders. Coordinates given to the context
// stay the same; only the place of a row in memory changes.
class GdiOutlineRows : public ::testing::TestWithParam<OutlineLayout> {};

constexpr COLORREF kOutlineRed = RGB(255, 0, 0);
constexpr COLORREF kOutlineGreen = RGB(0, 255, 0);
constexpr COLORREF kOutlineBlue = RGB(0, 0, 255);

// The picture drawn below, pixel by pixel (end points of lines left out).
COLORREF OutlineExpected(int x, int y) {
  // The shapes do not overlap, so the order of these tests does not affect the result. Each range
  // is half open, as LineTo leaves out its end: a line from 2 to 12 covers columns 2 to 11.
  if (y == 10 && x >= 2 && x < 12) return kOutlineRed;  // horizontal line
  if (x == 14 && y >= 3 && y < 9) return kOutlineRed;   // vertical line
  if (y == 13 && x >= 1 && x < 6) return kOutlineRed;   // polyline, first leg
  // The corner (6, 13) ends the first leg, which leaves it out, and starts the second, which draws
  // it.
  if (x == 6 && y >= 13 && y < 15) return kOutlineRed;  // polyline, second leg
  if (y == 15) return kOutlineBlue;                     // filled row
  // Rectangle (1,1)-(7,6): red outline, green inside.
  if (x >= 1 && x < 7 && y >= 1 && y < 6)
    return x == 1 || x == 6 || y == 1 || y == 5 ? kOutlineRed : kOutlineGreen;
  return RGB(0, 0, 0);
}

TEST_P(GdiOutlineRows, LinesAndFillsLandOnTheirRows) {
  App();
  const OutlineLayout layout = GetParam();
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{
      sizeof(BITMAPINFOHEADER), 16, layout.height, 1, (WORD)layout.bpp, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(section, nullptr);

  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap* previousBitmap = dc.SelectObject(CBitmap::FromHandle(section));
  CPen pen(PS_SOLID, 1, kOutlineRed);
  CBrush brush(kOutlineGreen);
  CPen* previousPen = dc.SelectObject(&pen);
  CBrush* previousBrush = dc.SelectObject(&brush);

  // LineTo moves the current position to its end, so each separate line needs its own MoveTo.
  dc.MoveTo(2, 10);
  EXPECT_TRUE(dc.LineTo(12, 10));
  dc.MoveTo(14, 3);
  EXPECT_TRUE(dc.LineTo(14, 9));
  const POINT legs[] = {{1, 13}, {6, 13}, {6, 15}};
  EXPECT_TRUE(dc.Polyline(legs, 3));
  EXPECT_TRUE(dc.Rectangle(1, 1, 7, 6));
  dc.FillSolidRect(0, 15, 16, 1, kOutlineBlue);

  // Collects every misplaced pixel, so one failure shows the whole pattern of the error instead of
  // its first pixel.
  std::string wrong;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if (dc.GetPixel(x, y) != OutlineExpected(x, y))
        wrong += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
  EXPECT_EQ(wrong, "") << "pixels off their place";

  // The memory row of screen row 10 holds the line.
  const int stride = ((16 * layout.bpp + 31) / 32) * 4;
  // Bottom-up, screen row 10 is memory row 16 - 1 - 10 = 5. The stride is 48 bytes at 24 bits and
  // 64 at 32, so the row starts at byte 240 or 320.
  const BYTE* row = (const BYTE*)bits + stride * (layout.height > 0 ? 16 - 1 - 10 : 10);
  // Pixel 2 is the first of the line. Bytes run blue, green, red, so its red is at offset 2 * 3 +
  // 2 = 8, or 2 * 4 + 2 = 10 at 32 bits.
  EXPECT_EQ(row[2 * (layout.bpp / 8) + 2], 255);

  // The section must leave the context before DeleteObject can succeed, and the pen and brush
  // before their own destructors run at the end of the test.
  dc.SelectObject(previousPen);
  dc.SelectObject(previousBrush);
  dc.SelectObject(previousBitmap);
  EXPECT_TRUE(DeleteObject(section));
}

INSTANTIATE_TEST_SUITE_P(Layouts, GdiOutlineRows,
                         ::testing::Values(OutlineLayout{24, 16}, OutlineLayout{24, -16},
                                           OutlineLayout{32, 16}, OutlineLayout{32, -16}),
                         [](const ::testing::TestParamInfo<OutlineLayout>& info) {
                           // Test names may hold only letters, digits and underscores, so the sign
                           // of the height becomes a word, as in 24BottomUp.
                           return std::to_string(info.param.bpp) +
                                  (info.param.height > 0 ? "BottomUp" : "TopDown");
                         });

}  // namespace
