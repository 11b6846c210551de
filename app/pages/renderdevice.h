// A render device: a device context with the colour-management answers that drawing an engine
// image on it needs. Pages draw through this base; the device kinds and their colour set-up
// live with the output.
#pragma once

#include "core/colorspace.h"
#include "imaging/yvoframe.h"
#include "imaging/yvoimage.h"
#include "win32/cstring.h"

class IcmSourceSpace;

// What a drawing is clipped to: nothing, or a frame in the drawing's own units.
struct RenderClip {
  enum : int32_t { kNone = 0, kFrame = 1 };
  int32_t kind = kNone;
  yvoImage::TYvoFrame<> frame;
};

class RenderDevice {
 public:
  // The context is kept as given; a kind that refuses the context passes null.
  explicit RenderDevice(HDC dc) : m_dc(dc) {}
  virtual ~RenderDevice();
  RenderDevice(const RenderDevice&) = delete;
  RenderDevice& operator=(const RenderDevice&) = delete;

  virtual bool IsOutputDevice() { return true; }
  // Whether the image's pixels are already in the device's colour space.
  virtual bool IsInDeviceSpace(IcmSourceSpace& source, IUnknown* image);
  virtual CString GetProfileFileName() = 0;
  // The soft-proofing profile; only the screen has one.
  virtual CString GetDefaultProfileName();
  // Where a page sits on larger paper (the print settings' "Align"); printers answer it.
  virtual LONG GetPrinterInfo() { return 0; }

  // Draws with the engine's three-argument call (target rectangle, source rectangle or null for
  // all of the image, raster operation) after the colour set-up; E_FAIL without a context.
  virtual HRESULT Transform(IcmSourceSpace& source, yvoImage::IImage* image, void* a, void* b, void* c) = 0;
  // The same with the four-argument call (the fourth the draw flags); the engine calls the
  // device back for every picture it draws when it can.
  virtual HRESULT Transform2(IcmSourceSpace& source, yvoImage::IImage* image, void* a, void* b, void* c,
                             LONG d) = 0;

  // Null when the device refused its context.
  HDC GetDC() const { return m_dc; }

  // Asked once per device; a failed request leaves the cache empty.
  CString GetDeviceProfileName();
  CString GetProofProfileName();
  HCOLORSPACE GetProofColorSpace();

 protected:
  HDC m_dc;
  CString m_deviceProfile;
  CString m_proofProfile;
  ColorSpacePtr m_proofSpace;
};

// A frame mapped through a mapping into device units.
inline yvoImage::TYvoFrame<> RenderMapFrame(const yvoImage::TYvoFrameMapping& mapping,
                                            const yvoImage::TYvoFrame<>& frame) {
  return mapping.Map(frame);
}
