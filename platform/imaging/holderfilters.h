// The treatments a holder's filter host can carry: black and white, sepia (colourised) and E6
// cross processing. They hold their factors only; the drawing applies them.
#pragma once

#include "com/atlbase.h"
#include "imaging/holderfaces.h"

namespace yvoImage {

// Carries density and contrast and also answers the marker interface IBlackWhiteIdentity. It
// offers no IPersistStream, so the hole that holds the filter saves the factors for it.
class CBlackWhiteFilter : public velmora::com::CComObjectRootEx,
                          public IBlackWhiteIdentity,
                          public IBlackWhiteFilter {
 public:
  // Two bases bring an IUnknown each, so the map names one of them: COM requires the same IUnknown
  // pointer on each query for it.
  BEGIN_COM_MAP(CBlackWhiteFilter)
  COM_INTERFACE_ENTRY2(IUnknown, IBlackWhiteFilter)
  COM_INTERFACE_ENTRY(IBlackWhiteIdentity)
  COM_INTERFACE_ENTRY(IBlackWhiteFilter)
  END_COM_MAP()

  STDMETHODIMP get_Density(float* density) override;
  STDMETHODIMP put_Density(float density) override;
  STDMETHODIMP get_Contrast(float* contrast) override;
  STDMETHODIMP put_Contrast(float contrast) override;

 private:
  float m_density = 1;
  float m_contrast = 1;
};

// Keeps the hue on an interface apart from the two factors, so a reader has to query for ISepiaHue
// as well as ISepiaFilter.
class CSepiaFilter : public velmora::com::CComObjectRootEx, public ISepiaHue, public ISepiaFilter {
 public:
  BEGIN_COM_MAP(CSepiaFilter)
  COM_INTERFACE_ENTRY2(IUnknown, ISepiaFilter)
  COM_INTERFACE_ENTRY(ISepiaHue)
  COM_INTERFACE_ENTRY(ISepiaFilter)
  END_COM_MAP()

  STDMETHODIMP get_Hue(SHORT* hue) override;
  // Takes an unsigned value while get_Hue hands out a signed one; 0 to 359 fits both.
  STDMETHODIMP put_Hue(USHORT hue) override;
  STDMETHODIMP get_Density(float* density) override;
  STDMETHODIMP put_Density(float density) override;
  STDMETHODIMP get_Contrast(float* contrast) override;
  STDMETHODIMP put_Contrast(float contrast) override;

 private:
  // A new filter gives the sepia tint without a call to put_Hue.
  SHORT m_hue = 30;
  float m_density = 1;
  float m_contrast = 1;
};

// Its three factors sit behind a single interface.
class CCrossProcessFilter : public velmora::com::CComObjectRootEx, public ICrossProcessFilter {
 public:
  BEGIN_COM_MAP(CCrossProcessFilter)
  COM_INTERFACE_ENTRY2(IUnknown, ICrossProcessFilter)
  COM_INTERFACE_ENTRY(ICrossProcessFilter)
  END_COM_MAP()

  STDMETHODIMP get_Saturation(float* saturation) override;
  STDMETHODIMP put_Saturation(float saturation) override;
  STDMETHODIMP get_Contrast(float* contrast) override;
  STDMETHODIMP put_Contrast(float contrast) override;
  STDMETHODIMP get_Density(float* density) override;
  STDMETHODIMP put_Density(float density) override;

 private:
  float m_saturation = 1;
  float m_contrast = 1;
  float m_density = 1;
};

}  // namespace yvoImage
