// The faces an image holder shows to the pages that build it and to the drawing: where the
// picture sits in its hole, the aspect ratio it is cut to, its mask and background, and the
// treatment (filter) applied to it; and the records a holder and a parsed item hand out.
#pragma once

#include <cstdint>

#include "com/combase.h"
#include "imaging/yvoframe.h"
#include "imaging/yvoimage.h"
#include "win32/types.h"

namespace yvoImage {

// ---- records ---------------------------------------------------------------------------
// A frame as the engine hands it out: units, 4 reserved bytes (always zero), centre x, centre
// y, width, height and angle in turns. Same layout as TYvoFrame<>, named for the byte form.
#pragma pack(push, 4)
struct ItemFrame48 {
  int32_t units = 0;
  int32_t reserved = 0;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double angle = 0;
};

// Where a holder shows its picture. value: the units of the doubles; reserved: always zero;
// values[0..2]: centre x, centre y and width of the hole on its page; values[3..5]: height and
// angle (turns) of the hole, then the picture's crop x (a fraction of the hole's width);
// values[6]: the picture's crop y (a fraction of the hole's height).
struct HolderPlacement64 {
  int32_t value = 0;
  int32_t reserved = 0;
  double values[7] = {};
};
#pragma pack(pop)
static_assert(sizeof(ItemFrame48) == 48, "item frames are 48-byte records");
static_assert(sizeof(HolderPlacement64) == 64, "holder placements are 64-byte records");

// ---- classes ---------------------------------------------------------------------------
DEFINE_GUID_TEXT(CLSID_BlackWhiteFilter, "1E9F7BD0-C0D9-11D4-924C-0080C8D812CE");
DEFINE_GUID_TEXT(CLSID_SepiaFilter, "1E9F7BE0-C0D9-11D4-924C-0080C8D812CE");
DEFINE_GUID_TEXT(CLSID_CrossProcessFilter, "7AFA5D10-F5D9-45B7-AE55-25C482C1C30F");

// ---- holder faces ----------------------------------------------------------------------
// The picture's place in its hole: crop x and crop y move it by fractions of the hole's width
// and height from the centred position; scale enlarges it beyond covering the hole (1 covers).
struct IHolderCrop : public IUnknown {
  STDMETHOD(put_CropX)(double x) PURE;       // 3
  STDMETHOD(put_CropY)(double y) PURE;       // 4
  STDMETHOD(put_Scale)(double scale) PURE;   // 5
  STDMETHOD(get_CropX)(double* x) PURE;      // 6
  STDMETHOD(get_CropY)(double* y) PURE;      // 7
  STDMETHOD(get_Scale)(double* scale) PURE;  // 8

 protected:
  ~IHolderCrop() = default;
};
VELMORA_INTERFACE_IID(IHolderCrop, "AD59AB60-CE62-11D4-9256-0080C8D812CE");

// The aspect ratio the picture is cut to before it fills its hole: width : height = first :
// second, while enabled (1). Terms of 0 leave the picture uncut.
struct IHolderAspect : public IUnknown {
  STDMETHOD(put_First)(ULONG term) PURE;       // 3
  STDMETHOD(put_Second)(ULONG term) PURE;      // 4
  STDMETHOD(put_Enabled)(LONG enabled) PURE;   // 5
  STDMETHOD(get_First)(ULONG* term) PURE;      // 6
  STDMETHOD(get_Second)(ULONG* term) PURE;     // 7
  STDMETHOD(get_Enabled)(LONG* enabled) PURE;  // 8

 protected:
  ~IHolderAspect() = default;
};
VELMORA_INTERFACE_IID(IHolderAspect, "BEA1600C-A4A9-4D3D-A1C7-6A91960E40A1");

// The grey-level raster whose levels are the picture's opacity (null: none).
struct IHolderMask : public IUnknown {
  STDMETHOD(put_Mask)(IUnknown* mask) PURE;   // 3
  STDMETHOD(get_Mask)(IUnknown** mask) PURE;  // 4

 protected:
  ~IHolderMask() = default;
};
VELMORA_INTERFACE_IID(IHolderMask, "9442E4A0-35E9-11D4-921C-0080C8D812CE");

// The raster drawn under the picture, filling the hole (null: none).
struct IHolderBackground : public IUnknown {
  STDMETHOD(put_Background)(IUnknown* background) PURE;   // 3
  STDMETHOD(get_Background)(IUnknown** background) PURE;  // 4

 protected:
  ~IHolderBackground() = default;
};
VELMORA_INTERFACE_IID(IHolderBackground, "F66312DD-5EFB-4F45-8647-2A1AFF8F741C");

// The treatment applied to the holder's picture: one of the filter objects below, or null.
struct IFilterHost : public IUnknown {
  STDMETHOD(get_Filter)(IUnknown** filter) PURE;  // 3
  STDMETHOD(put_Filter)(IUnknown* filter) PURE;   // 4

 protected:
  ~IFilterHost() = default;
};
VELMORA_INTERFACE_IID(IFilterHost, "9442E5F0-35E9-11D4-921C-0080C8D812CE");

// The identity a page gave the holder (its set digest, or the picture's key), before the
// holder's mask, background, crop, aspect and filter are mixed into its content key.
struct IHolderIdentity : public IUnknown {
  STDMETHOD(GetIdentity)(BYTE identity[16]) PURE;  // 3

 protected:
  ~IHolderIdentity() = default;
};
// Callers reach it only through the engine's holders, so the engine picks it.
VELMORA_INTERFACE_IID(IHolderIdentity, "393F0AF7-6A96-4CEB-A9B6-1ECE930082D8");

// ---- holes that pages fill ---------------------------------------------------------------
DEFINE_GUID_TEXT(CLSID_PageReference, "299CE220-F5F2-4EBC-93CB-2485B7C0519C");
DEFINE_GUID_TEXT(CLSID_LabelledHolder, "28005990-0184-11D4-91FE-0080C8D812CE");

// A hole that shows another page: the kind of page (a 32-bit integer) and its name (text),
// which the page's info source looks up.
struct IPageReference : public IUnknown {
  STDMETHOD(get_Kind)(VARIANT* kind) PURE;  // 3
  STDMETHOD(put_Kind)(VARIANT kind) PURE;   // 4
  STDMETHOD(get_Name)(VARIANT* name) PURE;  // 5
  STDMETHOD(put_Name)(VARIANT name) PURE;   // 6

 protected:
  ~IPageReference() = default;
};
VELMORA_INTERFACE_IID(IPageReference, "299CE221-F5F2-4EBC-93CB-2485B7C0519C");

// A hole that shows the picture its label names.
struct ILabelledHolder : public IUnknown {
  STDMETHOD(get_Label)(VARIANT* label) PURE;  // 3
  STDMETHOD(put_Label)(VARIANT label) PURE;   // 4
  STDMETHOD(put_LabelText)(BSTR label) PURE;  // 5

 protected:
  ~ILabelledHolder() = default;
};
VELMORA_INTERFACE_IID(ILabelledHolder, "28005991-0184-11D4-91FE-0080C8D812CE");

// ---- filters ---------------------------------------------------------------------------
// Factors of 1 keep the picture as it is: density scales the brightness, contrast the spread
// about middle grey, saturation the colourfulness.

// Black and white: the picture in grey levels.
YVO_MARKER_INTERFACE(IBlackWhiteIdentity);
VELMORA_INTERFACE_IID(IBlackWhiteIdentity, "1E9F7BD1-C0D9-11D4-924C-0080C8D812CE");
struct IBlackWhiteFilter : public IUnknown {
  STDMETHOD(get_Density)(float* density) PURE;    // 3
  STDMETHOD(put_Density)(float density) PURE;     // 4
  STDMETHOD(get_Contrast)(float* contrast) PURE;  // 5
  STDMETHOD(put_Contrast)(float contrast) PURE;   // 6

 protected:
  ~IBlackWhiteFilter() = default;
};
VELMORA_INTERFACE_IID(IBlackWhiteFilter, "1E9F7BD2-C0D9-11D4-924C-0080C8D812CE");

// Sepia (colourised): grey levels tinted with a hue in degrees, 0 to 359 (30 is sepia).
struct ISepiaHue : public IUnknown {
  STDMETHOD(get_Hue)(SHORT* hue) PURE;  // 3
  STDMETHOD(put_Hue)(USHORT hue) PURE;  // 4

 protected:
  ~ISepiaHue() = default;
};
VELMORA_INTERFACE_IID(ISepiaHue, "1E9F7BE1-C0D9-11D4-924C-0080C8D812CE");
struct ISepiaFilter : public IUnknown {
  STDMETHOD(get_Density)(float* density) PURE;    // 3
  STDMETHOD(put_Density)(float density) PURE;     // 4
  STDMETHOD(get_Contrast)(float* contrast) PURE;  // 5
  STDMETHOD(put_Contrast)(float contrast) PURE;   // 6

 protected:
  ~ISepiaFilter() = default;
};
VELMORA_INTERFACE_IID(ISepiaFilter, "1E9F7BE2-C0D9-11D4-924C-0080C8D812CE");

// E6 cross processing: the look of slide film developed as negative film.
struct ICrossProcessFilter : public IUnknown {
  STDMETHOD(get_Saturation)(float* saturation) PURE;  // 3
  STDMETHOD(put_Saturation)(float saturation) PURE;   // 4
  STDMETHOD(get_Contrast)(float* contrast) PURE;      // 5
  STDMETHOD(put_Contrast)(float contrast) PURE;       // 6
  STDMETHOD(get_Density)(float* density) PURE;        // 7
  STDMETHOD(put_Density)(float density) PURE;         // 8

 protected:
  ~ICrossProcessFilter() = default;
};
VELMORA_INTERFACE_IID(ICrossProcessFilter, "7AFA5D11-F5D9-45B7-AE55-25C482C1C30F");

}  // namespace yvoImage
