// A design's named layouts: the images it publishes by name, handed to layout objects.
#include <string>

#include "imaging/designimage.h"

namespace yvoImage {

STDMETHODIMP CDesignImage::FillLayout(BSTR name, IUnknown* layout) {
  if (!name || !layout) return E_POINTER;
  auto it = m_namedImages.find(std::u16string(name));
  if (it == m_namedImages.end()) return E_INVALIDARG;
  CComQIPtr<IImageHolder> holder(layout);
  if (!holder) return E_NOINTERFACE;
  return holder->SetContent(it->second);
}

}  // namespace yvoImage
