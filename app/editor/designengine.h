// Small helpers of the design view's commands for talking to the imaging engine.
#pragma once

#include "com/atlbase.h"
#include "com/comdef.h"
#include "imaging/designimage.h"
#include "imaging/yvoimage.h"

namespace designengine {

// A failed engine call as the COM error of the interface that was called.
template <typename Interface>
inline void Check(HRESULT hr, IUnknown* object) {
  if (FAILED(hr)) _com_issue_errorex(hr, object, uuidof<Interface>());
}

// The key that addresses a composite's item by its object.
inline VARIANT ItemKey(IUnknown* object) {
  VARIANT key;
  VariantInit(&key);
  key.vt = VT_UNKNOWN;
  key.punkVal = object;
  return key;
}

inline VARIANT IndexKey(LONG index) {
  VARIANT key;
  VariantInit(&key);
  key.vt = VT_I2;
  key.iVal = SHORT(index);
  return key;
}

inline CComPtr<IUnknown> ObjectOf(yvoImage::IImageParseItem* item) {
  if (!item) _com_issue_error(E_POINTER);
  CComPtr<IUnknown> object;
  Check<yvoImage::IImageParseItem>(item->GetObject(&object), item);
  if (!object) _com_issue_error(E_POINTER);
  return object;
}

inline yvoImage::TYvoFrame<> FrameOf(yvoImage::IImageParseItem* item) {
  yvoImage::TYvoFrame<> frame;
  Check<yvoImage::IImageParseItem>(item->GetFrame(&frame), item);
  return frame;
}

inline yvoImage::TYvoSize PageOf(yvoImage::IImage* image) {
  if (!image) _com_issue_error(E_POINTER);
  yvoImage::TYvoSize page;
  Check<yvoImage::IImage>(image->GetSize(&page), image);
  return page;
}

inline CComPtr<yvoImage::IImage> CloneOf(IUnknown* object) {
  CComQIPtr<yvoImage::IImage> image(object);
  if (!image) _com_issue_error(E_POINTER);
  CComPtr<yvoImage::IImage> copy;
  Check<yvoImage::IImage>(image->Clone(&copy), image);
  if (!copy) _com_issue_error(E_POINTER);
  return copy;
}

// The attribute record the view writes with a frame: flag 1, the frame, the rest zero.
inline yvoImage::ItemFrameRecord RecordOf(const yvoImage::TYvoFrame<>& frame) {
  yvoImage::ItemFrameRecord record;
  record.kind = 1;
  record.frame = frame;
  return record;
}

}  // namespace designengine
