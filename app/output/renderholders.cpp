/*
 * Sets up engine holders from a crop record and parses images into item lists. Both parsing
 * functions take the same path: the image's size gives a source frame, a mapping leads from it to
 * a target frame, and Parse fills a new item list clipped to the source frame.
 * RenderCreateImageElement hands that list to its caller, while RenderCollectPageReferences passes
 * it on to RenderListPageReferences, which copies out the page references.
 */
#include "output/renderholders.h"

#include <cstring>

#include "core/myexception.h"
#include "imaging/designimage.h"
#include "output/render.h"
#include "output/renderfill.h"
#include "output/renderholdersengine.h"

using yvoImage::IImage;
using yvoImage::IImageParseItem;
using yvoImage::IItemCollector;
using yvoImage::TYvoFrame;
using yvoImage::TYvoFrameMapping;

namespace {

// The item frame record that confines a parse to the frame: kind 1 with the frame.
yvoImage::ItemFrameRecord RenderHoldersClip(const TYvoFrame<>& frame) {
  yvoImage::ItemFrameRecord clip;
  // Cleared as raw bytes first, so that whatever is not set below, padding included, is zero.
  std::memset(static_cast<void*>(&clip), 0, sizeof clip);
  clip.kind = 1;
  clip.frame = frame;
  return clip;
}

}  // namespace

void RenderAspectTerms(uint32_t a, uint32_t b, LONG width, LONG height, ULONG* first, ULONG* second) {
  // The order in which the two terms come does not matter. Terms 2 and 3 give 3, 2 for a picture
  // of 600 by 400 pixels and 2, 3 for one of 400 by 600 or 400 by 400.
  const uint32_t hi = a > b ? a : b;
  const uint32_t lo = a > b ? b : a;
  const bool landscape = width > height;
  *first = landscape ? hi : lo;
  *second = landscape ? lo : hi;
}

void RenderSetUpImageHolder(yvoImage::IPictureHolder* holder, IUnknown* raster, IUnknown* mask,
                            IUnknown* background, const CCropScale& record) {
  if (!holder) _com_issue_error(E_POINTER);
  RenderHoldersCheck(holder->SetSource(raster));
  // Crop and scale are set whatever the record's Flag says; the Flag governs only the aspect ratio
  // below.
  if (auto crop = RenderHoldersQuery<yvoImage::IHolderCrop>(holder)) {
    RenderHoldersCheck(crop->put_CropX(record.CropX));
    RenderHoldersCheck(crop->put_CropY(record.CropY));
    RenderHoldersCheck(crop->put_Scale(record.Scale));
  }
  // A picture that is no raster has no pixel size to turn the ratio by: it gets none.
  auto pixels = record.Flag ? RenderHoldersQuery<yvoImage::IRaster>(raster) : nullptr;
  // When this is skipped, the holder's aspect settings stay untouched, which matters for a holder
  // that was in use before.
  if (pixels) {
    LONG width = 0, height = 0;
    RenderHoldersCheck(pixels->get_Height(&height));
    RenderHoldersCheck(pixels->get_Width(&width));
    if (auto aspect = RenderHoldersQuery<yvoImage::IHolderAspect>(holder)) {
      ULONG first = 0, second = 0;
      RenderAspectTerms(uint32_t(record.Value1), uint32_t(record.Value2), width, height, &first, &second);
      RenderHoldersCheck(aspect->put_First(first));
      RenderHoldersCheck(aspect->put_Second(second));
      // Switched on last, when both terms are in place.
      RenderHoldersCheck(aspect->put_Enabled(1));
    }
  }
  // A null mask or background is not passed on, so the holder keeps the one it has.
  if (mask) {
    if (auto face = RenderHoldersQuery<yvoImage::IHolderMask>(holder))
      RenderHoldersCheck(face->put_Mask(mask));
  }
  if (background) {
    if (auto face = RenderHoldersQuery<yvoImage::IHolderBackground>(holder))
      RenderHoldersCheck(face->put_Background(background));
  }
}

CComPtr<IImage> RenderCreateImageHolder(IUnknown* raster, IUnknown* mask, IUnknown* background,
                                        const CCropScale& record) {
  CComPtr<yvoImage::IPictureHolder> holder =
      RenderHoldersCreate<yvoImage::IPictureHolder>(yvoImage::CLSID_ImageHolder, __LINE__);
  RenderSetUpImageHolder(holder, raster, mask, background, record);
  // The result is the same object seen as an image, and its reference keeps the holder alive after
  // the local pointer is gone.
  return RenderHoldersQuery<IImage>(holder);
}

CComPtr<IItemCollector> RenderCreateImageElement(IImage* image, const RECT& rect) {
  if (!image) _com_issue_error(E_POINTER);
  yvoImage::ImageSize size;
  RenderHoldersCheck(image->GetSize(&size));
  // The frame is given by its centre, 400, 300 for an image of 800 by 600. The angle is fixed at 0
  // here, whereas RenderCollectPageReferences takes over the image's own.
  const TYvoFrame<> frame{size.units, size.width / 2, size.height / 2, size.width, size.height, 0};
  TYvoFrameMapping mapping;
  RenderMapFrames(mapping, frame, RenderFrameFromRect(rect));
  CComPtr<IItemCollector> collector = RenderHoldersCreate<IItemCollector>(yvoImage::CLSID_ItemList, __LINE__);
  const yvoImage::ItemFrameRecord clip = RenderHoldersClip(frame);
  RenderHoldersCheck(image->Parse(collector, 0, &mapping, &frame, &clip, 1));
  return collector;
}

QList<RenderPageReference> RenderListPageReferences(IItemCollector* collector) {
  QList<RenderPageReference> list;
  if (!collector) _com_issue_error(E_POINTER);
  for (LONG i = 0;; ++i) {
    LONG count = 0;
    RenderHoldersCheck(collector->get_Count(&count));
    if (i >= count) break;
    CComPtr<IImageParseItem> parse = RenderHoldersItem(collector, i);
    CComPtr<IImageParseItem> owner;
    RenderHoldersCheck(parse->GetOwner(&owner));
    if (!owner) continue;
    CComPtr<IUnknown> object, ownerObject;
    RenderHoldersCheck(parse->GetObject(&object));
    RenderHoldersCheck(owner->GetObject(&ownerObject));
    // The same condition as in the filling walk: only items owned by a composite count.
    if (!object || !ownerObject || !RenderHoldersQuery<yvoImage::IImageComposite>(ownerObject)) continue;
    auto reference = RenderHoldersQuery<yvoImage::IPageReference>(object);
    if (!reference) continue;
    RenderPageReference record;
    RenderHoldersCheck(parse->GetFrame(&record.frame));
    // The placement is read through the holder interface, so a page reference that is no image
    // holder raises an error instead of being passed over.
    auto holder = RenderHoldersQuery<yvoImage::IImageHolder>(object);
    if (!holder) _com_issue_error(E_POINTER);
    RenderHoldersCheck(holder->GetPlacement(&record.placement));
    _variant_t kind, name;
    RenderHoldersCheck(reference->get_Kind(&kind));
    RenderHoldersCheck(reference->get_Name(&name));
    record.kind = RenderHoldersLong(kind);
    // Kind and name are taken as the design holds them; no tokens are expanded here, unlike when a
    // page reference is filled.
    record.name = RenderHoldersText(name);
    record.namedValues = RenderGetNamedValues(object);
    list.append(record);
  }
  return list;
}

// A missing image gives an empty list, while RenderListPageReferences raises an error for a
// missing collector.
QList<RenderPageReference> RenderCollectPageReferences(IImage* image) {
  if (!image) return {};
  yvoImage::ImageSize size;
  RenderHoldersCheck(image->GetSize(&size));
  const TYvoFrame<> frame{size.units, size.width / 2, size.height / 2, size.width, size.height, size.angle};
  TYvoFrameMapping mapping;
  // No pixel rectangle is involved, so the mapping leads to a device frame of 1 by 1.
  RenderMapFrames(mapping, frame, TYvoFrame<>{yvoImage::Device, 0, 0, 1, 1, 0});
  CComPtr<IItemCollector> collector = RenderHoldersCreate<IItemCollector>(yvoImage::CLSID_ItemList, __LINE__);
  const yvoImage::ItemFrameRecord clip = RenderHoldersClip(frame);
  RenderHoldersCheck(image->Parse(collector, 0, &mapping, &frame, &clip, 1));
  return RenderListPageReferences(collector);
}
