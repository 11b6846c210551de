// Landing a made picture on a page without the painter, where that gives its pixels exactly.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>

namespace yvoImage {

// Copies an opaque picture onto the 24-bit page the painter draws on when it falls there at its
// own size on whole pixels, moved or turned top to bottom, inside the page and inside the
// painter's clip: each pixel then lands as the painter would land it, without reading the page
// back. The clip is taken as a region, so a clip path must not be in force. False in every other
// case, for the painter to draw: having drawn nothing, or, for a picture found to let the page
// show through, only rows of opaque pixels that the painter puts down as they are.
bool DrawingCopyOpaque(QPainter& painter, const QImage& pixels, const QRectF& target);

}  // namespace yvoImage
