// The interface of the test plug-in, shared by the plug-in and the tests that load it.
#pragma once

#include "com/com.h"

struct ITestWidget : public IUnknown {
  STDMETHOD(Add)(LONG a, LONG b, LONG* result) PURE;
  // Fails with E_TESTWIDGET_REFUSED and error info carrying the text.
  STDMETHOD(Refuse)(BSTR description) PURE;
  STDMETHOD(get_Name)(BSTR* name) PURE;

 protected:
  ~ITestWidget() = default;
};
VELMORA_INTERFACE_IID(ITestWidget, "6B1F0C52-3D1A-4E55-9E0B-2C6A7D4E9F01");
_COM_SMARTPTR_TYPEDEF(ITestWidget, IID_ITestWidget);

DEFINE_GUID_TEXT(CLSID_TestWidget, "6B1F0C53-3D1A-4E55-9E0B-2C6A7D4E9F01");
DEFINE_GUID_TEXT(CATID_TestPlugins, "6B1F0C54-3D1A-4E55-9E0B-2C6A7D4E9F01");

#define E_TESTWIDGET_REFUSED ((HRESULT)0x80040201L)
