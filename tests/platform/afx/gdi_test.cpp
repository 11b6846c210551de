// Device contexts over bitmaps: DIB sections keep the Windows layout of their bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <QFontInfo>

#include "afx/gditake.h"
#include "afx/qtbridge.h"
#include "afxtestenv.h"

namespace {

struct Section {
  HBITMAP bitmap = nullptr;
  BYTE* bits = nullptr;
  int stride = 0;
};

Section MakeSection(int width, int height, int bpp) {
  BITMAPINFO info{};
  info.bmiHeader =
      BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, height, 1, (WORD)bpp, BI_RGB, 0, 0, 0, 0, 0};
  Section s;
  void* bits = nullptr;
  s.bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  s.bits = (BYTE*)bits;
  s.stride = ((width * bpp + 31) / 32) * 4;
  return s;
}

struct Layout {
  int bpp;
  int height;  // positive: bottom-up
};

class DibLayout : public ::testing::TestWithParam<Layout> {};

// Pixels drawn at the top-left and bottom-right land in the rows Windows keeps them in, in
// blue-green-red order, whatever the drawing operation.
TEST_P(DibLayout, DrawingLandsInWindowsRowOrder) {
  App();
  const Layout layout = GetParam();
  const int width = 3, rows = 2, bytes = layout.bpp / 8;
  Section s = MakeSection(width, layout.height, layout.bpp);
  ASSERT_NE(s.bitmap, nullptr);
  ASSERT_NE(s.bits, nullptr);
  EXPECT_EQ(s.stride, 12);  // 9 or 12 bytes of pixels, padded to 4
  for (int i = 0; i < s.stride * rows; ++i) ASSERT_EQ(s.bits[i], 0) << "a fresh section is black";

  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap* previous = dc.SelectObject(CBitmap::FromHandle(s.bitmap));
  ASSERT_NE(previous, nullptr);
  dc.FillSolidRect(0, 0, 1, 1, RGB(10, 20, 30));  // top-left
  dc.SetPixel(2, 1, RGB(40, 50, 60));             // bottom-right
  const bool bottomUp = layout.height > 0;
  const BYTE* top = s.bits + (bottomUp ? s.stride : 0);
  const BYTE* bottom = s.bits + (bottomUp ? 0 : s.stride);
  EXPECT_EQ(top[0], 30);
  EXPECT_EQ(top[1], 20);
  EXPECT_EQ(top[2], 10);
  EXPECT_EQ(bottom[2 * bytes + 0], 60);
  EXPECT_EQ(bottom[2 * bytes + 1], 50);
  EXPECT_EQ(bottom[2 * bytes + 2], 40);
  EXPECT_EQ(dc.GetPixel(0, 0), RGB(10, 20, 30));
  EXPECT_EQ(dc.GetPixel(2, 1), RGB(40, 50, 60));

  // A blit into a section of the other orientation keeps the picture upright.
  Section other = MakeSection(width, -layout.height, layout.bpp);
  CDC otherDc;
  ASSERT_TRUE(otherDc.CreateCompatibleDC(nullptr));
  CBitmap* otherPrevious = otherDc.SelectObject(CBitmap::FromHandle(other.bitmap));
  ASSERT_TRUE(otherDc.BitBlt(0, 0, width, rows, &dc, 0, 0, SRCCOPY));
  EXPECT_EQ(otherDc.GetPixel(0, 0), RGB(10, 20, 30));
  EXPECT_EQ(otherDc.GetPixel(2, 1), RGB(40, 50, 60));
  const BYTE* otherTop = other.bits + (bottomUp ? 0 : other.stride);
  EXPECT_EQ(otherTop[2], 10);

  otherDc.SelectObject(otherPrevious);
  dc.SelectObject(previous);
  EXPECT_TRUE(DeleteObject(s.bitmap));
  EXPECT_TRUE(DeleteObject(other.bitmap));
}

// A section no context holds gives its memory away as it stands: TakeBitmapRows with its rows in
// memory order (saying whether they run from the bottom), TakeBitmapImage turned top row first;
// one still selected is copied, upright.
TEST_P(DibLayout, TakenSectionGivesItsRowsInTheirOrder) {
  App();
  const Layout layout = GetParam();
  const int rows = layout.height > 0 ? layout.height : -layout.height;
  const bool bottomUp = layout.height > 0;
  const auto drawn = [&](CDC& dc, Section& s) {
    s = MakeSection(3, layout.height, layout.bpp);
    EXPECT_TRUE(dc.CreateCompatibleDC(nullptr));
    CBitmap* previous = dc.SelectObject(CBitmap::FromHandle(s.bitmap));
    dc.FillSolidRect(0, 0, 3, rows, RGB(255, 255, 255));
    dc.SetPixel(0, 0, RGB(10, 20, 30));  // top-left
    return previous;
  };
  const auto colour = [](const QImage& image, int y) { return image.pixel(0, y) & 0xFFFFFFu; };
  for (const bool rowsAsHeld : {true, false}) {
    SCOPED_TRACE(rowsAsHeld);
    Section s;
    CDC dc;
    dc.SelectObject(drawn(dc, s));
    dc.DeleteDC();
    bool fromBottom = !bottomUp;
    const QImage taken = rowsAsHeld ? afx::TakeBitmapRows(s.bitmap, &fromBottom) : afx::TakeBitmapImage(s.bitmap);
    ASSERT_EQ(taken.constBits(), s.bits) << "taken over, not copied";
    if (rowsAsHeld) {
      EXPECT_EQ(fromBottom, bottomUp);
    }
    const int topRow = rowsAsHeld && bottomUp ? rows - 1 : 0;
    EXPECT_EQ(colour(taken, topRow), 0x0A141Eu);
    EXPECT_EQ(colour(taken, rows - 1 - topRow), 0xFFFFFFu);
  }
  Section held;
  CDC dc;
  drawn(dc, held);
  bool fromBottom = true;
  const QImage copied = afx::TakeBitmapRows(held.bitmap, &fromBottom);
  EXPECT_FALSE(fromBottom);
  EXPECT_NE(copied.constBits(), held.bits);
  EXPECT_EQ(colour(copied, 0), 0x0A141Eu);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DibLayout,
                         ::testing::Values(Layout{24, 2}, Layout{24, -2}, Layout{32, 2}, Layout{32, -2}),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                           return std::to_string(info.param.bpp) +
                                  (info.param.height > 0 ? "BottomUp" : "TopDown");
                         });

TEST(AfxGdi, WindowOriginShiftsLogicalCoordinates) {
  App();
  Section s = MakeSection(4, 4, 24);
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap* previous = dc.SelectObject(CBitmap::FromHandle(s.bitmap));
  dc.SetWindowOrg(10, 20);
  dc.FillSolidRect(11, 21, 1, 1, RGB(255, 0, 0));
  dc.SetWindowOrg(0, 0);
  EXPECT_EQ(dc.GetPixel(1, 1), RGB(255, 0, 0));
  EXPECT_EQ(dc.GetPixel(0, 0), RGB(0, 0, 0));
  dc.SelectObject(previous);
  DeleteObject(s.bitmap);
}

TEST(AfxGdi, SelectedBitmapsCannotBeDeletedOrSelectedTwice) {
  App();
  Section s = MakeSection(2, 2, 32);
  CDC a, b;
  ASSERT_TRUE(a.CreateCompatibleDC(nullptr));
  ASSERT_TRUE(b.CreateCompatibleDC(nullptr));
  HGDIOBJ previous = SelectObject(a.m_hDC, s.bitmap);
  EXPECT_EQ(SelectObject(b.m_hDC, s.bitmap), nullptr);
  EXPECT_FALSE(DeleteObject(s.bitmap));
  SelectObject(a.m_hDC, previous);
  EXPECT_TRUE(DeleteObject(s.bitmap));
}

// During a print run the pixels of a page-sized section let go, by deleting it or through the
// image it was handed to, serve the next section of that size, cleared or filled as asked;
// outside a run, and for other sizes, sections get memory of their own.
TEST(AfxGdi, PageSizedSectionsReuseTheirPixelsWhileHeld) {
  App();
  constexpr int kWidth = 1200, kHeight = 1000;  // 3.6 MB at 24 bits, 4.8 MB at 32
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), kWidth, kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  const size_t bytes = size_t(kWidth) * kHeight * 4;
  auto every = [bytes](const void* bits, BYTE value) {
    const BYTE* p = static_cast<const BYTE*>(bits);
    return std::all_of(p, p + bytes, [value](BYTE b) { return b == value; });
  };
  afx::HoldPageBuffers(true);
  void* first = nullptr;
  HBITMAP a = afx::CreateFilledDIBSection(&info, 0xFF, &first);
  ASSERT_TRUE(a && every(first, 0xFF));
  std::memset(first, 0x12, bytes);
  ASSERT_TRUE(DeleteObject(a));
  void* second = nullptr;
  HBITMAP b = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &second, nullptr, 0);
  EXPECT_EQ(second, first) << "the pixels let go are taken again";
  EXPECT_TRUE(every(second, 0)) << "a plain section starts black";
  std::memset(second, 0x34, bytes);
  QImage handed = afx::TakeBitmapImage(b);
  ASSERT_EQ(handed.constBits(), second);
  handed = QImage();
  void* third = nullptr;
  HBITMAP c = afx::CreateFilledDIBSection(&info, 0xFF, &third);
  EXPECT_EQ(third, first) << "an image's pixels come back when it goes";
  EXPECT_TRUE(every(third, 0xFF));
  BITMAPINFO small = info;
  small.bmiHeader.biHeight = 10;
  void* other = nullptr;
  HBITMAP d = CreateDIBSection(nullptr, &small, DIB_RGB_COLORS, &other, nullptr, 0);
  EXPECT_NE(other, first);
  DeleteObject(d);
  afx::HoldPageBuffers(false);
  ASSERT_TRUE(DeleteObject(c));
  // Outside a run nothing is kept: the pixels are freed, and this section's memory is its own
  // (whatever address the allocator picks), filled as asked.
  void* fourth = nullptr;
  HBITMAP e = afx::CreateFilledDIBSection(&info, 0xFF, &fourth);
  EXPECT_TRUE(every(fourth, 0xFF));
  DeleteObject(e);
}

TEST(AfxGdi, PatternOperationsFillWithTheirColour) {
  App();
  Section s = MakeSection(2, 2, 24);
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap* previous = dc.SelectObject(CBitmap::FromHandle(s.bitmap));
  dc.PatBlt(0, 0, 2, 2, WHITENESS);
  EXPECT_EQ(dc.GetPixel(1, 1), RGB(255, 255, 255));
  CBrush brush(RGB(1, 2, 3));
  CBrush* oldBrush = dc.SelectObject(&brush);
  dc.PatBlt(0, 0, 1, 2, PATCOPY);
  EXPECT_EQ(dc.GetPixel(0, 1), RGB(1, 2, 3));
  EXPECT_EQ(dc.GetPixel(1, 1), RGB(255, 255, 255));
  dc.PatBlt(0, 0, 2, 2, BLACKNESS);
  EXPECT_EQ(dc.GetPixel(1, 0), RGB(0, 0, 0));
  dc.SelectObject(oldBrush);
  dc.SelectObject(previous);
  DeleteObject(s.bitmap);
}

TEST(AfxGdi, TextDrawsIntoEitherSectionDepth) {
  App();
  for (int bpp : {24, 32}) {
    Section s = MakeSection(60, 20, bpp);
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    CBitmap* previous = dc.SelectObject(CBitmap::FromHandle(s.bitmap));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(255, 255, 255));
    dc.TextOut(2, 2, u"Wide");
    int lit = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 60; ++x) lit += GetRValue(dc.GetPixel(x, y)) > 128;
    EXPECT_GT(lit, 10) << bpp;
    dc.SelectObject(previous);
    DeleteObject(s.bitmap);
  }
}

TEST(AfxGdi, WindowsFontNamesMapToMetricCompatibleFonts) {
  App();
  const std::pair<const char*, const char*> cases[] = {{"Arial", "Liberation Sans"},
                                                       {"MS Shell Dlg 2", "Liberation Sans"},
                                                       {"HELV", "Liberation Sans"},
                                                       {"Times New Roman", "Liberation Serif"},
                                                       {"Courier New", "Liberation Mono"}};
  for (const auto& [windows, free] : cases) {
    EXPECT_EQ(afx::MapFontFamily(QString::fromLatin1(windows)), QString::fromLatin1(free)) << windows;
    CFont font;
    ASSERT_TRUE(font.CreatePointFont(100, QString::fromLatin1(windows).toStdU16String().c_str()));
    // Ten points at 96 dots per inch.
    EXPECT_EQ(font.GetQFont().pixelSize(), 13) << windows;
    EXPECT_EQ(QFontInfo(font.GetQFont()).family(), QString::fromLatin1(free)) << windows;
  }
}

}  // namespace

// A fill of a page's worth of pixels lands exactly where the painter would put it, with the
// window origin moved, partly off the section and under a clip, and leaves the rest alone.
TEST(AfxGdi, LargeSolidFillsCoverTheirRectangleOnly) {
  App();
  constexpr int kWidth = 700, kHeight = 600;
  struct Case {
    const char* name;
    POINT origin;
    RECT fill;  // logical
    RECT clip;  // device; empty: none
    RECT expected;  // device
  } cases[] = {
      {"whole", {0, 0}, {0, 0, kWidth, kHeight}, {}, {0, 0, kWidth, kHeight}},
      {"inside", {0, 0}, {3, 5, 690, 597}, {}, {3, 5, 690, 597}},
      {"shifted and partly off", {-20, 10}, {-100, 0, 650, 700}, {}, {0, 0, 670, kHeight}},
      {"clipped", {0, 0}, {0, 0, kWidth, kHeight}, {10, 20, 650, 590}, {10, 20, 650, 590}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Section s = MakeSection(kWidth, -kHeight, 32);
    ASSERT_NE(s.bits, nullptr);
    auto* words = reinterpret_cast<uint32_t*>(s.bits);
    for (int i = 0; i < kWidth * kHeight; ++i) words[i] = 0xFF102030u;
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    CBitmap* previous = dc.SelectObject(CBitmap::FromHandle(s.bitmap));
    dc.SetWindowOrg(c.origin.x, c.origin.y);
    if (c.clip.right > c.clip.left) {
      dc.IntersectClipRect(c.clip.left + c.origin.x, c.clip.top + c.origin.y, c.clip.right + c.origin.x,
                           c.clip.bottom + c.origin.y);
    }
    dc.FillSolidRect(&c.fill, RGB(200, 150, 100));
    dc.SelectObject(previous);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const bool inside =
            x >= c.expected.left && x < c.expected.right && y >= c.expected.top && y < c.expected.bottom;
        if (words[y * kWidth + x] != (inside ? 0xFFC89664u : 0xFF102030u) && ++wrong <= 3)
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << words[y * kWidth + x];
      }
    EXPECT_EQ(wrong, 0);
    DeleteObject(s.bitmap);
  }
}

// A section filled whole with an opaque colour is known to be opaque until anything that may write
// other alphas gets at it: a painter handed out, its bits, a pixel set, a later fill of a part.
TEST(AfxGdi, AWholeOpaqueFillIsKnownUntilTheSectionMayBeWrittenOtherwise) {
  App();
  constexpr int kWidth = 700, kHeight = 600;
  struct Case {
    const char* name;
    bool whole;  // the first fill covers the section
    void (*after)(CDC& dc, HBITMAP bitmap);
    bool known;
  } cases[] = {
      {"filled whole", true, [](CDC&, HBITMAP) {}, true},
      {"filled in part", false, [](CDC&, HBITMAP) {}, false},
      {"painter handed out", true, [](CDC& dc, HBITMAP) { afx::PainterOf(dc.m_hDC); }, false},
      {"pen painter handed out", true, [](CDC& dc, HBITMAP) { afx::PenPainterOf(dc.m_hDC); }, false},
      {"bits handed out", true,
       [](CDC&, HBITMAP bitmap) {
         DIBSECTION shown{};
         GetObject(bitmap, sizeof shown, &shown);
       },
       false},
      {"pixel set", true, [](CDC& dc, HBITMAP) { dc.SetPixel(3, 4, RGB(1, 2, 3)); }, false},
      {"part filled after", true, [](CDC& dc, HBITMAP) { dc.FillSolidRect(1, 1, 600, 500, RGB(1, 2, 3)); },
       false},
      {"painter kept opaque", true, [](CDC& dc, HBITMAP) { afx::PainterKeepingOpaque(dc.m_hDC); }, true},
      {"forgotten", true,
       [](CDC& dc, HBITMAP) {
         afx::PainterKeepingOpaque(dc.m_hDC);
         afx::ForgetOpaque(dc.m_hDC);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Section s = MakeSection(kWidth, -kHeight, 32);
    ASSERT_NE(s.bits, nullptr);
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    CBitmap* previous = dc.SelectObject(CBitmap::FromHandle(s.bitmap));
    dc.FillSolidRect(0, 0, c.whole ? kWidth : kWidth - 1, kHeight, RGB(255, 255, 255));
    c.after(dc, s.bitmap);
    EXPECT_EQ(afx::BitmapKnownOpaque(s.bitmap), c.known);
    dc.SelectObject(previous);
    DeleteObject(s.bitmap);
  }
}
