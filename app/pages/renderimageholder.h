// The engine's photograph holder built from its parts: picture, mask, background, crop and
// scale, and whether it is meant for final output.
#pragma once

#include "com/comptr.h"
#include "document/cropscale.h"
#include "imaging/yvoimage.h"

// Null when the engine cannot make the holder.
CComPtr<yvoImage::IImage> RenderCreateImageHolder(IUnknown* raster, IUnknown* mask, IUnknown* background,
                                                  const CCropScale& cropScale, bool final);
