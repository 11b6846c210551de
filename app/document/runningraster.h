// The engine's raster object, made and run, for the readers that fill one.
#pragma once

#include "com/comptr.h"
#include "imaging/yvoimage.h"

// Throws when the object cannot be made or run. Answers how the running object took the request
// for its raster interface, which each caller judges in its own way.
HRESULT QueryRunningRaster(CComPtr<yvoImage::IRaster>& raster);
