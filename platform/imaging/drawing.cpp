// The engine's drawing of composites, holders and rasters onto device contexts. Every picture
// is composed in a private buffer of its own (background, picture, mask), colour-managed by the
// context's ICM state that the caller's callback set up for it, and then lands in one piece;
// pixels are placed without smoothing, so the same input gives the same pixels.
//
// A drawing is first planned on the calling thread: the pictures in drawing order with their
// frames and clips. Workers then decode and compose the buffers side by side while the calling
// thread prepares and lands them strictly in order, so the result does not depend on how many
// cores did the work. The workers also colour-convert each buffer with the transform the last
// landing used, which is almost always the one its own landing asks for; where it is not, the
// buffer is made again and converted as asked.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <exception>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "afx/dcicm.h"
#include "afx/gdi.h"
#include "imaging/deferreddrawing.h"
#include "imaging/designimage.h"
#include "imaging/designitems.h"
#include "imaging/drawingeffects.h"
#include "imaging/drawingfilters.h"
#include "imaging/drawingholder.h"
#include "imaging/drawingitems.h"
#include "imaging/drawingland.h"
#include "imaging/raster.h"
#include "imaging/vectorgraphic.h"
#include "win32/workerpool.h"

namespace yvoImage {

namespace {

// What an item's record confines it to (see DrawingItemClip), within the clip of the items around
// it, in device coordinates. Its path is made only when a landing asks for it: the blocks of a
// page clip their pictures to upright rectangles that the pictures lie well inside, which the
// rectangle alone tells, and making, intersecting and taking apart a path for every item cost
// more than the rest of planning it.
class DrawingClip {
 public:
  // frames: the item's own areas (a record lists up to eight).
  DrawingClip(std::shared_ptr<const DrawingClip> outer, const TYvoFrame<>* frames, int count);
  DrawingClip(const DrawingClip&) = delete;
  DrawingClip& operator=(const DrawingClip&) = delete;

  // The area as a path, made on the first call; the same path whichever thread asks first.
  const QPainterPath& Path() const;
  // The area when it is an upright rectangle.
  const std::optional<QRectF>& Rect() const { return m_rect; }

 private:
  QPainterPath OwnPath() const;

  std::shared_ptr<const DrawingClip> m_outer;
  TYvoFrame<> m_frames[8];
  int m_count = 0;
  std::optional<QRectF> m_rect;
  mutable std::once_flag m_made;
  mutable QPainterPath m_path;
};

// One picture of a drawing: its buffer is made on a worker, then landed on the calling thread.
struct DrawingLanding {
  DrawingLanding() = default;
  // Moved, not copied, when the plan grows.
  DrawingLanding(DrawingLanding&&) noexcept = default;
  DrawingLanding& operator=(DrawingLanding&&) noexcept = default;

  CComPtr<IImage> owner;  // what the callback prepares the context for; null for a bare raster
  TYvoFrame<> device;
  // Null while nothing clips.
  std::shared_ptr<const DrawingClip> clip;
  std::optional<double> mirror;
  // Fills the pixels; may grow the frame when effects reach beyond it.
  std::function<void(DrawingLanding&)> make;
  // A holder's picture is made from these instead (DrawingMakeHolder): a page plans one for
  // nearly every subject, and a function holding them would be allocated for each.
  bool holder = false;
  LONG holderFill = 0;
  EffectScale holderScale;
  CComPtr<IUnknown> holderSource;  // kept as it was planned, whatever the holder shows meanwhile
  QImage pixels;
  // The transform a worker already applied to the pixels; null while they are unconverted.
  std::shared_ptr<icm::Transform> converted;
  // The frame as planned, for making the pixels again.
  std::optional<TYvoFrame<>> planned;
  // The page pixels the frame covers when the painter only moves what it draws: a holder's
  // picture is made at their size and put down on them unscaled.
  std::optional<QRect> grid;
  // How far the painter moved what it draws when the grid was worked out.
  QPointF gridShift;
  // A deferred drawing's colour is set up when it is planned: transform is then the one to use.
  bool settled = false;
  std::shared_ptr<icm::Transform> transform;
  // What making the pixels threw, thrown again on the calling thread where it would have been.
  std::exception_ptr error;
  // While a worker makes a picture that no other one reaches: the page's pixels at its grid, where
  // the making may put the picture itself instead of handing it on (see DrawingPutOnPage). Then
  // landed is set and the picture has no pixels of its own.
  uchar* onPage = nullptr;
  qsizetype onPageStride = 0;
  // Whether the page's painter draws over the page, rather than replacing what is there.
  bool onPageOver = true;
  bool landed = false;
};

struct DrawingContext {
  std::vector<DrawingLanding>* plan;
  HDC dc;
  IRenderIcmCallback* callback;
  // Null while nothing clips.
  std::shared_ptr<const DrawingClip> clip;
  // The vertical axis the whole drawing is mirrored about, if it is.
  std::optional<double> mirror;
  EffectScale scale;
  // The fill mode of the hole a holder is drawn in, when it is not the default.
  LONG holeFill = 0;
  // Holes that hold no picture show where it goes (kDrawPicturePlaces).
  bool places = false;
};

HRESULT DrawingObject(const DrawingContext& context, IUnknown* object, const TYvoFrame<>& device,
                      int depth = 0);
// The same for an engine image that is known not to be a raster.
HRESULT DrawingImage(const DrawingContext& context, IImage* image, const TYvoFrame<>& device, int depth);

// The wash and outline of a place where a picture goes (DrawingPlace): a see-through pale blue
// that no photograph is taken for, inside a darker blue line.
constexpr QRgb kDrawingPlaceWash = qRgba(96, 144, 208, 56);
constexpr QRgb kDrawingPlaceOutline = qRgb(96, 128, 176);

// A hole's content may be another hole, as a frame holding its layout; the depth keeps a hole
// that ends up holding itself from drawing for ever.
constexpr int kDrawingMaxNesting = 16;

int DrawingPixels(double value) { return std::max(1, int(std::lround(value))); }

// The pixels an upright frame covers under a painter that only moves what it draws: those whose
// centres lie inside it, as the painter fills a rectangle.
std::optional<QRect> DrawingGridRect(const QTransform& matrix, const TYvoFrame<>& device) {
  if (matrix.type() > QTransform::TxTranslate || device.angle != 0) return std::nullopt;
  const double left = matrix.dx() + device.x - device.width / 2, top = matrix.dy() + device.y - device.height / 2;
  const double right = left + device.width, bottom = top + device.height;
  constexpr double kFar = 1 << 28;
  for (const double edge : {left, top, right, bottom})
    if (!(std::fabs(edge) < kFar)) return std::nullopt;
  const auto pixel = [](double edge) { return int(std::floor(edge + 0.5)); };
  const QRect grid(QPoint(pixel(left), pixel(top)), QPoint(pixel(right) - 1, pixel(bottom) - 1));
  if (grid.isEmpty()) return std::nullopt;
  return grid;
}

// Whether the landing's grid is still the one its frame covers under a painter that only moves
// what it draws by world: worked out again only when the painter has moved since.
bool DrawingGridHolds(const QTransform& world, const DrawingLanding& landing) {
  if (landing.grid && world.type() <= QTransform::TxTranslate && world.dx() == landing.gridShift.x() &&
      world.dy() == landing.gridShift.y())
    return true;
  return DrawingGridRect(world, landing.device) == landing.grid;
}

// Plans a picture for the device frame (centre, size and turn in device pixels); what makes it is
// for the caller to set.
DrawingLanding& DrawingPlanned(const DrawingContext& context, IImage* owner, const TYvoFrame<>& device) {
  // Made in its place: a landing is large, and moving one costs about what filling it in does.
  DrawingLanding& landing = context.plan->emplace_back();
  landing.owner = owner;
  landing.device = device;
  landing.clip = context.clip;
  landing.mirror = context.mirror;
  return landing;
}

HRESULT DrawingLand(const DrawingContext& context, IImage* owner, std::function<void(DrawingLanding&)> make,
                    const TYvoFrame<>& device) {
  DrawingPlanned(context, owner, device).make = std::move(make);
  return S_OK;
}

void DrawingMake(DrawingLanding& landing, const std::shared_ptr<icm::Transform>& guess);
QPolygonF DrawingFrameArea(const TYvoFrame<>& frame);
QRectF DrawingFrameBounds(const TYvoFrame<>& frame);

// Colour-converts a made picture, in bands on idle workers where there are any. The conversion
// takes straight colour: a picture already premultiplied for landing is taken back first.
void DrawingConvert(const icm::Transform& transform, QImage& pixels) {
  if (pixels.format() == QImage::Format_ARGB32_Premultiplied) pixels.convertTo(QImage::Format_ARGB32);
  if (pixels.format() != QImage::Format_RGB32 && pixels.format() != QImage::Format_ARGB32)
    return afx::IcmApplyTransform(transform, pixels);
  uchar* const bits = pixels.bits();
  const size_t stride = size_t(pixels.bytesPerLine());
  const int width = pixels.width(), height = pixels.height();
  DrawingByRows(width, height,
                [&](int first, int last) { transform.ApplyBand(bits, width, height, stride, first, last); });
}

// A made picture put in the form the painter lands fastest, in place, on the worker that made it:
// one with an alpha channel is marked opaque when every pixel is, and is premultiplied otherwise.
// The painter scales either onto the page directly, where straight alpha has every span
// converted on the way, and the landing need not look at the pixels first. Pixels shared with
// their source (a raster's own picture) are landed as they are: changing them would copy the
// whole picture first.
void DrawingLandingForm(QImage& pixels) {
  if (pixels.format() != QImage::Format_ARGB32 || !pixels.isDetached()) return;
  const int width = pixels.width(), height = pixels.height();
  uchar* const bits = pixels.bits();
  const qsizetype stride = pixels.bytesPerLine();
  int y = 0;
  for (; y < height; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(bits + y * stride);
    QRgb all = 0xFF000000u;
    for (int x = 0; x < width; ++x) all &= row[x];
    if (all < 0xFF000000u) break;
  }
  if (y == height) {
    pixels.reinterpretAsFormat(QImage::Format_RGB32);
    return;
  }
  // The rows above are opaque and read the same premultiplied.
  for (; y < height; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(bits + y * stride);
    for (int x = 0; x < width; ++x)
      if (qAlpha(row[x]) != 255) row[x] = qPremultiply(row[x]);
  }
  pixels.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
}

// The transform the last landing on a context used, for the few contexts drawn on last: the
// workers' guess for the next pictures there. A guess taken from another context (a preview
// drawn between two printed pages) has every picture made and converted again when it lands.
std::mutex g_lastTransformLock;
std::vector<std::pair<HDC, std::shared_ptr<icm::Transform>>> g_lastTransforms;

std::shared_ptr<icm::Transform> DrawingLastTransform(HDC dc) {
  std::lock_guard<std::mutex> lock(g_lastTransformLock);
  for (const auto& [context, transform] : g_lastTransforms)
    if (context == dc) return transform;
  return g_lastTransforms.empty() ? nullptr : g_lastTransforms.back().second;
}

void DrawingRememberTransform(HDC dc, std::shared_ptr<icm::Transform> transform) {
  constexpr size_t kContexts = 8;
  std::lock_guard<std::mutex> lock(g_lastTransformLock);
  auto& known = g_lastTransforms;
  // Every picture of a drawing lands on the same context, mostly with the same transform.
  if (!known.empty() && known.back().first == dc && known.back().second == transform) return;
  known.erase(
      std::remove_if(known.begin(), known.end(), [dc](const auto& entry) { return entry.first == dc; }),
      known.end());
  if (known.size() >= kContexts) known.erase(known.begin());
  known.emplace_back(dc, std::move(transform));
}

// What a deferred drawing takes of the context's painter when it is planned.
struct DrawingPainterState {
  QTransform transform;
  std::optional<QRegion> clip;
  QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
};

// True when the landing's clip cannot take a pixel off its picture: the clip is an upright
// rectangle that holds the picture's frame with a pixel to spare on every side, on a painter that
// neither shrinks nor turns what it draws. The blocks of a page clip their pictures to the block,
// which its holder lies well inside.
// matrix: the painter's combined transform; frame: the landing's DrawingFrameBounds.
bool DrawingClipLeavesAlone(const QTransform& matrix, const DrawingLanding& landing, const QRectF& frame) {
  const std::optional<QRectF>& clipRect = landing.clip->Rect();
  if (!clipRect) return false;
  if (matrix.type() > QTransform::TxScale || std::fabs(matrix.m11()) < 1 || std::fabs(matrix.m22()) < 1)
    return false;
  return clipRect->adjusted(1, 1, -1, -1).contains(frame);
}

bool DrawingClipLeavesAlone(const QPainter& painter, const DrawingLanding& landing) {
  return DrawingClipLeavesAlone(painter.combinedTransform(), landing, DrawingFrameBounds(landing.device));
}

// What landing a picture asks of its context, asked once for a drawing whose pictures no callback
// prepares the context for: nothing else changes the context between them.
struct DrawingContextNow {
  QPainter* painter = nullptr;
  std::shared_ptr<icm::Transform> transform;
};

// Lands a made buffer on its frame; state, when given, stands for the context's painter state, and
// known for what the context would answer.
HRESULT DrawingLandNow(HDC dc, IRenderIcmCallback* callback, DrawingLanding& landing,
                       const DrawingPainterState* state, const DrawingContextNow* known = nullptr) {
  if (landing.error) std::rethrow_exception(landing.error);
  if (callback && !landing.settled) {
    const HRESULT hr = callback->SetupIcm(dc, landing.owner);
    if (FAILED(hr)) return hr;
  }
  QPainter* painter = known ? known->painter : afx::PainterOf(dc);
  if (!painter) return E_FAIL;
  if (state) {
    painter->setTransform(state->transform);
    painter->setCompositionMode(state->mode);
    if (state->clip)
      painter->setClipRegion(*state->clip);
    else
      painter->setClipping(false);
  }
  const std::shared_ptr<icm::Transform> transform =
      landing.settled ? landing.transform : known ? known->transform : afx::IcmTransformOf(dc);
  if (landing.converted != transform) {
    if (landing.converted) {
      DrawingMake(landing, nullptr);
      if (landing.error) std::rethrow_exception(landing.error);
    }
    if (transform) {
      DrawingConvert(*transform, landing.pixels);
      DrawingLandingForm(landing.pixels);
    }
  }
  DrawingRememberTransform(dc, transform);
  QImage& pixels = landing.pixels;
  const TYvoFrame<>& device = landing.device;
  const bool clipped = landing.clip && !DrawingClipLeavesAlone(*painter, landing);
  // Without a clip of its own the picture changes only the painter's transform and two hints,
  // which are put back as they were; saving the whole state costs more than most pictures.
  std::optional<QTransform> world;
  bool smooth = false, antialiased = false;
  if (clipped) {
    painter->save();
  } else {
    world = painter->worldTransform();
    smooth = painter->testRenderHint(QPainter::SmoothPixmapTransform);
    antialiased = painter->testRenderHint(QPainter::Antialiasing);
  }
  // The context's painter comes with its own transform every time it is asked for, so the
  // mirror is applied here, under each picture.
  if (landing.mirror) {
    painter->translate(2 * *landing.mirror, 0);
    painter->scale(-1, 1);
  }
  // A picture made for the pixels it covers is put down on them as it is, instead of through the
  // painter's scaling by a fraction of a pixel.
  if (!clipped && !landing.mirror && landing.grid && pixels.size() == landing.grid->size() &&
      painter->combinedTransform() == *world && DrawingGridRect(*world, device) == landing.grid) {
    painter->setWorldTransform(QTransform());
    const QRectF target(*landing.grid);
    if (!DrawingCopyOpaque(*painter, pixels, target)) painter->drawImage(landing.grid->topLeft(), pixels);
    painter->setWorldTransform(*world);
    return S_OK;
  }
  if (clipped) painter->setClipPath(landing.clip->Path(), Qt::IntersectClip);
  painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->translate(device.x, device.y);
  // Turns are counter-clockwise on the page, whose y axis points down.
  if (device.angle != 0) painter->rotate(-device.angle * 360.0);
  const QRectF target(-device.width / 2, -device.height / 2, device.width, device.height);
  if (clipped || !DrawingCopyOpaque(*painter, pixels, target)) painter->drawImage(target, pixels);
  if (clipped) {
    painter->restore();
  } else {
    painter->setWorldTransform(*world);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter->setRenderHint(QPainter::Antialiasing, antialiased);
  }
  return S_OK;
}

// The engine's raster behind an object, or null. Picture holders and composites are no rasters
// (their interface maps answer no IRaster); a page asks this of each of its holders and blocks, so
// those two are known by their exact type without the asking. Another record of the same type
// (from another module) is only asked.
CRaster* DrawingRasterOf(IUnknown* object) {
  if (object) {
    const std::type_info& type = typeid(*object);
    if (&type == &typeid(velmora::com::CComObject<CPictureHolder>) ||
        &type == &typeid(velmora::com::CComObject<CCompositeImage>))
      return nullptr;
  }
  return CRaster::FromInterface(object);
}

// A raster's pixels for drawing at the size.
QImage DrawingRasterPixels(IUnknown* object, double width, double height) {
  if (CRaster* raster = CRaster::FromInterface(object))
    return raster->PixelsForDrawing(int(std::ceil(width)), int(std::ceil(height)));
  return QImage();
}

// The picture, cut to the holder's aspect, covers the hole, scaled by the crop's scale around the
// hole's centre and moved by crop x and crop y (fractions of the hole); the holder's filter treats
// it and the mask's grey levels become its opacity.
// The fill mode decides the scale: fill covers the hole, fit keeps the picture whole inside it,
// stretch takes the hole's width and height.
// The picture is composed in the buffer's top left width x height pixels, which are cleared to
// transparent first, unless the picture is known to cover them opaquely.
// What is known of the pixels composed, without looking at them: that every one is opaque (the
// picture covers them), or that the picture, opaque, was put unturned on the cleared pixels alone,
// so that the pixels it set make an upright rectangle of opaque ones and the rest are transparent.
enum class DrawingComposed { Unknown, Covers, OpaqueOnClear };

DrawingComposed DrawingHolderCompose(QPainter& painter, QImage& buffer, int width, int height, IUnknown* holder,
                                     IUnknown* source, LONG fillMode) {
  const auto clear = [&] {
    // Transparent is all bits clear, premultiplied or not.
    uchar* const bits = buffer.bits();
    const qsizetype stride = buffer.bytesPerLine();
    for (int y = 0; y < height; ++y) std::memset(bits + y * stride, 0, size_t(width) * 4);
  };
  const CComPtr<IHolderParts> parts = DrawingHolderInterface<IHolderParts>(holder);
  HolderCrop crop;
  CComPtr<IUnknown> background, mask;
  if (parts) {
    parts->GetCrop(&crop);
    parts->GetBackground(&background);
    parts->GetMask(&mask);
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  const QImage ground = DrawingRasterPixels(background, width, height);
  const auto drawGround = [&] {
    if (!ground.isNull()) painter.drawImage(QRect(0, 0, width, height), ground);
  };
  CRaster* raster = CRaster::FromInterface(source);
  const QSize full = raster ? raster->PixelSize() : QSize();
  if (full.isEmpty()) {
    clear();
    drawGround();
    return DrawingComposed::Unknown;
  }
  const QImage maskPixels = DrawingRasterPixels(mask, width, height);
  const QRectF cut = DrawingAspectCut(holder, full.width(), full.height());
  const bool whole = cut == QRectF(0, 0, full.width(), full.height());
  const DrawingFilter filter = DrawingFilterOf(holder);
  const double byWidth = double(width) / cut.width(), byHeight = double(height) / cut.height();
  const double enlarge = crop.scale > 0 ? crop.scale : 1.0;
  double coverX = std::max(byWidth, byHeight), coverY = coverX;
  if (fillMode == FillFit) {
    coverX = coverY = std::min(byWidth, byHeight);
  } else if (fillMode == FillStretch) {
    coverX = byWidth;
    coverY = byHeight;
  }
  coverX *= enlarge;
  coverY *= enlarge;
  const double w = cut.width() * coverX, h = cut.height() * coverY;
  const double left = (width - w) / 2 + crop.x * width, top = (height - h) / 2 + crop.y * height;
  // Only what shows in the hole is read: a scaled decode need not make the rest of the picture.
  const QRectF visible = QRectF(left, top, w, h).intersected(QRectF(0, 0, width, height));
  const QRectF used(cut.x() + (visible.x() - left) * cut.width() / w, cut.y() + (visible.y() - top) * cut.height() / h,
                    visible.width() * cut.width() / w, visible.height() * cut.height() / h);
  const QImage shown = raster->PixelsForDrawing(int(std::ceil(full.width() * coverX)),
                                                int(std::ceil(full.height() * coverY)),
                                                visible.isEmpty() ? nullptr : &used);
  // A picture without alpha drawn over the whole buffer sets every pixel: clearing it first would
  // be a pass over the picture for nothing. A mask or a filter goes through a layer that may let
  // the buffer show, and a picture moved or fitted inside the hole leaves some of it as it was.
  const bool covers = maskPixels.isNull() && filter.kind == DrawingFilter::None && !shown.isNull() &&
                      !shown.hasAlphaChannel() && left <= 0 && top <= 0 && left + w >= width &&
                      top + h >= height;
  if (!covers) clear();
  drawGround();
  auto place = [&](QPainter& on) {
    if (whole) return on.drawImage(QRectF(left, top, w, h), shown);
    // The cut in the pixels at hand, which may be a scaled decode.
    const double fx = double(shown.width()) / full.width(), fy = double(shown.height()) / full.height();
    on.drawImage(QRectF(left, top, w, h), shown,
                 QRectF(cut.x() * fx, cut.y() * fy, cut.width() * fx, cut.height() * fy));
  };
  if (!maskPixels.isNull() || filter.kind != DrawingFilter::None) {
    // The filter treats the picture only; the mask lies over the hole.
    QImage layer(width, height, QImage::Format_ARGB32);
    layer.fill(Qt::transparent);
    {
      QPainter on(&layer);
      place(on);
    }
    DrawingApplyFilter(filter, layer);
    if (maskPixels.isNull()) {
      painter.drawImage(0, 0, layer);
      return DrawingComposed::Unknown;
    }
    const QImage alpha = maskPixels.scaled(width, height).convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
      QRgb* row = reinterpret_cast<QRgb*>(layer.scanLine(y));
      const uchar* grey = alpha.constScanLine(y);
      for (int x = 0; x < width; ++x)
        row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), qAlpha(row[x]) * grey[x] / 255);
    }
    painter.drawImage(0, 0, layer);
    return DrawingComposed::Unknown;
  }
  place(painter);
  if (covers) return DrawingComposed::Covers;
  // The buffer's painter neither smooths, turns nor clips what it draws (see DrawingScratch).
  const bool alone = ground.isNull() && !shown.isNull() && !shown.hasAlphaChannel();
  return alone ? DrawingComposed::OpaqueOnClear : DrawingComposed::Unknown;
}

// Pictures up to this many pixels are composed in a buffer each worker keeps: a buffer's painter
// engine is made once, where making one per picture (and the allocations that takes, on every
// worker at once) cost many times the drawing of a page of small pictures.
constexpr qsizetype kDrawingScratchPixels = 512 * 512;

// A worker's buffer keeps its painter open between pictures as well: beginning and ending a painter
// costs more than composing a small picture. Composing only draws images, so the painter's state
// stays what beginning it gives.
struct DrawingScratch {
  QImage image;
  QPainter painter;
  DrawingScratch() = default;
  DrawingScratch(const DrawingScratch&) = delete;
  DrawingScratch& operator=(const DrawingScratch&) = delete;
  ~DrawingScratch() {
    if (painter.isActive()) painter.end();
  }
};

// Small picture buffers landed by earlier pictures, kept for later ones of the same size: the
// pages of a job show the same holders at the same sizes, and each picture otherwise took a
// buffer from the one heap the workers and the landing share, where they waited for each other at
// nearly every picture. Kept across drawings, up to a bound; a picture of a size the pool has no
// buffer for, while the pool is full, makes room by letting one kept buffer go. Buffers are taken
// and given back a few at a time, so that the threads of a drawing seldom meet at the pool's lock.
class DrawingBufferPool {
 public:
  static constexpr qsizetype kLargestKept = 256 * 1024, kKeptBytes = 16 * 1024 * 1024;
  // What a thread takes at once: up to this many buffers, of no more than this many bytes.
  static constexpr size_t kBatch = 16;
  static constexpr qsizetype kBatchBytes = 1024 * 1024;

  static DrawingBufferPool& Instance() {
    // Never destroyed: workers may still hand buffers back while the program ends.
    static DrawingBufferPool* pool = new DrawingBufferPool;
    return *pool;
  }

  // A kept buffer of the size with four bytes a pixel, whatever its format says of them. The
  // thread keeps the others it took with it for its next pictures; those of another size go back
  // when it asks for a size they are not.
  QImage Take(int width, int height) {
    thread_local std::vector<QImage> spare;
    if (spare.empty() || spare.back().width() != width || spare.back().height() != height) {
      // Freed after the lock is let go.
      std::vector<QImage> dropped;
      std::lock_guard<std::mutex> guard(m_lock);
      for (QImage& image : spare)
        if (!Keep(image)) dropped.push_back(std::move(image));
      spare.clear();
      const qsizetype bytes = qsizetype(width) * height * 4;
      const auto found = m_free.find(Key(width, height));
      if (found != m_free.end() && !found->second.empty()) {
        const size_t batch = size_t(std::clamp<qsizetype>(kBatchBytes / std::max<qsizetype>(1, bytes), 1, kBatch));
        while (spare.size() < batch && !found->second.empty()) {
          spare.push_back(std::move(found->second.back()));
          found->second.pop_back();
          m_bytes -= spare.back().sizeInBytes();
        }
      } else if (m_bytes + bytes > kKeptBytes) {
        for (auto& [key, images] : m_free) {
          if (images.empty()) continue;
          dropped.push_back(std::move(images.back()));
          images.pop_back();
          m_bytes -= dropped.back().sizeInBytes();
          break;
        }
      }
      if (spare.empty()) return QImage();
    }
    QImage taken = std::move(spare.back());
    spare.pop_back();
    return taken;
  }

  // Keeps what it can of the landed buffers, under one lock: those small, sharing their pixels
  // with nothing else and within the bound. What it does not keep is left in images.
  void Give(std::vector<QImage>& images) {
    std::lock_guard<std::mutex> guard(m_lock);
    size_t left = 0;
    for (QImage& image : images)
      if (!Keep(image)) images[left++] = std::move(image);
    images.resize(left);
  }

 private:
  static uint64_t Key(int width, int height) { return (uint64_t(uint32_t(width)) << 32) | uint32_t(height); }

  // Under the lock: takes the image if it may be kept.
  bool Keep(QImage& image) {
    if (image.isNull() || image.depth() != 32 || !image.isDetached()) return false;
    const qsizetype bytes = image.sizeInBytes();
    if (bytes > kLargestKept || m_bytes + bytes > kKeptBytes) return false;
    m_free[Key(image.width(), image.height())].push_back(std::move(image));
    m_bytes += bytes;
    return true;
  }

  std::mutex m_lock;
  std::unordered_map<uint64_t, std::vector<QImage>> m_free;
  qsizetype m_bytes = 0;
};

// Hands landed buffers back to the pool a few at a time; what the pool does not keep is let go.
class DrawingLandedBuffers {
 public:
  DrawingLandedBuffers() = default;
  DrawingLandedBuffers(const DrawingLandedBuffers&) = delete;
  DrawingLandedBuffers& operator=(const DrawingLandedBuffers&) = delete;
  // Whatever is still held is handed back.
  ~DrawingLandedBuffers() { Flush(); }

  void Add(QImage&& image) {
    if (image.isNull()) return;
    m_held.push_back(std::move(image));
    if (m_held.size() >= DrawingBufferPool::kBatch) Flush();
  }

  // Hands back what is held; buffers the pool does not keep are freed here, or on a worker when
  // given one: freed on the landing thread, small buffers would go back to the heap while workers
  // making the next pictures hold it, and they would wait for each other.
  void Flush(std::vector<QImage>* later = nullptr) {
    if (m_held.empty()) return;
    DrawingBufferPool::Instance().Give(m_held);
    if (later) std::move(m_held.begin(), m_held.end(), std::back_inserter(*later));
    m_held.clear();
  }

 private:
  std::vector<QImage> m_held;
};

// Pictures are composed premultiplied, where the painter scales them in directly, and handed on
// so: the page takes them so, and effects and colour conversion take them back to straight colour
// only when there are any. Writes width x height composed pixels into to, which may be where they
// are, and gives it the format that says whether every pixel was opaque, so that an opaque
// picture's landing need not look at its pixels again.
void DrawingHandOnInto(const uchar* from, qsizetype fromStride, QImage& to, int width, int height) {
  uchar* const bits = to.bits();
  const qsizetype toStride = to.bytesPerLine();
  QRgb all = 0xFF000000u;
  for (int y = 0; y < height; ++y) {
    const QRgb* in = reinterpret_cast<const QRgb*>(from + y * fromStride);
    QRgb* out = reinterpret_cast<QRgb*>(bits + y * toStride);
    // Once a pixel is not opaque, the rest need not be looked at.
    if (all >= 0xFF000000u) all &= DrawingRowAnd(in, width);
    if (out != in) std::memcpy(out, in, size_t(width) * sizeof(QRgb));
  }
  to.reinterpretAsFormat(all >= 0xFF000000u ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
}

// How a row of premultiplied pixels covers what lies under it: every pixel opaque, every pixel
// opaque or fully transparent, or some pixel letting it show through in part. Four pixels at a
// time: a page of small pictures puts down a million pixels, each looked at here first.
enum class DrawingRowCover { Opaque, Holes, Partial };

DrawingRowCover DrawingRowCoverOf(const QRgb* in, int width) {
  bool opaque = true, inPart = false;
  int x = 0;
#if defined(__SSE2__)
  const __m128i alphaBits = _mm_set1_epi32(int(0xFF000000u));
  const __m128i one = _mm_set1_epi32(1), between = _mm_set1_epi32(0xFE);
  __m128i all = alphaBits, partial = _mm_setzero_si128();
  for (; x + 4 <= width; x += 4) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
    all = _mm_and_si128(all, pixels);
    // Alpha plus one keeps none of the bits 1-7 only for 0 and 255.
    partial = _mm_or_si128(partial, _mm_and_si128(_mm_add_epi32(_mm_srli_epi32(pixels, 24), one), between));
  }
  opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(all, alphaBits)) == 0xFFFF;
  inPart = _mm_movemask_epi8(_mm_cmpeq_epi32(partial, _mm_setzero_si128())) != 0xFFFF;
#endif
  for (; x < width; ++x) {
    const QRgb alpha = in[x] >> 24;
    opaque = opaque && alpha == 0xFF;
    inPart = inPart || (alpha != 0 && alpha != 0xFF);
  }
  if (opaque) return DrawingRowCover::Opaque;
  return inPart ? DrawingRowCover::Partial : DrawingRowCover::Holes;
}

// Where a row of premultiplied pixels lets the page show: outside [first, last) every pixel is
// transparent; inside, with solid, every pixel is opaque. A picture fitted inside its hole leaves
// transparent margins around an opaque middle: that middle is copied as it is, and the margins
// are passed over without a look at each pixel.
struct DrawingRowSpan {
  int first = 0;
  int last = 0;
  bool solid = true;
};

// The row's span; nullopt when a pixel lets the page show through in part. Rows of a holder's
// picture are a few dozen pixels: every step per row counts as much as the steps per pixel.
inline std::optional<DrawingRowSpan> DrawingRowSpanOf(const QRgb* in, int width) {
  int first = 0, last = width;
  bool solid = true;
#if defined(__SSE2__)
  const __m128i alphaBits = _mm_set1_epi32(int(0xFF000000u));
  const auto clear4 = [&](const QRgb* at) {
    const __m128i alpha = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), alphaBits);
    return _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_setzero_si128())) == 0xFFFF;
  };
  while (first + 4 <= width && clear4(in + first)) first += 4;
#endif
  while (first < width && (in[first] >> 24) == 0) ++first;
  if (first == width) return DrawingRowSpan{0, 0, true};
#if defined(__SSE2__)
  while (last - 4 >= first && clear4(in + last - 4)) last -= 4;
#endif
  while ((in[last - 1] >> 24) == 0) --last;
  // Mostly opaque throughout: asked first, in fewer steps than telling holes from the rest.
  int x = first;
#if defined(__SSE2__)
  __m128i all = alphaBits;
  for (; x + 4 <= last; x += 4) all = _mm_and_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)));
  solid = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(all, alphaBits), alphaBits)) == 0xFFFF;
#endif
  for (; x < last && solid; ++x) solid = (in[x] >> 24) == 0xFF;
  if (solid) return DrawingRowSpan{first, last, true};
  if (DrawingRowCoverOf(in + first, last - first) == DrawingRowCover::Partial) return std::nullopt;
  return DrawingRowSpan{first, last, false};
}

// Puts width x height premultiplied pixels on the page at to as the page's painter would put them
// down over what is there (over, or else replacing it): an opaque pixel replaces the page's, and
// over the page a transparent one leaves it as it is. False, having put down nothing, when a pixel
// lets the page show through in part, or at all where the painter replaces. Pixels known to be
// opaque throughout are copied without being looked at first.
bool DrawingPutOnPage(const uchar* from, qsizetype fromStride, int width, int height, uchar* to,
                      qsizetype toStride, bool over, bool opaque = false) {
  if (opaque) {
    for (int y = 0; y < height; ++y)
      std::memcpy(to + y * toStride, from + y * fromStride, size_t(width) * sizeof(QRgb));
    return true;
  }
  // Every row is looked at before any is put down.
  thread_local std::vector<DrawingRowSpan> spans;
  spans.resize(size_t(std::max(height, 0)));
  for (int y = 0; y < height; ++y) {
    const std::optional<DrawingRowSpan> span =
        DrawingRowSpanOf(reinterpret_cast<const QRgb*>(from + y * fromStride), width);
    if (!span || (!over && (span->first != 0 || span->last != width || !span->solid))) return false;
    spans[size_t(y)] = *span;
  }
  for (int y = 0; y < height; ++y) {
    const DrawingRowSpan& span = spans[size_t(y)];
    const QRgb* in = reinterpret_cast<const QRgb*>(from + y * fromStride);
    QRgb* out = reinterpret_cast<QRgb*>(to + y * toStride);
    if (span.solid) {
      std::memcpy(out + span.first, in + span.first, size_t(span.last - span.first) * sizeof(QRgb));
      continue;
    }
    // A transparent pixel keeps the page's; any other replaces it. The page is only written: it
    // was filled by other cores a moment ago, and reading it back waits for every line.
    int x = span.first;
#if defined(__SSE2__)
    for (; x + 4 <= span.last; x += 4) {
      const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
      const int clear = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(pixels, 24), _mm_setzero_si128()));
      if (clear == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), pixels);
      } else if (clear != 0xFFFF) {
        for (int k = x; k < x + 4; ++k)
          if (in[k] >> 24) out[k] = in[k];
      }
    }
#endif
    for (; x < span.last; ++x)
      if (in[x] >> 24) out[x] = in[x];
  }
  return true;
}

// Puts a picture composed as DrawingComposed::OpaqueOnClear on the page, over it: the rectangle of
// opaque pixels is found along the row through the middle and the column through its left edge,
// and copied row by row; the transparent rest leaves the page as it is. False, having put down
// nothing, when the middle row misses the rectangle or its corners say it is none.
bool DrawingPutRectOnPage(const uchar* from, qsizetype fromStride, int width, int height, uchar* to,
                          qsizetype toStride) {
  if (width <= 0 || height <= 0) return false;
  const auto alpha = [&](int x, int y) { return reinterpret_cast<const QRgb*>(from + y * fromStride)[x] >> 24; };
  const int middle = height / 2;
  int left = 0, right = width;
  while (left < width && alpha(left, middle) == 0) ++left;
  if (left == width) return false;
  while (alpha(right - 1, middle) == 0) --right;
  int top = middle, bottom = middle + 1;
  while (top > 0 && alpha(left, top - 1) != 0) --top;
  while (bottom < height && alpha(left, bottom) != 0) ++bottom;
  for (const int y : {top, bottom - 1})
    if (alpha(left, y) != 0xFF || alpha(right - 1, y) != 0xFF || (left > 0 && alpha(left - 1, y) != 0) ||
        (right < width && alpha(right, y) != 0))
      return false;
  if ((top > 0 && alpha(right - 1, top - 1) != 0) || (bottom < height && alpha(right - 1, bottom) != 0)) return false;
  const size_t bytes = size_t(right - left) * sizeof(QRgb);
  for (int y = top; y < bottom; ++y)
    std::memcpy(to + y * toStride + qsizetype(left) * 4, from + y * fromStride + qsizetype(left) * 4, bytes);
  return true;
}

// The scratch's top left width x height pixels in a buffer of their own.
QImage DrawingScratchCopy(const QImage& scratch, int width, int height) {
  QImage buffer = DrawingBufferPool::Instance().Take(width, height);
  if (buffer.isNull()) buffer = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
  if (!buffer.isNull()) DrawingHandOnInto(scratch.constBits(), scratch.bytesPerLine(), buffer, width, height);
  return buffer;
}

// The holder's picture in a buffer of its own; or, where the landing gives the page's pixels, put
// there when DrawingPutOnPage may put it down (the landing is then landed and the buffer null).
QImage DrawingHolderBuffer(IUnknown* holder, IUnknown* source, int width, int height, LONG fillMode,
                           DrawingLanding& landing) {
  if (qsizetype(width) * height > kDrawingScratchPixels) {
    QImage buffer(width, height, QImage::Format_ARGB32_Premultiplied);
    if (buffer.isNull()) return buffer;
    QPainter painter(&buffer);
    DrawingHolderCompose(painter, buffer, width, height, holder, source, fillMode);
    painter.end();
    DrawingHandOnInto(buffer.constBits(), buffer.bytesPerLine(), buffer, width, height);
    return buffer;
  }
  // The scratch grows to the largest picture its worker has made, and smaller ones are composed
  // in its corner: pictures of many sizes (rows of different heights) would otherwise begin a
  // painter on a new scratch for nearly every one. Grown by a wide picture and a tall one beyond
  // the pixels a scratch may hold, it is made for the new picture alone.
  thread_local DrawingScratch scratch;
  if (scratch.image.width() < width || scratch.image.height() < height || !scratch.painter.isActive()) {
    if (scratch.painter.isActive()) scratch.painter.end();
    int wide = std::max(width, scratch.image.width()), high = std::max(height, scratch.image.height());
    if (qsizetype(wide) * high > kDrawingScratchPixels) {
      wide = width;
      high = height;
    }
    scratch.image = QImage(wide, high, QImage::Format_ARGB32_Premultiplied);
    // Out of memory the picture is left out, as any picture whose buffer cannot be had.
    if (scratch.image.isNull()) return QImage();
    scratch.painter.begin(&scratch.image);
  }
  const DrawingComposed composed =
      DrawingHolderCompose(scratch.painter, scratch.image, width, height, holder, source, fillMode);
  if (landing.onPage && landing.grid && landing.grid->width() == width && landing.grid->height() == height) {
    const uchar* bits = scratch.image.constBits();
    const qsizetype stride = scratch.image.bytesPerLine();
    if ((composed == DrawingComposed::OpaqueOnClear && landing.onPageOver &&
         DrawingPutRectOnPage(bits, stride, width, height, landing.onPage, landing.onPageStride)) ||
        DrawingPutOnPage(bits, stride, width, height, landing.onPage, landing.onPageStride, landing.onPageOver,
                         composed == DrawingComposed::Covers)) {
      landing.landed = true;
      return QImage();
    }
  }
  return DrawingScratchCopy(scratch.image, width, height);
}

HRESULT DrawingHolder(const DrawingContext& context, IImage* holder, IUnknown* source,
                      const TYvoFrame<>& device, int depth) {
  // A holder that shows another engine image (a page reference) draws that image in its place.
  CComPtr<IImage> nested;
  if (source && !DrawingRasterOf(source) &&
      SUCCEEDED(source->QueryInterface(uuidof<IImage>(), reinterpret_cast<void**>(&nested))) && nested)
    return depth < kDrawingMaxNesting ? DrawingImage(context, nested, device, depth + 1) : S_OK;
  LONG fillMode = context.holeFill;
  if (!fillMode && FAILED(holder->GetFillMode(&fillMode))) fillMode = FillCover;
  DrawingLanding& landing = DrawingPlanned(context, holder, device);
  landing.holder = true;
  landing.holderFill = fillMode;
  landing.holderScale = context.scale;
  landing.holderSource = source;
  return S_OK;
}

// Makes a holder's planned picture (landing.owner the holder).
void DrawingMakeHolder(DrawingLanding& landing) {
  const TYvoFrame<> device = landing.device;
  const int width = landing.grid ? landing.grid->width() : DrawingPixels(device.width);
  const int height = landing.grid ? landing.grid->height() : DrawingPixels(device.height);
  const QImage buffer =
      DrawingHolderBuffer(landing.owner, landing.holderSource, width, height, landing.holderFill, landing);
  if (landing.landed) return;
  int margin = 0;
  landing.pixels = DrawingWithEffects(landing.owner, buffer, landing.holderScale, &margin);
  if (margin == 0) return;
  // The effects reach beyond the frame: the frame grows with them, about the same centre.
  landing.device.width = device.width * landing.pixels.width() / buffer.width();
  landing.device.height = device.height * landing.pixels.height() / buffer.height();
}

// An item's frame, given in the composite's units or relative to its size, on the device.
TYvoFrame<> DrawingItemFrame(const ImageSize& size, const TYvoFrame<>& item, const TYvoFrame<>& parent) {
  auto convert = [&](double value, double whole) {
    if (item.units == Relative) return value * whole;
    return ConvertFrameUnits(value, item.units, size.units);
  };
  const double sx = size.width != 0 ? parent.width / size.width : 1.0;
  const double sy = size.height != 0 ? parent.height / size.height : 1.0;
  const double dx = (convert(item.x, size.width) - size.width / 2) * sx;
  const double dy = (convert(item.y, size.height) - size.height / 2) * sy;
  const auto centre = RotateQuarter(parent.x + dx, parent.y + dy, parent.x, parent.y, parent.angle);
  const double turn = parent.angle + item.angle;
  return {Device,
          centre.first,
          centre.second,
          convert(item.width, size.width) * sx,
          convert(item.height, size.height) * sy,
          turn - std::floor(turn)};
}

// The corners of a device frame, turned with it, in the order its area goes round.
std::array<QPointF, 4> DrawingFrameCorners(const TYvoFrame<>& frame) {
  std::array<QPointF, 4> corners;
  int i = 0;
  for (const auto& [dx, dy] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
    const auto corner = RotateQuarter(frame.x + dx * frame.width / 2, frame.y + dy * frame.height / 2,
                                      frame.x, frame.y, frame.angle);
    corners[size_t(i++)] = QPointF(corner.first, corner.second);
  }
  return corners;
}

// The area a device frame covers, turned with it.
QPolygonF DrawingFrameArea(const TYvoFrame<>& frame) {
  const std::array<QPointF, 4> corners = DrawingFrameCorners(frame);
  QPolygonF area;
  area.reserve(4);
  for (const QPointF& corner : corners) area << corner;
  return area;
}

// The bounding rectangle of a polygon of these corners, worked out as the polygon does it.
QRectF DrawingCornerBounds(const std::array<QPointF, 4>& corners) {
  double minX = corners[0].x(), maxX = minX, minY = corners[0].y(), maxY = minY;
  for (size_t i = 1; i < corners.size(); ++i) {
    const double x = corners[i].x(), y = corners[i].y();
    if (x < minX)
      minX = x;
    else if (x > maxX)
      maxX = x;
    if (y < minY)
      minY = y;
    else if (y > maxY)
      maxY = y;
  }
  return QRectF(minX, minY, maxX - minX, maxY - minY);
}

// DrawingFrameArea(frame).boundingRect(), without making the polygon.
QRectF DrawingFrameBounds(const TYvoFrame<>& frame) { return DrawingCornerBounds(DrawingFrameCorners(frame)); }

// What an item's record confines it to: kind 1 its own frame, kind 2 the union of the listed
// frames; other kinds leave it unconfined.
std::shared_ptr<const DrawingClip> DrawingItemClip(const ImageSize& size, const ItemFrameRecord& record,
                                                   const TYvoFrame<>& own, const TYvoFrame<>& parent,
                                                   std::shared_ptr<const DrawingClip> outer) {
  if (record.kind == 1) return std::make_shared<const DrawingClip>(std::move(outer), &own, 1);
  if (record.kind != 2) return nullptr;
  // The record holds eight frames; a larger count lists no more than those.
  const int count = std::min<int>(record.count, 8);
  TYvoFrame<> frames[8];
  for (int i = 0; i < count; ++i) frames[i] = DrawingItemFrame(size, record.frames[i], parent);
  return std::make_shared<const DrawingClip>(std::move(outer), frames, count);
}

// An empty holder that a page fills only when it is drawn: its advised sinks are asked for the
// picture, the first that gives one ends the asking. True when one did.
bool DrawingAskForPicture(IImage* holder) {
  CComPtr<IConnectionPointContainer> container;
  if (FAILED(holder->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) ||
      !container)
    return false;
  CComPtr<IConnectionPoint> point;
  if (FAILED(container->FindConnectionPoint(uuidof<IImageAccessEvents>(), &point)) || !point) return false;
  CComPtr<IEnumConnections> connections;
  if (FAILED(point->EnumConnections(&connections)) || !connections) return false;
  bool given = false;
  CONNECTDATA data{};
  ULONG fetched = 0;
  while (connections->Next(1, &data, &fetched) == S_OK && fetched == 1) {
    CComPtr<IUnknown> sink;
    sink.Attach(data.pUnk);
    if (given) continue;
    CComPtr<IImageAccessEvents> events;
    sink->QueryInterface(uuidof<IImageAccessEvents>(), reinterpret_cast<void**>(&events));
    if (events) given = events->OnPictureNeeded(holder) != 0;
  }
  return given;
}

// The rectangle a clip path covers when it is one upright rectangle.
std::optional<QRectF> DrawingUprightRect(const QPainterPath& path) {
  const QList<QPolygonF> polygons = path.toSubpathPolygons();
  if (polygons.size() != 1) return std::nullopt;
  QPolygonF area = polygons.front();
  if (area.size() == 5 && area.front() == area.back()) area.removeLast();
  if (area.size() != 4) return std::nullopt;
  const QRectF bounds = area.boundingRect();
  for (const QPointF& corner : area)
    if ((corner.x() != bounds.left() && corner.x() != bounds.right()) ||
        (corner.y() != bounds.top() && corner.y() != bounds.bottom()))
      return std::nullopt;
  // Four different corners of the bounds joined by upright sides only make the rectangle.
  for (int i = 0; i < 4; ++i) {
    const QPointF& a = area[i];
    const QPointF& b = area[(i + 1) % 4];
    if (a == b || (a.x() != b.x() && a.y() != b.y())) return std::nullopt;
  }
  if (area[0] == area[2] || area[1] == area[3]) return std::nullopt;
  return bounds;
}

// What DrawingUprightRect finds in the path of one frame's area, without making the path, where
// the path holds the four corners as they are: no corner is dropped for lying on the one before
// it and the closing point is added. Empty when the path must tell.
std::optional<std::optional<QRectF>> DrawingUprightCorners(const std::array<QPointF, 4>& corners) {
  for (const QPointF& corner : corners)
    if (!std::isfinite(corner.x()) || !std::isfinite(corner.y())) return std::nullopt;
  for (size_t i = 0; i < corners.size(); ++i)
    for (size_t j = i + 1; j < corners.size(); ++j)
      if (corners[i] == corners[j]) return std::nullopt;
  // Not made into a polygon first: this is asked for every block of a page.
  const QRectF bounds = DrawingCornerBounds(corners);
  for (const QPointF& corner : corners)
    if ((corner.x() != bounds.left() && corner.x() != bounds.right()) ||
        (corner.y() != bounds.top() && corner.y() != bounds.bottom()))
      return std::optional<QRectF>();
  for (size_t i = 0; i < 4; ++i) {
    const QPointF& a = corners[i];
    const QPointF& b = corners[(i + 1) % 4];
    if (a.x() != b.x() && a.y() != b.y()) return std::optional<QRectF>();
  }
  return std::optional<QRectF>(bounds);
}

DrawingClip::DrawingClip(std::shared_ptr<const DrawingClip> outer, const TYvoFrame<>* frames, int count)
    : m_outer(std::move(outer)), m_count(count) {
  std::copy(frames, frames + count, m_frames);
  std::optional<QRectF> rect;
  std::optional<std::optional<QRectF>> quick;
  if (count == 1) quick = DrawingUprightCorners(DrawingFrameCorners(m_frames[0]));
  if (quick) {
    rect = *quick;
  } else {
    m_path = OwnPath();
    rect = DrawingUprightRect(m_path);
  }
  // An upright rectangle within upright rectangles still clips to one.
  if (rect && m_outer) rect = m_outer->Rect() ? std::optional<QRectF>(m_outer->Rect()->intersected(*rect)) : std::nullopt;
  m_rect = rect;
}

QPainterPath DrawingClip::OwnPath() const {
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  for (int i = 0; i < m_count; ++i) path.addPolygon(DrawingFrameArea(m_frames[i]));
  path.closeSubpath();
  return path;
}

const QPainterPath& DrawingClip::Path() const {
  std::call_once(m_made, [this] {
    // The constructor made the own path where it had to look at it.
    QPainterPath own = m_path.isEmpty() ? OwnPath() : m_path;
    m_path = m_outer ? m_outer->Path().intersected(own) : std::move(own);
  });
  return m_path;
}

HRESULT DrawingComposite(const DrawingContext& context, CDesignImage& composite, const TYvoFrame<>& device,
                         int depth) {
  ImageSize size;
  composite.GetSize(&size);
  // Room for a picture of each item at once (a page of blocks has hundreds), still growing by
  // doubling where composites nest.
  std::vector<DrawingLanding>& plan = *context.plan;
  if (const size_t wanted = plan.size() + composite.Items().size(); plan.capacity() < wanted)
    plan.reserve(std::max(wanted, 2 * plan.capacity()));
  for (const CDesignImage::Item& item : composite.Items()) {
    if (!item.object) continue;
    DrawingContext inner = context;
    inner.scale = {size.units, size.width != 0 ? device.width / size.width : 1.0};
    const TYvoFrame<> frame = DrawingItemFrame(size, item.record.frame, device);
    if (std::shared_ptr<const DrawingClip> clip = DrawingItemClip(size, item.record, frame, device, context.clip))
      inner.clip = std::move(clip);
    const HRESULT hr = DrawingObject(inner, item.object, frame, depth);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Where a picture goes that a hole does not hold yet: a light wash inside a one-pixel outline.
HRESULT DrawingPlace(const DrawingContext& context, IImage* hole, const TYvoFrame<>& device) {
  return DrawingLand(
      context, hole,
      [](DrawingLanding& landing) {
        const int width = landing.grid ? landing.grid->width() : DrawingPixels(landing.device.width);
        const int height = landing.grid ? landing.grid->height() : DrawingPixels(landing.device.height);
        QImage pixels(width, height, QImage::Format_ARGB32);
        if (pixels.isNull()) return;
        pixels.fill(kDrawingPlaceWash);
        QPainter painter(&pixels);
        painter.setPen(QPen(QColor(kDrawingPlaceOutline), 0));
        painter.drawRect(0, 0, width - 1, height - 1);
        painter.end();
        landing.pixels = std::move(pixels);
      },
      device);
}

// Holes that show what is set into them (layout frames, page references, labelled holders): the
// content takes the hole's frame.
HRESULT DrawingHole(const DrawingContext& context, IImage* image, IImageHolder* hole,
                    const TYvoFrame<>& device, int depth) {
  CComPtr<IUnknown> content;
  hole->GetContent(&content);
  if (!content && DrawingAskForPicture(image)) hole->GetContent(&content);
  if (!content && context.places) return DrawingPlace(context, image, device);
  if (!content || depth >= kDrawingMaxNesting) return S_OK;
  ImageHolderSettings settings;
  if (FAILED(hole->GetSettings(&settings)) || settings.fillMode == FillCover) {
    if (!context.holeFill) return DrawingObject(context, content, device, depth + 1);
    settings.fillMode = 0;
  }
  DrawingContext inner = context;
  inner.holeFill = settings.fillMode;
  return DrawingObject(inner, content, device, depth + 1);
}

HRESULT DrawingObject(const DrawingContext& context, IUnknown* object, const TYvoFrame<>& device, int depth) {
  if (!object || device.width <= 0 || device.height <= 0) return S_OK;
  if (DrawingRasterOf(object)) {
    CComPtr<IUnknown> keep(object);
    return DrawingLand(
        context, nullptr,
        [keep](DrawingLanding& landing) {
          landing.pixels = DrawingRasterPixels(keep, landing.device.width, landing.device.height);
        },
        device);
  }
  const CComPtr<IImage> image = DrawingHolderInterface<IImage>(object);
  if (!image) return S_OK;
  return DrawingImage(context, image, device, depth);
}

HRESULT DrawingImage(const DrawingContext& context, IImage* image, const TYvoFrame<>& device, int depth) {
  if (device.width <= 0 || device.height <= 0) return S_OK;
  // A design page answers none of the holder and item interfaces asked below; a composite page
  // draws hundreds of them, one for each subject's block.
  if (typeid(*image) == typeid(velmora::com::CComObject<CCompositeImage>))
    return DrawingComposite(context, *static_cast<CCompositeImage*>(image), device, depth);
  if (const CComPtr<IPictureHolder> holder = DrawingHolderInterface<IPictureHolder>(image)) {
    CComPtr<IUnknown> source;
    holder->GetSource(&source);
    if (!source && DrawingAskForPicture(image)) holder->GetSource(&source);
    const HRESULT hr = DrawingHolder(context, image, source, device, depth);
    // Over what the holder draws without a picture (its background), which the wash lets through.
    if (SUCCEEDED(hr) && !source && context.places) return DrawingPlace(context, image, device);
    return hr;
  }
  CComPtr<IPictureHolder2> vector;
  if (SUCCEEDED(image->QueryInterface(uuidof<IPictureHolder2>(), reinterpret_cast<void**>(&vector))) &&
      vector) {
    CComPtr<IUnknown> source;
    vector->GetSource(&source);
    if (!CVectorGraphic::FromInterface(source)) return S_OK;
    LONG fillMode = context.holeFill;
    if (!fillMode && FAILED(image->GetFillMode(&fillMode))) fillMode = FillCover;
    CComPtr<IImage> owner(image);
    const EffectScale scale = context.scale;
    return DrawingLand(
        context, image,
        [owner, source, scale, fillMode](DrawingLanding& landing) {
          const TYvoFrame<> frame = landing.device;
          const QImage buffer =
              VectorPixels(*CVectorGraphic::FromInterface(source), DrawingPixels(frame.width),
                           DrawingPixels(frame.height), fillMode);
          int margin = 0;
          landing.pixels = DrawingWithEffects(owner, buffer, scale, &margin);
          if (margin == 0) return;
          landing.device.width = frame.width * landing.pixels.width() / buffer.width();
          landing.device.height = frame.height * landing.pixels.height() / buffer.height();
        },
        device);
  }
  CComPtr<IImageHolder> hole;
  if (SUCCEEDED(image->QueryInterface(uuidof<IImageHolder>(), reinterpret_cast<void**>(&hole))) && hole)
    return DrawingHole(context, image, hole, device, depth);
  // Texts, barcodes and fills draw what they hold (barcodes and fills are design images too),
  // with their effects around them.
  if (DrawingItemPaint paint = DrawingItemPainter(image, context.scale)) {
    CComPtr<IImage> owner(image);
    const EffectScale scale = context.scale;
    return DrawingLand(
        context, image,
        [paint, owner, scale](DrawingLanding& landing) {
          const TYvoFrame<> frame = landing.device;
          const QImage buffer = paint(DrawingPixels(frame.width), DrawingPixels(frame.height));
          int margin = 0;
          landing.pixels = DrawingWithEffects(owner, buffer, scale, &margin);
          if (margin == 0) return;
          landing.device.width = frame.width * landing.pixels.width() / buffer.width();
          landing.device.height = frame.height * landing.pixels.height() / buffer.height();
        },
        device);
  }
  if (auto* composite = dynamic_cast<CDesignImage*>(image))
    return DrawingComposite(context, *composite, device, depth);
  return S_OK;
}

void DrawingMake(DrawingLanding& landing, const std::shared_ptr<icm::Transform>& guess) {
  landing.converted = nullptr;
  landing.landed = false;
  if (landing.planned)
    landing.device = *landing.planned;
  else
    landing.planned = landing.device;
  landing.error = nullptr;
  try {
    if (landing.holder)
      DrawingMakeHolder(landing);
    else
      landing.make(landing);
    if (guess && !landing.pixels.isNull()) {
      DrawingConvert(*guess, landing.pixels);
      landing.converted = guess;
    }
    DrawingLandingForm(landing.pixels);
  } catch (...) {
    landing.pixels = QImage();
    landing.landed = false;
    landing.error = std::current_exception();
  }
}

// Pictures that the workers that make them put on the page themselves: a picture made for the page
// pixels it covers, which no other picture of the drawing can reach, lands the same whenever it
// lands. The composing thread otherwise landed every picture itself, reading each back from the
// core that made it, and a holder's picture is copied from where its worker composed it straight
// onto the page, without a buffer of its own. Found only on an upright page of 32-bit pixels whose
// painter neither clips nor draws in any other way than over or replacing, and only when every
// picture's reach is known before it is made: effects can grow a picture beyond its frame. A
// picture with pixels that let the page show through in part is landed on the composing thread: a
// painter of its own on each worker would cost more than the landing.
class DrawingWorkerLandings {
 public:
  // Null when no picture of the plan may land on a worker.
  static std::unique_ptr<DrawingWorkerLandings> For(QPainter& painter, const std::vector<DrawingLanding>& plan,
                                                    const std::shared_ptr<icm::Transform>& transform) {
    QPaintDevice* device = painter.device();
    if (plan.size() < 2 || !device || device->devType() != QInternal::Image || !painter.isActive() ||
        painter.hasClipping() || painter.opacity() != 1.0)
      return nullptr;
    auto* page = static_cast<QImage*>(device);
    const QImage::Format format = page->format();
    if (page->isNull() || page->devicePixelRatio() != 1.0 ||
        (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
         format != QImage::Format_ARGB32_Premultiplied))
      return nullptr;
    const QPainter::CompositionMode mode = painter.compositionMode();
    if (mode != QPainter::CompositionMode_SourceOver && mode != QPainter::CompositionMode_Source) return nullptr;
    const QTransform world = painter.worldTransform();
    if (painter.combinedTransform() != world || world.type() > QTransform::TxTranslate) return nullptr;
    auto found = std::unique_ptr<DrawingWorkerLandings>(
        new DrawingWorkerLandings(*page, mode == QPainter::CompositionMode_SourceOver, transform));
    // Each picture's reach on the page, a pixel wider than its frame, which the painter fills by
    // the pixels' centres; the pictures that may land on a worker are those with a grid of their
    // own inside the page.
    const QRect pageRect = page->rect();
    std::vector<QRect> reach(plan.size());
    std::vector<char> candidate(plan.size(), 0);
    bool any = false;
    for (size_t i = 0; i < plan.size(); ++i) {
      const DrawingLanding& landing = plan[i];
      if (landing.mirror || (landing.owner && DrawingHasEffects(landing.owner))) return nullptr;
      // The painter's combined transform is its world transform here, asked for once.
      const QRectF frame = DrawingFrameBounds(landing.device);
      const QRectF bounds = world.mapRect(frame);
      if (!(std::fabs(bounds.left()) < kFar && std::fabs(bounds.top()) < kFar && std::fabs(bounds.right()) < kFar &&
            std::fabs(bounds.bottom()) < kFar))
        return nullptr;
      reach[i] = QRect(QPoint(int(std::floor(bounds.left())) - 1, int(std::floor(bounds.top())) - 1),
                       QPoint(int(std::ceil(bounds.right())), int(std::ceil(bounds.bottom())))) &
                 pageRect;
      if (landing.grid) reach[i] |= *landing.grid & pageRect;
      candidate[i] = !landing.settled && landing.grid && pageRect.contains(*landing.grid) &&
                     (!landing.clip || DrawingClipLeavesAlone(world, landing, frame)) &&
                     DrawingGridHolds(world, landing);
      any = any || candidate[i];
    }
    if (!any) return nullptr;
    // The pictures each tile of the page is reached by, to find the pictures no other one reaches:
    // counted first, then listed tile after tile in one array.
    constexpr int kTile = 64;
    const int columns = (pageRect.width() + kTile - 1) / kTile, rows = (pageRect.height() + kTile - 1) / kTile;
    std::vector<uint32_t> starts(size_t(columns) * size_t(rows) + 1, 0);
    const auto forTiles = [&](const QRect& area, const auto& visit) {
      if (area.isEmpty()) return;
      for (int y = area.top() / kTile; y <= area.bottom() / kTile; ++y)
        for (int x = area.left() / kTile; x <= area.right() / kTile; ++x) visit(size_t(y) * columns + x);
    };
    for (size_t i = 0; i < plan.size(); ++i) forTiles(reach[i], [&](size_t tile) { ++starts[tile + 1]; });
    for (size_t t = 1; t < starts.size(); ++t) starts[t] += starts[t - 1];
    std::vector<uint32_t> listed(starts.back());
    std::vector<uint32_t> next(starts.begin(), starts.end() - 1);
    for (size_t i = 0; i < plan.size(); ++i) forTiles(reach[i], [&](size_t tile) { listed[next[tile]++] = uint32_t(i); });
    found->m_alone.assign(plan.size(), 0);
    bool alone = false;
    for (size_t i = 0; i < plan.size(); ++i) {
      if (!candidate[i]) continue;
      bool met = false;
      forTiles(reach[i], [&](size_t tile) {
        for (uint32_t k = starts[tile]; k < starts[tile + 1] && !met; ++k)
          met = listed[k] != i && reach[listed[k]].intersects(reach[i]);
      });
      found->m_alone[i] = !met;
      alone = alone || !met;
    }
    if (!alone) return nullptr;
    found->m_landed.assign(plan.size(), 0);
    return found;
  }

  // On the thread that makes picture i, before: where the making may put it on the page itself. A
  // picture to be colour-converted is converted in its own pixels first.
  void Prepare(DrawingLanding& landing, size_t i) const {
    if (!m_alone[i] || m_transform) return;
    landing.onPage = At(*landing.grid);
    landing.onPageStride = m_stride;
    landing.onPageOver = m_over;
  }

  // On the thread that made picture i, right after: puts it on the page when it may land there.
  void LandMade(DrawingLanding& landing, size_t i) {
    landing.onPage = nullptr;
    if (landing.landed && !landing.error) {
      m_landed[i] = 1;
      return;
    }
    const QImage& pixels = landing.pixels;
    if (!m_alone[i] || landing.error || landing.converted != m_transform || pixels.size() != landing.grid->size() ||
        (pixels.format() != QImage::Format_RGB32 && pixels.format() != QImage::Format_ARGB32_Premultiplied))
      return;
    const QRect& grid = *landing.grid;
    if (!DrawingPutOnPage(pixels.constBits(), pixels.bytesPerLine(), grid.width(), grid.height(), At(grid), m_stride,
                          m_over))
      return;
    // Read on the landing thread once the pool says the picture is made, which orders the two.
    m_landed[i] = 1;
  }

  // On the landing thread: whether picture i is on the page already.
  bool Landed(size_t i) const { return m_landed[i] != 0; }

 private:
  static constexpr double kFar = 1 << 28;

  // The page's pixels at the grid's top left.
  uchar* At(const QRect& grid) const { return m_bits + grid.top() * m_stride + qsizetype(grid.left()) * 4; }

  DrawingWorkerLandings(QImage& page, bool over, std::shared_ptr<icm::Transform> transform)
      // Written through the painter's own view of the page: a shared image's bits would detach.
      : m_bits(const_cast<uchar*>(page.constBits())),
        m_stride(page.bytesPerLine()),
        m_over(over),
        m_transform(std::move(transform)) {}

  uchar* m_bits;
  qsizetype m_stride;
  bool m_over;
  std::shared_ptr<icm::Transform> m_transform;
  std::vector<char> m_alone;
  std::vector<char> m_landed;
};

// Makes the plan's buffers on workers and lands them here, in order, each as soon as it is made.
HRESULT DrawingRun(HDC dc, IRenderIcmCallback* callback, std::vector<DrawingLanding>& plan,
                   const DrawingPainterState* state = nullptr) {
  const size_t count = plan.size();
  // Asking for the cores reads the system's files each time: a tenth of a millisecond a drawing.
  static const size_t cores = size_t(win32::UsableCores());
  const size_t threads = std::min<size_t>(count, cores);
  const std::shared_ptr<icm::Transform> last = DrawingLastTransform(dc);
  const auto guess = [&last](const DrawingLanding& landing) {
    return landing.settled ? landing.transform : last;
  };
  if (threads <= 1) {
    DrawingLandedBuffers returned;
    for (DrawingLanding& landing : plan) {
      DrawingMake(landing, guess(landing));
      const HRESULT hr = DrawingLandNow(dc, callback, landing, state);
      returned.Add(std::move(landing.pixels));
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  // Landed here in order, each as soon as it is made; a failed landing stops the rest.
  struct Stopped {};
  HRESULT hr = S_OK;
  // A landed buffer is no longer needed: it goes back to the pool, and one the pool does not keep
  // is let go once the workers are done.
  std::vector<QImage> landed;
  DrawingLandedBuffers returned;
  std::optional<DrawingContextNow> known;
  // The pictures put down on the workers write only opaque pixels or leave the page's: an opaque
  // page stays known to be opaque unless one is landed here.
  if (!callback) known = DrawingContextNow{afx::PainterKeepingOpaque(dc), afx::IcmTransformOf(dc)};
  // Landings on the workers are ahead of the ones here: should a landing here fail, pictures after
  // it may be on the page already, as the failed drawing leaves the page unfinished either way.
  const std::unique_ptr<DrawingWorkerLandings> onWorkers =
      known && known->painter && !state ? DrawingWorkerLandings::For(*known->painter, plan, known->transform)
                                        : nullptr;
  const auto make = [&](size_t i) {
    if (onWorkers) onWorkers->Prepare(plan[i], i);
    // Where pictures land on the workers, their colour is known to be the context's.
    DrawingMake(plan[i], onWorkers && !plan[i].settled ? known->transform : guess(plan[i]));
    if (onWorkers) onWorkers->LandMade(plan[i], i);
  };
  try {
    win32::CWorkerPool::ForEach(
        count, threads - 1, make,
        [&](size_t i) {
          if (onWorkers && onWorkers->Landed(i)) {
            DrawingRememberTransform(dc, known->transform);
            returned.Add(std::move(plan[i].pixels));
            return;
          }
          if (known) afx::ForgetOpaque(dc);
          hr = DrawingLandNow(dc, callback, plan[i], state, known ? &*known : nullptr);
          returned.Add(std::move(plan[i].pixels));
          if (FAILED(hr)) throw Stopped{};
        });
  } catch (const Stopped&) {
  }
  // The landings go first, here, before the worker below frees the buffers the pool did not keep:
  // freed at the same time, the two queued for the one heap at nearly every free.
  plan.clear();
  returned.Flush(&landed);
  if (!landed.empty())
    win32::CWorkerPool::Instance().Submit([freed = std::move(landed)]() mutable { freed.clear(); });
  return hr;
}

}  // namespace

struct CDeferredDrawing::Impl {
  std::vector<std::function<HRESULT()>> drawings;
  // For each drawing: hands a call to the maker of its last picture; false when all are made.
  std::vector<std::function<bool(std::function<void()>)>> whenMade;
  Impl* previous = nullptr;
  bool open = false;
};

namespace {

thread_local CDeferredDrawing::Impl* t_deferral = nullptr;

// The pictures of a deferred drawing, made on the pool from the moment the drawing is planned:
// a page planned ahead of the one being landed has its pictures made by whichever workers come
// free, in the order pages were planned, instead of only once its own landing begins (by then
// the last page of a job would have the machine to itself). The landing makes what no worker
// has taken yet itself, so it never waits for a free worker.
class DrawingMaking {
 public:
  // The largest pictures are started first: the one started last then takes the least time,
  // which the page's landing waits for.
  explicit DrawingMaking(std::vector<DrawingLanding>& plan)
      : m_plan(plan), m_made(plan.size(), 0), m_order(plan.size()), m_left(plan.size()) {
    for (size_t i = 0; i < m_order.size(); ++i) m_order[i] = i;
    const auto area = [&plan](size_t i) { return plan[i].device.width * plan[i].device.height; };
    std::stable_sort(m_order.begin(), m_order.end(), [&](size_t a, size_t b) { return area(a) > area(b); });
  }

  // Queues up to workers makers; each makes pictures until none is left unclaimed.
  static void Start(const std::shared_ptr<DrawingMaking>& making, size_t workers) {
    for (size_t i = 0; i < workers; ++i)
      win32::CWorkerPool::Instance().Submit([making] {
        while (making->MakeNext()) {
        }
      });
  }

  // Waits until picture i is made, making unclaimed ones meanwhile; false once stopped.
  bool WaitFor(size_t i) {
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_made[i]) {
      if (m_stopped) return false;
      if (m_next < m_plan.size()) {
        guard.unlock();
        MakeNext();
        guard.lock();
        continue;
      }
      m_changed.wait(guard);
    }
    return true;
  }

  // then is called by the maker of the last picture (of the first, while a print run waits for
  // its last pages); false, and then not kept, when every picture is made already.
  bool WhenMade(std::function<void()> then) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_left == 0 || m_stopped) return false;
    m_whenMade = std::move(then);
    return true;
  }

  // No picture is started after this; returns once the makers at work are done, so that the
  // plan can go. A caller of WhenMade still waiting is called now: it finds the pictures left
  // unmade when it runs the drawing.
  void Stop() {
    std::function<void()> then;
    {
      std::unique_lock<std::mutex> guard(m_lock);
      m_stopped = true;
      m_changed.wait(guard, [this] { return m_active == 0; });
      then = std::move(m_whenMade);
      m_whenMade = nullptr;
    }
    if (then) then();
  }

 private:
  bool MakeNext() {
    size_t i;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_stopped || m_next >= m_plan.size()) return false;
      i = m_order[m_next++];
      ++m_active;
    }
    DrawingLanding& landing = m_plan[i];
    // A deferred picture's colour is settled when it is planned.
    DrawingMake(landing, landing.settled ? landing.transform : nullptr);
    std::function<void()> then;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_made[i] = 1;
      --m_active;
      // While the print run waits for its last pages the workers have nothing else to do: the
      // landing starts with the first picture made and lands each as it comes, beside the
      // making of the rest.
      if (--m_left == 0 || DrawingSpreading()) {
        then = std::move(m_whenMade);
        m_whenMade = nullptr;
      }
    }
    m_changed.notify_all();
    if (then) then();
    return true;
  }

  std::vector<DrawingLanding>& m_plan;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<char> m_made;
  // Indices of the plan in the order their pictures are started.
  std::vector<size_t> m_order;
  size_t m_left;
  size_t m_next = 0;
  int m_active = 0;
  bool m_stopped = false;
  std::function<void()> m_whenMade;
};

// A planned drawing and the making of its pictures, which stops (and is waited for) before the
// plan goes, wherever that happens.
struct DrawingDeferredPlan {
  std::vector<DrawingLanding> landings;
  std::shared_ptr<DrawingMaking> making;
  ~DrawingDeferredPlan() {
    if (making) making->Stop();
  }
};

// Lands the deferred plan's pictures in order as they are made; a failed landing stops the rest.
HRESULT DrawingRunMade(HDC dc, DrawingDeferredPlan& plan, const DrawingPainterState& state) {
  HRESULT hr = S_OK;
  DrawingLandedBuffers returned;
  for (size_t i = 0; i < plan.landings.size() && SUCCEEDED(hr); ++i) {
    if (!plan.making->WaitFor(i)) return E_ABORT;
    hr = DrawingLandNow(dc, nullptr, plan.landings[i], &state);
    // A landed buffer is no longer needed.
    returned.Add(std::move(plan.landings[i].pixels));
  }
  plan.making->Stop();
  return hr;
}

// Sets up each picture's colour now, as landing it would, and keeps the painter's state.
HRESULT DrawingDefer(CDeferredDrawing::Impl& deferral, HDC dc, IRenderIcmCallback* callback,
                     std::vector<DrawingLanding> plan) {
  for (DrawingLanding& landing : plan) {
    if (callback) {
      const HRESULT hr = callback->SetupIcm(dc, landing.owner);
      if (FAILED(hr)) return hr;
    }
    landing.transform = afx::IcmTransformOf(dc);
    landing.settled = true;
  }
  QPainter* painter = afx::PainterOf(dc);
  if (!painter) return E_FAIL;
  DrawingPainterState state;
  state.transform = painter->transform();
  state.mode = painter->compositionMode();
  if (painter->hasClipping()) state.clip = painter->clipRegion();
  auto planned = std::make_shared<DrawingDeferredPlan>();
  planned->landings = std::move(plan);
  planned->making = std::make_shared<DrawingMaking>(planned->landings);
  static const size_t cores = size_t(win32::UsableCores());
  DrawingMaking::Start(planned->making, std::min(planned->landings.size(), cores));
  deferral.whenMade.push_back(
      [making = planned->making](std::function<void()> then) { return making->WhenMade(std::move(then)); });
  deferral.drawings.push_back([dc, planned, state] { return DrawingRunMade(dc, *planned, state); });
  return S_OK;
}

HRESULT DrawingEntry(IImage* self, HDC dc, const RECT* target, DWORD rop, LONG flags,
                     IRenderIcmCallback* callback) {
  if (!dc || !target) return E_POINTER;
  if (rop != SRCCOPY) return E_INVALIDARG;
  // Only asked where things go; whatever draws later takes the painter again.
  QPainter* painter = afx::PainterKeepingOpaque(dc);
  if (!painter) return E_FAIL;
  const double width = double(target->right) - target->left, height = double(target->bottom) - target->top;
  TYvoFrame<> device{Device,           target->left + width / 2, target->top + height / 2,
                     std::fabs(width), std::fabs(height),        0};
  std::optional<double> mirror;
  if (flags & 0x20) mirror = device.x;
  // A picture drawn on its own measures its effects against its own size.
  ImageSize size;
  EffectScale scale;
  if (SUCCEEDED(self->GetSize(&size)) && size.width > 0) scale = {size.units, device.width / size.width};
  std::vector<DrawingLanding> plan;
  DrawingContext context{&plan, dc, callback, nullptr, mirror, scale};
  context.places = (flags & kDrawPicturePlaces) != 0;
  const HRESULT hr = DrawingObject(context, self, device);
  if (FAILED(hr)) return hr;
  if (!mirror) {
    const QTransform matrix = painter->combinedTransform();
    for (DrawingLanding& landing : plan) {
      landing.grid = DrawingGridRect(matrix, landing.device);
      landing.gridShift = QPointF(matrix.dx(), matrix.dy());
    }
  }
  if (t_deferral) return DrawingDefer(*t_deferral, dc, callback, std::move(plan));
  return DrawingRun(dc, callback, plan);
}

}  // namespace

CDeferredDrawing::CDeferredDrawing() : m_impl(std::make_unique<Impl>()) {
  m_impl->previous = t_deferral;
  m_impl->open = true;
  t_deferral = m_impl.get();
}

CDeferredDrawing::~CDeferredDrawing() { Close(); }

void CDeferredDrawing::Close() {
  if (!m_impl->open) return;
  m_impl->open = false;
  if (t_deferral == m_impl.get()) t_deferral = m_impl->previous;
}

bool CDeferredDrawing::IsEmpty() const { return m_impl->drawings.empty(); }

void CDeferredDrawing::WhenMade(std::function<void()> then) {
  // One count for each making still at work and one for this call, so that makings done before
  // every one is asked do not call then early; the last to finish calls it.
  auto waiting = std::make_shared<std::atomic<size_t>>(1);
  auto shared = std::make_shared<std::function<void()>>(std::move(then));
  const auto done = [waiting, shared] {
    if (--*waiting == 0) (*shared)();
  };
  for (const auto& whenMade : m_impl->whenMade) {
    ++*waiting;
    if (!whenMade(done)) --*waiting;
  }
  if (--*waiting == 0) win32::CWorkerPool::Instance().Submit([shared] { (*shared)(); });
}

HRESULT CDeferredDrawing::Run() {
  std::vector<std::function<HRESULT()>> drawings = std::move(m_impl->drawings);
  m_impl->drawings.clear();
  for (const std::function<HRESULT()>& drawing : drawings)
    if (const HRESULT hr = drawing(); FAILED(hr)) return hr;
  return S_OK;
}

STDMETHODIMP CDesignImage::Draw(HDC dc, const RECT* target, const RECT*, DWORD rop) {
  return DrawingEntry(this, dc, target, rop, 0, nullptr);
}

STDMETHODIMP CDesignImage::Render(HDC dc, void* target, void*, void* rop, LONG flags) {
  return DrawingEntry(this, dc, static_cast<const RECT*>(target), DWORD(reinterpret_cast<uintptr_t>(rop)),
                      flags, nullptr);
}

STDMETHODIMP CDesignImage::DrawOnDevice(HDC dc, void* target, void*, void* rop) {
  return DrawingEntry(this, dc, static_cast<const RECT*>(target), DWORD(reinterpret_cast<uintptr_t>(rop)), 0,
                      nullptr);
}

STDMETHODIMP CDesignImage::Draw(HDC dc, const RECT* target, const RECT*, DWORD rop, LONG flags,
                                IRenderIcmCallback* callback) {
  return DrawingEntry(this, dc, target, rop, flags, callback);
}

}  // namespace yvoImage
