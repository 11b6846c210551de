// The canvas's grid steps, snapping and cut-mark lines at 96 dpi, and its answer to the engine's
// change events.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "canvastestenv.h"

using namespace yvoImage;

static bool operator==(const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }

namespace {

using Canvas = CImageCompositeCtrl;

TEST(CanvasGridSpacing, StepsGrowToHalfAnInchAndSubdivisionsFitTheStep) {
  struct Case {
    double spacing;
    uint32_t subdivisions;
    float pixelsPerUnit;
    bool metric;
    float majorPixels;
    double major;
    uint32_t n;
    float minorPixels;
    double minor;
  };
  const Case cases[] = {
      {1, 4, 24, false, 48, 2, 4, 12, 0.5},          // 24 px/inch: one inch grows to two
      {1, 4, 6, false, 48, 8, 4, 12, 2},             // 6 px/inch: eight inches
      {1, 4, 100, false, 100, 1, 4, 25, 0.25},       // already wide enough
      {1, 40, 100, false, 100, 1, 25, 4, 0.04},      // at most a quarter of the step in pixels
      {10, 2, 3.78f, true, 37.8f, 10, 2, 18.9f, 5},  // millimetres: 10 mm is over half a centimetre
      {1, 4, 0.5f, false, 0, 1, 1, 0, 1},            // below a pixel: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixelsPerUnit);
    const Canvas::GridAxis g = Canvas::GridSpacing(c.spacing, c.subdivisions, 96, c.pixelsPerUnit, c.metric);
    EXPECT_FLOAT_EQ(g.majorPixels, c.majorPixels);
    EXPECT_DOUBLE_EQ(g.major, c.major);
    EXPECT_EQ(g.subdivisions, c.n);
    EXPECT_NEAR(g.minorPixels, c.minorPixels, 1e-4);
    EXPECT_DOUBLE_EQ(g.minor, c.minor);
  }
}

TEST_F(CanvasTest, TheGridOfAnInchPageFollowsTheZoom) {
  GetDesignerSettings().ShowGrid = true;
  // 12 x 1 inch at 24 px/inch, from (20, 20).
  MakeCanvas(316, 52);
  auto page = NewPage(Inch, 12, 1);
  canvas->SetImage(page);
  const Canvas::GridAxis& x = canvas->GetGridAxis(false);
  EXPECT_FLOAT_EQ(x.majorPixels, 48);
  EXPECT_EQ(x.subdivisions, 4u);
  EXPECT_FLOAT_EQ(x.minorPixels, 12);
  EXPECT_DOUBLE_EQ(x.minor, 0.5);
  EXPECT_EQ(canvas->GetGridUnits(), Inch);
  EXPECT_TRUE(canvas->GridShown());
  // Major crossings every 48 pixels along the top row.
  const auto& major = canvas->GetMajorPoints();
  ASSERT_GE(major.size(), 6u);
  EXPECT_EQ(major[0].x, 20);
  EXPECT_EQ(major[0].y, 20);
  EXPECT_EQ(major[1].x, 68);
  EXPECT_FALSE(canvas->GetMinorPoints().empty());
  canvas->SetImage(nullptr);

  // So small that a unit is below a pixel: neither grid nor snapping.
  auto tiny = NewPage(Inch, 600, 1);
  canvas->SetImage(tiny);
  EXPECT_FALSE(canvas->GridShown());
  EXPECT_FALSE(canvas->SnapOn());
  EXPECT_TRUE(canvas->GetMajorPoints().empty());
  POINT p{100, 30};
  const auto page2 = canvas->SnapPoint(p);
  EXPECT_EQ(p.x, 100);
  EXPECT_EQ(page2.units, Inch);
}

TEST_F(CanvasTest, SnappingTiesGoLowAndNearMajorLinesWin) {
  GetDesignerSettings().SnapToGrid = true;
  GetDesignerSettings().ShowGrid = false;
  // 6 x 1 inch at 100 px/inch from (20, 20): major 100 pixels, minor 25.
  MakeCanvas(628, 128);
  auto page = NewPage(Inch, 6, 1);
  canvas->SetImage(page);
  EXPECT_FALSE(canvas->GridShown());
  EXPECT_TRUE(canvas->SnapOn());
  // No dots are drawn (a minor dot of the grid lies at (120, 45)), yet points snap.
  EXPECT_EQ(canvas->GetWidget()->grab().toImage().pixelColor(120, 45), QColor(255, 255, 255));
  GetDesignerSettings().ShowGrid = true;
  canvas->UpdateGrid();
  EXPECT_EQ(canvas->GetWidget()->grab().toImage().pixelColor(120, 45), QColor(0, 0, 0));
  GetDesignerSettings().ShowGrid = false;
  canvas->UpdateGrid();
  struct Case {
    LONG x;
    LONG snapped;
    double inches;
  };
  const Case cases[] = {
      {20 + 12, 20 + 0, 0},      // 12.5 would be half way; 12 is nearer the edge
      {20 + 37, 20 + 25, 0.25},  // exactly half way between 25 and 50 is 37.5: 37 goes low
      {20 + 38, 20 + 50, 0.5},
      {20 + 92, 20 + 100, 1.0},  // just below a major line, nearer to it than to 75
      {20 + 212, 20 + 200, 2.0},
      {20 - 13, 20 - 25, -0.25},  // left of the page, mirrored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    POINT p{c.x, 70};
    const auto snapped = canvas->SnapPoint(p);
    EXPECT_EQ(p.x, c.snapped);
    EXPECT_DOUBLE_EQ(snapped.x, c.inches);
    EXPECT_EQ(snapped.units, Inch);
  }
  // An exact tie between two minor positions goes to the lower one: at 24 px/inch the minor step
  // is 12 pixels.
  TearDown();
  SetUp();
  GetDesignerSettings().SnapToGrid = true;
  MakeCanvas(316, 52);
  auto small = NewPage(Inch, 12, 1);
  canvas->SetImage(small);
  ASSERT_FLOAT_EQ(canvas->GetGridAxis(false).minorPixels, 12);
  POINT tie{20 + 6, 20 + 18};
  const auto low = canvas->SnapPoint(tie);
  EXPECT_EQ(tie.x, 20);
  EXPECT_EQ(tie.y, 20 + 12);
  EXPECT_DOUBLE_EQ(low.x, 0);
  EXPECT_DOUBLE_EQ(low.y, 0.5);
}

TEST_F(CanvasTest, CutMarkLinesCrossThePageIntoTwoThirdsOfTheMargin) {
  MakeCanvas(628, 128);
  auto page = NewPage(Inch, 6, 1);
  canvas->SetImage(page);
  CCutMarks marks;
  marks.alongWidth = true;
  marks.unit = 4;  // millimetres on an inch page
  marks.marks = {{0, false, false}, {25.4, true, false}, {50.8, false, false}};
  canvas->SetCutMarks(marks);
  const Canvas::Polylines& dashDot = canvas->GetCutMarkLines(false);
  const Canvas::Polylines& dash = canvas->GetCutMarkLines(true);
  ASSERT_EQ(dashDot.counts.size(), 2u);
  ASSERT_EQ(dash.counts.size(), 1u);
  // Inner area (12, 12) - (628, 128), page (20, 20) - (620, 120).
  EXPECT_EQ(dashDot.points[0].x, 20);  // a mark at 0 lies on the page's edge
  EXPECT_EQ(dashDot.points[0].y, 20 + (12 - 20) * 2 / 3);
  EXPECT_EQ(dashDot.points[1].y, 120 + (128 - 120) * 2 / 3);
  EXPECT_EQ(dash.points[0].x, 120);
  EXPECT_EQ(dashDot.points[2].x, 220);
  // Across the height.
  marks.alongWidth = false;
  marks.unit = 3;
  marks.marks = {{0.5, false, false}};
  canvas->SetCutMarks(marks);
  ASSERT_EQ(canvas->GetCutMarkLines(false).points.size(), 2u);
  EXPECT_EQ(canvas->GetCutMarkLines(false).points[0], (POINT{20 + (12 - 20) * 2 / 3, 70}));
  EXPECT_EQ(canvas->GetCutMarkLines(false).points[1].x, 620 + (628 - 620) * 2 / 3);
  // Hidden: no lines.
  GetDesignerSettings().ShowCutMarks = false;
  canvas->UpdateCutMarkLines();
  EXPECT_TRUE(canvas->GetCutMarkLines(false).points.empty());
}

TEST_F(CanvasTest, EngineChangesAreToldOnceAndRelayOutOnlyForANewSize) {
  MakeCanvas(628, 128);
  auto page = NewPage(Inch, 6, 1);
  auto item = AddItem(page, {Inch, 1, 0.5, 0.5, 0.5, 0});
  canvas->SetImage(page);
  user.calls.clear();
  CComQIPtr<IImageComposite> composite(page);
  _variant_t key;
  key.vt = VT_UNKNOWN;
  key.punkVal = item;
  item.p->AddRef();
  TYvoFrame<> moved{Inch, 2, 0.5, 0.5, 0.5, 0};
  ASSERT_EQ(S_OK, composite->SetItemFrame(key, &moved));
  EXPECT_EQ(user.calls, (std::vector<std::string>{"ImageChanged"}));
  AddItem(page, {Inch, 3, 0.5, 0.5, 0.5, 0});
  EXPECT_EQ(user.calls.size(), 2u);
  // The same size in millimetres: the canvas keeps inches.
  const ImageSize metric{Millimetre, 6 * 25.4, 25.4, 0};
  ASSERT_EQ(S_OK, page->SetSize(&metric));
  EXPECT_EQ(canvas->GetPageSize().units, Inch);
  EXPECT_EQ(canvas->GetLayoutRect(Canvas::PageRect).right, 620);
  // A new size lays the page out again.
  const ImageSize narrower{Inch, 3, 1, 0};
  ASSERT_EQ(S_OK, page->SetSize(&narrower));
  EXPECT_EQ(canvas->GetPageSize().width, 3.0);
  EXPECT_EQ(canvas->GetLayoutRect(Canvas::PageRect).right - canvas->GetLayoutRect(Canvas::PageRect).left,
            300);
  EXPECT_EQ(user.calls.size(), 4u);
}

TEST_F(CanvasTest, PaintingShowsMarginsOutlineAndTheEnginesPage) {
  GetDesignerSettings().ShowRulers = false;
  MakeCanvas(216, 116);
  auto page = NewPage(Inch, 2, 1);  // (8, 8) - (208, 108)
  canvas->SetImage(page);
  const QImage shot = canvas->GetWidget()->grab().toImage();
  EXPECT_EQ(shot.pixelColor(2, 2), QColor(194, 194, 194));
  EXPECT_EQ(shot.pixelColor(8, 50), QColor(128, 128, 128));
  EXPECT_EQ(shot.pixelColor(100, 50), QColor(255, 255, 255));
  canvas->SetImage(nullptr);
  const QImage empty = canvas->GetWidget()->grab().toImage();
  EXPECT_EQ(empty.pixelColor(100, 50), QColor(194, 194, 194));
}

}  // namespace
