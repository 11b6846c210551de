// What a picture holder shows besides its picture: the mask and background drawn with it, the
// crop and scale of the picture in its hole, and whether it is meant for final output. Pages
// build holders from these parts. The mask is saved (and so cloned) with a holder item; the other
// parts live with the object only.
#pragma once

#include "com/combase.h"
#include "com/comptr.h"
#include "imaging/yvoimage.h"

namespace yvoImage {

// Crop offsets and scale of a picture in its hole, with the flag and the two integers that
// callers keep beside them.
struct HolderCrop {
  double x = 0.0;
  double y = 0.0;
  double scale = 1.0;
  BYTE flag = 0;
  LONG value1 = 1;
  LONG value2 = 1;
};

struct IHolderParts : public IUnknown {
  STDMETHOD(SetMask)(IUnknown* mask) PURE;               // 3: null: none
  STDMETHOD(GetMask)(IUnknown** mask) PURE;              // 4
  STDMETHOD(SetBackground)(IUnknown* background) PURE;   // 5: null: none
  STDMETHOD(GetBackground)(IUnknown** background) PURE;  // 6
  STDMETHOD(SetCrop)(const HolderCrop* crop) PURE;       // 7
  STDMETHOD(GetCrop)(HolderCrop* crop) PURE;             // 8
  STDMETHOD(put_Final)(VARIANT_BOOL final) PURE;         // 9
  STDMETHOD(get_Final)(VARIANT_BOOL* final) PURE;        // 10

 protected:
  ~IHolderParts() = default;
};
VELMORA_INTERFACE_IID(IHolderParts, "7D1B3C60-5A2E-4F0B-9C71-2E8A4D6B1F30");

// The parts kept by a holder object.
class CHolderPartsImpl : public IHolderParts {
 public:
  STDMETHODIMP SetMask(IUnknown* mask) override {
    m_mask = mask;
    return S_OK;
  }
  STDMETHODIMP GetMask(IUnknown** mask) override { return Hand(m_mask, mask); }
  STDMETHODIMP SetBackground(IUnknown* background) override {
    m_background = background;
    return S_OK;
  }
  STDMETHODIMP GetBackground(IUnknown** background) override { return Hand(m_background, background); }
  STDMETHODIMP SetCrop(const HolderCrop* crop) override {
    if (!crop) return E_POINTER;
    m_crop = *crop;
    return S_OK;
  }
  STDMETHODIMP GetCrop(HolderCrop* crop) override {
    if (!crop) return E_POINTER;
    *crop = m_crop;
    return S_OK;
  }
  STDMETHODIMP put_Final(VARIANT_BOOL final) override {
    m_final = final != VARIANT_FALSE;
    return S_OK;
  }
  STDMETHODIMP get_Final(VARIANT_BOOL* final) override {
    if (!final) return E_POINTER;
    *final = m_final ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 protected:
  ~CHolderPartsImpl() = default;
  IUnknown* MaskPart() const { return m_mask; }

 private:
  static HRESULT Hand(IUnknown* held, IUnknown** out) {
    if (!out) return E_POINTER;
    *out = held;
    if (held) held->AddRef();
    return S_OK;
  }

  CComPtr<IUnknown> m_mask;
  CComPtr<IUnknown> m_background;
  HolderCrop m_crop;
  bool m_final = false;
};

}  // namespace yvoImage
