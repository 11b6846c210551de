// The engine's look-up table object: four 256-entry tables (the tone table applied to every
// channel first, then red, green and blue), a mode, and its stream form.
#pragma once

#include <array>

#include "com/atlbase.h"
#include "com/objidl.h"
#include "imaging/yvoimage.h"

namespace yvoImage {

#define YVO_LUT_RESERVED(n) \
  STDMETHODIMP Reserved##n() override { return E_NOTIMPL; }

class CLut : public velmora::com::CComObjectRootEx, public ILut, public IPersistStream {
 public:
  BEGIN_COM_MAP(CLut)
  COM_INTERFACE_ENTRY2(IUnknown, ILut)
  COM_INTERFACE_ENTRY(ILut)
  COM_INTERFACE_ENTRY(IPersistStream)
  COM_INTERFACE_ENTRY2(IPersist, IPersistStream)
  END_COM_MAP()

  CLut();

  // ILut
  YVO_LUT_RESERVED(3)
  YVO_LUT_RESERVED(4)
  YVO_LUT_RESERVED(5)
  YVO_LUT_RESERVED(6)
  YVO_LUT_RESERVED(7)
  YVO_LUT_RESERVED(8)
  YVO_LUT_RESERVED(9)
  YVO_LUT_RESERVED(10)
  STDMETHODIMP put_Mode(LONG mode) override;
  STDMETHODIMP put_Data(VARIANT tables) override;
  YVO_LUT_RESERVED(13)
  YVO_LUT_RESERVED(14)
  YVO_LUT_RESERVED(15)
  YVO_LUT_RESERVED(16)
  YVO_LUT_RESERVED(17)
  YVO_LUT_RESERVED(18)
  YVO_LUT_RESERVED(19)
  STDMETHODIMP GetData(VARIANT* tables) override;

  // IPersistStream: a 16-bit version (1), the 32-bit mode, then the 1024 table bytes.
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  STDMETHODIMP IsDirty() override { return m_dirty ? S_OK : S_FALSE; }
  STDMETHODIMP Load(IStream* stream) override;
  STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

 private:
  LONG m_mode = 1;
  std::array<BYTE, 1024> m_tables{};
  bool m_dirty = false;
};

#undef YVO_LUT_RESERVED

}  // namespace yvoImage
