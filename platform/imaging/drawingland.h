// Landing a made picture on a page without the painter, where that gives its pixels exactly.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <functional>

namespace yvoImage {

// Copies an opaque picture onto the 24-bit page the painter draws on when it falls there at its
// own size on whole pixels, moved or turned top to bottom, inside the page and inside the
// painter's clip: each pixel then lands as the painter would land it, without reading the page
// back. The clip is taken as a region, so a clip path must not be in force. False in every other
// case, for the painter to draw: having drawn nothing, or, for a picture found to let the page
// show through, only rows of opaque pixels that the painter puts down as they are.
bool DrawingCopyOpaque(QPainter& painter, const QImage& pixels, const QRectF& target);

// A row's pixels and-ed together: its alpha byte is 0xFF only when every pixel is opaque.
QRgb DrawingRowAnd(const QRgb* in, int width);

// Calls pass(first, last) for bands of [0, rows) that together cover it once. While a print run
// waits for its last pages (a CDrawingSpread lives), a large picture's rows are shared with the
// pool's idle workers: the last pictures would otherwise be made and landed on one core each
// while the others wait. Otherwise, or with no worker idle, the caller makes the whole pass
// itself in one call: in the middle of a run the workers have pages of their own. Only for
// passes whose rows do not depend on each other, so that the pixels are the same either way.
void DrawingByRows(int width, int rows, const std::function<void(int first, int last)>& pass);

// True while a CDrawingSpread lives.
bool DrawingSpreading();

// Held by a print run while it only waits for the pages in flight.
class CDrawingSpread {
 public:
  CDrawingSpread();
  ~CDrawingSpread();
  CDrawingSpread(const CDrawingSpread&) = delete;
  CDrawingSpread& operator=(const CDrawingSpread&) = delete;
};

}  // namespace yvoImage
