/*
 * Keeps the list of sinks advised on each outgoing interface and lets clients find, enumerate,
 * advise and unadvise them. The container base owns the points and looks them up by interface
 * identifier, while each point forwards its reference counting to that container. Advise stores a
 * sink under a cookie and Unadvise removes it; a mutex in each point guards that list. Firing
 * works on a snapshot from Sinks, so sinks are called without the lock held.
 */
#include "com/connpt.h"

#include <algorithm>
#include <atomic>

#include "com/enumof.h"

namespace velmora::com {

// Gives back the references that Advise obtained from QueryInterface for sinks still connected.
CConnectionPoint::~CConnectionPoint() {
  for (CONNECTDATA& d : m_sinks) d.pUnk->Release();
}

STDMETHODIMP CConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
    *ppv = static_cast<IConnectionPoint*>(this);
    // Counts on the container, so a client holding just the point keeps the whole object alive.
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP CConnectionPoint::GetConnectionInterface(IID* pIID) {
  if (!pIID) return E_POINTER;
  *pIID = m_iid;
  return S_OK;
}

STDMETHODIMP CConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
  if (!ppCPC) return E_POINTER;
  *ppCPC = m_container;
  m_container->AddRef();
  return S_OK;
}

STDMETHODIMP CConnectionPoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
  if (!pdwCookie) return E_POINTER;
  *pdwCookie = 0;
  if (!pUnkSink) return E_POINTER;
  // This query runs before the lock is taken, as it executes the sink's own code. The reference it
  // returns is the one m_sinks keeps, so no further AddRef is needed, and ForEachSink relies on
  // the pointer being the m_iid interface.
  IUnknown* sink = nullptr;
  if (FAILED(pUnkSink->QueryInterface(m_iid, reinterpret_cast<void**>(&sink))) || !sink)
    return CONNECT_E_CANNOTCONNECT;
  std::lock_guard<std::mutex> lock(m_mutex);
  DWORD cookie = m_nextCookie++;
  m_sinks.push_back(CONNECTDATA{sink, cookie});
  // Pairs with the acquire load in ForEachSink, which skips the lock when the count is zero.
  m_advised.store(m_sinks.size(), std::memory_order_release);
  *pdwCookie = cookie;
  return S_OK;
}

// Takes the entry out under the lock, so a second call with the same cookie gets
// CONNECT_E_NOCONNECTION. A snapshot taken earlier holds its own reference, so a firing in
// progress may still call the sink after this returns.
STDMETHODIMP CConnectionPoint::Unadvise(DWORD dwCookie) {
  IUnknown* sink = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it)
      if (it->dwCookie == dwCookie) {
        sink = it->pUnk;
        m_sinks.erase(it);
        m_advised.store(m_sinks.size(), std::memory_order_release);
        break;
      }
  }
  if (!sink) return CONNECT_E_NOCONNECTION;
  sink->Release();  // outside the lock: the sink may call back
  return S_OK;
}

STDMETHODIMP CConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
  if (!ppEnum) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_mutex);
  return CEnumOf<CONNECTDATA, IEnumConnections>::Create(m_sinks, ppEnum);
}

std::vector<IUnknown*> CConnectionPoint::Sinks() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<IUnknown*> out;
  for (CONNECTDATA& d : m_sinks) {
    // The AddRef has to happen under the lock, or a concurrent Unadvise could drop the last
    // reference before the snapshot owns one.
    d.pUnk->AddRef();
    out.push_back(d.pUnk);
  }
  return out;
}

STDMETHODIMP CConnectionPointContainerBase::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
  if (!ppEnum) return E_POINTER;
  std::vector<IConnectionPoint*> points;
  if (m_first) points.push_back(&*m_first);
  for (auto& p : m_more) points.push_back(p.get());
  return CEnumOf<IConnectionPoint*, IEnumConnectionPoints>::Create(std::move(points), ppEnum);
}

STDMETHODIMP CConnectionPointContainerBase::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  if (!ppCP) return E_POINTER;
  *ppCP = ConnectionPoint(riid);
  if (!*ppCP) return CONNECT_E_NOCONNECTION;
  (*ppCP)->AddRef();
  return S_OK;
}

// Adding an identifier twice returns the existing point. The first goes into m_first and later
// ones into m_more, whose unique_ptrs keep returned addresses valid when the vector grows. Neither
// member is locked, so add points before other threads use the container.
CConnectionPoint* CConnectionPointContainerBase::AddConnectionPoint(REFIID sinkIid) {
  if (CConnectionPoint* p = ConnectionPoint(sinkIid)) return p;
  if (!m_first) return &m_first.emplace(this, sinkIid);
  m_more.push_back(std::make_unique<CConnectionPoint>(this, sinkIid));
  return m_more.back().get();
}

CConnectionPoint* CConnectionPointContainerBase::ConnectionPoint(REFIID sinkIid) {
  if (m_first && m_first->Iid() == sinkIid) return &*m_first;
  for (auto& p : m_more)
    if (p->Iid() == sinkIid) return p.get();
  return nullptr;
}

}  // namespace velmora::com
