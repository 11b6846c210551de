// Handing a bitmap's pixels over to an image instead of copying them.
#pragma once

#include <QImage>

#include "afx/afxtypes.h"

namespace afx {
// The visible picture of a bitmap, top row first, and the bitmap deleted. A bitmap no context
// holds gives its memory to the image (a page's worth of pixels is not copied); otherwise a
// copy is made and the bitmap is deleted when the system allows it.
QImage TakeBitmapImage(HBITMAP bitmap);
}  // namespace afx
