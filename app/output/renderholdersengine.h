// Engine calls as the holder, item-list and digest code makes them: a failing call raises its
// COM error, an interface an object lacks reads as none, and objects the engine cannot make
// raise the program's exception from the "render" source.
#pragma once

#include "com/comdef.h"
#include "com/comptr.h"
#include "core/myexception.h"
#include "imaging/yvoimage.h"
#include "win32/cstring.h"

inline void RenderHoldersCheck(HRESULT hr) {
  if (FAILED(hr)) _com_issue_error(hr);
}

// None when the object is not of that kind; any other failure raises.
template <class Interface>
CComPtr<Interface> RenderHoldersQuery(IUnknown* object) {
  CComPtr<Interface> result;
  if (!object) return result;
  const HRESULT hr = object->QueryInterface(uuidof<Interface>(), reinterpret_cast<void**>(&result));
  if (hr == E_NOINTERFACE) return nullptr;
  RenderHoldersCheck(hr);
  return result;
}

// Created with all class contexts, run, then asked for the interface; an engine without the
// class or the interface throws E_NOINTERFACE with the caller's line.
template <class Interface>
CComPtr<Interface> RenderHoldersCreate(REFCLSID clsid, int line) {
  CComPtr<IUnknown> unknown;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown));
  if (hr == E_NOINTERFACE || hr == REGDB_E_CLASSNOTREG)
    throw CMyException(E_NOINTERFACE, "E_NOINTERFACE", "render", line);
  RenderHoldersCheck(hr);
  RenderHoldersCheck(OleRun(unknown));
  CComPtr<Interface> wanted = RenderHoldersQuery<Interface>(unknown);
  if (!wanted) throw CMyException(E_NOINTERFACE, "E_NOINTERFACE", "render", line);
  return wanted;
}

// Item i of a collector as a parsed item; an item that is none raises E_POINTER.
inline CComPtr<yvoImage::IImageParseItem> RenderHoldersItem(yvoImage::IItemCollector* collector, LONG i) {
  VARIANT index;
  VariantInit(&index);
  index.vt = VT_I4;
  index.lVal = i;
  CComPtr<IUnknown> item;
  RenderHoldersCheck(collector->Item(index, &item));
  CComPtr<yvoImage::IImageParseItem> parse = RenderHoldersQuery<yvoImage::IImageParseItem>(item);
  if (!parse) _com_issue_error(E_POINTER);
  return parse;
}

inline LONG RenderHoldersLong(const VARIANT& value) {
  _variant_t converted;
  RenderHoldersCheck(VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, VT_I4));
  return converted.lVal;
}

inline CString RenderHoldersText(const VARIANT& value) {
  _variant_t converted;
  RenderHoldersCheck(VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, VT_BSTR));
  const BSTR text = converted.bstrVal;
  return text ? CString(text, int(SysStringLen(text))) : CString();
}
