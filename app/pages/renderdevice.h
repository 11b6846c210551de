// The least of a render device that page previews need: a drawing context, the mapping of a
// page frame onto it, and drawing a picture into a rectangle with the device's colour set-up.
#pragma once

#include "afx/gdi.h"
#include "imaging/yvoframe.h"
#include "imaging/yvoimage.h"

class RenderDevice {
 public:
  virtual ~RenderDevice() = default;
  virtual CDC* GetDC() = 0;
  // The frame's rectangle in device units, in whole pixels.
  virtual RECT MapFrame(const yvoImage::TYvoFrame<>& frame) = 0;
  // Draws the picture into the rectangle with the job's image source colour space.
  virtual HRESULT Transform2(yvoImage::IImage* picture, const RECT& rect) = 0;
};

// The screen's device over a drawing context whose units are device pixels. Its colour set-up
// is the context's own, so pictures draw unchanged.
class RenderDisplayDevice : public RenderDevice {
 public:
  explicit RenderDisplayDevice(CDC* dc) : m_dc(dc) {}
  CDC* GetDC() override { return m_dc; }
  RECT MapFrame(const yvoImage::TYvoFrame<>& frame) override;
  HRESULT Transform2(yvoImage::IImage* picture, const RECT& rect) override;

 private:
  CDC* m_dc;
};
