#include "pages/dragframe.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <vector>

// Found by argument lookup from the comparisons of segment lists.
bool operator==(const CDragFrame::LINE& a, const CDragFrame::LINE& b) {
  return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}
std::ostream& operator<<(std::ostream& out, const CDragFrame::LINE& l) {
  return out << "(" << l.x1 << "," << l.y1 << ")-(" << l.x2 << "," << l.y2 << ")";
}

namespace {

using Line = CDragFrame::LINE;
bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::vector<Line> Horizontal(const CDragFrame& f) {
  return {f.GetLines().begin(), f.GetLines().begin() + f.GetHorizontalCount()};
}
std::vector<Line> Vertical(const CDragFrame& f) {
  return {f.GetLines().begin() + f.GetHorizontalCount(), f.GetLines().end()};
}

// The outline that the rectangles' edges give when every row and column is merged from scratch:
// what the frame must hold after any sequence of changes that leaves these rectangles.
std::vector<Line> MergedOutline(const std::vector<RECT>& rects, bool vertical) {
  std::vector<Line> edges;
  RECT bounds{};
  for (size_t i = 0; i < rects.size(); ++i) {
    const RECT& r = rects[i];
    if (i == 0) bounds = r;
    bounds = RECT{std::min(bounds.left, r.left), std::min(bounds.top, r.top), std::max(bounds.right, r.right),
                  std::max(bounds.bottom, r.bottom)};
  }
  std::vector<RECT> all = rects;
  if (!rects.empty()) all.push_back(bounds);
  for (const RECT& r : all) {
    if (vertical) {
      edges.push_back({r.left, r.top, r.left, r.bottom});
      edges.push_back({r.right - 1, r.top, r.right - 1, r.bottom});
    } else {
      edges.push_back({r.left, r.top, r.right, r.top});
      edges.push_back({r.left, r.bottom - 1, r.right, r.bottom - 1});
    }
  }
  auto key = [vertical](const Line& l) {
    return vertical ? std::make_pair(l.x1, l.y1) : std::make_pair(l.y1, l.x1);
  };
  std::sort(edges.begin(), edges.end(), [&](const Line& a, const Line& b) { return key(a) < key(b); });
  std::vector<Line> merged;
  for (const Line& e : edges) {
    if (!merged.empty()) {
      Line& last = merged.back();
      const bool sameRow = vertical ? last.x1 == e.x1 : last.y1 == e.y1;
      LONG& lastEnd = vertical ? last.y2 : last.x2;
      const LONG start = vertical ? e.y1 : e.x1, end = vertical ? e.y2 : e.x2;
      if (sameRow && start <= lastEnd) {
        lastEnd = std::max(lastEnd, end);
        continue;
      }
    }
    merged.push_back(e);
  }
  return merged;
}

void ExpectOutlineOf(const CDragFrame& f, const std::vector<RECT>& rects) {
  EXPECT_EQ(Horizontal(f), MergedOutline(rects, false));
  EXPECT_EQ(Vertical(f), MergedOutline(rects, true));
  ASSERT_EQ(f.GetRects().size(), rects.size());
  for (size_t i = 0; i < rects.size(); ++i) EXPECT_TRUE(SameRect(f.GetRects()[i], rects[i])) << i;
}

TEST(DragFrame, SideBySideRectanglesShareOneVerticalSegment) {
  CDragFrame f(1);
  f.AddRect({10, 10, 21, 30});
  f.AddRect({20, 10, 40, 30});
  EXPECT_EQ(Vertical(f), (std::vector<Line>{{10, 10, 10, 30}, {20, 10, 20, 30}, {39, 10, 39, 30}}));
  EXPECT_EQ(Horizontal(f), (std::vector<Line>{{10, 10, 40, 10}, {10, 29, 40, 29}}));
  EXPECT_TRUE(SameRect(f.GetBounds(), {10, 10, 40, 30}));
}

// Sequences of changes against the outline merged from scratch over the rectangles that remain.
TEST(DragFrame, OutlineMatchesTheMergedEdgesAfterEveryChange) {
  struct Step {
    bool add;
    RECT rect;
    std::vector<RECT> after;
  };
  const RECT a{10, 10, 50, 40}, inner{20, 15, 30, 25}, wide{0, 20, 70, 30}, touch{10, 10, 20, 20},
      below{30, 40, 60, 60}, overlap{15, 12, 45, 35};
  const std::vector<std::vector<Step>> cases = {
      // inside the bounds: only the rectangle's own edges join
      {{true, a, {a}}, {true, inner, {a, inner}}, {false, inner, {a}}},
      // reaching outside on both sides, then removed again: the old bounds come back
      {{true, a, {a}}, {true, wide, {a, wide}}, {false, wide, {a}}},
      // a rectangle touching the bounds' corner, and one below sharing the bottom row
      {{true, a, {a}},
       {true, touch, {a, touch}},
       {true, below, {a, touch, below}},
       {false, a, {touch, below}}},
      // overlapping edges merge into runs; removing one leaves the other's edges whole
      {{true, a, {a}},
       {true, overlap, {a, overlap}},
       {true, inner, {a, overlap, inner}},
       {false, overlap, {a, inner}},
       {false, a, {inner}}},
      // empty rectangles and ones never added change nothing inside the bounds
      {{true, a, {a}},
       {true, inner, {a, inner}},
       {true, {5, 5, 5, 9}, {a, inner}},
       {false, {21, 16, 29, 24}, {a, inner}}},
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    CDragFrame f(1);
    for (size_t s = 0; s < cases[c].size(); ++s) {
      const Step& step = cases[c][s];
      if (step.add)
        f.AddRect(step.rect);
      else
        f.RemoveRect(step.rect);
      SCOPED_TRACE(testing::Message() << "case " << c << " step " << s);
      ExpectOutlineOf(f, step.after);
    }
  }
}

// A long selection edited back and forth: the rectangles keep the order they were added in, a
// repeated rectangle is removed once per call, and the outline and bounds follow what remains.
TEST(DragFrame, ALongSelectionKeepsItsOrderThroughRemovals) {
  auto cell = [](LONG i) { return RECT{i * 10, i % 3 * 7, i * 10 + 11, i % 3 * 7 + 20}; };
  CDragFrame f(1);
  for (LONG i = 0; i < 30; ++i) f.AddRect(cell(i));
  f.AddRect(cell(11));
  std::vector<RECT> kept;
  for (LONG i = 0; i < 30; ++i)
    if (i % 6 == 4)
      kept.push_back(cell(i));
    else
      f.RemoveRect(cell(i));
  // The second cell 11 stays, in the place it was added at.
  kept.push_back(cell(11));
  kept.push_back({5, 5, 15, 15});
  f.AddRect(kept.back());
  ExpectOutlineOf(f, kept);
  EXPECT_TRUE(SameRect(f.GetBounds(), {5, 5, 291, 34}));
}

TEST(DragFrame, InsideRectangleKeepsBoundsAndHandles) {
  CDragFrame f(1);
  f.AddRect({10, 10, 50, 40});
  RECT handles[9];
  for (int i = 0; i < 9; ++i) handles[i] = f.GetHandleRect(i);
  f.AddRect({20, 15, 30, 25});
  EXPECT_TRUE(SameRect(f.GetBounds(), {10, 10, 50, 40}));
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(SameRect(f.GetHandleRect(i), handles[i])) << i;
  // top-left, bottom-right and the centre
  EXPECT_TRUE(SameRect(handles[0], {7, 7, 14, 14}));
  EXPECT_TRUE(SameRect(handles[4], {46, 36, 53, 43}));
  EXPECT_TRUE(SameRect(handles[8], {27, 22, 34, 29}));
}

TEST(DragFrame, RemovingTheOnlyRectangleOrOneNeverAdded) {
  CDragFrame f(1);
  f.AddRect({10, 10, 50, 40});
  f.RemoveRect({10, 10, 50, 41});
  EXPECT_EQ(f.GetRects().size(), 1u);
  f.RemoveRect({10, 10, 50, 40});
  EXPECT_TRUE(f.GetRects().empty());
  EXPECT_TRUE(f.GetLines().empty());
  EXPECT_EQ(f.GetHorizontalCount(), 0);
  EXPECT_TRUE(SameRect(f.GetBounds(), {}));
  EXPECT_EQ(f.HitTest({10, 10}), 0);

  // one never added that touches a side: the bounds follow the rectangles
  f.AddRect({10, 10, 50, 40});
  f.AddRect({60, 10, 80, 20});
  f.RemoveRect({70, 15, 80, 18});
  EXPECT_TRUE(SameRect(f.GetBounds(), {10, 10, 80, 40}));
  ExpectOutlineOf(f, {{10, 10, 50, 40}, {60, 10, 80, 20}});
}

TEST(DragFrame, HitTestAroundTheBounds) {
  CDragFrame f(1);
  f.AddRect({100, 100, 200, 160});
  const struct {
    POINT p;
    int code;
  } cases[] = {
      {{100, 100}, 1}, {{97, 97}, 1},   {{96, 96}, 0},   {{150, 130}, 9}, {{150, 100}, 2}, {{199, 100}, 3},
      {{199, 130}, 4}, {{199, 159}, 5}, {{150, 159}, 6}, {{100, 159}, 7}, {{100, 130}, 8}, {{120, 120}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(f.HitTest(c.p), c.code) << c.p.x << "," << c.p.y;
}

TEST(DragFrame, NinthsAndHandlePoints) {
  const struct {
    LONG width;
    LONG x1, x2;
  } splits[] = {{10, 3, 7}, {11, 4, 7}, {12, 4, 8}};
  for (const auto& s : splits) {
    const RECT r{5, 5, 5 + s.width, 5 + s.width};
    EXPECT_EQ(HitTestNinths(r, {5 + s.x1 - 1, 5}), 1) << s.width;
    EXPECT_EQ(HitTestNinths(r, {5 + s.x1, 5}), 2) << s.width;
    EXPECT_EQ(HitTestNinths(r, {5 + s.x2 - 1, 5}), 2) << s.width;
    EXPECT_EQ(HitTestNinths(r, {5 + s.x2, 5}), 3) << s.width;
    EXPECT_EQ(HitTestNinths(r, {5, 5 + s.x1}), 8) << s.width;
    EXPECT_EQ(HitTestNinths(r, {5 + s.x1, 5 + s.x1}), 9) << s.width;
    EXPECT_EQ(HitTestNinths(r, {5 + s.x2, 5 + s.x1}), 4) << s.width;
    EXPECT_EQ(HitTestNinths(r, {5, 5 + s.x2}), 7) << s.width;
    EXPECT_EQ(HitTestNinths(r, {5 + s.x1, 5 + s.x2}), 6) << s.width;
    EXPECT_EQ(HitTestNinths(r, {5 + s.x2, 5 + s.x2}), 5) << s.width;
  }
  EXPECT_EQ(HitTestNinths({0, 0, 9, 9}, {-50, 100}), 7);

  const RECT r{10, 20, 31, 41};
  const POINT expected[] = {{0, 0},   {10, 20}, {20, 20}, {31, 20}, {31, 30},
                            {31, 41}, {20, 41}, {10, 41}, {10, 30}, {20, 30}};
  for (int code = 0; code <= 9; ++code) {
    const POINT p = GetHandlePoint(r, code);
    EXPECT_EQ(p.x, expected[code].x) << code;
    EXPECT_EQ(p.y, expected[code].y) << code;
  }
  EXPECT_EQ(GetHandlePoint(r, 10).x, 0);
}

// Drawing on a bitmap: the outline inverts the pixels, the shared column shows, and a second
// drawing puts every pixel back.
class DragFrameDraw : public ::testing::TestWithParam<int> {};

TEST_P(DragFrameDraw, DrawingTwiceRestoresEveryPixel) {
  static int argc = 1;
  static char arg0[] = "dragframe_test";
  static char* argv[] = {arg0, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);

  const int width = 80, height = 60;
  BITMAPINFO info{};
  // Top row first: the pixel places below are those of the drawing.
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.Attach(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0)));
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap* previous = dc.SelectObject(&bitmap);
  // A pattern, so that inverting is seen on every colour.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) dc.SetPixel(x, y, RGB(x * 3, y * 4, (x + y) & 0xFF));
  const QImage before = afx::BitmapImage(bitmap);

  CDragFrame f(GetParam());
  f.AddRect({10, 10, 31, 40});
  f.AddRect({30, 10, 60, 40});
  f.Draw(&dc);
  const QImage once = afx::BitmapImage(bitmap);
  auto inverted = [&](int x, int y) {
    return (once.pixel(x, y) & 0xFFFFFF) == (~before.pixel(x, y) & 0xFFFFFF);
  };
  // the shared column and the outer columns, away from the handles
  for (int y = 14; y < 22; ++y) {
    EXPECT_TRUE(inverted(30, y)) << y;
    EXPECT_TRUE(inverted(10, y)) << y;
    EXPECT_TRUE(inverted(59, y)) << y;
    EXPECT_FALSE(inverted(29, y)) << y;
    EXPECT_FALSE(inverted(31, y)) << y;
    EXPECT_FALSE(inverted(60, y)) << y;
  }
  for (int x = 14; x < 30; ++x) {
    EXPECT_TRUE(inverted(x, 10)) << x;
    EXPECT_TRUE(inverted(x, 39)) << x;
    EXPECT_FALSE(inverted(x, 40)) << x;
  }
  // the top-left handle: filled squares invert inside, outlines leave the inside alone
  EXPECT_EQ(inverted(7, 7), GetParam() != 0);
  EXPECT_EQ(inverted(13, 7), GetParam() != 0);
  EXPECT_EQ(inverted(8, 8), GetParam() == 1);
  EXPECT_EQ(inverted(12, 9), GetParam() == 1);

  f.Draw(&dc);
  EXPECT_EQ(afx::BitmapImage(bitmap), before);
  dc.SelectObject(previous);
}

INSTANTIATE_TEST_SUITE_P(HandleStyles, DragFrameDraw, ::testing::Values(0, 1, 2));

}  // namespace
