// The output-driver contract: the interfaces a host drives a driver through, their records
// and enumerations, and the drivers' component category. Slot order is the binary contract.
// IPixdropSettings, _SHARPEN and IPixdrop's identifier come from com/pixdropsettings.h, which
// the program includes without the rest of the contract.
#pragma once

#include "com/com.h"
#include "com/objidl.h"
#include "com/pixdropsettings.h"
#include "com/uuidof.h"

enum _PAPER_RUNS { psDontCare = 0, psUpDown = 1, psLeftRight = 2 };
// The values combine as bits: pdBothAdjust (3) is pdSizeAdjust (1) plus pdLengthAdjust (2).
enum _PAPER_DIMS { pdDontCare = 0, pdSizeAdjust = 1, pdLengthAdjust = 2, pdBothAdjust = 3 };

// The numbers are spelled out so that adding a name cannot shift the others.
// IPixdropInfoSource::get_Value takes a plain int, so the compiler would not notice a changed
// value.
enum _INFO_INDEX {
  infoJobKey = 0,
  infoJobDescription = 1,
  infoSubjectKey = 2,
  infoSubjectFirstname = 3,
  infoSubjectLastname = 4,
  infoSubjectID = 5,
  infoFolderKey = 6,
  infoFolderName = 7,
  infoProductKey = 8,
  infoProductCode = 9,
  infoProductName = 10,
  infoPackageCode = 11,
  infoPackageDescription = 12,
  infoMerchantCode = 13,
  infoMerchantDescription = 14,
  infoOrderDate = 15,
  infoOrderDateTime = 16,
  infoDeliveryFirstname = 17,
  infoDeliveryLastname = 18,
  infoDeliveryAddress = 19,
  infoDeliveryCity = 20,
  infoDeliveryState = 21,
  infoDeliveryPostal = 22,
  infoDeliveryCountry = 23,
  infoDeliveryCountryCode = 24,
  infoDeliveryEmail = 25,
  infoDeliveryCode = 26,
  infoOrderKey = 27,
  infoReference1 = 28,
  infoReference2 = 29,
  infoReference3 = 30,
};

struct _FILE_FORMAT {
  short type;
  short dpi;
  short quality;
};

struct _PAPER_ORIENTATION {
  float size;
  _PAPER_RUNS runs;
  short rotate180;
  short rotate90;
};

// The first four fields repeat _PAPER_ORIENTATION in the same order, which puts dims at offset 12
// and length at 16.
struct _PAPER_ORIENTATION_DIMS {
  float size;
  _PAPER_RUNS runs;
  short rotate180;
  short rotate90;
  _PAPER_DIMS dims;
  float length;
};

// These records cross the boundary between host and driver, which may be built separately. A
// changed packing or field type stops the build here instead of corrupting memory at run time.
static_assert(sizeof(_FILE_FORMAT) == 6 && alignof(_FILE_FORMAT) == 2);
static_assert(sizeof(_PAPER_ORIENTATION) == 12);
static_assert(sizeof(_PAPER_ORIENTATION_DIMS) == 20);

// File-format codes of _FILE_FORMAT::type.
enum : short {
  // The underlying type is short, so a code can be assigned to _FILE_FORMAT::type without
  // narrowing.
  kFileFormatPcx = 1,
  kFileFormatTiff = 3,
  kFileFormatTarga = 4,
  kFileFormatBmp = 6,
  kFileFormatJpeg = 10,
  kFileFormatPng = 75
};

// The destructor is protected and not virtual: nobody can delete an object through the interface,
// only Release it, and no extra slot enters the function table. The other interfaces here do the
// same.
struct IPixdrop : public IUnknown {
  STDMETHOD(get_Description)(BSTR* p_description) PURE;
  STDMETHOD(get_FileFormat)(_FILE_FORMAT* p_ff) PURE;
  STDMETHOD(StartJob)(BSTR application, BSTR document) PURE;
  STDMETHOD(StartOrder)(BSTR Description, int pages) PURE;
  // p_filename receives a BSTR made by the driver, which the host has to free under the COM rules
  // for out parameters.
  STDMETHOD(NewPage)
  (BSTR Description, BSTR basename, BSTR backprint, float width, float height, int copies,
   BSTR* p_filename) PURE;
  // VARIANT_TRUE is -1, not 1, so success should be compared with VARIANT_FALSE or zero.
  STDMETHOD(FinishedPage)(BSTR p_filename, VARIANT_BOOL success) PURE;
  STDMETHOD(EndOrder)(VARIANT_BOOL success) PURE;
  STDMETHOD(EndJob)(VARIANT_BOOL success) PURE;

 protected:
  ~IPixdrop() = default;
};
VELMORA_BIND_IID(IPixdrop, IID_IPixdrop);

// Deriving keeps the IPixdrop slots in front, so a pointer to this interface also works as an
// IPixdrop. The using line is needed because the new overload would otherwise hide the inherited
// StartOrder.
struct IPixdrop2 : public IPixdrop {
  using IPixdrop::StartOrder;
  STDMETHOD(StartOrder)(BSTR Description, int pages, BSTR backprint, int copies) PURE;

 protected:
  ~IPixdrop2() = default;
};
VELMORA_INTERFACE_IID(IPixdrop2, "2A701EE0-CF95-412B-9B4D-E0E6964E5D9C");

// Derives from IUnknown and not from IPixdrop, so a host has to ask for it with QueryInterface and
// accept that a driver may not have it.
struct IPixdropPaper : public IUnknown {
  STDMETHOD(get_Orientation)(_PAPER_ORIENTATION* p_po) PURE;

 protected:
  ~IPixdropPaper() = default;
};
VELMORA_INTERFACE_IID(IPixdropPaper, "2A701EE4-CF95-412B-9B4D-E0E6964E5D9A");

struct IPixdropPaperPage : public IUnknown {
  STDMETHOD(get_PageOrientation)(float dim1, float dim2, _PAPER_ORIENTATION* p_po) PURE;

 protected:
  ~IPixdropPaperPage() = default;
};
VELMORA_INTERFACE_IID(IPixdropPaperPage, "2A701EE6-CF95-412B-9B4D-E0E6964E5D9A");

// Fills the 20-byte record, so a _PAPER_ORIENTATION of 12 bytes must not be passed in its place.
struct IPixdropPaperPageDims : public IUnknown {
  STDMETHOD(get_PageOrientationDims)(float dim1, float dim2, _PAPER_ORIENTATION_DIMS* p_pod) PURE;

 protected:
  ~IPixdropPaperPageDims() = default;
};
VELMORA_INTERFACE_IID(IPixdropPaperPageDims, "2A701EE8-CF95-412B-9B4D-E0E6964E5D9A");

// Implemented by the host.
struct IPixdropInfoSource : public IUnknown {
  STDMETHOD(get_Value)(int index, BSTR* p_value) PURE;

 protected:
  ~IPixdropInfoSource() = default;
};
VELMORA_INTERFACE_IID(IPixdropInfoSource, "C75766BD-DA0F-46E1-92AD-B36981535867");

struct IPixdropInfoSource2 : public IPixdropInfoSource {
  using IPixdropInfoSource::get_Value;
  STDMETHOD(Require)(BSTR format) PURE;
  // Adds lookup by a format text beside the inherited lookup by index; the using line above keeps
  // both callable.
  STDMETHOD(get_Value)(BSTR format, BSTR* p_value) PURE;

 protected:
  ~IPixdropInfoSource2() = default;
};
VELMORA_INTERFACE_IID(IPixdropInfoSource2, "67AEB862-DBF9-493F-91D3-3F71AC468928");

struct IPixdropSetInfoSource : public IUnknown {
  STDMETHOD(Set)(IPixdropInfoSource* p_is) PURE;

 protected:
  ~IPixdropSetInfoSource() = default;
};
VELMORA_INTERFACE_IID(IPixdropSetInfoSource, "2A701EEA-CF95-412B-9B4D-E0E6964E5D9A");

// Registration creates the category under this id and marks each driver class with it. A different
// value would separate new drivers from those already registered.
DEFINE_GUID_TEXT(CATID_PixdropDrivers, "914F440B-AE0A-4D4A-A311-1391147D09FA");
