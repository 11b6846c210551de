/*
 * Carries transparency as grey pictures. GetMask hands out the alpha as a new raster, white where
 * the picture is opaque, the sense SetMask reads. BuildMask uses the reverse sense and replaces
 * this raster's own pixels; SetMaskSource must name its source first, anew for each successful
 * build.
 */
#include <QImage>

#include "imaging/raster.h"

namespace yvoImage {

namespace {

// A new raster of the engine over the given pixels.
HRESULT MaskBuildNewRaster(QImage pixels, IRaster** out) {
  CComPtr<IRaster> raster;
  HRESULT hr =
      velmora::com::CreateObject<CRaster>(nullptr, uuidof<IRaster>(), reinterpret_cast<void**>(&raster));
  if (FAILED(hr)) return hr;
  CRaster::FromInterface(raster)->SetPixels(std::move(pixels));
  *out = raster.Detach();
  return S_OK;
}

}  // namespace

STDMETHODIMP CRaster::GetMask(IRaster** mask) {
  if (!mask) return E_POINTER;
  *mask = nullptr;
  const QImage& pixels = Image();
  // Without an alpha channel the call still succeeds, so callers must check for the null pointer.
  if (pixels.isNull() || !pixels.hasAlphaChannel()) return S_FALSE;
  QImage grey(pixels.size(), QImage::Format_RGB32);
  for (int y = 0; y < pixels.height(); ++y) {
    const QRgb* in = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
    QRgb* out = reinterpret_cast<QRgb*>(grey.scanLine(y));
    for (int x = 0; x < pixels.width(); ++x) {
      const int a = qAlpha(in[x]);
      out[x] = qRgb(a, a, a);
    }
  }
  return MaskBuildNewRaster(std::move(grey), mask);
}

STDMETHODIMP CRaster::SetMaskSource(IRaster* source) {
  if (!source) return E_POINTER;
  if (!FromInterface(source)) return E_INVALIDARG;
  m_maskSource = source;
  return S_OK;
}

// Output formats take a mask's white as what it hides, so the levels are turned over.
STDMETHODIMP CRaster::BuildMask() {
  if (!m_maskSource) return E_UNEXPECTED;
  // Read only now, so changes made to the source since SetMaskSource count.
  const QImage source = FromInterface(m_maskSource)->Pixels();
  if (source.isNull()) return E_INVALIDARG;
  const bool alpha = source.hasAlphaChannel();
  QImage grey(source.size(), QImage::Format_RGB32);
  for (int y = 0; y < source.height(); ++y) {
    const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    QRgb* out = reinterpret_cast<QRgb*>(grey.scanLine(y));
    for (int x = 0; x < source.width(); ++x) {
      // Alpha 255 becomes level 0 and alpha 0 becomes 255; without an alpha channel, grey 200
      // gives 55.
      const int level = 255 - (alpha ? qAlpha(in[x]) : qGray(in[x]));
      out[x] = qRgb(level, level, level);
    }
  }
  m_maskSource.Release();
  SetPixels(std::move(grey));
  m_greyMask = true;
  return S_OK;
}

}  // namespace yvoImage
