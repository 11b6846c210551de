// The settings interface of the output drivers, as the host calls it.
#pragma once

#include "com/objidl.h"
#include "com/uuidof.h"

// Crosses the interface by pointer, so the order and the 16-bit width of the three fields are part
// of the contract.
struct _SHARPEN {
  short on;
  short kernel;
  short strength;
};

// {2A701EE0-CF95-412B-9B4D-E0E6964E5D9A}
DEFINE_GUID_TEXT(IID_IPixdrop, "2A701EE0-CF95-412B-9B4D-E0E6964E5D9A");

// The order of the methods fixes their vtable slots. The protected destructor keeps holders from
// deleting through the interface; they call Release.
struct IPixdropSettings : public IUnknown {
  STDMETHOD(DoSettingsDialog)(unsigned long hParentWnd) PURE;
  STDMETHOD(get_ICMProfile)(BSTR* p_link) PURE;
  STDMETHOD(put_ICMProfile)(BSTR link) PURE;
  STDMETHOD(get_LUT)(VARIANT* p_lut) PURE;
  STDMETHOD(get_Sharpen)(_SHARPEN* p_sharpen) PURE;

 protected:
  ~IPixdropSettings() = default;
};
VELMORA_INTERFACE_IID(IPixdropSettings, "2A701EE2-CF95-412B-9B4D-E0E6964E5D9A");
