// Handing a bitmap's pixels over to an image instead of copying them.
#pragma once

#include <QImage>

#include "afx/afxtypes.h"
#include "afx/gdi.h"

namespace afx {
// The visible picture of a bitmap, top row first, and the bitmap deleted. A bitmap no context
// holds gives its memory to the image (a page's worth of pixels is not copied); otherwise a
// copy is made and the bitmap is deleted when the system allows it.
QImage TakeBitmapImage(HBITMAP bitmap);
// The same, but the rows of a bottom-up section are given as they lie in its memory, bottom row
// first, and *bottomUp is set: a caller that reads every row once anyway reads them from the
// last, instead of having the whole picture turned first.
QImage TakeBitmapRows(HBITMAP bitmap, bool* bottomUp);
// Turns the rows of an image upside down; in place where no other image shares its pixels.
void FlipImageRows(QImage& image);
// A top-down 32-bit section over the image's own pixels (premultiplied ARGB, the form of a
// section): a context that selects it draws on them without a copy, and TakeBitmapImage gives
// the image back. Null, with the last error set, for another format or an empty image.
HBITMAP CreateDIBSectionOver(QImage image);
}  // namespace afx
