// The render devices: the screen, plain sRGB contexts and output contexts (printer pages,
// bitmap canvases, PDF and driver pages), each answering the colour-management questions that
// IcmBase asks while it prepares its context, and the adapter that puts a device and a source
// colour space behind one IcmTransform for one drawing.
#pragma once

#include "output/icmbase.h"
#include "pages/renderdevice.h"

class IcmSourceSpace;

// A device and a source colour space as one transform, for the length of one drawing call.
class OrlenthIcmTransform : public IcmTransform {
 public:
  OrlenthIcmTransform(RenderDevice& device, IcmSourceSpace& source) : m_device(device), m_source(source) {}
  bool IsOutputDevice() override;
  bool IsDeviceSpace(IUnknown* image) override;
  HCOLORSPACE GetSourceColorSpace(IUnknown* image) override;
  CString GetDeviceProfileName() override;
  CString GetTargetProfileName() override;
  HCOLORSPACE GetTargetColorSpace() override;

 private:
  RenderDevice& m_device;
  IcmSourceSpace& m_source;
};

// The drawing every device kind shares: the engine's calls behind IcmBase's colour set-up.
class IcmRenderDevice : public RenderDevice, public IcmBase {
 public:
  using RenderDevice::GetDC;
  HRESULT Transform(IcmSourceSpace& source, yvoImage::IImage* image, void* a, void* b, void* c) override;
  HRESULT Transform2(IcmSourceSpace& source, yvoImage::IImage* image, void* a, void* b, void* c,
                     LONG d) override;

  // The technology a device asks of its context; tests put contexts of other kinds behind it.
  static int (*s_technologyOf)(HDC dc);

 protected:
  IcmRenderDevice(HDC dc, bool softProofing);
};

// Any context taken as sRGB.
class sRgbDevice : public IcmRenderDevice {
 public:
  explicit sRgbDevice(HDC dc);
  CString GetProfileFileName() override;
};

// The screen: its context's own profile, with soft proofing through the output profile.
class DisplayDevice : public IcmRenderDevice {
 public:
  // Keeps only a raster display's context.
  explicit DisplayDevice(HDC dc);
  bool IsOutputDevice() override { return false; }
  CString GetProfileFileName() override;
  CString GetDefaultProfileName() override;

  // How the device reads its context's profile; tests count and answer the reads.
  static BOOL (*s_readIcmProfile)(HDC dc, LPDWORD size, LPWSTR fileName);

 private:
  CString m_icmProfile;
};

class PrinterDevice : public IcmRenderDevice {
 public:
  LONG GetPrinterInfo() override = 0;

 protected:
  using IcmRenderDevice::IcmRenderDevice;
};

// An output context in the output profile of the print settings.
class ThePrinterDevice : public PrinterDevice {
 public:
  // Keeps only a plotter's, raster display's or raster printer's context; align is the print
  // settings' "Align".
  ThePrinterDevice(HDC dc, LONG align);
  bool IsInDeviceSpace(IcmSourceSpace& source, IUnknown* image) override;
  CString GetProfileFileName() override;
  LONG GetPrinterInfo() override { return m_align; }

 private:
  LONG m_align;
  ColorSpacePtr m_ownSpace;
};
