/*
 * Sets up a device context's colour matching for one image at a time and puts its former colour
 * state back at the end. Both drawing methods lead to SetupIcmForImage, which picks the input,
 * device and target, and to ApplyIcm, which sets them on the context. With an image that calls
 * back, the set-up comes through SetupIcm instead and finds its transform in m_current, which is
 * set only during that drawing.
 */
#include "output/icmbase.h"

#include <vector>

#include "afx/dcicm.h"
#include "core/captureexception.h"
#include "core/colorprofile.h"
#include "win32/errors.h"
#include "win32/lasterror.h"

namespace {

HRESULT IcmOff(HDC dc) { return SetICMMode(dc, ICM_OFF) ? S_OK : E_FAIL; }

// The system's error of a failed call, or S_OK when it left none.
HRESULT LastErrorOrNone() {
  const DWORD error = GetLastError();
  return error ? HRESULT_FROM_WIN32(error) : S_OK;
}

// Clearing the last error first keeps an older one from being reported. A refusal that leaves no
// error counts as success here, whereas SetDcProfile turns it into ERROR_INVALID_PROFILE.
HRESULT SetProfileKeepingError(HDC dc, const CString& profile) {
  SetLastError(0);
  return SetICMProfileW(dc, profile) ? S_OK : LastErrorOrNone();
}

}  // namespace

bool GetDcProfileName(HDC dc, CString& name) {
  std::vector<WCHAR> buffer(260);
  for (;;) {
    DWORD size = DWORD(buffer.size());
    if (GetICMProfileW(dc, &size, buffer.data())) {
      name = CString(buffer.data());
      return true;
    }
    // Another round is made only if the buffer was too small and the size asked for is larger than
    // it, so the loop can't repeat without growing.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size <= buffer.size()) {
      name.Empty();
      return false;
    }
    buffer.resize(size);
  }
}

HRESULT SetDcProfile(HDC dc, const CString& profile) {
  SetLastError(0);
  if (SetICMProfileW(dc, profile)) return S_OK;
  const DWORD error = GetLastError();
  return HRESULT_FROM_WIN32(error ? error : ERROR_INVALID_PROFILE);
}

IcmBase::IcmBase(HDC dc, bool softProofing, bool enabled)
    : m_dc(dc), m_softProofing(softProofing), m_enabled(enabled) {
  if (!m_dc) return;
  // The mode is saved even with colour management disabled, because DrawImage then switches it
  // off. A failed query gives 0, which the destructor takes as nothing to restore.
  m_savedMode = SetICMMode(m_dc, ICM_QUERY);
  if (!m_enabled) return;
  m_savedSpace = GetColorSpace(m_dc);
  if (!GetDcProfileName(m_dc, m_savedProfile)) m_savedProfile = ICM_STANDARD_PROFILE_NAME;
}

IcmBase::~IcmBase() {
  if (!m_dc) return;
  if (m_proofing) {
    ColorMatchToTarget(m_dc, m_proofing, CS_DISABLE);
    DeleteDC(m_proofing);
  }
  if (m_enabled) {
    SetICMProfileW(m_dc, m_savedProfile);
    // If the old colour space is refused, it is set again with colour management off. The saved
    // mode must therefore come back last.
    if (!SetColorSpace(m_dc, m_savedSpace)) {
      SetICMMode(m_dc, ICM_OFF);
      SetColorSpace(m_dc, m_savedSpace);
    }
  }
  if (m_savedMode) SetICMMode(m_dc, m_savedMode);
}

HRESULT IcmBase::SetupIcm(HDC dc, yvoImage::IImage* image) {
  try {
    if (!m_current) return E_UNEXPECTED;
    return SetupIcmForImage(dc, image, *m_current);
  } catch (...) {
    CaptureException captured(true);
    return captured.SetErrorInfo();
  }
}

HRESULT IcmBase::SetupIcmForImage(HDC dc, IUnknown* image, IcmTransform& transform) {
  if (!m_softProofing && transform.IsDeviceSpace(image)) return IcmOff(dc);
  const CString device = transform.GetDeviceProfileName();
  CString target;
  if (m_softProofing && !transform.IsOutputDevice()) target = transform.GetTargetProfileName();
  if (HCOLORSPACE input = transform.GetSourceColorSpace(image)) return ApplyIcm(dc, input, device, target);
  // An image without a source colour space is left unmanaged on an output device; on the display
  // it is taken to be in the target's colour space, with no proofing target.
  if (transform.IsOutputDevice()) return IcmOff(dc);
  return ApplyIcm(dc, transform.GetTargetColorSpace(), device, CString());
}

HRESULT IcmBase::ApplyIcm(HDC dc, HCOLORSPACE input, const CString& deviceProfile,
                          const CString& targetProfile) {
  if (m_proofing) ColorMatchToTarget(dc, m_proofing, CS_DISABLE);
  if (!SetColorSpace(dc, input)) return E_FAIL;
  HRESULT hr = SetProfileKeepingError(dc, deviceProfile);
  if (FAILED(hr)) return hr;
  // If the mode can't be switched on, the standard profile is set and then the device profile
  // again, before a second and last try.
  if (!SetICMMode(dc, ICM_ON)) {
    if (FAILED(hr = SetProfileKeepingError(dc, GetStandardProfilePath()))) return hr;
    if (FAILED(hr = SetProfileKeepingError(dc, deviceProfile))) return hr;
    if (!SetICMMode(dc, ICM_ON)) return E_FAIL;
  }
  if (!m_proofing) {
    if (targetProfile.IsEmpty()) return S_OK;
    m_proofing = CreateCompatibleDC(dc);
    if (!m_proofing) return E_FAIL;
    hr = SetDcProfile(m_proofing, targetProfile);
    if (FAILED(hr)) return hr;
  }
  if (targetProfile.IsEmpty()) return S_OK;
  return SetColorSpace(m_proofing, input) && ColorMatchToTarget(dc, m_proofing, CS_ENABLE) ? S_OK : E_FAIL;
}

HRESULT IcmBase::DrawImage(IcmTransform& transform, yvoImage::IImage* image, void* a, void* b, void* c) {
  if (!m_dc) return E_FAIL;
  if (!image) return E_POINTER;
  if (m_enabled) {
    const HRESULT hr = SetupIcmForImage(m_dc, image, transform);
    if (FAILED(hr)) return hr;
  } else {
    IcmOff(m_dc);
  }
  return image->DrawOnDevice(m_dc, a, b, c);
}

HRESULT IcmBase::DrawImage(IcmTransform& transform, yvoImage::IImage* image, void* a, void* b, void* c,
                             LONG d) {
  if (!m_dc) return E_FAIL;
  if (!image) return E_POINTER;
  if (!m_enabled) {
    IcmOff(m_dc);
    return image->Render(m_dc, a, b, c, d);
  }
  yvoImage::IRenderWithCallback* callback = nullptr;
  if (FAILED(image->QueryInterface(uuidof<yvoImage::IRenderWithCallback>(),
                                   reinterpret_cast<void**>(&callback))) ||
      !callback) {
    const HRESULT hr = SetupIcmForImage(m_dc, image, transform);
    if (FAILED(hr)) return hr;
    return image->Render(m_dc, a, b, c, d);
  }
  // The engine's call-back drawing takes the same arguments in its own types.
  m_current = &transform;
  const HRESULT hr = callback->Draw(m_dc, static_cast<const RECT*>(a), static_cast<const RECT*>(b),
                                    DWORD(reinterpret_cast<uintptr_t>(c)), d, this);
  // The pointer refers to the caller's transform, so it is dropped once the drawing ends; a later
  // SetupIcm then returns E_UNEXPECTED.
  m_current = nullptr;
  callback->Release();
  return hr;
}
