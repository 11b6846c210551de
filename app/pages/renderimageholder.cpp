#include "pages/renderimageholder.h"

#include "com/comdef.h"
#include "imaging/holderparts.h"

CComPtr<yvoImage::IImage> RenderCreateImageHolder(IUnknown* raster, IUnknown* mask, IUnknown* background,
                                                  const CCropScale& cropScale, bool final) {
  CComPtr<yvoImage::IPictureHolder> holder;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_ImageHolder, nullptr, CLSCTX_ALL,
                                yvoImage::IID_IPictureHolder, reinterpret_cast<void**>(&holder));
  if (hr == E_NOINTERFACE || hr == REGDB_E_CLASSNOTREG) return nullptr;
  if (FAILED(hr)) _com_issue_error(hr);
  hr = OleRun(holder);
  if (FAILED(hr)) _com_issue_error(hr);
  hr = holder->SetSource(raster);
  if (FAILED(hr)) _com_issue_error(hr);
  if (CComQIPtr<yvoImage::IHolderParts> parts(holder); parts) {
    const yvoImage::HolderCrop crop{cropScale.CropX,  cropScale.CropY,
                                    cropScale.Scale,  BYTE(cropScale.Flag ? 1 : 0),
                                    cropScale.Value1, cropScale.Value2};
    parts->SetMask(mask);
    parts->SetBackground(background);
    parts->SetCrop(&crop);
    parts->put_Final(final ? VARIANT_TRUE : VARIANT_FALSE);
  }
  CComQIPtr<yvoImage::IImage> image(holder);
  if (!image) return nullptr;
  // The holder's own size is the picture's, in pixels.
  if (CComQIPtr<yvoImage::IRaster> pixels(raster); pixels) {
    LONG width = 0, height = 0;
    pixels->get_Width(&width);
    pixels->get_Height(&height);
    const yvoImage::ImageSize size{yvoImage::Device, double(width), double(height), 0};
    hr = image->SetSize(&size);
    if (FAILED(hr)) _com_issue_error(hr);
  }
  return CComPtr<yvoImage::IImage>(image);
}
