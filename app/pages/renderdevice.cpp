#include "pages/renderdevice.h"

#include <memory>

#include "core/colorprofile.h"
#include "core/myexception.h"
#include "document/composites/documenticmcache.h"

RenderDevice::~RenderDevice() = default;

bool RenderDevice::IsDeviceSpace(IcmSourceSpace&, IUnknown*) { return false; }

CString RenderDevice::GetDefaultProfileName() { THROW_MY_EXCEPTION(E_UNEXPECTED); }

CString RenderDevice::GetDeviceProfileName() {
  if (m_deviceProfile.IsEmpty()) m_deviceProfile = GetProfileFileName();
  return m_deviceProfile;
}

CString RenderDevice::GetTargetProfileName() {
  if (!IsOutputDevice() && m_targetProfile.IsEmpty()) m_targetProfile = GetDefaultProfileName();
  return m_targetProfile;
}

HCOLORSPACE RenderDevice::GetTargetColorSpace() {
  if (!IsOutputDevice() && !m_targetSpace)
    m_targetSpace = MakeProfileColorSpace(std::make_shared<ColorProfile>(GetTargetProfileName()));
  return m_targetSpace ? m_targetSpace->GetHandle(CurrentRenderingIntent()) : nullptr;
}
