// Lines through the handle functions, polygon regions and what a context says it is.
#include <gtest/gtest.h>

#include <string>

#include "afxtestenv.h"

namespace {

constexpr COLORREF kShapeInk = RGB(200, 0, 0);

// Owns a memory context and the 16 x 16 section selected into it. The initialiser of dc runs
// before the constructor body, which needs the context for SelectObject.
struct ShapeCanvas {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP section = nullptr;
  HGDIOBJ previous = nullptr;

  explicit ShapeCanvas(int height) {
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 16, height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    previous = SelectObject(dc, section);
  }
  ~ShapeCanvas() {
    // The section can be deleted only once it is out of the context, so the old bitmap goes back
    // first.
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(section);
  }
  // '#' for ink, '.' for anything else, row by row.
  std::string Picture() const {
    // Each row is 16 characters and a newline, so pixel (x, y) is at index y * 17 + x of a 272
    // character string. The tests build their expected pictures by the same rule.
    std::string rows;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) rows += GetPixel(dc, x, y) == kShapeInk ? '#' : '.';
      rows += '\n';
    }
    return rows;
  }
};

// The parameter is the section's height: 16 keeps rows bottom-up, -16 top-down.
class GdiShapes : public ::testing::TestWithParam<int> {};

TEST_P(GdiShapes, LinesLeaveOutTheirEndPointAndMoveTheCurrentPosition) {
  App();
  ShapeCanvas canvas(GetParam());
  HPEN pen = CreatePen(PS_SOLID, 1, kShapeInk);
  HGDIOBJ previous = SelectObject(canvas.dc, pen);
  // Starts at -1 so that the zeros checked below must have been written by the call: a new
  // context's current position is (0, 0).
  POINT before{-1, -1};
  EXPECT_TRUE(MoveToEx(canvas.dc, 2, 3, &before));
  EXPECT_EQ(before.x, 0);
  EXPECT_EQ(before.y, 0);
  EXPECT_TRUE(LineTo(canvas.dc, 6, 3));  // (2..5, 3)
  EXPECT_TRUE(LineTo(canvas.dc, 6, 5));  // continues from (6, 3): (6, 3..4)
  EXPECT_TRUE(MoveToEx(canvas.dc, 9, 9, nullptr));
  POINT at{};
  // Moving to the same point again is how the position set by the previous call is read back.
  EXPECT_TRUE(MoveToEx(canvas.dc, 9, 9, &at));
  EXPECT_EQ(at.x, 9);
  EXPECT_EQ(at.y, 9);
  SelectObject(canvas.dc, previous);
  DeleteObject(pen);
  std::string expected(16 * 17, '.');
  for (int y = 0; y < 16; ++y) expected[size_t(y) * 17 + 16] = '\n';
  for (int x = 2; x <= 5; ++x) expected[3 * 17 + size_t(x)] = '#';
  // (6, 3) is left out by the first line but drawn as the start of the second, which in turn stops
  // before (6, 5).
  expected[3 * 17 + 6] = expected[4 * 17 + 6] = '#';
  EXPECT_EQ(canvas.Picture(), expected);
  EXPECT_FALSE(MoveToEx(nullptr, 1, 1, nullptr));
  EXPECT_FALSE(LineTo(nullptr, 1, 1));
}

// A pentagram: WINDING fills its centre, ALTERNATE leaves it out; right and bottom edges of a
// square region stay outside it.
TEST_P(GdiShapes, PolygonRegionsFillByTheirMode) {
  App();
  // The points go round the star twice, so the centre has winding number 2: not zero, hence inside
  // for WINDING, but even, hence outside for ALTERNATE.
  const POINT star[] = {{8, 0}, {13, 15}, {0, 5}, {16, 5}, {3, 15}};
  const POINT square[] = {{1, 1}, {5, 1}, {5, 4}, {1, 4}};
  HBRUSH ink = CreateSolidBrush(kShapeInk);
  for (const int mode : {WINDING, ALTERNATE}) {
    SCOPED_TRACE(mode);
    ShapeCanvas canvas(GetParam());
    HRGN region = CreatePolygonRgn(star, 5, mode);
    ASSERT_NE(region, nullptr);
    EXPECT_TRUE(FillRgn(canvas.dc, region, ink));
    // The region can go at once, as FillRgn has already painted; the pixels are read afterwards.
    EXPECT_TRUE(DeleteObject(region));
    EXPECT_EQ(GetPixel(canvas.dc, 8, 8) == kShapeInk, mode == WINDING);  // the centre
    EXPECT_EQ(GetPixel(canvas.dc, 8, 3), kShapeInk);                     // the top point
    EXPECT_NE(GetPixel(canvas.dc, 1, 12), kShapeInk);                    // outside
  }
  ShapeCanvas canvas(GetParam());
  HRGN box = CreatePolygonRgn(square, 4, WINDING);
  EXPECT_TRUE(FillRgn(canvas.dc, box, ink));
  std::string expected(16 * 17, '.');
  for (int y = 0; y < 16; ++y) expected[size_t(y) * 17 + 16] = '\n';
  // The square from (1, 1) to (5, 4) covers columns 1 to 4 and rows 1 to 3, twelve pixels.
  for (int y = 1; y < 4; ++y)
    for (int x = 1; x < 5; ++x) expected[size_t(y) * 17 + size_t(x)] = '#';
  EXPECT_EQ(canvas.Picture(), expected);
  // A region is no brush, and a brush no region.
  EXPECT_FALSE(FillRgn(canvas.dc, (HRGN)ink, ink));
  EXPECT_FALSE(FillRgn(canvas.dc, box, (HBRUSH)box));
  EXPECT_TRUE(DeleteObject(box));
  // The handle value is still in box, but it names nothing after the deletion, so the call has to
  // fail.
  EXPECT_FALSE(FillRgn(canvas.dc, box, ink));
  DeleteObject(ink);
  // One point encloses nothing, and 3 is neither ALTERNATE (1) nor WINDING (2); both calls give no
  // region.
  EXPECT_EQ(CreatePolygonRgn(square, 1, WINDING), nullptr);
  EXPECT_EQ(CreatePolygonRgn(square, 4, 3), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Layouts, GdiShapes, ::testing::Values(16, -16),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param > 0 ? "BottomUp" : "TopDown");
                         });

TEST(GdiTechnology, DisplayAndMemoryContextsAreRasterDisplays) {
  App();
  HDC memory = CreateCompatibleDC(nullptr);
  HDC display = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  EXPECT_EQ(GetDeviceCaps(memory, TECHNOLOGY), DT_RASDISPLAY);
  EXPECT_EQ(GetDeviceCaps(display, TECHNOLOGY), DT_RASDISPLAY);
  EXPECT_EQ(GetDeviceCaps(nullptr, TECHNOLOGY), DT_RASDISPLAY);
  // Marking changes what this one context reports, so its raster display answer has to be read
  // before.
  afx::MarkPrinterContext(memory);
  EXPECT_EQ(GetDeviceCaps(memory, TECHNOLOGY), DT_RASPRINTER);
  DeleteDC(display);
  DeleteDC(memory);
}

}  // namespace
