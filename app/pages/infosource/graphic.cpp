#include "pages/infosource/graphic.h"

namespace {

template <class Holder>
yvoImage::IImage* MakeHolder(REFCLSID clsid, REFIID holderIid, IUnknown* object) {
  IUnknownPtr made;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&made));
  if (FAILED(hr)) _com_issue_error(hr);
  hr = OleRun(made);
  if (FAILED(hr)) _com_issue_error(hr);
  Holder* holder = nullptr;
  hr = made->QueryInterface(holderIid, reinterpret_cast<void**>(&holder));
  if (hr == E_NOINTERFACE || (SUCCEEDED(hr) && !holder)) _com_issue_error(E_POINTER);
  if (FAILED(hr)) _com_issue_error(hr);
  hr = holder->SetSource(object);
  holder->Release();
  if (FAILED(hr)) _com_issue_error(hr);
  yvoImage::IImage* image = nullptr;
  hr = made->QueryInterface(yvoImage::IID_IImage, reinterpret_cast<void**>(&image));
  if (hr == E_NOINTERFACE) _com_issue_error(E_POINTER);
  if (FAILED(hr)) _com_issue_error(hr);
  return image;
}

}  // namespace

CGraphic::CGraphic() : m_maskValue(0) {}

CGraphic::CGraphic(IUnknown* raster, const RECT& frame) : m_kind(kRaster), m_raster(raster), m_frame(frame) {
  MakeRasterHolder(raster);
}

CGraphic::CGraphic(IUnknown* raster, IUnknown* mask, const RECT& frame)
    : m_kind(kRaster), m_raster(raster), m_mask(mask), m_frame(frame) {
  MakeRasterHolder(raster);
}

CGraphic::CGraphic(IUnknown* raster, const Mask& mask, const RECT& frame)
    : m_kind(kRaster), m_raster(raster), m_maskValue(mask.value), m_mask(mask.object), m_frame(frame) {
  MakeRasterHolder(raster);
}

CGraphic::CGraphic(const Vector& vector, const RECT& frame)
    : m_kind(kVector), m_vector(vector.object), m_frame(frame) {
  MakeVectorHolder(vector.object);
}

CGraphic::CGraphic(const CGraphic& other) = default;
CGraphic& CGraphic::operator=(const CGraphic& other) = default;
CGraphic::~CGraphic() = default;

void CGraphic::Release() {
  m_mask = nullptr;
  m_vector = nullptr;
  m_raster = nullptr;
  m_holder = nullptr;
}

void CGraphic::MakeRasterHolder(IUnknown* raster) {
  m_holder.Attach(MakeHolder<yvoImage::IPictureHolder>(yvoImage::CLSID_ImageHolder,
                                                       yvoImage::IID_IPictureHolder, raster));
}

void CGraphic::MakeVectorHolder(IUnknown* vector) {
  m_holder.Attach(MakeHolder<yvoImage::IPictureHolder2>(yvoImage::CLSID_ImageHolder2,
                                                        yvoImage::IID_IPictureHolder2, vector));
}
