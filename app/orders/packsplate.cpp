// Pack plate images: every layout frame of a plate shows the plate's "image" layout.
#include "com/comdef.h"
#include "core/myexception.h"
#include "orders/packs.h"
#include "orders/packsparse.h"

yvoImage::IImage* ParsePackPlate(yvoImage::IImage* image) {
  CComPtr<yvoImage::IImageHolder> layout = PacksCreateLayout();
  CComQIPtr<yvoImage::IImage> layoutImage(layout);
  // Both pointers are tested because a layout may exist without offering IImage, and a null
  // layoutImage would then reach FillLayout and the callback below.
  if (!layout || !layoutImage) THROW_MY_EXCEPTION(E_NOINTERFACE);
  CComQIPtr<yvoImage::IImageComposite> package(image);
  if (!package) _com_issue_error(E_NOINTERFACE);
  _bstr_t layoutName(u"image");
  const HRESULT hr = package->FillLayout(layoutName, layoutImage);
  if (FAILED(hr)) _com_issue_error(hr);
  // The callback ignores its argument and answers with the one layoutImage filled above.
  PacksApplyFrameLayouts(image, [&](IUnknown*) -> IUnknown* { return layoutImage; });
  return image;
}

// An unknown name gives null without an exception; once the name is found, a failure in
// ParsePackPlate reaches the caller as an exception.
CComPtr<yvoImage::IImage> CPacks::GetPlateImage(const CString& name, bool horizontal, bool privateCopy) {
  CDesignSet& set = designs->PlateDesigns();
  if (!set.Contains(name)) return nullptr;
  CComPtr<yvoImage::IImage> image = set.GetImage(name, horizontal, privateCopy);
  ParsePackPlate(image);
  return image;
}

uint64_t CPacks::GetPlateImageSetFlag(const CString& name) {
  return designs->PlateDesigns().GetImageSetFlag(name, Default) ? 1 : 0;
}
