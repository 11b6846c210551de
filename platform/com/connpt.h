// Connection points for objects that fire events to advised sinks.
//
//   class CSource : public CComObjectRootEx, public IConnectionPointContainerImpl<CSource> {
//     CSource() { AddConnectionPoint(IID_IMyEvents); }
//     void Fire() { ConnectionPoint(IID_IMyEvents)->ForEachSink<IMyEvents>([](IMyEvents* s) { s->Done(); });
//     }
//   };
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "com/combase.h"

namespace velmora::com {

// One outgoing interface of a container. It lives as long as its container and counts
// its references on the container.
class CConnectionPoint final : public IConnectionPoint {
 public:
  CConnectionPoint(IConnectionPointContainer* container, REFIID sinkIid)
      : m_container(container), m_iid(sinkIid) {}
  ~CConnectionPoint();

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return m_container->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return m_container->Release(); }

  STDMETHODIMP GetConnectionInterface(IID* pIID) override;
  STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
  // The sink is asked for the outgoing interface; one without it gives
  // CONNECT_E_CANNOTCONNECT. Cookies start at 1 and are never reused.
  STDMETHODIMP Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
  STDMETHODIMP Unadvise(DWORD dwCookie) override;
  STDMETHODIMP EnumConnections(IEnumConnections** ppEnum) override;

  const IID& Iid() const { return m_iid; }
  // The sinks advised now (a snapshot, so a sink may unadvise while being called).
  std::vector<IUnknown*> Sinks();  // each with a reference the caller releases
  // Objects fire on every change whether or not anyone listens; with no sink this reads one word.
  template <class I, class Call>
  void ForEachSink(Call&& call) {
    if (m_advised.load(std::memory_order_acquire) == 0) return;
    for (IUnknown* s : Sinks()) {
      call(static_cast<I*>(s));
      s->Release();
    }
  }

 private:
  IConnectionPointContainer* m_container;
  IID m_iid;
  std::mutex m_mutex;
  std::vector<CONNECTDATA> m_sinks;  // pUnk holds the outgoing interface
  std::atomic<size_t> m_advised{0};  // m_sinks.size(), written under m_mutex
  DWORD m_nextCookie = 1;
};

// IConnectionPointContainer over the points added by the object. T must derive from it
// and be reachable as an IUnknown through its interface table.
class CConnectionPointContainerBase : public IConnectionPointContainer {
 public:
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
  STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

  CConnectionPoint* AddConnectionPoint(REFIID sinkIid);
  CConnectionPoint* ConnectionPoint(REFIID sinkIid);

 protected:
  ~CConnectionPointContainerBase() = default;

 private:
  // Nearly every object has one outgoing interface: it is kept in place, the rest apart.
  std::optional<CConnectionPoint> m_first;
  std::vector<std::unique_ptr<CConnectionPoint>> m_more;
};

}  // namespace velmora::com

template <class T>
class IConnectionPointContainerImpl : public velmora::com::CConnectionPointContainerBase {
 protected:
  ~IConnectionPointContainerImpl() = default;
};
