// A design page of many objects of the kinds a design holds, for the editor's benchmarks.
#pragma once

#include "imaging/designimage.h"
#include "imaging/designitems.h"
#include "imaging/textitem.h"

namespace benchpage {

using namespace yvoImage;

inline CComPtr<IUnknown> Make(REFCLSID clsid) {
  CComPtr<IUnknown> object;
  CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object));
  return object;
}

// count objects in a grid over a 10 x 8 inch page (or on the given one), the four kinds in turn.
inline CComPtr<IImage> MixedPage(int count, IImage* onto = nullptr) {
  CComPtr<IImage> page = onto;
  if (!page)
    CoCreateInstance(CLSID_DesignTemplate, nullptr, CLSCTX_ALL, uuidof<IImage>(),
                     reinterpret_cast<void**>(&page));
  const ImageSize size{Inch, 10, 8, 0};
  page->SetSize(&size);
  CComQIPtr<IImageComposite> composite(page);
  const int columns = 20;
  for (int i = 0; i < count; ++i) {
    CComPtr<IUnknown> object;
    switch (i % 4) {
      case 0: {
        object = Make(CLSID_Text);
        CComQIPtr<ITextObject> text(object);
        BSTR b = SysAllocString(u"Sample");
        if (text) text->SetText(b, 6);
        SysFreeString(b);
        break;
      }
      case 1:
        object = Make(CLSID_Fill);
        break;
      case 2: {
        object = Make(CLSID_Barcode);
        CComQIPtr<IBarcode> barcode(object);
        BSTR b = SysAllocString(u"12345678");
        if (barcode) barcode->put_Text(b);
        SysFreeString(b);
        break;
      }
      default:
        object = Make(CLSID_ImageHolder);
        break;
    }
    const TYvoFrame<> frame{Inch, 0.25 + 0.5 * (i % columns), 0.3 + 0.6 * ((i / columns) % 13), 0.45, 0.5, 0};
    VARIANT end;
    VariantInit(&end);
    composite->AddItem(end, nullptr, &frame, nullptr, object);
  }
  return page;
}

}  // namespace benchpage
