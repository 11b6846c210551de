// Helpers for in-process servers (plug-ins) in the manner of ATL: the module's lock
// count, an object base with an interface table, object wrappers with and without an
// outer object, a class factory, the registration of a class with its ProgIDs and
// component categories, and the four exports of a plug-in.
//
//   class CWidget : public CComObjectRootEx, public IWidget, public ISupportErrorInfo {
//    public:
//     DECLARE_AGGREGATABLE(CWidget)        // or nothing: aggregation is refused
//     BEGIN_COM_MAP(CWidget)
//       COM_INTERFACE_ENTRY(IWidget)
//       COM_INTERFACE_ENTRY(ISupportErrorInfo)
//     END_COM_MAP()
//     static const velmora::com::ClassInfo& ClassRegistration();
//     ...
//   };
//   VELMORA_COM_PLUGIN_EXPORTS(velmora::com::ObjectEntry::For<CWidget>())
#pragma once

#include <atomic>
#include <new>
#include <string>
#include <utility>

#include "com/combase.h"

namespace velmora::com {

// ---- module ----------------------------------------------------------------------------
// Counts live objects, class factories and LockServer locks of this copy of the library
// (every plug-in has its own copy, hence its own count).
class CComModule {
 public:
  LONG Lock() noexcept { return ++m_lockCount; }
  LONG Unlock() noexcept { return --m_lockCount; }
  LONG GetLockCount() const noexcept { return m_lockCount; }
  HRESULT DllCanUnloadNow() const noexcept { return m_lockCount == 0 ? S_OK : S_FALSE; }

 private:
  std::atomic<LONG> m_lockCount{0};
};
CComModule& Module();

// ---- interface tables ------------------------------------------------------------------
struct InterfaceEntry {
  const IID* iid;
  IUnknown* (*cast)(void* object);  // null ends the table
};

template <class Class, class I>
IUnknown* CastTo(void* object) {
  return static_cast<I*>(static_cast<Class*>(object));
}

#define BEGIN_COM_MAP(Class)                                   \
  typedef Class _ComMapClass;                                  \
  static const ::velmora::com::InterfaceEntry* _GetEntries() { \
    static const ::velmora::com::InterfaceEntry entries[] = {
#define COM_INTERFACE_ENTRY(I) {&::uuidof<I>(), &::velmora::com::CastTo<_ComMapClass, I>},
#define COM_INTERFACE_ENTRY_IID(iid, I) {&(iid), &::velmora::com::CastTo<_ComMapClass, I>},
// I reached through the base I2, where I is inherited more than once.
#define COM_INTERFACE_ENTRY2(I, I2) \
  {&::uuidof<I>(),                  \
   [](void* o) -> IUnknown* { return static_cast<I*>(static_cast<I2*>(static_cast<_ComMapClass*>(o))); }},
#define END_COM_MAP()                                                                               \
  { nullptr, nullptr }                                                                              \
  }                                                                                                 \
  ;                                                                                                 \
  return entries;                                                                                   \
  }                                                                                                 \
  IUnknown* GetUnknown() { return _GetEntries()[0].cast(this); }                                    \
  HRESULT _InternalQueryInterface(REFIID iid, void** ppv) {                                         \
    return ::velmora::com::CComObjectRootEx::InternalQueryInterface(this, _GetEntries(), iid, ppv); \
  }

// Aggregation is refused unless the class says otherwise.
#define DECLARE_AGGREGATABLE(Class) static constexpr bool kAggregatable = true;
#define DECLARE_NOT_AGGREGATABLE(Class) static constexpr bool kAggregatable = false;

// Base of every object: the reference count and the table lookup. The first table
// entry is the object's IUnknown; IID_IUnknown answers it.
class CComObjectRootEx {
 public:
  static constexpr bool kAggregatable = false;

  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}

  static HRESULT InternalQueryInterface(void* object, const InterfaceEntry* entries, REFIID iid, void** ppv);
  ULONG InternalAddRef() noexcept { return ++m_refs; }
  ULONG InternalRelease() noexcept { return --m_refs; }

  // The outer object when aggregated, else null.
  IUnknown* GetControllingUnknown() const noexcept { return m_outer; }
  void SetOuter(IUnknown* outer) noexcept { m_outer = outer; }

 protected:
  std::atomic<ULONG> m_refs{0};
  IUnknown* m_outer = nullptr;
};
typedef CComObjectRootEx CComObjectRoot;

// The object as created on its own: counts itself in the module's lock. The runtime's own
// objects (streams, enumerators, error objects) stay out of the count: they are handed out
// freely and were never meant to keep a plug-in loaded.
template <class Base, bool kCountsInModule = true>
class CComObject final : public Base {
 public:
  template <class... A>
  explicit CComObject(A&&... args) : Base(std::forward<A>(args)...) {
    if constexpr (kCountsInModule) Module().Lock();
  }
  ~CComObject() {
    this->FinalRelease();
    if constexpr (kCountsInModule) Module().Unlock();
  }
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    return this->_InternalQueryInterface(iid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return this->InternalAddRef(); }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = this->InternalRelease();
    if (n == 0) delete this;
    return n;
  }
  // A new object with reference count 0 after FinalConstruct.
  static HRESULT CreateInstance(CComObject** pp) {
    if (!pp) return E_POINTER;
    *pp = new (std::nothrow) CComObject;
    if (!*pp) return E_OUTOFMEMORY;
    (*pp)->InternalAddRef();
    HRESULT hr = (*pp)->FinalConstruct();
    (*pp)->InternalRelease();
    if (FAILED(hr)) {
      delete *pp;
      *pp = nullptr;
    }
    return hr;
  }
  // A new object holding one reference for the caller (null when out of memory or when
  // FinalConstruct fails), for objects that take constructor arguments.
  template <class... A>
  static CComObject* CreateOwned(A&&... args) {
    auto* object = new (std::nothrow) CComObject(std::forward<A>(args)...);
    if (!object) return nullptr;
    object->InternalAddRef();
    if (FAILED(object->FinalConstruct())) {
      delete object;
      return nullptr;
    }
    return object;
  }
};
template <class Base>
using CComObjectNoLock = CComObject<Base, false>;

// The object inside an outer object: its IUnknown methods go to the outer object.
template <class Base>
class CComContainedObject final : public Base {
 public:
  explicit CComContainedObject(IUnknown* outer) { this->SetOuter(outer); }
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    return this->m_outer->QueryInterface(iid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return this->m_outer->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return this->m_outer->Release(); }
  ~CComContainedObject() { this->FinalRelease(); }
};

// The inner IUnknown of an aggregated object; only the outer object holds it.
template <class Base>
class CComAggObject final : public IUnknown {
 public:
  explicit CComAggObject(IUnknown* outer) : m_contained(outer) { Module().Lock(); }
  ~CComAggObject() { Module().Unlock(); }
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return m_contained._InternalQueryInterface(iid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }
  HRESULT FinalConstruct() { return m_contained.FinalConstruct(); }
  Base& Object() { return m_contained; }

 private:
  std::atomic<ULONG> m_refs{0};
  CComContainedObject<Base> m_contained;
};

// Creates a T (aggregated when outer is given and T allows it) and asks it for iid.
template <class T>
HRESULT CreateObject(IUnknown* outer, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) {
    if (!T::kAggregatable || iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    auto* agg = new (std::nothrow) CComAggObject<T>(outer);
    if (!agg) return E_OUTOFMEMORY;
    agg->AddRef();
    HRESULT hr = agg->FinalConstruct();
    if (SUCCEEDED(hr)) hr = agg->QueryInterface(iid, ppv);
    agg->Release();
    return hr;
  }
  CComObject<T>* object = nullptr;
  HRESULT hr = CComObject<T>::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  object->AddRef();
  hr = object->QueryInterface(iid, ppv);
  object->Release();
  return hr;
}

// ---- class factory ---------------------------------------------------------------------
typedef HRESULT (*CreatorFunc)(IUnknown* outer, REFIID iid, void** ppv);

class CComClassFactory : public CComObjectRootEx, public IClassFactory {
 public:
  BEGIN_COM_MAP(CComClassFactory)
  COM_INTERFACE_ENTRY(IClassFactory)
  END_COM_MAP()

  void SetCreator(CreatorFunc creator) { m_creator = creator; }
  // Exceptions from the object's construction stay inside: COM callers see an HRESULT.
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override;
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock)
      Module().Lock();
    else
      Module().Unlock();
    return S_OK;
  }

 private:
  CreatorFunc m_creator = nullptr;
};

// A new factory for creator, asked for iid; it counts in the module's lock while alive.
HRESULT CreateClassFactory(CreatorFunc creator, REFIID iid, void** ppv);

// ---- registration ----------------------------------------------------------------------
struct CategoryDescription {
  CATID catid;
  LCID lcid;
  const char16_t* text;
};

struct ClassInfo {
  CLSID clsid;
  const char16_t* name;                      // default value of the class key
  const char16_t* progId;                    // may be null
  const char16_t* versionIndependentProgId;  // may be null
  const char16_t* threadingModel;            // "Apartment", "Both", "Free" or null
  const CATID* implementedCategories;        // may be null
  ULONG implementedCount;
  const CategoryDescription* categoryDescriptions;  // registered first; may be null
  ULONG descriptionCount;
};

// Writes HKCR\CLSID\{clsid} (name, InprocServer32 = modulePath with ThreadingModel,
// ProgID, VersionIndependentProgID), the ProgID keys (with CLSID, and CurVer below the
// version-independent one), the category descriptions and the implemented categories.
// A failure undoes what was written.
HRESULT RegisterServerClass(const ClassInfo& info, const std::u16string& modulePath);
// Removes the class key and the ProgID keys that still name this class; the categories
// themselves stay.
HRESULT UnregisterServerClass(const ClassInfo& info);

// Absolute path of the library (or executable) holding the address.
std::u16string ModulePathOf(const void* address);

// ---- the plug-in's object table --------------------------------------------------------
struct ObjectEntry {
  const ClassInfo& (*info)();
  CreatorFunc create;

  template <class T>
  static ObjectEntry For() {
    return ObjectEntry{&T::ClassRegistration, &CreateObject<T>};
  }
};

HRESULT ServerGetClassObject(const ObjectEntry* entries, size_t count, REFCLSID clsid, REFIID iid,
                             void** ppv);
HRESULT ServerRegister(const ObjectEntry* entries, size_t count, const void* addressInModule);
HRESULT ServerUnregister(const ObjectEntry* entries, size_t count);

}  // namespace velmora::com

// Defines the four exports of a plug-in (and the hook through which the loading runtime
// shares itself) over the listed object entries.
#define VELMORA_COM_PLUGIN_EXPORTS(...)                                                                   \
  namespace {                                                                                             \
  const ::velmora::com::ObjectEntry* VelmoraPluginObjects(size_t& count) {                                \
    static const ::velmora::com::ObjectEntry entries[] = {__VA_ARGS__};                                   \
    count = sizeof entries / sizeof entries[0];                                                           \
    return entries;                                                                                       \
  }                                                                                                       \
  }                                                                                                       \
  extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, \
                                                                              LPVOID* ppv) {              \
    size_t n;                                                                                             \
    const auto* e = VelmoraPluginObjects(n);                                                              \
    return ::velmora::com::ServerGetClassObject(e, n, clsid, iid, ppv);                                   \
  }                                                                                                       \
  extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {                           \
    return ::velmora::com::Module().DllCanUnloadNow();                                                    \
  }                                                                                                       \
  extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {                         \
    size_t n;                                                                                             \
    const auto* e = VelmoraPluginObjects(n);                                                              \
    return ::velmora::com::ServerRegister(e, n, reinterpret_cast<const void*>(&VelmoraPluginObjects));    \
  }                                                                                                       \
  extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {                       \
    size_t n;                                                                                             \
    const auto* e = VelmoraPluginObjects(n);                                                              \
    return ::velmora::com::ServerUnregister(e, n);                                                        \
  }                                                                                                       \
  extern "C" __attribute__((visibility("default"))) void VelmoraComBindHost(const VelmoraComHost* host) { \
    ::velmora::com::BindHost(host);                                                                       \
  }
