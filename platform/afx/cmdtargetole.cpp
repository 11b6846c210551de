// The COM side of command targets: the reference count, the controlling unknown and the walk
// over the interface maps.
#include <cstring>

#include "afx/cmdtarget.h"

// This map has no base link and its entry list holds just the null terminator, so a walk in
// GetInterface that reaches it finds nothing and stops.
const AFX_INTERFACEMAP* CCmdTarget::GetThisInterfaceMap() {
  static const AFX_INTERFACEMAP_ENTRY entries[] = {{nullptr, nullptr}};
  static const AFX_INTERFACEMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_INTERFACEMAP* CCmdTarget::GetInterfaceMap() const { return GetThisInterfaceMap(); }

ULONG CCmdTarget::InternalAddRef() { return ULONG(++m_dwRef); }

// Lowers the count with a compare-exchange loop, so that a count already at zero stays there and
// returns 0 instead of going negative. From 1, the exchange stores 0 and this thread alone runs
// OnFinalRelease.
ULONG CCmdTarget::InternalRelease() {
  LONG count = m_dwRef.load(std::memory_order_relaxed);
  do {
    if (count == 0) return 0;
  } while (!m_dwRef.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel, std::memory_order_relaxed));
  const LONG left = count - 1;
  // OnFinalRelease may delete the object, so nothing after it may touch a member; the return value
  // comes from a local.
  if (left == 0) OnFinalRelease();
  return ULONG(left);
}

void CCmdTarget::OnFinalRelease() { delete this; }

IUnknown* CCmdTarget::GetInterface(const void* iid) {
  const IID& wanted = *static_cast<const IID*>(iid);
  // Answered before the maps are searched, so a query for IUnknown gives the same pointer each
  // time, which COM uses as the object's identity.
  if (wanted == IID_IUnknown) return &m_xInnerUnknown;
  for (const AFX_INTERFACEMAP* map = GetInterfaceMap(); map;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    // The first match wins, so an entry hides one for the same id in a base map.
    for (const AFX_INTERFACEMAP_ENTRY* e = map->pEntry; e->piid; ++e)
      if (*e->piid == wanted) return e->part(this);
  }
  return nullptr;
}

HRESULT CCmdTarget::InternalQueryInterface(const void* iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  IUnknown* part = GetInterface(iid);
  if (!part) return E_NOINTERFACE;
  // Parts count on the target, so the reference is taken here once.
  InternalAddRef();
  *ppv = part;
  return S_OK;
}

IUnknown* CCmdTarget::GetControllingUnknown() { return m_pOuterUnknown ? m_pOuterUnknown : &m_xInnerUnknown; }

// Inside an aggregate the outer object owns the lifetime, so counts go there; the target's own
// count is then reached through m_xInnerUnknown.
ULONG CCmdTarget::ExternalAddRef() { return m_pOuterUnknown ? m_pOuterUnknown->AddRef() : InternalAddRef(); }

ULONG CCmdTarget::ExternalRelease() {
  return m_pOuterUnknown ? m_pOuterUnknown->Release() : InternalRelease();
}

HRESULT CCmdTarget::ExternalQueryInterface(const void* iid, void** ppv) {
  if (m_pOuterUnknown) return m_pOuterUnknown->QueryInterface(*static_cast<const IID*>(iid), ppv);
  return InternalQueryInterface(iid, ppv);
}

namespace {
// The inner unknown is a member at a fixed place in the target.
CCmdTarget* CmdTargetOfInner(void* inner, ptrdiff_t offset) {
  return reinterpret_cast<CCmdTarget*>(static_cast<char*>(inner) - offset);
}
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
STDMETHODIMP CCmdTarget::XInnerUnknown::QueryInterface(REFIID iid, void** ppv) {
  return CmdTargetOfInner(this, offsetof(CCmdTarget, m_xInnerUnknown))->InternalQueryInterface(&iid, ppv);
}
STDMETHODIMP_(ULONG) CCmdTarget::XInnerUnknown::AddRef() {
  return CmdTargetOfInner(this, offsetof(CCmdTarget, m_xInnerUnknown))->InternalAddRef();
}
STDMETHODIMP_(ULONG) CCmdTarget::XInnerUnknown::Release() {
  return CmdTargetOfInner(this, offsetof(CCmdTarget, m_xInnerUnknown))->InternalRelease();
}
#pragma GCC diagnostic pop
