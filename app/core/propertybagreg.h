// A COM property bag whose properties are the values of one registry key.
#pragma once

#include <atomic>

#include "com/objidl.h"
#include "registry/registry.h"

namespace yvo {

class PropertyBagReg : public IPropertyBag {
 public:
  // Reference count 1, no key open.
  PropertyBagReg() = default;
  PropertyBagReg(const PropertyBagReg&) = delete;
  PropertyBagReg& operator=(const PropertyBagReg&) = delete;

  // Access asking to set values, create subkeys or write control creates the key when missing;
  // other access opens an existing key. E_UNEXPECTED when a key is already open.
  HRESULT Open(HKEY parent, LPCWSTR subkey, REGSAM access);
  void Close();

  STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(Read)(LPCOLESTR name, VARIANT* value, IErrorLog* errorLog) override;
  STDMETHOD(Write)(LPCOLESTR name, VARIANT* value) override;

 protected:
  virtual ~PropertyBagReg();

 private:
  std::atomic<ULONG> m_refs{1};
  HKEY m_key = nullptr;
};

}  // namespace yvo
