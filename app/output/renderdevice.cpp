/*
 * Carries engine drawings to a device context under colour management. A constructor first decides
 * whether to keep the context it is given, then hands it to both the drawing base and the colour
 * base. A drawing call joins the device and a source colour space in a transform that lives on the
 * stack for that call, and passes it to DrawImage. The transform holds no state of its own and
 * forwards questions to one of the two. Profile names come from the screen's context, the print
 * settings or the fixed sRGB name, depending on the device.
 */
#include "output/renderdevice.h"

#include <memory>
#include <vector>

#include "afx/dcicm.h"
#include "core/colormanagement.h"
#include "core/colorprofile.h"
#include "core/myexception.h"
#include "document/composites/documenticmcache.h"
#include "output/printsettings.h"
#include "win32/errors.h"
#include "win32/lasterror.h"

namespace {

int RenderDeviceTechnology(HDC dc) { return GetDeviceCaps(dc, TECHNOLOGY); }

// A refused context becomes null, which the drawing calls later answer with E_FAIL. A raster
// display passes for either kind of device, so memory contexts made for the screen can serve as
// output too.
HDC RenderKeepDc(HDC dc, bool printer) {
  if (!dc) return nullptr;
  const int technology = IcmRenderDevice::s_technologyOf(dc);
  if (technology == DT_RASDISPLAY) return dc;
  return printer && (technology == DT_PLOTTER || technology == DT_RASPRINTER) ? dc : nullptr;
}

// Output with no profile chosen goes through the printer's own or the standard one, so that a
// first print with colour management on does not fail.
CString RenderOutputProfile() { return CPrint::Settings().GetColorProfileInForce(); }

}  // namespace

bool OrlenthIcmTransform::IsOutputDevice() { return m_device.IsOutputDevice(); }
bool OrlenthIcmTransform::IsDeviceSpace(IUnknown* image) { return m_device.IsInDeviceSpace(m_source, image); }
HCOLORSPACE OrlenthIcmTransform::GetSourceColorSpace(IUnknown* image) {
  return m_source.GetColorSpaceHandle(image);
}
CString OrlenthIcmTransform::GetDeviceProfileName() { return m_device.GetDeviceProfileName(); }
// What the transform calls the target is the device's proof profile, not its own profile.
CString OrlenthIcmTransform::GetTargetProfileName() { return m_device.GetProofProfileName(); }
HCOLORSPACE OrlenthIcmTransform::GetTargetColorSpace() { return m_device.GetProofColorSpace(); }

int (*IcmRenderDevice::s_technologyOf)(HDC dc) = &RenderDeviceTechnology;

IcmRenderDevice::IcmRenderDevice(HDC dc, bool softProofing)
    : RenderDevice(dc), IcmBase(dc, softProofing, ColorManagementSettings::Current().enabled != 0) {}

HRESULT IcmRenderDevice::Transform(IcmSourceSpace& source, yvoImage::IImage* image, void* a, void* b,
                                   void* c) {
  if (!GetDC()) return E_FAIL;
  OrlenthIcmTransform transform(*this, source);
  return DrawImage(transform, image, a, b, c);
}

HRESULT IcmRenderDevice::Transform2(IcmSourceSpace& source, yvoImage::IImage* image, void* a, void* b,
                                    void* c, LONG d) {
  if (!GetDC()) return E_FAIL;
  OrlenthIcmTransform transform(*this, source);
  return DrawImage(transform, image, a, b, c, d);
}

sRgbDevice::sRgbDevice(HDC dc) : IcmRenderDevice(dc, false) {}

CString sRgbDevice::GetProfileFileName() { return CString(ICM_STANDARD_PROFILE_NAME); }

BOOL (*DisplayDevice::s_readIcmProfile)(HDC dc, LPDWORD size, LPWSTR fileName) = &GetICMProfileW;

DisplayDevice::DisplayDevice(HDC dc)
    : IcmRenderDevice(RenderKeepDc(dc, false), ColorManagementSettings::Current().softProofing != 0) {}

// The name is read once and kept; without a context the answer is empty.
CString DisplayDevice::GetProfileFileName() {
  if (!m_icmProfile.IsEmpty() || !GetDC()) return m_icmProfile;
  std::vector<WCHAR> buffer(260);
  for (;;) {
    DWORD size = DWORD(buffer.size());
    // Cleared so that an error left by an earlier call is not taken for this one's.
    SetLastError(0);
    if (s_readIcmProfile(GetDC(), &size, buffer.data())) break;
    const DWORD error = GetLastError();
    // Retries only when the size asked for has grown: if 300 characters are needed, the buffer
    // goes from 260 to 300. Without that test the loop could spin forever.
    if (error == ERROR_INSUFFICIENT_BUFFER && size > buffer.size()) {
      buffer.resize(size);
      continue;
    }
    // A failure that set no error still needs a code, since HRESULT_FROM_WIN32(0) is S_OK.
    THROW_MY_EXCEPTION(HRESULT_FROM_WIN32(error ? error : ERROR_INVALID_HANDLE));
  }
  const CString name(buffer.data());
  // An empty name must not be stored, because empty marks the profile as not yet read.
  if (name.IsEmpty()) THROW_MY_EXCEPTION(HRESULT_FROM_WIN32(ERROR_PROFILE_NOT_FOUND));
  m_icmProfile = name;
  return m_icmProfile;
}

CString DisplayDevice::GetDefaultProfileName() { return RenderOutputProfile(); }

ThePrinterDevice::ThePrinterDevice(HDC dc, LONG align)
    : PrinterDevice(RenderKeepDc(dc, true), false), m_align(align) {}

bool ThePrinterDevice::IsInDeviceSpace(IcmSourceSpace& source, IUnknown* image) {
  // Made at the first question and kept, so later images are compared without building the
  // profile's colour space again.
  if (!m_ownSpace) m_ownSpace = MakeProfileColorSpace(std::make_shared<ColorProfile>(GetDeviceProfileName()));
  return source.MatchesColorSpace(image, m_ownSpace);
}

CString ThePrinterDevice::GetProfileFileName() { return RenderOutputProfile(); }
