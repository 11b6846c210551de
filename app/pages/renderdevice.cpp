/*
 * Supplies the base answers of a render device and fills its profile names and proof colour space
 * on first request, so later calls reuse them.
 */
#include "pages/renderdevice.h"

#include <memory>

#include "core/colorprofile.h"
#include "core/myexception.h"
#include "document/composites/documenticmcache.h"

RenderDevice::~RenderDevice() = default;

bool RenderDevice::IsInDeviceSpace(IcmSourceSpace&, IUnknown*) { return false; }

// A kind whose IsOutputDevice answers false must override this, because GetProofProfileName calls
// it.
CString RenderDevice::GetDefaultProfileName() { THROW_MY_EXCEPTION(E_UNEXPECTED); }

CString RenderDevice::GetDeviceProfileName() {
  if (m_deviceProfile.IsEmpty()) m_deviceProfile = GetProfileFileName();
  return m_deviceProfile;
}

CString RenderDevice::GetProofProfileName() {
  if (!IsOutputDevice() && m_proofProfile.IsEmpty()) m_proofProfile = GetDefaultProfileName();
  return m_proofProfile;
}

HCOLORSPACE RenderDevice::GetProofColorSpace() {
  if (!IsOutputDevice() && !m_proofSpace)
    m_proofSpace = MakeProfileColorSpace(std::make_shared<ColorProfile>(GetProofProfileName()));
  return m_proofSpace ? m_proofSpace->GetHandle(CurrentRenderingIntent()) : nullptr;
}
