// Frames: rectangles given by centre, size, turn and unit, with unit conversion, mapping of a
// child frame into its parent and integer rounding. Header only: value types and pure
// functions, shared by the engine, the page code and the design editor.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <utility>

#include "win32/types.h"

namespace yvoImage {

// The numeric order matters: detail::IsPhysical takes the range from Inch to Twip as the units
// with a fixed length.
enum FrameUnits : int32_t {
  Device = 0,
  Logical = 1,
  Relative = 2,
  Inch = 3,
  Millimetre = 4,
  Twip = 5,
};

// ---- exceptions ------------------------------------------------------------------------
class yvoimage_exception : public std::exception {
 public:
  yvoimage_exception() = default;
  yvoimage_exception(const yvoimage_exception&) = default;
  yvoimage_exception& operator=(const yvoimage_exception&) = default;
};

// Thrown when the enclosing frame is Relative, or when it is Logical and the child is given in a
// physical unit.
class IllegalParentFrameUnits : public yvoimage_exception {
 public:
  const char* what() const noexcept override { return "Illegal parent frame units"; }
};

// Thrown when a Device or Logical child meets a parent of a different unit.
class IllegalChildFrameUnits : public yvoimage_exception {
 public:
  const char* what() const noexcept override { return "Illegal child frame units"; }
};

// Thrown by the mapping set-ups, which take unturned frames only.
class IllegalMappingParameter : public yvoimage_exception {
 public:
  const char* what() const noexcept override { return "Illegal mapping parameter"; }
};

// ---- records ---------------------------------------------------------------------------
struct TYvoPoint {
  int32_t units = Device;
  double x = 0;
  double y = 0;
};

struct TYvoSize {
  int32_t units = Device;
  double width = 0;
  double height = 0;
  double angle = 0;
};

// A unit code with two doubles: the members of a mapping.
struct TYvoPair {
  int32_t units = Device;
  double x = 0;
  double y = 0;
};

// ---- free functions --------------------------------------------------------------------
inline double ConvertFrameUnits(double value, int32_t from, int32_t to) {
  // This is 1440 / 25.4, so that going through inches or straight to twips agrees: 25.4 mm give
  // 1440 twips.
  constexpr double kTwipsPerMm = 56.69291338582677;
  switch (from) {
    case Inch:
      if (to == Millimetre) return value * 25.4;
      if (to == Twip) return value * 1440;
      break;
    case Millimetre:
      if (to == Inch) return value / 25.4;
      if (to == Twip) return value * kTwipsPerMm;
      break;
    case Twip:
      if (to == Inch) return value / 1440;
      if (to == Millimetre) return value / kTwipsPerMm;
      break;
    default:
      break;
  }
  // Equal units and pairs involving Device, Logical or Relative have no factor here; the number
  // comes back unchanged.
  return value;
}

// Halves go away from zero. Rounded through 64 bits: a 32-bit integer would limit turned
// coordinates to about 21474.8.
inline double RoundTo5Decimals(double value) {
  // Adding a half with the value's own sign lets the truncating cast round: 0.123456789 becomes
  // 12346.1789, then 12346, then 0.12346, and the negative value mirrors it.
  const double scaled = value >= 0 ? value * 100000 + 0.5 : value * 100000 - 0.5;
  // Written as a negated comparison so that NaN is also returned here and never reaches the
  // integer cast.
  if (!(std::fabs(scaled) < 9.2e18)) return value;  // beyond 64 bits nothing is left to round
  return double(int64_t(scaled)) / 100000;
}

// Takes any turn, as a fraction of a full one; with y pointing down, positive turns run
// counter-clockwise. Turning (10, 0) about the origin by 0.25 gives (0, -10). The three quarter
// turns avoid sine and cosine and so stay free of their rounding noise, but they are matched
// exactly: 1.25 or -0.25 takes the general path below.
inline std::pair<double, double> RotateQuarter(double px, double py, double cx, double cy, double angle) {
  if (angle == 0) return {px, py};
  if (angle == 0.25) return {cx + (py - cy), cy - (px - cx)};
  if (angle == 0.5) return {2 * cx - px, 2 * cy - py};
  if (angle == 0.75) return {cx - (py - cy), cy + (px - cx)};
  constexpr double kPi = 3.141592653589793;
  const double theta = 2 * kPi * (angle - std::trunc(angle));
  const double dx = px - cx;
  const double dy = py - cy;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  return {RoundTo5Decimals((dx * c + cx) + dy * s), RoundTo5Decimals((dy * c + cy) - dx * s)};
}

namespace detail {
inline bool IsPhysical(int32_t units) { return units >= Inch && units <= Twip; }

// Whole-number rounding of the frame code: halves away from zero. Kept in 64 bits while the
// rectangle is adjusted and held to the 32-bit range at the end.
inline int64_t RoundToInt(double v) {
  // The limit lies inside the 64-bit range, so the casts are defined and the difference of two
  // limited edges, at most 8e18, cannot overflow. NaN fails the first comparison and becomes the
  // upper limit.
  constexpr double kLimit = 4.0e18;
  const double r = v >= 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
  if (!(r < kLimit)) return int64_t(kLimit);
  if (!(r > -kLimit)) return -int64_t(kLimit);
  return int64_t(r);
}
inline LONG ClampToLong(int64_t v) { return LONG(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
}  // namespace detail

// ---- frames ----------------------------------------------------------------------------
template <typename = void>
struct TYvoFrame {
  int32_t units = Device;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double angle = 0;

  // The four edges describe the rectangle before its turn; Turned applies the angle about the
  // centre.
  double Left() const { return x - width / 2; }
  double Top() const { return y - height / 2; }
  double Right() const { return x + (width - width / 2); }
  double Bottom() const { return y + (height - height / 2); }

  TYvoPoint Turned(double px, double py) const {
    const auto p = RotateQuarter(px, py, x, y, angle);
    return {units, p.first, p.second};
  }
  TYvoPoint GetTopLeft() const { return Turned(Left(), Top()); }
  TYvoPoint GetBottomLeft() const { return Turned(Left(), Bottom()); }
  TYvoPoint GetBottomRight() const { return Turned(Right(), Bottom()); }

  // Gives the upright box around the turned frame, with the same centre. Half turns keep the size
  // and quarter turns swap it; other angles take the extremes of the four turned corners, so 100
  // by 50 at 0.125 becomes about 106.07 both ways.
  TYvoFrame Normalize() const {
    TYvoFrame r = *this;
    r.angle = 0;
    if (angle == 0 || angle == 0.5) return r;
    if (angle == 0.25 || angle == 0.75) {
      std::swap(r.width, r.height);
      return r;
    }
    const TYvoPoint corners[] = {GetTopLeft(), GetBottomLeft(), Turned(Right(), Top()), GetBottomRight()};
    double minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const auto& c : corners) {
      minX = std::min(minX, c.x);
      maxX = std::max(maxX, c.x);
      minY = std::min(minY, c.y);
      maxY = std::max(maxY, c.y);
    }
    r.width = maxX - minX;
    r.height = maxY - minY;
    return r;
  }

  // The integer size equals the rounded size; the tie rules differ between the axes and are
  // kept, because stored layouts were rounded that way.
  RECT GetIntRect() const {
    using detail::RoundToInt;
    const double L = x - width / 2, T = y - height / 2, R = L + width, B = T + height;
    int64_t iL = RoundToInt(L), iT = RoundToInt(T), iR = RoundToInt(R), iB = RoundToInt(B);
    int64_t W = RoundToInt(width), H = RoundToInt(height);
    // An extent that rounds to zero but is not zero keeps one unit with its sign, so a width of
    // 0.3 still gives a visible column.
    if (W == 0) W = (R - L > 0) - (R - L < 0);
    if (H == 0) H = (B - T > 0) - (B - T < 0);
    // Edges and size are rounded separately and can disagree by one; the edge that rounding moved
    // further gives way. From 0.25 to 1.625 the edges give 0 and 2 but the width 1.375 gives 1, so
    // the right edge, moved by 0.375, goes back to 1.
    if (iR - iL > W) {
      if ((L - iL) > (iR - R))
        ++iL;
      else
        --iR;
    } else if (iR - iL < W) {
      // On a tie the left edge moves out, whereas the vertical case moves the bottom: 0.75 to 2.25
      // becomes 0 to 2 across but 1 to 3 down.
      if ((iL - L) >= (R - iR))
        --iL;
      else
        ++iR;
    }
    if (iB - iT > H) {
      if ((T - iT) >= (iB - B))
        ++iT;
      else
        --iB;
    } else if (iB - iT < H) {
      if ((iT - T) > (B - iB))
        --iT;
      else
        ++iB;
    }
    using detail::ClampToLong;
    return RECT{ClampToLong(iL), ClampToLong(iT), ClampToLong(iR), ClampToLong(iB)};
  }

  TYvoFrame ConvertTo(int32_t to) const {
    if (to == units) return *this;
    return {to,
            ConvertFrameUnits(x, units, to),
            ConvertFrameUnits(y, units, to),
            ConvertFrameUnits(width, units, to),
            ConvertFrameUnits(height, units, to),
            angle};
  }

  // Fit and Fill keep centre and angle and change only the size. For a 200 by 100 frame and an
  // aspect of 4 by 3, Fit gives about 133.33 by 100 and Fill 200 by 150.
  TYvoFrame Fit(const TYvoSize& aspect) const { return Scaled(aspect, false); }
  TYvoFrame Fill(const TYvoSize& aspect) const { return Scaled(aspect, true); }

  // Places the child point from the parent's unturned top left corner, then turns it with the
  // parent. In a 200 by 100 parent centred at (100, 100) with angle 0.25, the relative point (1,
  // 0.5) is first (200, 100) and ends at (100, 0).
  TYvoPoint MapPoint(const TYvoPoint& child) const {
    if (units == Relative) throw IllegalParentFrameUnits();
    double px, py;
    if (child.units == Device || child.units == Logical) {
      if (units != child.units) throw IllegalChildFrameUnits();
      px = Left() + child.x;
      py = Top() + child.y;
    } else if (child.units == Relative) {
      px = Left() + child.x * width;
      py = Top() + child.y * height;
    } else if (detail::IsPhysical(child.units)) {
      if (units == Logical) throw IllegalParentFrameUnits();
      px = Left() + ConvertFrameUnits(child.x, child.units, units);
      py = Top() + ConvertFrameUnits(child.y, child.units, units);
    } else {
      return {units, 0, 0};
    }
    return Turned(px, py);
  }

  TYvoSize MapSize(const TYvoSize& child) const {
    if (units == Relative) throw IllegalParentFrameUnits();
    // The 1 by 1 size is what a child with an unknown unit code gets; the branches below overwrite
    // it for the known ones.
    TYvoSize r{units, 1.0, 1.0, 0};
    if (child.units == Device || child.units == Logical) {
      if (units != child.units) throw IllegalChildFrameUnits();
      r.width = child.width;
      r.height = child.height;
    } else if (child.units == Relative) {
      r.width = child.width * width;
      r.height = child.height * height;
    } else if (detail::IsPhysical(child.units)) {
      if (units == Logical) throw IllegalParentFrameUnits();
      r.width = ConvertFrameUnits(child.width, child.units, units);
      r.height = ConvertFrameUnits(child.height, child.units, units);
    }
    const double s = angle + child.angle;
    // Whole turns are dropped and the sign stays: 0.75 plus 0.5 gives 0.25.
    r.angle = s == 0 ? 0 : s - std::trunc(s);
    return r;
  }

  // A child's x and y are its centre, so mapping that one point and the size separately is enough,
  // whatever the turns.
  TYvoFrame MapFrame(const TYvoFrame& child) const {
    const TYvoPoint p = MapPoint({child.units, child.x, child.y});
    const TYvoSize e = MapSize({child.units, child.width, child.height, child.angle});
    return {units, p.x, p.y, e.width, e.height, e.angle};
  }

 private:
  TYvoFrame Scaled(TYvoSize aspect, bool fill) const {
    if (units == Relative) throw IllegalParentFrameUnits();
    // Relative aspects become shares of this frame in its own unit. The check above has ruled out
    // a Relative frame, so the recursion goes one level deep.
    if (aspect.units == Relative)
      return Scaled({units, aspect.width * width, aspect.height * height, 0}, fill);
    if (detail::IsPhysical(aspect.units) && units != Device && units != Logical) {
      aspect.width = ConvertFrameUnits(aspect.width, aspect.units, units);
      aspect.height = ConvertFrameUnits(aspect.height, aspect.units, units);
    }
    // Only the proportion of the aspect matters, since a factor common to both sides cancels out.
    // Both sides must be non-zero.
    const double rx = width / aspect.width;
    const double ry = height / aspect.height;
    const double s = fill ? std::max(rx, ry) : std::min(rx, ry);
    TYvoFrame r = *this;
    r.width = s * aspect.width;
    r.height = s * aspect.height;
    return r;
  }
};

// Maps frames of a source coordinate system onto device units.
struct TYvoFrameMapping {
  TYvoPair origin;  // the source point that maps onto offset
  TYvoPair offset{Device, 0, 0};
  TYvoPair scale{Device, 1, 1};  // source units per device unit

  TYvoSize MapSize(const TYvoSize& extent) const {
    const double w = ConvertFrameUnits(extent.width, extent.units, scale.units);
    const double h = ConvertFrameUnits(extent.height, extent.units, scale.units);
    // After a quarter turn the width runs along the device's y axis, so the scales trade places:
    // 100 by 40 with scales 2 and 4 gives 25 by 20.
    if (extent.angle == 0.25 || extent.angle == 0.75) return {Device, w / scale.y, h / scale.x, extent.angle};
    return {Device, w / scale.x, h / scale.y, extent.angle};
  }

  // The renderer's set-up: the source frame onto the destination frame.
  void SetFrames(const TYvoFrame<>& source, const TYvoFrame<>& destination) {
    // The check precedes the assignments, so a refused call leaves the mapping as it was. The
    // destination's numbers are taken as device units whatever its unit code says, and its sides
    // must not be zero.
    if (source.angle != 0 || destination.angle != 0) throw IllegalMappingParameter();
    scale = {source.units, source.width / destination.width, source.height / destination.height};
    origin = {source.units, source.x, source.y};
    offset = {Device, destination.x, destination.y};
  }

  // The design editor's set-up: the source frame onto an integer device rectangle.
  void SetMapping(const TYvoFrame<>& source, const RECT& device) {
    if (source.angle != 0) throw IllegalMappingParameter();
    scale = {source.units, source.width / double(device.right - device.left),
             source.height / double(device.bottom - device.top)};
    origin = {source.units, source.x, source.y};
    // The source's centre lands on the rectangle's centre. Multiplying by 0.5 keeps the half unit
    // of odd sizes: left 10 and right 15 give 12.5.
    offset = {Device, device.left + (device.right - device.left) * 0.5,
              device.top + (device.bottom - device.top) * 0.5};
  }

  // A source frame in device units; its turn is kept.
  TYvoFrame<> Map(const TYvoFrame<>& frame) const {
    // Both set-ups give origin and scale the same unit, which the division below depends on. With
    // origin 100, offset 50 and scale 2, a source x of 150 lands on 75.
    const double x = ConvertFrameUnits(frame.x, frame.units, origin.units);
    const double y = ConvertFrameUnits(frame.y, frame.units, origin.units);
    const TYvoSize size = MapSize({frame.units, frame.width, frame.height, frame.angle});
    return {Device,
            offset.x + (x - origin.x) / scale.x,
            offset.y + (y - origin.y) / scale.y,
            size.width,
            size.height,
            frame.angle};
  }
};

}  // namespace yvoImage
