// The engine's drawing of composites, holders and rasters onto device contexts. Every picture
// is composed in a private buffer of its own (background, picture, mask), colour-managed by the
// context's ICM state that the caller's callback set up for it, and then lands in one piece;
// pixels are placed without smoothing, so the same input gives the same pixels.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <optional>

#include "afx/dcicm.h"
#include "afx/gdi.h"
#include "imaging/designimage.h"
#include "imaging/designitems.h"
#include "imaging/drawingeffects.h"
#include "imaging/raster.h"

namespace yvoImage {

namespace {

struct DrawingContext {
  HDC dc;
  IRenderIcmCallback* callback;
  // In device coordinates; empty while nothing clips.
  std::optional<QPainterPath> clip;
  // The vertical axis the whole drawing is mirrored about, if it is.
  std::optional<double> mirror;
  EffectScale scale;
};

HRESULT DrawingObject(const DrawingContext& context, IUnknown* object, const TYvoFrame<>& device);

int DrawingPixels(double value) { return std::max(1, int(std::lround(value))); }

// Lands a buffer on the device frame (centre, size and turn in device pixels).
HRESULT DrawingLand(const DrawingContext& context, IImage* owner, QImage pixels, const TYvoFrame<>& device) {
  if (context.callback) {
    const HRESULT hr = context.callback->SetupIcm(context.dc, owner);
    if (FAILED(hr)) return hr;
  }
  QPainter* painter = afx::PainterOf(context.dc);
  if (!painter) return E_FAIL;
  afx::IcmTransformImage(context.dc, pixels);
  painter->save();
  // The context's painter comes with its own transform every time it is asked for, so the
  // mirror is applied here, under each picture.
  if (context.mirror) {
    painter->translate(2 * *context.mirror, 0);
    painter->scale(-1, 1);
  }
  if (context.clip) painter->setClipPath(*context.clip, Qt::IntersectClip);
  painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->translate(device.x, device.y);
  // Turns are counter-clockwise on the page, whose y axis points down.
  if (device.angle != 0) painter->rotate(-device.angle * 360.0);
  painter->drawImage(QRectF(-device.width / 2, -device.height / 2, device.width, device.height), pixels);
  painter->restore();
  return S_OK;
}

QImage DrawingRasterPixels(IUnknown* object) {
  if (CRaster* raster = CRaster::FromInterface(object)) return raster->Pixels();
  return QImage();
}

// The picture covers the hole, scaled by the crop's scale around the hole's centre and moved by
// crop x and crop y (fractions of the hole); the mask's grey levels become its opacity.
QImage DrawingHolderBuffer(IUnknown* holder, const QImage& picture, int width, int height) {
  QImage buffer(width, height, QImage::Format_ARGB32);
  buffer.fill(Qt::transparent);
  CComPtr<IHolderParts> parts;
  holder->QueryInterface(uuidof<IHolderParts>(), reinterpret_cast<void**>(&parts));
  HolderCrop crop;
  CComPtr<IUnknown> background, mask;
  if (parts) {
    parts->GetCrop(&crop);
    parts->GetBackground(&background);
    parts->GetMask(&mask);
  }
  QPainter painter(&buffer);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  const QImage ground = DrawingRasterPixels(background);
  if (!ground.isNull()) painter.drawImage(QRect(0, 0, width, height), ground);
  if (picture.isNull()) return buffer;
  const QImage& shown = picture;
  const QImage maskPixels = DrawingRasterPixels(mask);
  const double cover = std::max(double(width) / shown.width(), double(height) / shown.height()) *
                       (crop.scale > 0 ? crop.scale : 1.0);
  const double w = shown.width() * cover, h = shown.height() * cover;
  const double left = (width - w) / 2 + crop.x * width, top = (height - h) / 2 + crop.y * height;
  if (!maskPixels.isNull()) {
    // The mask lies over the hole.
    QImage layer(width, height, QImage::Format_ARGB32);
    layer.fill(Qt::transparent);
    {
      QPainter place(&layer);
      place.drawImage(QRectF(left, top, w, h), shown);
    }
    const QImage alpha = maskPixels.scaled(width, height).convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
      QRgb* row = reinterpret_cast<QRgb*>(layer.scanLine(y));
      const uchar* grey = alpha.constScanLine(y);
      for (int x = 0; x < width; ++x)
        row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), qAlpha(row[x]) * grey[x] / 255);
    }
    painter.drawImage(0, 0, layer);
  } else {
    painter.drawImage(QRectF(left, top, w, h), shown);
  }
  return buffer;
}

HRESULT DrawingHolder(const DrawingContext& context, IImage* holder, IUnknown* source,
                      const TYvoFrame<>& device) {
  // A holder that shows another engine image (a page reference) draws that image in its place.
  CComPtr<IImage> nested;
  if (source && !CRaster::FromInterface(source) &&
      SUCCEEDED(source->QueryInterface(uuidof<IImage>(), reinterpret_cast<void**>(&nested))) && nested)
    return DrawingObject(context, nested, device);
  const QImage buffer = DrawingHolderBuffer(holder, DrawingRasterPixels(source), DrawingPixels(device.width),
                                            DrawingPixels(device.height));
  int margin = 0;
  const QImage shown = DrawingWithEffects(holder, buffer, context.scale, &margin);
  if (margin == 0) return DrawingLand(context, holder, shown, device);
  // The effects reach beyond the frame: the frame grows with them, about the same centre.
  TYvoFrame<> grown = device;
  grown.width = device.width * shown.width() / buffer.width();
  grown.height = device.height * shown.height() / buffer.height();
  return DrawingLand(context, holder, shown, grown);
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
  const auto centre = RotatePoint(parent.x + dx, parent.y + dy, parent.x, parent.y, parent.angle);
  const double turn = parent.angle + item.angle;
  return {Device,
          centre.first,
          centre.second,
          convert(item.width, size.width) * sx,
          convert(item.height, size.height) * sy,
          turn - std::floor(turn)};
}

// The area a device frame covers, turned with it.
QPolygonF DrawingFrameArea(const TYvoFrame<>& frame) {
  QPolygonF area;
  for (const auto& [dx, dy] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
    const auto corner = RotatePoint(frame.x + dx * frame.width / 2, frame.y + dy * frame.height / 2, frame.x,
                                    frame.y, frame.angle);
    area << QPointF(corner.first, corner.second);
  }
  return area;
}

// What an item's record confines it to: kind 1 its own frame, kind 2 the union of the listed
// frames; other kinds leave it unconfined.
std::optional<QPainterPath> DrawingItemClip(const ImageSize& size, const ItemFrameRecord& record,
                                            const TYvoFrame<>& parent) {
  if (record.kind != 1 && record.kind != 2) return std::nullopt;
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  if (record.kind == 1) {
    path.addPolygon(DrawingFrameArea(DrawingItemFrame(size, record.frame, parent)));
  } else {
    // The record holds eight frames; a larger count lists no more than those.
    const int count = std::min<int>(record.count, 8);
    for (int i = 0; i < count; ++i)
      path.addPolygon(DrawingFrameArea(DrawingItemFrame(size, record.frames[i], parent)));
  }
  path.closeSubpath();
  return path;
}

HRESULT DrawingComposite(const DrawingContext& context, CDesignImage& composite, const TYvoFrame<>& device) {
  ImageSize size;
  composite.GetSize(&size);
  for (const CDesignImage::Item& item : composite.Items()) {
    if (!item.object) continue;
    DrawingContext inner = context;
    inner.scale = {size.units, size.width != 0 ? device.width / size.width : 1.0};
    if (std::optional<QPainterPath> clip = DrawingItemClip(size, item.record, device))
      inner.clip = context.clip ? context.clip->intersected(*clip) : *clip;
    const HRESULT hr = DrawingObject(inner, item.object, DrawingItemFrame(size, item.record.frame, device));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT DrawingObject(const DrawingContext& context, IUnknown* object, const TYvoFrame<>& device) {
  if (!object || device.width <= 0 || device.height <= 0) return S_OK;
  if (CRaster* raster = CRaster::FromInterface(object))
    return DrawingLand(context, nullptr, raster->Pixels(), device);
  CComPtr<IImage> image;
  if (FAILED(object->QueryInterface(uuidof<IImage>(), reinterpret_cast<void**>(&image))) || !image)
    return S_OK;
  CComPtr<IPictureHolder> holder;
  if (SUCCEEDED(image->QueryInterface(uuidof<IPictureHolder>(), reinterpret_cast<void**>(&holder))) &&
      holder) {
    CComPtr<IUnknown> source;
    holder->GetSource(&source);
    return DrawingHolder(context, image, source, device);
  }
  if (auto* composite = dynamic_cast<CDesignImage*>(image.p))
    return DrawingComposite(context, *composite, device);
  // Texts, barcodes and fills are drawn once they are filled from their designs.
  return S_OK;
}

HRESULT DrawingEntry(IImage* self, HDC dc, const RECT* target, DWORD rop, LONG flags,
                     IRenderIcmCallback* callback) {
  if (!dc || !target) return E_POINTER;
  if (rop != SRCCOPY) return E_INVALIDARG;
  QPainter* painter = afx::PainterOf(dc);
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
  return DrawingObject({dc, callback, std::nullopt, mirror, scale}, self, device);
}

}  // namespace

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
