// A holder's treatment of its picture (black and white, sepia, E6 cross processing) and the
// aspect ratio the picture is cut to, as the drawing applies them.
#pragma once

#include <QImage>
#include <QRectF>

#include "com/comptr.h"

namespace yvoImage {

struct DrawingFilter {
  enum Kind { None, BlackWhite, Sepia, CrossProcess };
  Kind kind = None;
  float density = 1;     // scales the brightness
  float contrast = 1;    // scales the spread about middle grey
  float saturation = 1;  // cross processing: scales the colourfulness
  int hue = 30;          // sepia: the tint, in degrees
};

// The filter a holder's filter host carries; read on the calling thread, applied anywhere.
DrawingFilter DrawingFilterOf(IUnknown* holder);

// Treats the colour of every pixel; alpha is kept. Pixel by pixel, so it gives the same
// pixels whether applied before or after placing the picture.
void DrawingApplyFilter(const DrawingFilter& filter, QImage& pixels);

// The part of a width x height picture a holder shows: all of it, or while its aspect is
// enabled with two terms above 0, the largest centred part whose width : height is
// first : second.
QRectF DrawingAspectCut(IUnknown* holder, int width, int height);

}  // namespace yvoImage
