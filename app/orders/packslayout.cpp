// Pack layout images: the design's frames get its "default" or "bitmap" layout by their "fill"
// value before a pack page places its items; and the layouts' sizes in inches.
#include <functional>

#include "com/combase.h"
#include "com/comdef.h"
#include "core/myexception.h"
#include "imaging/holderfaces.h"
#include "oleaut/oleauto.h"
#include "orders/packs.h"
#include "orders/packsparse.h"

namespace {

// Only failure codes raise; success codes other than S_OK pass.
void PacksLayoutCheck(HRESULT hr) {
  if (FAILED(hr)) _com_issue_error(hr);
}

// The whole image as one item list, with the image's own items and their parents.
CComPtr<yvoImage::IItemCollector> PacksLayoutElement(yvoImage::IImage* image) {
  if (!image) _com_issue_error(E_POINTER);
  CComPtr<yvoImage::IItemCollector> element;
  PacksLayoutCheck(CoCreateInstance(yvoImage::CLSID_ItemList, nullptr, CLSCTX_INPROC_SERVER,
                                    uuidof<yvoImage::IItemCollector>(), reinterpret_cast<void**>(&element)));
  // Parsing fills the collector with the image's items, which PacksApplyFrameLayouts then reads by
  // position.
  PacksLayoutCheck(image->Parse(element, 0, nullptr, nullptr, nullptr, 0));
  return element;
}

// Fills the given layout object from the image's layout of that name. The image must be a
// composite, otherwise E_NOINTERFACE is raised.
void PacksLayoutFill(yvoImage::IImage* image, const char16_t* name, IUnknown* layout) {
  CComQIPtr<yvoImage::IImageComposite> package(image);
  if (!package) _com_issue_error(E_NOINTERFACE);
  _bstr_t text(name);
  PacksLayoutCheck(package->FillLayout(text, layout));
}

}  // namespace

CComPtr<yvoImage::IImageHolder> PacksCreateLayout() {
  CComPtr<yvoImage::IImageHolder> layout;
  const HRESULT hr = CoCreateInstance(yvoImage::CLSID_Layout, nullptr, CLSCTX_INPROC_SERVER,
                                      uuidof<yvoImage::IImageHolder>(), reinterpret_cast<void**>(&layout));
  // Tested before the general check, which would raise it as a COM error; ParsePackLayout turns
  // the null into its own exception.
  if (hr == E_NOINTERFACE) return nullptr;
  PacksLayoutCheck(hr);
  PacksLayoutCheck(OleRun(layout));
  return layout;
}

// Works on the image in place: for each plain layout frame it finds the parent, swaps the frame
// for a clone and gives the clone the layout that choose answers. An error part way leaves the
// frames already handled with their new layouts.
void PacksApplyFrameLayouts(yvoImage::IImage* image,
                            const std::function<IUnknown*(IUnknown* frame)>& choose) {
  CComPtr<yvoImage::IItemCollector> element = PacksLayoutElement(image);
  // The count is asked before each item: registering copies may change the list.
  for (LONG i = 0;; ++i) {
    LONG count = 0;
    PacksLayoutCheck(element->get_Count(&count));
    if (i >= count) break;
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = i;
    CComPtr<IUnknown> item;
    PacksLayoutCheck(element->Item(index, &item));
    CComQIPtr<yvoImage::IImageParseItem> parse(item);
    if (!parse) _com_issue_error(E_POINTER);
    CComPtr<IUnknown> frame;
    PacksLayoutCheck(parse->GetObject(&frame));
    CComQIPtr<yvoImage::IImageHolder> frameLayout(frame);
    CComQIPtr<yvoImage::ILabelledHolder> labelled(frame);
    // Items that hold no layout are passed over, and so are labelled holders, which keep the
    // content they have.
    if (!frameLayout || labelled) continue;

    CComPtr<yvoImage::IImageParseItem> parent;
    // The replacement has to be made in the composite that directly holds the frame, which need
    // not be the outer image.
    PacksLayoutCheck(parse->GetOwner(&parent));
    if (!parent) _com_issue_error(E_POINTER);
    CComPtr<IUnknown> parentObject;
    PacksLayoutCheck(parent->GetObject(&parentObject));
    CComQIPtr<yvoImage::IImageComposite> package(parentObject);
    if (!package) THROW_MY_EXCEPTION(E_UNEXPECTED);

    // The frame gets a copy of its own, so the design's image stays as the registry keeps it.
    CComQIPtr<yvoImage::IImage> frameImage(frame);
    if (!frameImage) _com_issue_error(E_NOINTERFACE);
    CComPtr<yvoImage::IImage> copy;
    PacksLayoutCheck(frameImage->Clone(&copy));
    VARIANT key;
    VariantInit(&key);
    key.vt = VT_UNKNOWN;
    // The parent finds the item to replace by its object. The variant borrows the pointer without
    // a reference of its own, so it must not be cleared; frame keeps the object alive through the
    // call.
    key.punkVal = frame;
    PacksLayoutCheck(package->ReplaceItem(key, copy));

    CComQIPtr<yvoImage::IImageHolder> copyLayout(copy);
    if (!copyLayout) continue;
    // The choice is made from the original frame, while the content goes to the clone that now
    // stands in its place.
    PacksLayoutCheck(copyLayout->SetContent(choose(frame)));
  }
}

// Fills the two layouts from the image first, because the walk hands them out to the frames. The
// image is changed in place and the same pointer is returned, without an added reference.
yvoImage::IImage* ParsePackLayout(yvoImage::IImage* image) {
  CComPtr<yvoImage::IImageHolder> defaultLayout = PacksCreateLayout();
  CComPtr<yvoImage::IImageHolder> bitmapLayout = PacksCreateLayout();
  if (!defaultLayout || !bitmapLayout) THROW_MY_EXCEPTION(E_NOINTERFACE);
  PacksLayoutFill(image, u"default", defaultLayout);
  PacksLayoutFill(image, u"bitmap", bitmapLayout);
  PacksApplyFrameLayouts(image, [&](IUnknown* frame) -> IUnknown* {
    // The lambda returns plain pointers; the two layout variables above own the objects until the
    // walk is over.
    CComQIPtr<yvoImage::IImage> values(frame);
    _variant_t fill;
    _bstr_t name(u"fill");
    PacksLayoutCheck(values->GetNamedValue(name, &fill));
    _variant_t number;
    // Converting first lets a number and its text form count alike: 1 and "1" both choose the
    // bitmap layout. An empty value becomes 0 and, like other numbers, chooses the default layout.
    // A value that cannot be converted raises a COM error.
    PacksLayoutCheck(VariantChangeType(&number, &fill, 0, VT_I2));
    return number.iVal == 1 ? static_cast<IUnknown*>(bitmapLayout) : static_cast<IUnknown*>(defaultLayout);
  });
  return image;
}

CComPtr<yvoImage::IImage> CPacks::GetLayoutImage(const CString& name, bool horizontal, bool privateCopy) {
  CDesignSet& set = designs->PackLayoutDesigns();
  // The name is tested first, so an unknown one gives null without an image being requested or
  // parsed.
  if (!set.Contains(name)) return nullptr;
  CComPtr<yvoImage::IImage> image = set.GetImage(name, horizontal, privateCopy);
  ParsePackLayout(image);
  return image;
}

CComPtr<yvoImage::IImage> CPacks::GetPreviewLayoutImage(const CString& name, bool horizontal,
                                                        bool privateCopy) {
  CDesignSet& set = designs->PackLayoutDesigns();
  if (!set.Contains(name)) return nullptr;
  // A layout without preview images falls back to its ordinary image, so a known name still gets a
  // picture; both kinds are parsed alike.
  CComPtr<yvoImage::IImage> image = set.HasPreviewImages(name)
                                        ? set.GetPreviewImage(name, horizontal, privateCopy)
                                        : set.GetImage(name, horizontal, privateCopy);
  ParsePackLayout(image);
  return image;
}

CComPtr<yvoImage::IImage> CPacks::GetCustomerLayoutImage(const CString& name, bool horizontal,
                                                         bool privateCopy) {
  CDesignSet& set = designs->PackLayoutDesigns();
  if (!set.Contains(name)) return nullptr;
  // Falls back to the ordinary image in the same way when the layout has no customer images.
  CComPtr<yvoImage::IImage> image = set.HasCustomerImages(name)
                                        ? set.GetCustomerImage(name, horizontal, privateCopy)
                                        : set.GetImage(name, horizontal, privateCopy);
  ParsePackLayout(image);
  return image;
}

void CPacks::GetImageSize(yvoImage::IImage* image, float& x, float& y, float& width, float& height) {
  // The outputs are zeroed before the null check, so they are 0 even when it raises. x and y stay
  // 0, as the size carries no position.
  x = y = width = height = 0;
  if (!image) _com_issue_error(E_POINTER);
  yvoImage::ImageSize size;
  PacksLayoutCheck(image->GetSize(&size));
  if (size.units == yvoImage::Inch) {
    width = float(size.width);
    height = float(size.height);
  } else if (size.units == yvoImage::Millimetre) {
    width = float(double(float(size.width)) / 25.4);
    height = float(double(float(size.height)) / 25.4);
  }
}

void CPacks::GetLayoutSize(const CString& name, float& x, float& y, float& width, float& height) {
  CDesignSet& set = designs->PackLayoutDesigns();
  if (!set.Contains(name)) return;
  // Measures the design image, with no choice of orientation, and without the frame layouts being
  // applied.
  GetImageSize(set.GetDesignImage(name, false), x, y, width, height);
}

void CPacks::GetPreviewLayoutSize(const CString& name, bool horizontal, float& x, float& y, float& width,
                                  float& height) {
  CDesignSet& set = designs->PackLayoutDesigns();
  if (!set.Contains(name)) return;
  // Chooses between preview and ordinary image just as GetPreviewLayoutImage does, so the size
  // belongs to the picture that method returns. ParsePackLayout is not run for a measurement.
  GetImageSize(set.HasPreviewImages(name) ? set.GetPreviewImage(name, horizontal, false)
                                          : set.GetImage(name, horizontal, false),
               x, y, width, height);
}

void CPacks::GetCustomerLayoutSize(const CString& name, bool horizontal, float& x, float& y, float& width,
                                   float& height) {
  CDesignSet& set = designs->PackLayoutDesigns();
  if (!set.Contains(name)) return;
  // Follows the choice made in GetCustomerLayoutImage, for the same reason.
  GetImageSize(set.HasCustomerImages(name) ? set.GetCustomerImage(name, horizontal, false)
                                           : set.GetImage(name, horizontal, false),
               x, y, width, height);
}

uint64_t CPacks::GetLayoutImageSetFlag(const CString& name, int32_t kind) {
  // Reduces the set's answer to 1 or 0, whatever form it has.
  return designs->PackLayoutDesigns().GetImageSetFlag(name, ImageSetKind(kind)) ? 1 : 0;
}

bool CPacks::HasLayoutImageSet(const CString& name, int32_t kind) {
  CDesignSet& set = designs->PackLayoutDesigns();
  if (kind == 1) return set.HasPreviewImages(name);
  if (kind == 2) return set.HasCustomerImages(name);
  // Kinds other than 1 and 2 mean the ordinary images and are answered without looking up the
  // name.
  return true;
}
