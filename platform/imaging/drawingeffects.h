// An item's effects around and over its composed picture.
#pragma once

#include <QImage>

#include "com/comptr.h"

namespace yvoImage {

// How effect lengths become device pixels: the units of the enclosing composite and the device
// pixels one of them spans.
struct EffectScale {
  int32_t units = 0;
  double pixels = 1.0;
};

// The picture with the item's effects drawn in their order: shadows, glows and outside outlines
// beneath it, inner glows, inside outlines and bevels over it. The result is larger by `margin`
// pixels on every side when an effect reaches beyond the picture; without effects it is the
// picture itself.
QImage DrawingWithEffects(IUnknown* item, const QImage& picture, const EffectScale& scale, int* margin);

// True when the item has effects to draw.
bool DrawingHasEffects(IUnknown* item);

}  // namespace yvoImage
