// Colour management of the device contexts the imaging engine draws on: before an image is
// drawn, the context gets the image's source colour space as input, the device's profile and,
// for soft proofing on the screen, colour matching to the target profile. The context's colour
// state is saved when the object is made and restored when it goes.
#pragma once

#include "icm/icm.h"
#include "imaging/yvoimage.h"
#include "win32/cstring.h"

// What a device tells about itself and an image, for one drawing.
class IcmTransform {
 public:
  virtual ~IcmTransform() = default;
  // False for the display, true for the bitmap, printer and base devices.
  virtual bool IsOutputDevice() = 0;
  // Whether the image's source colour space is the device's own.
  virtual bool IsDeviceSpace(IUnknown* image) = 0;
  // The image's source colour space at the current intent, or null for none.
  virtual HCOLORSPACE GetSourceColorSpace(IUnknown* image) = 0;
  virtual CString GetDeviceProfileName() = 0;
  // The soft-proofing target; empty for devices that have none.
  virtual CString GetTargetProfileName() = 0;
  // The target profile's colour space at the current intent; asked only of the display.
  virtual HCOLORSPACE GetTargetColorSpace() = 0;
};

class IcmBase : public yvoImage::IRenderIcmCallback {
 public:
  IcmBase(HDC dc, bool softProofing, bool enabled);
  virtual ~IcmBase();
  IcmBase(const IcmBase&) = delete;
  IcmBase& operator=(const IcmBase&) = delete;

  // The engine's callback: set-up for the current transform. Never throws.
  HRESULT SetupIcm(HDC dc, yvoImage::IImage* image) override;

  HRESULT SetupIcmForImage(HDC dc, IUnknown* image, IcmTransform& transform);
  HRESULT ApplyIcm(HDC dc, HCOLORSPACE input, const CString& deviceProfile, const CString& targetProfile);
  // Set-up, then the engine's drawing for devices whose colour the system sets up itself.
  HRESULT DrawImage(IcmTransform& transform, yvoImage::IImage* image, void* a, void* b, void* c);
  // The engine's drawing with four arguments; an image that calls back is drawn with this
  // object as its callback, so that the set-up happens for each image it draws.
  HRESULT DrawImage(IcmTransform& transform, yvoImage::IImage* image, void* a, void* b, void* c, LONG d);

  HDC GetDC() const { return m_dc; }
  HDC GetProofingDC() const { return m_proofing; }

 private:
  HDC m_dc;
  bool m_softProofing;
  HDC m_proofing = nullptr;
  bool m_enabled;
  IcmTransform* m_current = nullptr;
  int m_savedMode = 0;
  HCOLORSPACE m_savedSpace = nullptr;
  CString m_savedProfile;
};

// S_OK, or the system error as an HRESULT (a failing code even when the system left none).
HRESULT SetDcProfile(HDC dc, const CString& profile);
// The context's profile file name; false (and empty) when it cannot be read.
bool GetDcProfileName(HDC dc, CString& name);
