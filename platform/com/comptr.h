// ATL-style smart pointers: CComPtr and CComQIPtr. Unlike _com_ptr_t they never throw.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "com/combase.h"

// Holds one counted reference in p, or null. Taking a raw pointer or copying calls AddRef, while
// moving, Attach and Detach pass an existing reference along without touching the count. operator&
// and CoCreateInstance let a callee write p directly with a reference it has already added, so p
// has to be null beforehand or the old reference is overwritten without a Release.
template <class T>
class CComPtr {
 public:
  CComPtr() noexcept = default;
  CComPtr(std::nullptr_t) noexcept {}
  // NULL and 0.
  template <class Int, std::enable_if_t<std::is_integral_v<Int>, int> = 0>
  CComPtr(Int) noexcept {}
  CComPtr(T* lp) noexcept : p(lp) {
    if (p) p->AddRef();
  }
  CComPtr(const CComPtr& lp) noexcept : CComPtr(lp.p) {}
  CComPtr(CComPtr&& lp) noexcept : p(std::exchange(lp.p, nullptr)) {}
  ~CComPtr() {
    if (p) p->Release();
  }

  // The new object gets its AddRef before the old one is released, because the old one may hold
  // the last other reference to it. p already has its new value when Release runs, so code
  // re-entered from there sees the new pointer.
  CComPtr& operator=(T* lp) noexcept {
    if (p != lp) {
      if (lp) lp->AddRef();
      T* old = std::exchange(p, lp);
      if (old) old->Release();
    }
    return *this;
  }
  CComPtr& operator=(const CComPtr& lp) noexcept { return *this = lp.p; }
  template <class Int, std::enable_if_t<std::is_integral_v<Int>, int> = 0>
  CComPtr& operator=(Int) noexcept {
    Release();
    return *this;
  }
  CComPtr& operator=(CComPtr&& lp) noexcept {
    if (this != std::addressof(lp)) {
      T* old = std::exchange(p, std::exchange(lp.p, nullptr));
      if (old) old->Release();
    }
    return *this;
  }

  operator T*() const noexcept { return p; }
  T& operator*() const { return *p; }
  // The slot for an out parameter; must be empty, as ATL asserts.
  T** operator&() noexcept { return &p; }
  T* operator->() const noexcept { return p; }
  bool operator!() const noexcept { return p == nullptr; }
  bool operator==(T* pT) const noexcept { return p == pT; }
  bool operator!=(T* pT) const noexcept { return p != pT; }

  void Release() noexcept {
    // p is null before the object's Release runs, so a destructor that reaches back to this
    // pointer finds it empty and cannot release the same reference twice.
    if (T* old = std::exchange(p, nullptr)) old->Release();
  }
  void Attach(T* p2) noexcept {
    if (p) p->Release();
    p = p2;
  }
  T* Detach() noexcept { return std::exchange(p, nullptr); }
  // An empty pointer copies out as null with S_OK; otherwise the caller owns the added reference.
  HRESULT CopyTo(T** ppT) noexcept {
    if (!ppT) return E_POINTER;
    *ppT = p;
    if (p) p->AddRef();
    return S_OK;
  }
  bool IsEqualObject(IUnknown* pOther) noexcept {
    if (!p && !pOther) return true;
    if (!p || !pOther) return false;
    CComPtr<IUnknown> a, b;
    // COM gives one IUnknown pointer per object whichever interface is asked, while its other
    // interface pointers may differ in address, so identity is compared on IUnknown. a and b
    // release these references on return.
    p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    pOther->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    return a == b;
  }
  template <class Q>
  HRESULT QueryInterface(Q** pp) const noexcept {
    if (!p) return E_POINTER;
    return p->QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(pp));
  }
  HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter = nullptr,
                           DWORD dwClsContext = CLSCTX_ALL) noexcept {
    return ::CoCreateInstance(rclsid, pUnkOuter, dwClsContext, uuidof<T>(), reinterpret_cast<void**>(&p));
  }
  HRESULT CoCreateInstance(LPCOLESTR szProgID, LPUNKNOWN pUnkOuter = nullptr,
                           DWORD dwClsContext = CLSCTX_ALL) noexcept {
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(szProgID, &clsid);
    if (SUCCEEDED(hr)) hr = CoCreateInstance(clsid, pUnkOuter, dwClsContext);
    return hr;
  }

  T* p = nullptr;
};

// Adds conversion by QueryInterface to CComPtr. A pointer that converts to T* takes the T*
// overloads and costs just an AddRef; the enable_if conditions keep the templates for unrelated
// interfaces.
template <class T, const IID* piid = &uuidof<T>()>
class CComQIPtr : public CComPtr<T> {
 public:
  CComQIPtr() noexcept = default;
  CComQIPtr(std::nullptr_t) noexcept {}
  template <class Int, std::enable_if_t<std::is_integral_v<Int>, int> = 0>
  CComQIPtr(Int) noexcept {}
  CComQIPtr(T* lp) noexcept : CComPtr<T>(lp) {}
  CComQIPtr(const CComQIPtr& lp) noexcept : CComPtr<T>(lp.p) {}
  // Asks lp for the interface; null when it has none.
  template <class Other, typename = std::enable_if_t<!std::is_convertible_v<Other*, T*>>>
  CComQIPtr(Other* lp) noexcept {
    if (lp) lp->QueryInterface(*piid, reinterpret_cast<void**>(&this->p));
  }
  template <class Other, typename = std::enable_if_t<!std::is_convertible_v<Other*, T*>>>
  CComQIPtr(const CComPtr<Other>& lp) noexcept : CComQIPtr(lp.p) {}

  CComQIPtr& operator=(T* lp) noexcept {
    CComPtr<T>::operator=(lp);
    return *this;
  }
  CComQIPtr& operator=(const CComQIPtr& lp) noexcept {
    CComPtr<T>::operator=(lp.p);
    return *this;
  }
  template <class Other, typename = std::enable_if_t<!std::is_convertible_v<Other*, T*>>>
  CComQIPtr& operator=(Other* lp) noexcept {
    CComQIPtr tmp(lp);
    // Binds to the base's move assignment, which takes the queried reference out of tmp without
    // another AddRef and releases the old one.
    CComPtr<T>::operator=(std::move(tmp));
    return *this;
  }
};
