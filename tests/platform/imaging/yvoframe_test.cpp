/*
 * Checks the arithmetic of picture frames: unit conversion, turning, rounding, corners, fitting,
 * and mapping of child points, sizes and frames into a parent. A frame is given as units, centre x
 * and y, width, height and an angle counted in full turns, so 0.25 is a quarter turn. The first
 * tests settle the free functions for conversion, rotation and rounding; the later ones check
 * frame methods whose results depend on the same rules. The last test covers TYvoFrameMapping,
 * which holds a scale and an offset between a frame and device pixels.
 */
#include "imaging/yvoframe.h"

#include <gtest/gtest.h>

namespace {

using namespace yvoImage;
using Frame = TYvoFrame<>;

// Inch, Millimetre and Twip convert through 1440 twips or 25.4 millimetres to the inch, so 1 mm
// gives 1440 / 25.4 = 56.69 twips. When either side is Relative, Device, Logical or an unknown
// number such as 9, the value comes back unchanged instead of raising an error.
TEST(FrameGeometry, ConvertFrameUnits) {
  const struct {
    double value;
    int32_t from, to;
    double expected;
  } cases[] = {
      {1, Inch, Twip, 1440},
      {25.4, Millimetre, Inch, 1},
      {5, Relative, Inch, 5},
      {1, Millimetre, Twip, 56.69291338582677},
      {1440, Twip, Inch, 1},
      {2, Inch, Device, 2},
      {3, Twip, 9, 3},
      {7, Logical, Millimetre, 7},
      {1, Inch, Millimetre, 25.4},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ConvertFrameUnits(c.value, c.from, c.to), c.expected);
}

// The arguments are the point, then the centre, then the angle. A quarter turn takes an offset
// (dx, dy) to (dy, -dx), so (1, 0) becomes (0, -1). Whole turns drop out: 1.125 gives the same
// point as 0.125.
TEST(FrameGeometry, RotateQuarter) {
  const struct {
    double angle, x, y;
  } cases[] = {
      {0, 1, 0},
      {0.25, 0, -1},
      {0.5, -1, 0},
      {0.75, 0, 1},
      {0.125, 0.70711, -0.70711},
      {-0.125, 0.70711, 0.70711},  // negative angles keep a negative fraction
      {1.125, 0.70711, -0.70711},
  };
  for (const auto& c : cases) {
    const auto p = RotateQuarter(1, 0, 0, 0, c.angle);
    // The eighth turns match 0.70711 under a near-exact comparison, so the result has to be
    // rounded to five decimals; the raw 0.70710678 would fail here.
    EXPECT_DOUBLE_EQ(p.first, c.x) << c.angle;
    EXPECT_DOUBLE_EQ(p.second, c.y) << c.angle;
  }
}

TEST(FrameGeometry, RoundTo5DecimalsBeyondThirtyTwoBits) {
  EXPECT_DOUBLE_EQ(RoundTo5Decimals(0.000005), 0.00001);  // halves away from zero
  EXPECT_DOUBLE_EQ(RoundTo5Decimals(-0.000005), -0.00001);
  EXPECT_DOUBLE_EQ(RoundTo5Decimals(1.234561), 1.23456);
  // Multiplied by 100000 this is 2147483648, one more than a signed 32-bit integer holds, so the
  // scaled value needs a wider type.
  EXPECT_DOUBLE_EQ(RoundTo5Decimals(21474.83648), 21474.83648);
  EXPECT_DOUBLE_EQ(RoundTo5Decimals(100000.123456), 100000.12346);
  EXPECT_DOUBLE_EQ(RoundTo5Decimals(-3000000.5), -3000000.5);
  // A general turn far from the origin keeps its magnitude.
  const auto p = RotateQuarter(50001, 50000, 50000, 50000, 0.125);
  // The offset from the centre is (1, 0), which an eighth turn takes to (0.70711, -0.70711) before
  // the centre is added back.
  EXPECT_NEAR(p.first, 50000.70711, 1e-9);
  EXPECT_NEAR(p.second, 49999.29289, 1e-9);
}

// x and y name the centre, so the unturned frame spans 0 to 4 across and 0 to 2 down. The corners
// are found there first and then turned about the centre.
TEST(FrameGeometry, Corners) {
  const Frame f{Inch, 2, 1, 4, 2, 0.25};
  const TYvoPoint tl = f.GetTopLeft(), bl = f.GetBottomLeft(), br = f.GetBottomRight();
  EXPECT_EQ(tl.units, Inch);
  // (0, 0) turned a quarter about (2, 1) is (2 + (0 - 1), 1 - (0 - 2)).
  EXPECT_DOUBLE_EQ(tl.x, 1);
  EXPECT_DOUBLE_EQ(tl.y, 3);
  // Bottom left starts at (0, 2), an offset of (-2, 1). The quarter turn makes it (1, 2), which
  // lands on (3, 3).
  EXPECT_DOUBLE_EQ(bl.x, 3);
  EXPECT_DOUBLE_EQ(bl.y, 3);
  // Bottom right starts at (4, 2), an offset of (2, 1), which turns into (1, -2) and lands on (3,
  // -1).
  EXPECT_DOUBLE_EQ(br.x, 3);
  EXPECT_DOUBLE_EQ(br.y, -1);
}

// Normalize gives the upright frame that encloses the turned one, with the same centre and an
// angle of 0. Quarter turns swap width and height. At an eighth turn both sides become (4 + 2) *
// 0.70710678 = 4.24264 after rounding to five decimals, which the 1e-9 tolerance requires.
TEST(FrameGeometry, Normalize) {
  const struct {
    double angle, width, height;
  } cases[] = {{0, 4, 2}, {0.5, 4, 2}, {0.25, 2, 4}, {0.75, 2, 4}, {0.125, 4.24264, 4.24264}};
  for (const auto& c : cases) {
    const Frame n = Frame{Millimetre, 10, 20, 4, 2, c.angle}.Normalize();
    EXPECT_EQ(n.units, Millimetre);
    EXPECT_EQ(n.angle, 0);
    EXPECT_EQ(n.x, 10);
    EXPECT_EQ(n.y, 20);
    EXPECT_NEAR(n.width, c.width, 1e-9) << c.angle;
    EXPECT_NEAR(n.height, c.height, 1e-9) << c.angle;
  }
}

// Whole-pixel rectangles come from the centre and size, and the two axes settle ties in opposite
// ways. A frame at 0.5 with size 2 has edges at -0.5 and 1.5: across it becomes -1 to 1, down it
// becomes 0 to 2. Code that shares one rounding helper for both axes would break these rows.
TEST(FrameGeometry, GetIntRect) {
  const struct {
    Frame frame;
    RECT expected;
  } cases[] = {
      {{Device, 0.5, 0.5, 1, 1, 0}, {0, 0, 1, 1}},
      {{Device, 5, 5, 0.2, 0.2, 0}, {5, 5, 6, 6}},  // never zero wide: a narrow one gains a bottom/right
      {{Device, 5.5, 5.5, 0.2, 0.2, 0}, {5, 5, 6, 6}},
      // On a tie a too-wide one loses its right column, a too-high one its top row...
      {{Device, 0.5, 0.5, 2.0, 2.0, 0}, {-1, 0, 1, 2}},
      // ...a too-narrow one gains a left column, a too-low one a bottom row.
      {{Device, 1.5, 1.5, 1.5, 1.5, 0}, {0, 1, 2, 3}},
      {{Device, 1.25, 1.25, 1.5, 1.5, 0}, {0, 0, 2, 2}},
      {{Device, 1, 1, 1, 1, 0}, {1, 1, 2, 2}},
      {{Device, 0, 0, 3, 3, 0.25}, {-2, -1, 1, 2}},  // the angle is ignored
      {{Device, -2, -2, 0.25, 0.25, 0}, {-3, -2, -2, -1}},
      {{Device, 3000000000.0, 0, 10, 10, 0}, {2147483647, -5, 2147483647, 5}},  // held at the 32-bit edge
  };
  for (const auto& c : cases) {
    const RECT r = c.frame.GetIntRect();
    // In the last row left and right are both held at 2147483647, so there the rectangle ends up
    // with no width, while top and bottom keep their normal values of -5 and 5.
    EXPECT_EQ(r.left, c.expected.left) << c.frame.x << "," << c.frame.width;
    EXPECT_EQ(r.top, c.expected.top) << c.frame.y << "," << c.frame.height;
    EXPECT_EQ(r.right, c.expected.right) << c.frame.x << "," << c.frame.width;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.frame.y << "," << c.frame.height;
  }
}

// Position and size are converted and the angle is carried over, since turns have no unit.
TEST(FrameGeometry, ConvertTo) {
  const Frame f{Inch, 1, 2, 3, 4, 0.125};
  const Frame t = f.ConvertTo(Twip);
  EXPECT_EQ(t.units, Twip);
  EXPECT_DOUBLE_EQ(t.x, 1440);
  EXPECT_DOUBLE_EQ(t.height, 5760);
  EXPECT_EQ(t.angle, 0.125);
  const Frame same = f.ConvertTo(Inch);
  EXPECT_EQ(same.x, 1);
  // There is no factor between inches and logical units, so the numbers stay and just the unit
  // label changes.
  const Frame logical = f.ConvertTo(Logical);
  EXPECT_EQ(logical.units, Logical);
  EXPECT_EQ(logical.width, 3);
}

// Fit gives the largest size of the wanted aspect inside the frame, Fill the smallest that covers
// it. For a 4 by 2 frame and a 1:1 aspect that is 2 by 2 and 4 by 4. Centre and angle are kept.
TEST(FrameGeometry, FitAndFill) {
  const Frame f{Device, 5, 5, 4, 2, 0.5};
  const Frame fit = f.Fit({Device, 1, 1, 0});
  const Frame fill = f.Fill({Logical, 10, 10, 0});
  EXPECT_DOUBLE_EQ(fit.width, 2);
  EXPECT_DOUBLE_EQ(fit.height, 2);
  EXPECT_DOUBLE_EQ(fill.width, 4);
  EXPECT_DOUBLE_EQ(fill.height, 4);
  EXPECT_EQ(fit.angle, 0.5);
  EXPECT_EQ(fit.x, 5);
  // A relative aspect is made absolute against the frame first.
  const Frame rel = f.Fit({Relative, 0.5, 1, 0});
  EXPECT_DOUBLE_EQ(rel.width, 2);
  EXPECT_DOUBLE_EQ(rel.height, 2);
  // Physical aspects convert into a physical frame's units, pass unchanged into a device frame.
  const Frame mm = Frame{Millimetre, 0, 0, 254, 254, 0}.Fit({Inch, 1, 2, 0});
  EXPECT_DOUBLE_EQ(mm.width, 127);
  EXPECT_DOUBLE_EQ(mm.height, 254);
  const Frame dev = Frame{Device, 0, 0, 100, 100, 0}.Fill({Inch, 1, 2, 0});
  EXPECT_DOUBLE_EQ(dev.width, 100);
  EXPECT_DOUBLE_EQ(dev.height, 200);
  // A relative frame has no absolute size to work an aspect against, so it is refused as a parent.
  EXPECT_THROW(Frame({Relative, 0, 0, 1, 1, 0}).Fit({Device, 1, 1, 0}), IllegalParentFrameUnits);
}

// Child points are measured from the parent's top left corner, and a relative point is a fraction
// of its size. The middle, (0.5, 0.5), therefore lands on the parent's centre whatever its angle.
TEST(FrameGeometry, MapPointAndSize) {
  const Frame parents[] = {{Device, 10, 20, 4, 2, 0}, {Inch, 1, 1, 2, 2, 0.125}, {Logical, 0, 0, 5, 5, 0.5}};
  for (const auto& p : parents) {
    const TYvoPoint c = p.MapPoint({Relative, 0.5, 0.5});
    EXPECT_EQ(c.units, p.units);
    EXPECT_NEAR(c.x, p.x, 1e-9);
    EXPECT_NEAR(c.y, p.y, 1e-9);
  }
  // Centre 50 with size 100 puts the top left corner at (0, 0), so one inch along the top is x =
  // 25.4.
  const Frame mm{Millimetre, 50, 50, 100, 100, 0};
  const TYvoPoint q = mm.MapPoint({Inch, 1, 0});
  EXPECT_DOUBLE_EQ(q.x, 25.4);
  EXPECT_DOUBLE_EQ(q.y, 0);
  // An unknown unit doesn't throw; it yields the point (0, 0) in the parent's units.
  const TYvoPoint invalid = Frame{Inch, 1, 1, 2, 2, 0.25}.MapPoint({7, 1, 1});
  EXPECT_EQ(invalid.units, Inch);
  EXPECT_EQ(invalid.x, 0);
  EXPECT_EQ(invalid.y, 0);

  // Angles add up and whole turns are dropped: 0.5 + 0.75 = 1.25 becomes 0.25, and 0.5 + 0.5
  // becomes 0 rather than 1.
  EXPECT_EQ(Frame({Device, 0, 0, 1, 1, 0.5}).MapSize({Device, 1, 1, 0.75}).angle, 0.25);
  EXPECT_EQ(Frame({Device, 0, 0, 1, 1, 0.5}).MapSize({Device, 1, 1, 0.5}).angle, 0);
  // With an unknown unit the child's 3 by 3 is ignored and the result is 1 by 1, the parent's own
  // size.
  const TYvoSize keep = Frame{Device, 0, 0, 1, 1, 0}.MapSize({9, 3, 3, 0});
  EXPECT_EQ(keep.width, 1.0);
  EXPECT_EQ(keep.height, 1.0);
  const TYvoSize rel = Frame{Inch, 0, 0, 4, 2, 0}.MapSize({Relative, 0.5, 0.5, 0});
  EXPECT_EQ(rel.width, 2);
  EXPECT_EQ(rel.height, 1);
}

// Which exception is thrown tells which side is at fault. An inch parent refuses device and
// logical children, a logical parent refuses physical ones, and a relative parent can't be mapped
// into at all. A device parent does take inches.
TEST(FrameGeometry, IllegalUnits) {
  const Frame inch{Inch, 0, 0, 1, 1, 0}, logical{Logical, 0, 0, 1, 1, 0}, relative{Relative, 0, 0, 1, 1, 0};
  EXPECT_THROW(inch.MapPoint({Device, 0, 0}), IllegalChildFrameUnits);
  EXPECT_THROW(inch.MapSize({Logical, 1, 1, 0}), IllegalChildFrameUnits);
  EXPECT_THROW(logical.MapPoint({Inch, 0, 0}), IllegalParentFrameUnits);
  EXPECT_THROW(logical.MapSize({Twip, 1, 1, 0}), IllegalParentFrameUnits);
  EXPECT_THROW(relative.MapFrame({Relative, 0, 0, 1, 1, 0}), IllegalParentFrameUnits);
  EXPECT_NO_THROW(Frame({Device, 0, 0, 1, 1, 0}).MapPoint({Inch, 1, 1}));
  // Catching by std::exception shows that the type derives from it and that what() is reached
  // through the base.
  try {
    logical.MapPoint({Inch, 0, 0});
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Illegal parent frame units");
  }
  EXPECT_STREQ(IllegalChildFrameUnits().what(), "Illegal child frame units");
  EXPECT_STREQ(IllegalMappingParameter().what(), "Illegal mapping parameter");
}

TEST(FrameGeometry, MapFrameTurnsWithParent) {
  const Frame parent{Inch, 2, 2, 2, 2, 0.25};
  const Frame child = parent.MapFrame({Relative, 0.25, 0.5, 0.5, 0.5, 0.25});
  EXPECT_EQ(child.units, Inch);
  // (1.5, 2) turned a quarter about (2, 2).
  EXPECT_DOUBLE_EQ(child.x, 2);
  EXPECT_DOUBLE_EQ(child.y, 2.5);
  EXPECT_DOUBLE_EQ(child.width, 1);
  EXPECT_EQ(child.angle, 0.5);
}

// The scale is frame units per pixel, worked separately for each axis: 2 / 200 = 0.01 and 4 / 200
// = 0.02. The offset is the centre of the target, 100 for a rectangle from 0 to 200.
TEST(FrameGeometry, Mapping) {
  TYvoFrameMapping m;
  m.SetMapping({Inch, 1, 1, 2, 4, 0}, RECT{0, 0, 200, 200});
  EXPECT_EQ(m.scale.units, Inch);
  EXPECT_DOUBLE_EQ(m.scale.x, 0.01);
  EXPECT_DOUBLE_EQ(m.scale.y, 0.02);
  EXPECT_DOUBLE_EQ(m.offset.x, 100);
  // 25.4 mm is first brought to the scale's unit, 1 inch, then divided by 0.01 and 0.02.
  const TYvoSize upright = m.MapSize({Millimetre, 25.4, 25.4, 0});
  EXPECT_EQ(upright.units, Device);
  EXPECT_DOUBLE_EQ(upright.width, 100);
  EXPECT_DOUBLE_EQ(upright.height, 50);
  // At three quarters of a turn the width runs along the vertical axis, so it uses the y scale: 1
  // / 0.02 = 50.
  const TYvoSize quarter = m.MapSize({Inch, 1, 1, 0.75});
  EXPECT_DOUBLE_EQ(quarter.width, 50);
  EXPECT_DOUBLE_EQ(quarter.height, 100);
  EXPECT_EQ(quarter.angle, 0.75);
  // A mapping of two scales and an offset can't express a turn, so an angle on either the source
  // or the target frame is refused.
  EXPECT_THROW(m.SetMapping({Inch, 1, 1, 2, 4, 0.25}, RECT{0, 0, 1, 1}), IllegalMappingParameter);
  EXPECT_THROW(m.SetFrames({Inch, 1, 1, 2, 4, 0}, {Device, 0, 0, 1, 1, 0.5}), IllegalMappingParameter);
  m.SetFrames({Inch, 1, 1, 2, 4, 0}, {Device, 50, 60, 200, 100, 0});
  EXPECT_DOUBLE_EQ(m.scale.y, 0.04);
  EXPECT_DOUBLE_EQ(m.offset.y, 60);
}

}  // namespace
