/*
 * Keeps one COM error object per thread and routes the public calls that create, set and get it
 * through a table of function pointers. HostRuntime picks that table: the local one until BindHost
 * stores another. Locally, an object is filled through its ICreateErrorInfo side, placed in the
 * thread's slot by LocalSetErrorInfo and taken out again by LocalGetErrorInfo.
 */
#include <atomic>
#include <string>

#include "com/atlbase.h"
#include "win32/lasterror.h"

namespace {

class CErrorInfo : public velmora::com::CComObjectRootEx, public IErrorInfo, public ICreateErrorInfo {
 public:
  BEGIN_COM_MAP(CErrorInfo)
  COM_INTERFACE_ENTRY(IErrorInfo)
  COM_INTERFACE_ENTRY(ICreateErrorInfo)
  END_COM_MAP()

  STDMETHODIMP GetGUID(GUID* pGUID) override {
    if (!pGUID) return E_INVALIDARG;
    *pGUID = guid_;
    return S_OK;
  }
  STDMETHODIMP GetSource(BSTR* p) override { return Copy(source_, p); }
  STDMETHODIMP GetDescription(BSTR* p) override { return Copy(description_, p); }
  STDMETHODIMP GetHelpFile(BSTR* p) override { return Copy(helpFile_, p); }
  STDMETHODIMP GetHelpContext(DWORD* p) override {
    if (!p) return E_INVALIDARG;
    *p = helpContext_;
    return S_OK;
  }

  STDMETHODIMP SetGUID(REFGUID rguid) override {
    guid_ = rguid;
    return S_OK;
  }
  STDMETHODIMP SetSource(LPOLESTR s) override { return Store(source_, s); }
  STDMETHODIMP SetDescription(LPOLESTR s) override { return Store(description_, s); }
  STDMETHODIMP SetHelpFile(LPOLESTR s) override { return Store(helpFile_, s); }
  STDMETHODIMP SetHelpContext(DWORD c) override {
    helpContext_ = c;
    return S_OK;
  }

 private:
  // Hands out a fresh BSTR that the caller must free. An empty field still gives an allocated
  // string of length zero, so null means the allocation failed.
  static HRESULT Copy(const std::u16string& s, BSTR* out) {
    if (!out) return E_INVALIDARG;
    *out = SysAllocStringLen(s.data(), UINT(s.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  // Copies the text, so the caller may free its buffer afterwards.
  static HRESULT Store(std::u16string& s, LPOLESTR text) {
    s = text ? text : u"";
    return S_OK;
  }

  GUID guid_ = GUID_NULL;
  std::u16string source_, description_, helpFile_;
  DWORD helpContext_ = 0;
};

// Released when the thread ends.
struct ThreadErrorSlot {
  // The slot owns one reference to whatever it holds.
  IErrorInfo* info = nullptr;
  ~ThreadErrorSlot() {
    if (info) info->Release();
  }
};
thread_local ThreadErrorSlot t_error;

HRESULT LocalCreateErrorInfo(ICreateErrorInfo** out) {
  if (!out) return E_INVALIDARG;
  *out = velmora::com::CComObjectNoLock<CErrorInfo>::CreateOwned();
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT LocalSetErrorInfo(ULONG, IErrorInfo* info) {
  // The new reference is taken before the old one is dropped, so setting the object already in the
  // slot cannot destroy it. A null info just empties the slot.
  if (info) info->AddRef();
  IErrorInfo* old = t_error.info;
  t_error.info = info;
  if (old) old->Release();
  return S_OK;
}

HRESULT LocalGetErrorInfo(ULONG, IErrorInfo** out) {
  if (!out) return E_INVALIDARG;
  *out = t_error.info;
  t_error.info = nullptr;
  return *out ? S_OK : S_FALSE;
}

}  // namespace

namespace velmora::com {
HRESULT LocalGetClassObject(REFCLSID, DWORD, LPVOID, REFIID, LPVOID*);

namespace {
const VelmoraComHost kLocalRuntime = {sizeof(VelmoraComHost), LocalCreateErrorInfo,
                                      LocalSetErrorInfo,      LocalGetErrorInfo,
                                      LocalGetClassObject,    &VelmoraWin32LastErrorSlot};
std::atomic<const VelmoraComHost*> g_host{nullptr};
}  // namespace

const VelmoraComHost* HostRuntime() {
  const VelmoraComHost* h = g_host.load();
  return h ? h : &kLocalRuntime;
}

void BindHost(const VelmoraComHost* host) {
  // Never bind to ourselves, and only to a table at least as large as ours.
  if (!host || host == &kLocalRuntime || host->cbSize < sizeof(VelmoraComHost)) return;
  // Only the pointer is stored, so the host's table must outlive its use here. Error objects
  // already in local slots are not carried over.
  g_host.store(host);
  win32::BindLastErrorSlot(host->lastErrorSlot);
}

}  // namespace velmora::com

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
  return velmora::com::HostRuntime()->createErrorInfo(pperrinfo);
}

HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo) {
  return velmora::com::HostRuntime()->setErrorInfo(dwReserved, perrinfo);
}

HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo) {
  return velmora::com::HostRuntime()->getErrorInfo(dwReserved, pperrinfo);
}
