#include "pages/renderdevice.h"

RECT RenderDisplayDevice::MapFrame(const yvoImage::TYvoFrame<>& frame) {
  yvoImage::TYvoFrame<> device = frame;
  device.units = yvoImage::Device;
  return device.GetIntRect();
}

HRESULT RenderDisplayDevice::Transform2(yvoImage::IImage* picture, const RECT& rect) {
  if (!picture || !m_dc) return E_POINTER;
  return picture->Draw(m_dc->GetSafeHdc(), &rect, nullptr, SRCCOPY);
}
