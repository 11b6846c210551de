/*
 * Passes the parts, crop and final flag unchanged to CreateEngineImageHolder, whose result goes
 * straight back to the caller.
 */
#include "pages/renderimageholder.h"

#include "document/documentinfosourceadapter.h"

CComPtr<yvoImage::IImage> RenderCreateImageHolder(IUnknown* raster, IUnknown* mask, IUnknown* background,
                                                  const CCropScale& cropScale, bool final) {
  return CreateEngineImageHolder(raster, mask, background, cropScale, final);
}
