// The standard enumerator over a snapshot of items (IEnumGUID, IEnumCATEGORYINFO,
// IEnumConnections, IEnumConnectionPoints, ...). Items that hold an object keep a reference
// for as long as the enumerator holds them, and hand one out with each item Next returns.
#pragma once

#include <algorithm>
#include <new>
#include <type_traits>
#include <vector>

#include "com/atlbase.h"

namespace velmora::com {

template <class Item, class Enum>
class CEnumOf : public CComObjectRootEx, public Enum {
 public:
  explicit CEnumOf(std::vector<Item> items, size_t at = 0) : items_(std::move(items)), at_(at) {
    for (Item& i : items_) AddRefItem(i);
  }
  ~CEnumOf() {
    for (Item& i : items_) ReleaseItem(i);
  }
  // Owns a new enumerator through *out; E_OUTOFMEMORY when it cannot be made.
  static HRESULT Create(std::vector<Item> items, Enum** out) { return New(std::move(items), 0, out); }

  BEGIN_COM_MAP(CEnumOf)
  COM_INTERFACE_ENTRY(Enum)
  END_COM_MAP()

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
  STDMETHODIMP Clone(Enum** out) override { return New(items_, at_, out); }

 private:
  static HRESULT New(std::vector<Item> items, size_t at, Enum** out) {
    if (!out) return E_POINTER;
    *out = CComObjectNoLock<CEnumOf>::CreateOwned(std::move(items), at);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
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

  std::vector<Item> items_;
  size_t at_;
};

}  // namespace velmora::com
