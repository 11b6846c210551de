// The engine's picture-file object: format, depth and size of a file from its header.
#pragma once

#include "com/atlbase.h"
#include "imaging/yvoimage.h"

namespace yvoImage {

class CBitmapFile : public velmora::com::CComObjectRootEx, public IBitmapFile {
 public:
  BEGIN_COM_MAP(CBitmapFile)
  COM_INTERFACE_ENTRY2(IUnknown, IBitmapFile)
  COM_INTERFACE_ENTRY(IBitmapFile)
  END_COM_MAP()

  // Fails for a missing file or one whose header no reader knows; the values stay as before.
  STDMETHODIMP Load(LPCWSTR path) override;
  STDMETHODIMP get_Format(LONG* format) override;
  STDMETHODIMP get_BitsPerPixel(LONG* bits) override;
  STDMETHODIMP get_Width(LONG* width) override;
  STDMETHODIMP get_Height(LONG* height) override;

 private:
  LONG m_format = 0;
  LONG m_bits = 0;
  LONG m_width = 0;
  LONG m_height = 0;
};

}  // namespace yvoImage
