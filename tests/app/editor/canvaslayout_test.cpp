// The canvas's layout at 96 dpi: rulers and margins by the window's size, the page fitted and
// centred, the rulers' ticks and labels, and the frames the engine parses with.
#include <gtest/gtest.h>

#include "canvastestenv.h"

using namespace yvoImage;

static bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

static std::ostream& operator<<(std::ostream& out, const RECT& r) {
  return out << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

namespace {

using Canvas = CImageCompositeCtrl;

TEST_F(CanvasTest, LayoutByWindowSizeAndPage) {
  struct Case {
    const char* name;
    int width, height;
    bool rulers, clientEdge;
    int units;
    double pageWidth, pageHeight;
    bool rulersShown;
    RECT inner, available, page;
  };
  const Case cases[] = {
      // Below 12 pixels either way there are no rulers.
      {"narrow", 11, 200, true, false, Inch, 1, 1, false, {0, 0, 11, 200}, {0, 0, 11, 200}, {0, 95, 11, 106}},
      {"low", 200, 11, true, false, Inch, 1, 1, false, {0, 0, 200, 11}, {0, 0, 200, 11}, {95, 0, 106, 11}},
      {"just wide enough",
       12,
       200,
       true,
       false,
       Inch,
       1,
       1,
       true,
       {12, 12, 12, 200},
       {12, 12, 12, 200},
       {12, 106, 12, 106}},
      // An inner area below twice 1/12 inch gets no margin.
      {"no margin",
       15,
       100,
       false,
       false,
       Inch,
       1,
       1,
       false,
       {0, 0, 15, 100},
       {0, 0, 15, 100},
       {0, 43, 15, 58}},
      {"margin", 16, 100, false, false, Inch, 1, 1, false, {0, 0, 16, 100}, {8, 8, 8, 92}, {8, 50, 8, 50}},
      // A 2:1 page in a square fills the width and is centred.
      {"2:1 page",
       216,
       216,
       false,
       false,
       Inch,
       4,
       2,
       false,
       {0, 0, 216, 216},
       {8, 8, 208, 208},
       {8, 58, 208, 158}},
      {"rulers and edge",
       230,
       230,
       true,
       true,
       Inch,
       4,
       2,
       true,
       {14, 14, 228, 228},
       {22, 22, 220, 220},
       {22, 72, 220, 171}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GetDesignerSettings().ShowRulers = c.rulers;
    MakeCanvas(c.width, c.height, c.clientEdge);
    auto page = NewPage(c.units, c.pageWidth, c.pageHeight);
    canvas->SetImage(page);
    EXPECT_EQ(canvas->RulersShown(), c.rulersShown);
    EXPECT_EQ(canvas->GetLayoutRect(Canvas::InnerArea), c.inner);
    EXPECT_EQ(canvas->GetLayoutRect(Canvas::AvailableArea), c.available);
    EXPECT_EQ(canvas->GetLayoutRect(Canvas::PageRect), c.page);
    const RECT& p = canvas->GetLayoutRect(Canvas::PageRect);
    const RECT& in = c.inner;
    EXPECT_EQ(canvas->GetLayoutRect(Canvas::TopBand), (RECT{in.left, in.top, in.right, p.top}));
    EXPECT_EQ(canvas->GetLayoutRect(Canvas::BottomBand), (RECT{in.left, p.bottom, in.right, in.bottom}));
    EXPECT_EQ(canvas->GetLayoutRect(Canvas::LeftBand), (RECT{in.left, p.top, p.left, p.bottom}));
    EXPECT_EQ(canvas->GetLayoutRect(Canvas::RightBand), (RECT{p.right, p.top, in.right, p.bottom}));
    TearDown();
    SetUp();
  }
}

TEST_F(CanvasTest, WithoutAnImageThePageIsTheAvailableArea) {
  MakeCanvas(216, 116);
  EXPECT_EQ(canvas->GetLayoutRect(Canvas::PageRect), canvas->GetLayoutRect(Canvas::AvailableArea));
  EXPECT_TRUE(canvas->RulersShown());
  EXPECT_TRUE(canvas->GetRuler(false).points.empty());
  EXPECT_TRUE(canvas->GetRuler(true).labels.empty());
}

TEST_F(CanvasTest, RulerTicksAndLabels) {
  struct Case {
    const char* name;
    int units;
    double width, height;
    int windowWidth, windowHeight;
    std::vector<CString> labels;
    std::vector<LONG> labelX;  // top ruler
  };
  // Rulers 12 pixels, margins 8: the page starts at 20 on both axes.
  const Case cases[] = {
      // 100 pixels per inch: n = 1, labels 1, 3, 5 at the 1, 3 and 5 inch ticks plus 1/24 inch.
      {"inch at 100", Inch, 6, 1, 628, 128, {u"1", u"3", u"5"}, {20 + 100 + 4, 20 + 300 + 4, 20 + 500 + 4}},
      // 24 pixels per inch: below half an inch, so n doubles to 2 (48 pixels a step).
      {"inch at 24", Inch, 12, 1, 316, 52, {u"2", u"6", u"10"}, {20 + 48 + 4, 20 + 144 + 4, 20 + 240 + 4}},
      {"twips", Twip, 1440, 1440, 200, 200, {}, {}},
      {"relative", Relative, 1, 1, 200, 200, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeCanvas(c.windowWidth, c.windowHeight);
    auto page = NewPage(c.units, c.width, c.height);
    canvas->SetImage(page);
    const Canvas::Ruler& top = canvas->GetRuler(false);
    EXPECT_EQ(top.labels, c.labels);
    ASSERT_EQ(top.labelPositions.size(), c.labelX.size());
    for (size_t i = 0; i < c.labelX.size(); ++i) EXPECT_EQ(top.labelPositions[i].x, c.labelX[i]) << i;
    if (c.labels.empty()) {
      EXPECT_TRUE(top.points.empty());
      EXPECT_TRUE(canvas->GetRuler(true).points.empty());
    }
    TearDown();
    SetUp();
  }
}

TEST_F(CanvasTest, InchTicksAt100PixelsFollowTheSixteenthsTable) {
  MakeCanvas(628, 128);
  auto page = NewPage(Inch, 6, 1);
  canvas->SetImage(page);
  const Canvas::Ruler& top = canvas->GetRuler(false);
  // First inch: 16 ticks of heights 100, 13, 25, 13, 50, ... on a 12-pixel ruler.
  const int heights[] = {100, 13, 25, 13, 50, 13, 25, 13, 75, 13, 25, 13, 50, 13, 25, 13};
  ASSERT_GE(top.counts.size(), 17u);
  for (int i = 0; i < 16; ++i) {
    const POINT from = top.points[size_t(2 * i)], to = top.points[size_t(2 * i + 1)];
    EXPECT_EQ(from.x, 20 + int(i * 100.0 / 16 + 0.5)) << i;
    EXPECT_EQ(to.y, 12);
    EXPECT_EQ(from.y, 12 - 12 * heights[i] / 100) << i;
  }
  // The left ruler's labels stand above their ticks by 1/24 inch; the page's bottom edge is the
  // second full tick.
  const Canvas::Ruler& left = canvas->GetRuler(true);
  ASSERT_EQ(left.labels, std::vector<CString>{u"1"});
  EXPECT_EQ(left.labelPositions[0].y, 120 - 4);
}

TEST_F(CanvasTest, TheParseFollowsThePageMapping) {
  // Inch page at 100 pixels per inch from (20, 20).
  MakeCanvas(628, 128);
  auto inch = NewPage(Inch, 6, 1);
  AddItem(inch, {Inch, 1, 0.5, 1, 0.5, 0});
  canvas->SetImage(inch);
  ASSERT_TRUE(canvas->GetItemList());
  LONG count = 0;
  canvas->GetItemList()->GetCount(&count);
  ASSERT_EQ(count, 2);  // the page, then its item
  const auto placement = [&](LONG index) {
    CComPtr<IUnknown> entry;
    canvas->GetItemList()->GetItem(_variant_t(index), &entry);
    CComQIPtr<IImageParseItem> item(entry);
    TYvoFrame<> frame;
    item->GetPlacement(&frame);
    return frame.Normalize().GetIntRect();
  };
  EXPECT_EQ(placement(0), (RECT{20, 20, 620, 120}));
  EXPECT_EQ(placement(1), (RECT{70, 45, 170, 95}));
  const TYvoFrameMapping mapping = canvas->PageMapping();
  EXPECT_EQ(mapping.scale.units, Inch);
  EXPECT_DOUBLE_EQ(mapping.scale.x, 0.01);
  EXPECT_DOUBLE_EQ(mapping.offset.x, 320);
  canvas->SetImage(nullptr);

  // A relative page is parsed in a unit-1 frame of its pixels.
  auto relative = NewPage(Relative, 1, 1);
  AddItem(relative, {Relative, 0.25, 0.5, 0.5, 0.5, 0});
  canvas->SetImage(relative);
  const RECT p = canvas->GetLayoutRect(Canvas::PageRect);
  const TYvoFrame<> frame = canvas->PageFrame();
  EXPECT_EQ(frame.units, Logical);
  EXPECT_DOUBLE_EQ(frame.width, p.right - p.left);
  const LONG w = p.right - p.left, h = p.bottom - p.top;
  EXPECT_EQ(placement(1), (RECT{p.left, p.top + h / 4, p.left + w / 2, p.top + h / 4 + h / 2}));
}

}  // namespace
