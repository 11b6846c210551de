// The standard enumerator over a snapshot of items (IEnumGUID, IEnumCATEGORYINFO,
// IEnumConnections, IEnumConnectionPoints, ...). Items that hold an object keep a reference
// for as long as the enumerator holds them, and hand one out with each item Next returns.
#pragma once

#include <algorithm>
#include <atomic>
#include <new>
#include <type_traits>
#include <vector>

#include "com/objidl.h"

namespace velmora::com {

template <class Item, class Enum>
class CEnumOf final : public Enum {
 public:
  CEnumOf(const IID& iid, std::vector<Item> items, size_t at = 0)
      : iid_(iid), items_(std::move(items)), at_(at) {
    for (Item& i : items_) AddRefItem(i);
  }
  ~CEnumOf() {
    for (Item& i : items_) ReleaseItem(i);
  }
  // Owns a new enumerator through *out; E_OUTOFMEMORY when it cannot be made.
  static HRESULT Create(const IID& iid, std::vector<Item> items, Enum** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) CEnumOf(iid, std::move(items));
    return *out ? S_OK : E_OUTOFMEMORY;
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
      AddRefItem(rgelt[n++]);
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
  static IUnknown* ObjectOf(const Item& item) {
    if constexpr (std::is_pointer_v<Item>)
      return item;
    else if constexpr (std::is_same_v<Item, CONNECTDATA>)
      return item.pUnk;
    else
      return nullptr;
  }
  static void AddRefItem(const Item& item) {
    if (IUnknown* p = ObjectOf(item)) p->AddRef();
  }
  static void ReleaseItem(const Item& item) {
    if (IUnknown* p = ObjectOf(item)) p->Release();
  }

  std::atomic<ULONG> refs_{1};
  IID iid_;
  std::vector<Item> items_;
  size_t at_;
};

}  // namespace velmora::com
