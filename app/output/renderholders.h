// Engine pictures as pages assemble and inspect them: an image holder built from a picture and
// its crop, aspect ratio, mask and background; the item list of an image laid onto a pixel
// rectangle; and the page references of a design with where they sit.
#pragma once

#include <QList>

#include "com/comdef.h"
#include "com/comptr.h"
#include "document/cropscale.h"
#include "imaging/holderfaces.h"
#include "imaging/yvoimage.h"
#include "output/renderfill.h"
#include "win32/cstring.h"

// One page reference of a design, copied whole with the list.
struct RenderPageReference {
  int32_t kind = 0;
  CString name;
  RenderNamedValues namedValues;
  yvoImage::ItemFrame48 frame;            // the parsed item's frame
  yvoImage::HolderPlacement64 placement;  // the holder's placement record
};

// A new engine image holder showing raster (or nothing) with the record's crop and scale, its
// aspect ratio turned to the raster's orientation, and the mask and background when given.
// Throws CMyException E_NOINTERFACE when the engine has no image holder; null when the holder
// is no image.
CComPtr<yvoImage::IImage> RenderCreateImageHolder(IUnknown* raster, IUnknown* mask, IUnknown* background,
                                                  const CCropScale& record);
// The settings step of the above on a holder already made: what the holder does not offer is
// left out.
void RenderSetUpImageHolder(yvoImage::IPictureHolder* holder, IUnknown* raster, IUnknown* mask,
                            IUnknown* background, const CCropScale& record);
// The aspect terms for a picture of that pixel size: the larger term goes with the longer side,
// and a square picture counts as portrait.
void RenderAspectTerms(uint32_t a, uint32_t b, LONG width, LONG height, ULONG* first, ULONG* second);

// The image's own items laid onto the pixel rectangle; the caller walks the list. The engine
// lists the image itself first, with no owner, so walks pass over ownerless items. Raises
// E_POINTER without an image.
CComPtr<yvoImage::IItemCollector> RenderCreateImageElement(yvoImage::IImage* image, const RECT& rect);

// The page references among the image's items, in the collector's order; empty without an image.
QList<RenderPageReference> RenderCollectPageReferences(yvoImage::IImage* image);
// The walk of the above over a filled collector: items whose object is a page reference owned
// by a composite.
QList<RenderPageReference> RenderListPageReferences(yvoImage::IItemCollector* collector);
