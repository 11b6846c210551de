// Asking an object whether it is of a kind: its interface, or null when the object is none or does
// not offer it. Any other failure of the query is raised as a COM error.
#pragma once

#include "com/comdef.h"
#include "com/comptr.h"
#include "com/uuidof.h"

template <class Interface>
CComPtr<Interface> QueryOrNull(IUnknown* object) {
  CComPtr<Interface> result;
  if (!object) return result;
  const HRESULT hr = object->QueryInterface(uuidof<Interface>(), reinterpret_cast<void**>(&result));
  if (hr == E_NOINTERFACE) return nullptr;
  if (FAILED(hr)) _com_issue_error(hr);
  return result;
}
