#include "com/connpt.h"

#include <algorithm>
#include <atomic>

namespace velmora::com {

namespace {

template <class Item, class Enum>
class CEnumOf final : public Enum {
 public:
  CEnumOf(const IID& iid, std::vector<Item> items, size_t at = 0)
      : iid_(iid), items_(std::move(items)), at_(at) {
    for (Item& i : items_) Ref(i)->AddRef();
  }
  ~CEnumOf() {
    for (Item& i : items_) Ref(i)->Release();
  }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == iid_) {
      *ppv = static_cast<Enum*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }
  STDMETHODIMP Next(ULONG celt, Item* rgelt, ULONG* fetched) override {
    if (!rgelt || (celt > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    while (n < celt && at_ < items_.size()) {
      rgelt[n] = items_[at_++];
      Ref(rgelt[n++])->AddRef();
    }
    if (fetched) *fetched = n;
    return n == celt ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG celt) override {
    size_t left = items_.size() - at_;
    at_ += std::min<size_t>(celt, left);
    return celt <= left ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    at_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(Enum** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) CEnumOf(iid_, items_, at_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  static IUnknown* Ref(const CONNECTDATA& d) { return d.pUnk; }
  static IUnknown* Ref(IConnectionPoint* p) { return p; }

  std::atomic<ULONG> refs_{1};
  IID iid_;
  std::vector<Item> items_;
  size_t at_;
};

}  // namespace

CConnectionPoint::~CConnectionPoint() {
  for (CONNECTDATA& d : m_sinks) d.pUnk->Release();
}

STDMETHODIMP CConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
    *ppv = static_cast<IConnectionPoint*>(this);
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
  IUnknown* sink = nullptr;
  if (FAILED(pUnkSink->QueryInterface(m_iid, reinterpret_cast<void**>(&sink))) || !sink)
    return CONNECT_E_CANNOTCONNECT;
  std::lock_guard<std::mutex> lock(m_mutex);
  DWORD cookie = m_nextCookie++;
  m_sinks.push_back(CONNECTDATA{sink, cookie});
  *pdwCookie = cookie;
  return S_OK;
}

STDMETHODIMP CConnectionPoint::Unadvise(DWORD dwCookie) {
  IUnknown* sink = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it)
      if (it->dwCookie == dwCookie) {
        sink = it->pUnk;
        m_sinks.erase(it);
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
  *ppEnum = new (std::nothrow) CEnumOf<CONNECTDATA, IEnumConnections>(IID_IEnumConnections, m_sinks);
  return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

std::vector<IUnknown*> CConnectionPoint::Sinks() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<IUnknown*> out;
  for (CONNECTDATA& d : m_sinks) {
    d.pUnk->AddRef();
    out.push_back(d.pUnk);
  }
  return out;
}

STDMETHODIMP CConnectionPointContainerBase::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
  if (!ppEnum) return E_POINTER;
  std::vector<IConnectionPoint*> points;
  for (auto& p : m_points) points.push_back(p.get());
  *ppEnum =
      new (std::nothrow) CEnumOf<IConnectionPoint*, IEnumConnectionPoints>(IID_IEnumConnectionPoints, points);
  return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CConnectionPointContainerBase::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  if (!ppCP) return E_POINTER;
  *ppCP = ConnectionPoint(riid);
  if (!*ppCP) return CONNECT_E_NOCONNECTION;
  (*ppCP)->AddRef();
  return S_OK;
}

CConnectionPoint* CConnectionPointContainerBase::AddConnectionPoint(REFIID sinkIid) {
  if (CConnectionPoint* p = ConnectionPoint(sinkIid)) return p;
  m_points.push_back(std::make_unique<CConnectionPoint>(this, sinkIid));
  return m_points.back().get();
}

CConnectionPoint* CConnectionPointContainerBase::ConnectionPoint(REFIID sinkIid) {
  for (auto& p : m_points)
    if (p->Iid() == sinkIid) return p.get();
  return nullptr;
}

}  // namespace velmora::com
