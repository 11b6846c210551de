// The part of the output-driver contract that both the program and the drivers' framework
// use: the settings interface with its sharpening record, and IPixdrop's identifier for hosts
// that only ask a driver whether it is one. The rest of the contract is the framework's
// (drivers/framework/pixdrop.h). Slot order is the binary contract.
#pragma once

#include "com/objidl.h"
#include "com/uuidof.h"

struct _SHARPEN {
  short on;
  short kernel;
  short strength;
};
static_assert(sizeof(_SHARPEN) == 6 && alignof(_SHARPEN) == 2);

DEFINE_GUID_TEXT(IID_IPixdrop, "2A701EE0-CF95-412B-9B4D-E0E6964E5D9A");

// Plain methods despite the get_/put_ names.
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
