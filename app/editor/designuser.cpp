/*
 * Keeps one design together with the version and orientation being edited, and lets several users
 * share that state through one proxy. A user joins the design's event source when it takes a proxy
 * and leaves before it lets the proxy go. Operations that switch or edit a version change the
 * design or the proxy's fields first and fire DesignEditVersionChanged last, so a sink that reads
 * the state during the event finds it settled. Joining, leaving and GetDesign accept a missing
 * proxy; the other operations dereference it.
 */
#include "editor/designuser.h"

#include "designs/design.h"

// ---- proxy --------------------------------------------------------------------------------------

CDesignProxy::CDesignProxy(std::unique_ptr<CDesign> design) : m_design(std::move(design)) {
  // A design whose default set already has orientation versions opens on 1, which GetImage reads
  // as horizontal; otherwise 0 stays.
  if (m_design && m_design->GetImageSetFlag(Default)) m_orientation = 1;
}

CDesignProxy::~CDesignProxy() = default;

// A null design, or one that is not a CDesignInstance, gives null here, which is why callers test
// the result before use.
EventSource* CDesignProxy::GetEventSource() const { return dynamic_cast<CDesignInstance*>(m_design.get()); }

void CDesignProxy::SelectVersion(int32_t version) {
  // Asking for 1 or 2 when the design has no such set falls back to 0, so GetImage is not sent to
  // an absent set.
  if ((version == 1 || version == 2) && !m_design->HasImageSet(ImageSetKind(version))) version = 0;
  m_version = version;
  DeriveOrientation();
}

void CDesignProxy::DeriveOrientation() {
  // A chosen orientation survives a version change if the new set has versions too: 2 stays 2.
  // Without them 1 and 2 become 0, and with them 0 becomes 1.
  const bool versions = m_design->GetImageSetFlag(ImageSetKind(m_version));
  if (m_orientation != 0 && !versions)
    m_orientation = 0;
  else if (m_orientation == 0 && versions)
    m_orientation = 1;
}

// ---- user ---------------------------------------------------------------------------------------

CDesignUser::CDesignUser(std::shared_ptr<CDesignProxy> proxy) : m_proxy(std::move(proxy)) { Join(); }

CDesignUser::~CDesignUser() {
  // The source belongs to the design, so the sink must be removed while m_proxy still holds it.
  Leave();
  m_proxy.reset();
}

void CDesignUser::Join() {
  if (!m_proxy) return;
  if (EventSource* source = m_proxy->GetEventSource()) source->AddSink(this);
}

void CDesignUser::Leave() {
  if (!m_proxy) return;
  if (EventSource* source = m_proxy->GetEventSource()) source->RemoveSink(this);
}

void CDesignUser::SetDesign(std::shared_ptr<CDesignProxy> proxy) {
  // Leave reads m_proxy, so it has to run before the exchange puts the new proxy there.
  Leave();
  // The old share goes only after the new one is held, so the same proxy may be set again.
  std::shared_ptr<CDesignProxy> old = std::exchange(m_proxy, std::move(proxy));
  Join();
}

CDesign* CDesignUser::GetDesign() const { return m_proxy ? m_proxy->GetDesign() : nullptr; }

CComPtr<yvoImage::IImage> CDesignUser::GetImage() const {
  CDesign* design = GetDesign();
  const auto kind = ImageSetKind(GetVersion());
  switch (GetOrientation()) {
    case 0:
      return design->GetImageForKind(kind, false);
    case 1:
      return design->GetHorizontalImage(kind, false);
    case 2:
      return design->GetVerticalImage(kind, false);
    default:
      return nullptr;
  }
}

bool CDesignUser::HasOrientationVersions() const {
  return GetDesign()->GetImageSetFlag(ImageSetKind(GetVersion()));
}

bool CDesignUser::IsOrientationSettable() const {
  const int32_t version = GetVersion();
  if (version == 1 || version == 2) return true;
  return GetDesign()->SupportsOrientationVersions();
}

void CDesignUser::Announce() {
  if (EventSource* source = m_proxy->GetEventSource()) source->Fire(DesignEditVersionChanged());
}

void CDesignUser::MakePreviewVersion() {
  CDesign* design = GetDesign();
  design->AddPreviewImageSet();
  // Adding may yield no set, so the design is asked again and 0 is used when there is none.
  m_proxy->m_version = design->HasPreviewImageSet() ? 1 : 0;
  m_proxy->DeriveOrientation();
  Announce();
}

void CDesignUser::DropPreviewVersion() {
  GetDesign()->RemovePreviewImageSet();
  // The version returns to 0 after the removal and before the event, so no sink sees the removed
  // set as current.
  ShowPrintableVersion();
}

void CDesignUser::MakeCustomerVersion() {
  CDesign* design = GetDesign();
  design->AddCustomerImageSet();
  m_proxy->m_version = design->HasCustomerImageSet() ? 2 : 0;
  m_proxy->DeriveOrientation();
  Announce();
}

void CDesignUser::DropCustomerVersion() {
  GetDesign()->RemoveCustomerImageSet();
  ShowPrintableVersion();
}

void CDesignUser::ShowPrintableVersion() {
  m_proxy->m_version = 0;
  m_proxy->DeriveOrientation();
  Announce();
}

void CDesignUser::ShowVersion(int32_t version) {
  m_proxy->SelectVersion(version);
  Announce();
}

void CDesignUser::MakeOrientationVersions() {
  const auto kind = ImageSetKind(GetVersion());
  GetDesign()->MakeOrientationVersions(kind);
  m_proxy->m_orientation = GetDesign()->GetImageSetFlag(kind) ? 1 : 0;
  Announce();
}

void CDesignUser::DropOrientationVersions() {
  const auto kind = ImageSetKind(GetVersion());
  // The design is touched only when there are two versions to choose from; the flag is then read
  // again rather than assumed.
  if (HasOrientationVersions()) GetDesign()->KeepVerticalVersion(kind);
  m_proxy->m_orientation = GetDesign()->GetImageSetFlag(kind) ? 1 : 0;
  Announce();
}

void CDesignUser::KeepHorizontalVersion() {
  const auto kind = ImageSetKind(GetVersion());
  if (HasOrientationVersions()) GetDesign()->KeepHorizontalVersion(kind);
  m_proxy->m_orientation = GetDesign()->GetImageSetFlag(kind) ? 1 : 0;
  Announce();
}

void CDesignUser::ShowOrientation(int32_t orientation) {
  const bool versions = HasOrientationVersions();
  // Without orientation versions both 1 and 2 end as 0, and with them 0 ends as 1. Other values
  // change nothing, yet the event is still fired.
  if (orientation == 1 || orientation == 2)
    m_proxy->m_orientation = versions ? orientation : 0;
  else if (orientation == 0)
    m_proxy->m_orientation = versions ? 1 : 0;
  Announce();
}
