/*
 * Holds the steps that build a page image from a filled design: applying an info source, swapping
 * an element for its clone, wrapping a picture in a holder and writing colour corrections as text.
 * The function that applies an info source is handed in from outside and must be set before the
 * first page is built. COM failures leave these helpers as exceptions, while a picture without a
 * raster gives a null holder.
 */
#include "pages/grouppagerender.h"

#include <atomic>

#include "com/comdef.h"
#include "core/myexception.h"
#include "pages/grouppagedocument.h"
#include "pages/page.h"
#include "pages/renderimageholder.h"

namespace {
std::atomic<GroupPageApplyInfoSource> g_groupPageApply{nullptr};
}

void SetGroupPageApplyInfoSource(GroupPageApplyInfoSource apply) { g_groupPageApply = apply; }

void GroupPageApplyInfoSourceTo(IUnknown* object, CInfoSource& source, bool imageSwitch, LONG flags) {
  // The pointer is read once, so the one tested is the one called even if another thread sets a
  // new function in between.
  const GroupPageApplyInfoSource apply = g_groupPageApply;
  if (!apply) throw CMyException(E_NOTIMPL, "E_NOTIMPL", "grouppagerender", __LINE__);
  apply(object, source, imageSwitch, flags);
}

CComPtr<yvoImage::IImage> GroupPageCloneElement(yvoImage::IImageComposite* package, IUnknown* element) {
  if (!package || !element) _com_issue_error(E_POINTER);
  CComQIPtr<yvoImage::IImage> original(element);
  if (!original) _com_issue_error(E_NOINTERFACE);
  CComPtr<yvoImage::IImage> copy;
  HRESULT hr = original->Clone(&copy);
  if (FAILED(hr)) _com_issue_error(hr);
  if (!copy) _com_issue_error(E_POINTER);
  VARIANT at;
  VariantInit(&at);
  at.vt = VT_UNKNOWN;
  // The element is lent to the variant without an added reference, so the variant must not be
  // cleared afterwards.
  at.punkVal = element;
  hr = package->ReplaceItem(at, copy);
  if (FAILED(hr)) _com_issue_error(hr);
  return copy;
}

CComPtr<yvoImage::IImage> GroupPageMakeHolder(CPage& page, CGroupPageDocument& document, const CString& image,
                                              int kind, bool final, bool& landscape) {
  CPageDocument& pages = document.GetPageDocument();
  CComPtr<yvoImage::IRaster> raster;
  CComPtr<IUnknown> mask, background;
  // Kinds 0 and 1 use stored renditions; kind 2 loads the image itself and may ask the user when
  // the background fails. Any other kind leaves the raster null and so gives no holder.
  switch (kind) {
    case 0:
    case 1:
      raster = pages.GetImageRendition(image, kind == 0 ? 4 : 2);
      mask = pages.GetImageMask(image, false);
      background = document.GetImageBackgroundImage(image);
      break;
    case 2: {
      raster = page.LoadImage(image);
      mask = pages.GetImageMask(image, true);
      OnErrorAbortRetryIgnore ask;
      background = document.GetImageBackgroundRecord(image, ask);
      break;
    }
    default:
      break;
  }
  if (!raster) return nullptr;
  const CCropScale crop = pages.GetImageCropScale(image, CString());
  const int32_t type = pages.GetImageType(image);
  CComPtr<yvoImage::IImage> holder = RenderCreateImageHolder(raster, mask, background, crop, final);
  if (!holder) _com_issue_error(E_POINTER);
  const _variant_t typeValue = _variant_t(LONG(type));
  GroupPageSetNamedValue(holder, u"_Orlenth_IcmTransform", typeValue);
  LONG width = 0, height = 0;
  HRESULT hr = raster->get_Width(&width);
  if (SUCCEEDED(hr)) hr = raster->get_Height(&height);
  if (FAILED(hr)) _com_issue_error(hr);
  // Written only on success, so the caller's value survives a null return. A square picture of
  // 3000 by 3000 counts as not landscape.
  landscape = width > height;
  return holder;
}

void GroupPageSetNamedValue(yvoImage::IImage* image, const char16_t* name, const VARIANT& value) {
  if (!image) _com_issue_error(E_POINTER);
  BSTR text = SysAllocString(name);
  if (!text) _com_issue_error(E_OUTOFMEMORY);
  const HRESULT hr = image->SetNamedValue(text, value);
  SysFreeString(text);
  if (FAILED(hr)) _com_issue_error(hr);
}

namespace {
void GroupPageAppendStep(CString& text, const char16_t* letter, int32_t value) {
  CString number;
  // Only positive values need a written plus sign: 3 gives "+3", 0 gives "0" and -2 gives "-2". A
  // full text looks like "I+3/C0/R-2/G0/B0/S+1".
  number.Format(value > 0 ? u"+%d" : u"%d", value);
  text += letter;
  text += number;
}
}  // namespace

CString GroupPageCorrectionsText(const CColorCorrect& c) {
  CString text;
  GroupPageAppendStep(text, u"I", c.intensity);
  GroupPageAppendStep(text, u"/C", c.contrast);
  GroupPageAppendStep(text, u"/R", c.red);
  GroupPageAppendStep(text, u"/G", c.green);
  GroupPageAppendStep(text, u"/B", c.blue);
  GroupPageAppendStep(text, u"/S", c.saturation);
  return text;
}
