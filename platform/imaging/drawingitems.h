// The pixels of the items that draw themselves from what they hold: texts by their runs,
// linear barcodes, QR codes and fills.
#pragma once

#include <QImage>
#include <functional>

#include "com/comptr.h"
#include "imaging/drawingeffects.h"

namespace yvoImage {

// Paints the item into a transparent buffer of the given pixel size.
using DrawingItemPaint = std::function<QImage(int width, int height)>;

// Made from what the item holds now, so the painter may run on another thread; empty for an
// object of any other kind. Text sizes are points, measured by the composite's scale.
DrawingItemPaint DrawingItemPainter(IUnknown* object, const EffectScale& scale);

}  // namespace yvoImage
