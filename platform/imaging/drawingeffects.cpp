// Effects work on the picture's coverage (its alpha) with integer box filters, so the same
// picture and settings give the same pixels everywhere.
#include "imaging/drawingeffects.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "imaging/drawingholder.h"
#include "imaging/effects.h"
#include "imaging/yvoframe.h"

namespace yvoImage {

namespace {

using EffectPlane = std::vector<int>;  // 0 to 255 per pixel

// Pixel size shared by the planes in this code. A plane is stored row by row, so pixel (x, y) sits
// at y * width + x, and a plane passed with a canvas must hold width * height values.
struct EffectCanvas {
  int width;
  int height;
};

// The largest (grow) or smallest value within a square of the radius, separably.
// Beyond the canvas every value is `beyond`.
EffectPlane EffectMorph(const EffectPlane& plane, EffectCanvas c, int radius, bool grow, int beyond = 0) {
  if (radius <= 0) return plane;
  EffectPlane across(plane.size()), result(plane.size());
  auto pick = [grow](int a, int b) { return grow ? std::max(a, b) : std::min(a, b); };
  // The first pass takes the extreme along each row, the second takes the extreme of those along
  // each column, which together cover the whole square. With the default of 0 beyond, growing
  // gains nothing from outside, while shrinking eats inwards from the canvas border as well.
  const int outside = beyond;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      int v = plane[size_t(y) * c.width + x];
      for (int k = -radius; k <= radius; ++k) {
        const int xx = x + k;
        v = pick(v, xx < 0 || xx >= c.width ? outside : plane[size_t(y) * c.width + xx]);
      }
      across[size_t(y) * c.width + x] = v;
    }
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      int v = across[size_t(y) * c.width + x];
      for (int k = -radius; k <= radius; ++k) {
        const int yy = y + k;
        v = pick(v, yy < 0 || yy >= c.height ? outside : across[size_t(yy) * c.width + x]);
      }
      result[size_t(y) * c.width + x] = v;
    }
  return result;
}

// A box blur of the radius in both directions, twice, for a soft but exact edge.
EffectPlane EffectBlur(EffectPlane plane, EffectCanvas c, int radius, int beyond = 0) {
  if (radius <= 0) return plane;
  // The window is 2 * radius + 1 wide, and adding span / 2 before dividing rounds to nearest. With
  // radius 1, the row 0 0 255 255 and 0 beyond, one run along the row gives 0 85 170 170. Values
  // of 0 to 255 stay in that range.
  const int span = 2 * radius + 1;
  EffectPlane line;
  // Each pass can carry coverage a full radius further, so a blur reaches 2 * radius pixels. The
  // margin worked out in DrawingWithEffects counts on exactly two passes.
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = 0; y < c.height; ++y) {
      // The row is copied first because the plane is overwritten in place while the running sum
      // still needs the old values behind x.
      line.assign(plane.begin() + ptrdiff_t(y) * c.width, plane.begin() + ptrdiff_t(y + 1) * c.width);
      int sum = 0;
      for (int k = -radius; k <= radius; ++k) sum += k >= 0 && k < c.width ? line[size_t(k)] : beyond;
      for (int x = 0; x < c.width; ++x) {
        plane[size_t(y) * c.width + x] = (sum + span / 2) / span;
        const int out = x - radius, in = x + radius + 1;
        // Slides the window from x to x + 1: one value enters on the right and one leaves on the
        // left, so the cost per pixel does not depend on the radius.
        sum += (in < c.width ? line[size_t(in)] : beyond) - (out >= 0 ? line[size_t(out)] : beyond);
      }
    }
    for (int x = 0; x < c.width; ++x) {
      line.resize(size_t(c.height));
      for (int y = 0; y < c.height; ++y) line[size_t(y)] = plane[size_t(y) * c.width + x];
      int sum = 0;
      for (int k = -radius; k <= radius; ++k) sum += k >= 0 && k < c.height ? line[size_t(k)] : beyond;
      for (int y = 0; y < c.height; ++y) {
        plane[size_t(y) * c.width + x] = (sum + span / 2) / span;
        const int out = y - radius, in = y + radius + 1;
        sum += (in < c.height ? line[size_t(in)] : beyond) - (out >= 0 ? line[size_t(out)] : beyond);
      }
    }
  }
  return plane;
}

// Moves the plane right by dx and down by dy. Pixels with no source become 0, and what leaves the
// canvas is lost, so the canvas must already have room for the shift.
EffectPlane EffectShift(const EffectPlane& plane, EffectCanvas c, int dx, int dy) {
  EffectPlane result(plane.size(), 0);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const int sx = x - dx, sy = y - dy;
      if (sx >= 0 && sy >= 0 && sx < c.width && sy < c.height)
        result[size_t(y) * c.width + x] = plane[size_t(sy) * c.width + sx];
    }
  return result;
}

// A layer of one colour whose coverage is the plane times the opacity.
QImage EffectLayer(const EffectPlane& plane, EffectCanvas c, COLORREF color, float opacity) {
  QImage layer(c.width, c.height, QImage::Format_ARGB32);
  // Opacity becomes a whole weight from 0 to 255, and the alpha is then rounded in integers:
  // opacity 0.5 gives 128, so coverage 100 becomes (12800 + 127) / 255 = 50.
  const int weight = int(std::lround(std::clamp(opacity, 0.0f, 1.0f) * 255));
  for (int y = 0; y < c.height; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(layer.scanLine(y));
    for (int x = 0; x < c.width; ++x)
      row[x] = qRgba(GetRValue(color), GetGValue(color), GetBValue(color),
                     (std::clamp(plane[size_t(y) * c.width + x], 0, 255) * weight + 127) / 255);
  }
  return layer;
}

// Scales one coverage by the other, pixel by pixel, with 255 leaving a value unchanged and 0
// clearing it. Both planes must have the same size, since only the first one's is used.
EffectPlane EffectMultiply(const EffectPlane& a, const EffectPlane& b) {
  EffectPlane result(a.size());
  for (size_t i = 0; i < a.size(); ++i) result[i] = (a[i] * b[i] + 127) / 255;
  return result;
}

// Layers to paint before the picture and after it. Within each group they keep the order of the
// effects, so later ones cover earlier ones.
struct EffectLayers {
  std::vector<QImage> beneath;
  std::vector<QImage> over;
};

// The item's effects, in their order; no more than most of them.
std::vector<CComPtr<IUnknown>> EffectsOf(IUnknown* item, size_t most = SIZE_MAX) {
  std::vector<CComPtr<IUnknown>> effects;
  const CComPtr<IEffectList> list = DrawingHolderInterface<IEffectList>(item);
  if (!list) return effects;
  LONG count = 0;
  list->GetCount(&count);
  // The limit counts the effects kept, not the positions tried, so an entry that fails or comes
  // back null is passed over without using it up.
  for (LONG i = 0; i < count && effects.size() < most; ++i) {
    CComPtr<IUnknown> effect;
    if (SUCCEEDED(list->GetItem(i, &effect)) && effect) effects.push_back(effect);
  }
  return effects;
}

}  // namespace

// Stops at the first usable effect instead of collecting the whole list.
bool DrawingHasEffects(IUnknown* item) { return !EffectsOf(item, 1).empty(); }

// Walks the effects twice: first to find how much room they need, then to build their layers on a
// canvas of that size. The result is larger than the picture by the margin on every side, so a
// caller must place it that much further up and left. With a null picture or no effects, the
// picture comes back as it is with margin 0.
QImage DrawingWithEffects(IUnknown* item, const QImage& picture, const EffectScale& scale, int* margin) {
  *margin = 0;
  if (picture.isNull()) return picture;
  const std::vector<CComPtr<IUnknown>> effects = EffectsOf(item);
  if (effects.empty()) return picture;

  const double shortSide = std::min(picture.width(), picture.height());
  // Turns a length into whole pixels. A relative length is a fraction of the shorter side, so 0.05
  // on a 400 by 200 picture gives 10. Device lengths are already pixels; others are brought to the
  // scale's units first. Negative lengths become 0, and the upper limit bounds the radii and the
  // canvas.
  auto pixels = [&](float length, LONG units) {
    const double value = units == Relative ? length * shortSide
                         : units == scale.units || units == Device
                             ? length * (units == Device ? 1.0 : scale.pixels)
                             : ConvertFrameUnits(length, units, scale.units) * scale.pixels;
    return std::clamp(int(std::lround(value)), 0, 4096);
  };

  // How far the effects reach beyond the picture.
  int reach = 0;
  // Each effect starts from the picture's own coverage, not from another effect's result, so the
  // largest reach is enough and they need not be added up.
  for (const auto& effect : effects) {
    LONG units = 0;
    float a = 0, b = 0, d = 0;
    if (CComQIPtr<IDropShadowEffect> shadow = effect.p) {
      shadow->get_Units(&units), shadow->get_Distance(&d), shadow->get_Size(&a), shadow->get_Spread(&b);
      // The size counts twice because the blur runs twice: distance 10, size 5 and spread 2 need
      // 22 pixels. The distance is allowed for on all sides, whatever the angle.
      reach = std::max(reach, pixels(d, units) + 2 * pixels(a, units) + pixels(b, units));
    } else if (CComQIPtr<IOuterGlowEffect> glow = effect.p) {
      glow->get_Units(&units), glow->get_Size(&a), glow->get_Spread(&b);
      reach = std::max(reach, 2 * pixels(a, units) + pixels(b, units));
    } else if (CComQIPtr<IOutlineEffect> outline = effect.p) {
      outline->get_Units(&units), outline->get_Size(&a);
      reach = std::max(reach, pixels(a, units));
    }
  }
  const EffectCanvas canvas{picture.width() + 2 * reach, picture.height() + 2 * reach};
  EffectPlane alpha(size_t(canvas.width) * canvas.height, 0);
  // This format lets each pixel be read as a QRgb whose alpha is the coverage.
  const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < source.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    for (int x = 0; x < source.width(); ++x)
      alpha[size_t(y + reach) * canvas.width + x + reach] = qAlpha(row[x]);
  }
  // The complement of the coverage, from which the inner glow grows inwards.
  EffectPlane outside(alpha.size());
  for (size_t i = 0; i < alpha.size(); ++i) outside[i] = 255 - alpha[i];

  EffectLayers layers;
  for (const auto& effect : effects) {
    LONG units = 0;
    // The values start at 0, so a property that is not filled in counts as zero; an opacity left
    // at 0 makes the layer fully transparent.
    float opacity = 0, size = 0, extra = 0;
    COLORREF color = 0;
    if (CComQIPtr<IDropShadowEffect> shadow = effect.p) {
      float angle = 0, distance = 0;
      shadow->get_Opacity(&opacity), shadow->get_Angle(&angle), shadow->get_Color(&color);
      shadow->get_Units(&units), shadow->get_Distance(&distance), shadow->get_Size(&size);
      shadow->get_Spread(&extra);
      // Angles are turns counter-clockwise; the page's y axis points down.
      constexpr double kTurn = 6.283185307179586;
      // An angle of 0.25 with distance 10 gives dx 0 and dy -10, a shadow straight above the
      // picture.
      const int dx = int(std::lround(pixels(distance, units) * std::cos(angle * kTurn)));
      const int dy = int(std::lround(-pixels(distance, units) * std::sin(angle * kTurn)));
      const EffectPlane cast =
          EffectBlur(EffectShift(EffectMorph(alpha, canvas, pixels(extra, units), true), canvas, dx, dy),
                     canvas, pixels(size, units));
      layers.beneath.push_back(EffectLayer(cast, canvas, color, opacity));
    } else if (CComQIPtr<IOuterGlowEffect> glow = effect.p) {
      glow->get_Opacity(&opacity), glow->get_Color(&color), glow->get_Units(&units);
      glow->get_Size(&size), glow->get_Spread(&extra);
      const EffectPlane halo =
          EffectBlur(EffectMorph(alpha, canvas, pixels(extra, units), true), canvas, pixels(size, units));
      layers.beneath.push_back(EffectLayer(halo, canvas, color, opacity));
    } else if (CComQIPtr<IInnerGlowEffect> glow = effect.p) {
      // The uncovered outside is grown inwards by the choke and then blurred across the edge. Both
      // steps take 255 beyond the canvas; with 0 there, a picture that fills a canvas without
      // margin would get no glow along its border.
      SHORT mode = 0;
      glow->get_Opacity(&opacity), glow->get_Color(&color), glow->get_Mode(&mode);
      glow->get_Units(&units), glow->get_Size(&size), glow->get_Choke(&extra);
      // Beyond the canvas lies the uncovered outside.
      EffectPlane rim = EffectBlur(EffectMorph(outside, canvas, pixels(extra, units), true, 255), canvas,
                                   pixels(size, units), 255);
      // Mode 1 glows from the centre instead of the edge.
      if (mode == 1)
        for (int& v : rim) v = 255 - v;
      // This layer is painted over the picture, so it is cut to the picture's coverage to keep the
      // glow from colouring the surroundings.
      layers.over.push_back(EffectLayer(EffectMultiply(rim, alpha), canvas, color, opacity));
    } else if (CComQIPtr<IOutlineEffect> outline = effect.p) {
      LONG position = 0;
      outline->get_Position(&position), outline->get_Opacity(&opacity), outline->get_Color(&color);
      outline->get_Units(&units), outline->get_Size(&size);
      const int width = pixels(size, units);
      // Position 0 lies outside the edge, 1 across it, 2 inside it.
      const int out = position == 2 ? 0 : position == 1 ? width / 2 : width;
      // The two parts always add up to the full width: 5 pixels across the edge are 2 outside and
      // 3 inside. An outline with an inside part must go over the picture, which would otherwise
      // hide that part.
      const int in = width - out;
      // A radius of 0 returns the coverage unchanged, so an outline wholly outside is the grown
      // shape less the picture itself, and one wholly inside is the picture less its shrunken
      // shape.
      const EffectPlane grown = EffectMorph(alpha, canvas, out, true);
      const EffectPlane shrunk = EffectMorph(alpha, canvas, in, false);
      EffectPlane ring(alpha.size());
      for (size_t i = 0; i < ring.size(); ++i) ring[i] = std::max(0, grown[i] - shrunk[i]);
      (in > 0 ? layers.over : layers.beneath).push_back(EffectLayer(ring, canvas, color, opacity));
    } else if (CComQIPtr<IBevelEmbossEffect> bevel = effect.p) {
      SHORT style = 0, light = 0;
      float depth = 0, soften = 0;
      COLORREF highlight = 0, dark = 0;
      bevel->get_Style(&style), bevel->get_Opacity(&opacity), bevel->get_Angle(&light);
      bevel->get_Units(&units), bevel->get_Depth(&depth), bevel->get_Size(&size), bevel->get_Soften(&soften);
      bevel->get_Highlight(&highlight), bevel->get_Shadow(&dark);
      // The coverage blurred by the size is the relief; light falls from the angle, in degrees.
      const EffectPlane relief = EffectBlur(alpha, canvas, std::max(1, pixels(size, units)));
      constexpr double kDegree = 0.017453292519943295;
      // Unit vector towards the light on a canvas whose y points down: 90 degrees gives (0, -1),
      // light from above.
      const double lx = std::cos(light * kDegree), ly = -std::sin(light * kDegree);
      const double strength = std::max(1, pixels(depth, units));
      EffectPlane lit(alpha.size(), 0), shaded(alpha.size(), 0);
      auto height = [&](int x, int y) {
        return x < 0 || y < 0 || x >= canvas.width || y >= canvas.height
                   ? 0
                   : relief[size_t(y) * canvas.width + x];
      };
      for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) {
          const size_t i = size_t(y) * canvas.width + x;
          // Height differences across two pixels, hence the division by 2 below. With light from
          // above, a top edge where gy is 40 and the strength is 3 gives -60, so it is lit by 60.
          const double gx = height(x + 1, y) - height(x - 1, y), gy = height(x, y + 1) - height(x, y - 1);
          // Slopes facing the light brighten; the others darken.
          const int shade = int(std::lround((gx * lx + gy * ly) * strength / 2));
          (shade < 0 ? lit : shaded)[i] = std::min(255, std::abs(shade));
        }
      const int soft = pixels(soften, units);
      lit = EffectBlur(lit, canvas, soft);
      shaded = EffectBlur(shaded, canvas, soft);
      // Style 1 embosses: the relief also rises outside the edge.
      if (style != 1) {
        // Trimming comes after the softening, since that blur would otherwise spread light and
        // shade past the edge again.
        lit = EffectMultiply(lit, alpha);
        shaded = EffectMultiply(shaded, alpha);
      }
      layers.over.push_back(EffectLayer(lit, canvas, highlight, opacity));
      layers.over.push_back(EffectLayer(shaded, canvas, dark, opacity));
    }
  }

  QImage result(canvas.width, canvas.height, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so it must be cleared before anything is blended onto it.
  result.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the image is returned.
    QPainter painter(&result);
    for (const QImage& layer : layers.beneath) painter.drawImage(0, 0, layer);
    // Layers already have the canvas size and go at the origin; only the picture itself is moved
    // in by the margin.
    painter.drawImage(reach, reach, source);
    for (const QImage& layer : layers.over) painter.drawImage(0, 0, layer);
  }
  *margin = reach;
  return result;
}

}  // namespace yvoImage
