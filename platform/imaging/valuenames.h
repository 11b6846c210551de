// The names of an engine object's named values, handed out one at a time; each name is
// allocated with CoTaskMemAlloc and the caller frees it.
#pragma once

#include <string>
#include <vector>

#include "com/combase.h"

namespace yvoImage {

struct IEnumValueNames : public IUnknown {
  // S_OK while names are delivered, S_FALSE at the end; fetched may be null.
  STDMETHOD(Next)(ULONG count, LPOLESTR* names, ULONG* fetched) PURE;  // 3

 protected:
  ~IEnumValueNames() = default;
};
// Callers reach the enumerator only through the objects' name enumeration, so the engine picks it.
VELMORA_INTERFACE_IID(IEnumValueNames, "6E0C64A1-3B9D-4F57-A2C3-9D1E8B47F2D0");

HRESULT CreateValueNameEnum(std::vector<std::u16string> names, IUnknown** enumerator);

}  // namespace yvoImage
