// The items a design places besides texts: picture layouts (image holes), picture holders, fills
// and barcodes. Each is a design image of its own (size, named values, persistence) with the
// interface of its kind.
#pragma once

#include "com/connpt.h"
#include "imaging/designimage.h"
#include "imaging/effects.h"
#include "imaging/holderfaces.h"
#include "imaging/holderparts.h"

namespace yvoImage {

DEFINE_GUID_TEXT(CLSID_Barcode2D, "305D0CAF-B6B2-11D0-B5D8-A0332E90214F");
// The placeholders of composite templates; each answers the area interface of its kind.
DEFINE_GUID_TEXT(CLSID_BlockArea, "ED234910-D90F-11D3-99FD-0080C8BAD7D8");
DEFINE_GUID_TEXT(CLSID_MainBlockArea, "ED234920-D90F-11D3-99FD-0080C8BAD7D8");
DEFINE_GUID_TEXT(CLSID_UnfeaturedArea, "ED234930-D90F-11D3-99FD-0080C8BAD7D8");
DEFINE_GUID_TEXT(CLSID_FeaturedArea, "4E5B2333-687A-492A-9BA7-4426BD220CB6");

struct IBarcode : public IUnknown {
  STDMETHOD(get_Symbology)(LONG* code) PURE;       // 3
  STDMETHOD(put_Symbology)(LONG code) PURE;        // 4
  STDMETHOD(get_Text)(BSTR* text) PURE;            // 5
  STDMETHOD(put_Text)(BSTR text) PURE;             // 6
  STDMETHOD(get_CharsPerInch)(SHORT* value) PURE;  // 7
  STDMETHOD(put_CharsPerInch)(SHORT value) PURE;   // 8
  STDMETHOD(get_BarColor)(COLORREF* color) PURE;   // 9
  STDMETHOD(put_BarColor)(COLORREF color) PURE;    // 10

 protected:
  ~IBarcode() = default;
};
VELMORA_INTERFACE_IID(IBarcode, "305D0CAD-B6B2-11D0-B5D8-A0332E90214F");

struct IBarcodeAlignment : public IUnknown {
  STDMETHOD(get_Alignment)(LONG* alignment) PURE;  // 3: 0 left, 1 centre, 2 right
  STDMETHOD(put_Alignment)(LONG alignment) PURE;   // 4

 protected:
  ~IBarcodeAlignment() = default;
};
VELMORA_INTERFACE_IID(IBarcodeAlignment, "78F3A5D9-C08D-4A96-A35E-2FD42BD1F757");

struct IBarcode2D : public IUnknown {
  STDMETHOD(get_Symbology)(LONG* code) PURE;      // 3
  STDMETHOD(put_Symbology)(LONG code) PURE;       // 4
  STDMETHOD(get_Text)(BSTR* text) PURE;           // 5
  STDMETHOD(put_Text)(BSTR text) PURE;            // 6
  STDMETHOD(get_BarColor)(COLORREF* color) PURE;  // 7
  STDMETHOD(put_BarColor)(COLORREF color) PURE;   // 8

 protected:
  ~IBarcode2D() = default;
};
VELMORA_INTERFACE_IID(IBarcode2D, "305D0CAE-B6B2-11D0-B5D8-A0332E90214F");

struct IFill : public IUnknown {
  STDMETHOD(get_Type)(LONG* type) PURE;  // 3: 0 normal, 1 fountain
  STDMETHOD(put_Type)(LONG type) PURE;   // 4
  STDMETHOD(get_Opacity)(float* opacity) PURE;
  STDMETHOD(put_Opacity)(float opacity) PURE;
  STDMETHOD(get_Angle)(float* turns) PURE;
  STDMETHOD(put_Angle)(float turns) PURE;
  STDMETHOD(SetColors)(COLORREF from, COLORREF to) PURE;
  STDMETHOD(get_FromColor)(COLORREF* color) PURE;
  STDMETHOD(get_ToColor)(COLORREF* color) PURE;

 protected:
  ~IFill() = default;
};
VELMORA_INTERFACE_IID(IFill, "96B489B1-0CE3-42CC-ADEE-BB0F49E5C113");

// How a page tells an image hole where it sits: the hole's item frame mapped into the page's
// frame. Only the engine's pages call it; the placement is the page's, so it is neither saved nor
// cloned with the hole.
struct IHolePlacement : public IUnknown {
  STDMETHOD(PlaceOnPage)(const TYvoFrame<>* placement) PURE;  // 3: null: no longer on a page

 protected:
  ~IHolePlacement() = default;
};
VELMORA_INTERFACE_IID(IHolePlacement, "54FF0417-93C8-4373-8EE1-4CEE15FDE047");

// The item interfaces that fills and pages tell items apart by, as bits.
enum ItemFace : uint32_t {
  ItemFaceImageHolder = 1u << 0,
  ItemFaceAttribute = 1u << 1,
  ItemFaceTextContent = 1u << 2,
  ItemFaceBarcode = 1u << 3,
  ItemFaceBarcode2D = 1u << 4,
  ItemFaceLabelledHolder = 1u << 5,
  ItemFacePageReference = 1u << 6,
  ItemFaceFill = 1u << 7,
};
// Which of them an object of one of the engine's own item and page classes answers. Their
// interface tables are fixed by their class, so each class is asked once and its answer kept.
// False for any other object: callers ask it themselves.
bool KnownItemFaces(IUnknown* object, uint32_t* faces);
// The same bits found by asking the object for each interface.
uint32_t AskItemFaces(IUnknown* object);

// Items are no composites: only the design template answers the composite interface, which is
// how walkers tell a group of items from a single item.
// A table walks its entries in order: a class whose own interfaces are asked for far more often
// than these puts them between the two parts.
#define YVO_DESIGN_IMAGE_ENTRIES YVO_DESIGN_IMAGE_UNKNOWN YVO_DESIGN_IMAGE_FACES
#define YVO_DESIGN_IMAGE_UNKNOWN COM_INTERFACE_ENTRY2(IUnknown, IImage)
#define YVO_DESIGN_IMAGE_FACES                   \
  COM_INTERFACE_ENTRY(IImage)                    \
  COM_INTERFACE_ENTRY(IImageIdentity)            \
  COM_INTERFACE_ENTRY(IRenderWithCallback)       \
  COM_INTERFACE_ENTRY(IPersistStream)            \
  COM_INTERFACE_ENTRY2(IPersist, IPersistStream) \
  COM_INTERFACE_ENTRY(IContentKey)               \
  COM_INTERFACE_ENTRY(IEffectList)

// A design item whose own settings and effects follow the design image's bytes in its persisted
// form.
class CDesignItem : public CDesignImage, public IEffectList {
 public:
  YVO_ITEM_EFFECT_LIST(m_effects)

  STDMETHODIMP GetClassID(CLSID* clsid) override;
  STDMETHODIMP Load(IStream* stream) override;
  STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
  using CDesignImage::Save;
  // Pictures only (TakesFillMode); others answer E_NOTIMPL.
  STDMETHODIMP GetFillMode(LONG* mode) override;
  STDMETHODIMP SetFillMode(LONG mode) override;

 protected:
  virtual const CLSID& ClassId() const = 0;
  virtual HRESULT SaveOwn(IStream* stream) const = 0;
  virtual HRESULT LoadOwn(IStream* stream) = 0;
  virtual bool TakesFillMode() const { return false; }
  HRESULT CopyDirect(IUnknown** copy) const override;
  // Sets what LoadOwn reads from the bytes that SaveOwn writes for another item of this class;
  // by default through those bytes.
  virtual HRESULT CopyOwn(const CDesignItem& from);
  // The mask a holder keeps (null: none), saved with it when there is one.
  virtual IUnknown* SavedMask() const { return nullptr; }
  virtual void LoadedMask(IUnknown*) {}
  // IImageHolder's settings record, for the holders.
  HRESULT GetHolderSettings(void* settings);
  HRESULT SetHolderSettings(const void* settings);

  ItemEffects m_effects;
  LONG m_fillMode = FillCover;
};

// The settings faces of IImageHolder, shared by every holder item.
#define YVO_HOLDER_SETTINGS                                                                       \
  STDMETHODIMP GetSettings(void* settings) override { return GetHolderSettings(settings); }       \
  STDMETHODIMP SetSettings(const void* settings) override { return SetHolderSettings(settings); } \
                                                                                                  \
 protected:                                                                                       \
  bool TakesFillMode() const override { return true; }                                            \
                                                                                                  \
 public:

class CLinearBarcode : public CDesignItem, public IBarcode, public IBarcodeAlignment {
 public:
  BEGIN_COM_MAP(CLinearBarcode)
  YVO_DESIGN_IMAGE_ENTRIES
  COM_INTERFACE_ENTRY(IBarcode)
  COM_INTERFACE_ENTRY(IBarcodeAlignment)
  END_COM_MAP()

  STDMETHODIMP get_Symbology(LONG* code) override;
  STDMETHODIMP put_Symbology(LONG code) override;
  STDMETHODIMP get_Text(BSTR* text) override;
  STDMETHODIMP put_Text(BSTR text) override;
  STDMETHODIMP get_CharsPerInch(SHORT* value) override;
  STDMETHODIMP put_CharsPerInch(SHORT value) override;
  STDMETHODIMP get_BarColor(COLORREF* color) override;
  STDMETHODIMP put_BarColor(COLORREF color) override;
  STDMETHODIMP get_Alignment(LONG* alignment) override;
  STDMETHODIMP put_Alignment(LONG alignment) override;

 protected:
  const CLSID& ClassId() const override { return CLSID_Barcode; }
  HRESULT SaveOwn(IStream* stream) const override;
  HRESULT LoadOwn(IStream* stream) override;
  HRESULT CopyOwn(const CDesignItem& from) override;

 private:
  LONG m_symbology = 0;
  std::u16string m_text;
  SHORT m_charsPerInch = 0;
  COLORREF m_color = 0;
  LONG m_alignment = 0;
};

class CBarcode2D : public CDesignItem, public IBarcode2D {
 public:
  BEGIN_COM_MAP(CBarcode2D)
  YVO_DESIGN_IMAGE_ENTRIES
  COM_INTERFACE_ENTRY(IBarcode2D)
  END_COM_MAP()

  STDMETHODIMP get_Symbology(LONG* code) override;
  STDMETHODIMP put_Symbology(LONG code) override;
  STDMETHODIMP get_Text(BSTR* text) override;
  STDMETHODIMP put_Text(BSTR text) override;
  STDMETHODIMP get_BarColor(COLORREF* color) override;
  STDMETHODIMP put_BarColor(COLORREF color) override;

 protected:
  const CLSID& ClassId() const override { return CLSID_Barcode2D; }
  HRESULT SaveOwn(IStream* stream) const override;
  HRESULT LoadOwn(IStream* stream) override;
  HRESULT CopyOwn(const CDesignItem& from) override;

 private:
  LONG m_symbology = 0;
  std::u16string m_text;
  COLORREF m_color = 0;
};

class CFill : public CDesignItem, public IFill {
 public:
  BEGIN_COM_MAP(CFill)
  YVO_DESIGN_IMAGE_ENTRIES
  COM_INTERFACE_ENTRY(IFill)
  END_COM_MAP()

  STDMETHODIMP get_Type(LONG* type) override;
  STDMETHODIMP put_Type(LONG type) override;
  STDMETHODIMP get_Opacity(float* opacity) override;
  STDMETHODIMP put_Opacity(float opacity) override;
  STDMETHODIMP get_Angle(float* turns) override;
  STDMETHODIMP put_Angle(float turns) override;
  STDMETHODIMP SetColors(COLORREF from, COLORREF to) override;
  STDMETHODIMP get_FromColor(COLORREF* color) override;
  STDMETHODIMP get_ToColor(COLORREF* color) override;

 protected:
  const CLSID& ClassId() const override { return CLSID_Fill; }
  HRESULT SaveOwn(IStream* stream) const override;
  HRESULT LoadOwn(IStream* stream) override;
  HRESULT CopyOwn(const CDesignItem& from) override;

 private:
  LONG m_type = 0;
  float m_opacity = 1;
  float m_angle = 0;
  COLORREF m_from = 0;
  COLORREF m_to = 0xFFFFFF;
};

// The page frame of a hole: set by the page that holds it as an item.
class CHolePlacement : public IHolePlacement {
 public:
  STDMETHODIMP PlaceOnPage(const TYvoFrame<>* placement) override;

 protected:
  // The 64-byte placement record: the frame on the page (or the whole of the hole's own size
  // while no page placed it) and the crop of the picture shown.
  HRESULT PlacementOr(const ImageSize& own, IUnknown* shown, void* placement) const;

 private:
  std::optional<TYvoFrame<>> m_placement;
};

// The filter of a hole, kept by value so that designs store it: 0 none, 1 black and white,
// 2 sepia, 3 E6 cross processing.
class CHoleFilter : public IFilterHost {
 public:
  STDMETHODIMP get_Filter(IUnknown** filter) override;
  STDMETHODIMP put_Filter(IUnknown* filter) override;

 protected:
  HRESULT SaveFilter(IStream* stream) const;
  HRESULT LoadFilter(IStream* stream);
  // The filter that loading another hole's saved filter gives.
  HRESULT CopyFilter(const CHoleFilter& from);

 private:
  CComPtr<IUnknown> m_filter;
};

// An image hole of a layout: shows the content set into it.
// Pages that fill the hole on demand advise IImageAccessEvents on it.
class CPictureLayout : public CDesignItem,
                       public IImageHolder,
                       public CHolePlacement,
                       public IConnectionPointContainerImpl<CPictureLayout> {
 public:
  BEGIN_COM_MAP(CPictureLayout)
  YVO_DESIGN_IMAGE_ENTRIES
  COM_INTERFACE_ENTRY(IImageHolder)
  COM_INTERFACE_ENTRY(IHolePlacement)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  CPictureLayout() { AddConnectionPoint(uuidof<IImageAccessEvents>()); }

  STDMETHODIMP GetContent(IUnknown** content) override;
  STDMETHODIMP SetContent(IUnknown* content) override;
  STDMETHODIMP GetPlacement(void* placement) override;
  YVO_HOLDER_SETTINGS

 protected:
  const CLSID& ClassId() const override { return CLSID_Layout; }
  HRESULT SaveOwn(IStream* stream) const override;
  HRESULT LoadOwn(IStream* stream) override;
  HRESULT CopyOwn(const CDesignItem& from) override;

 private:
  CComPtr<IUnknown> m_content;
};

// Holds a picture for the page that shows it. Its holder part (the layout interface) sets and
// reads the same picture.
// It also keeps the parts a page builds it from, and pages advise IImageAccessEvents on it.
// The crop, aspect, mask, background and filter faces (holderfaces.h) act on the same parts.
class CPictureHolder : public CDesignItem,
                       public IPictureHolder,
                       public IImageHolder,
                       public CHolePlacement,
                       public CHolderPartsImpl,
                       public IHolderCrop,
                       public IHolderAspect,
                       public IHolderMask,
                       public IHolderBackground,
                       public CHoleFilter,
                       public IHolderIdentity,
                       public IConnectionPointContainerImpl<CPictureHolder> {
 public:
  BEGIN_COM_MAP(CPictureHolder)
  // A page's drawing and composing ask every holder for these, several times over.
  YVO_DESIGN_IMAGE_UNKNOWN
  COM_INTERFACE_ENTRY(IPictureHolder)
  COM_INTERFACE_ENTRY(IImageHolder)
  YVO_DESIGN_IMAGE_FACES
  COM_INTERFACE_ENTRY(IHolePlacement)
  COM_INTERFACE_ENTRY(IHolderParts)
  COM_INTERFACE_ENTRY(IHolderCrop)
  COM_INTERFACE_ENTRY(IHolderAspect)
  COM_INTERFACE_ENTRY(IHolderMask)
  COM_INTERFACE_ENTRY(IHolderBackground)
  COM_INTERFACE_ENTRY(IFilterHost)
  COM_INTERFACE_ENTRY(IHolderIdentity)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  STDMETHODIMP GetIdentity(BYTE identity[16]) override { return CDesignItem::GetContentKey(identity); }
  // The key also covers what the holder shows besides its picture (mask, background, crop,
  // aspect, filter), so holders sharing one identity still differ where those do.
  STDMETHODIMP GetContentKey(BYTE key[16]) override;

  STDMETHODIMP put_CropX(double x) override;
  STDMETHODIMP put_CropY(double y) override;
  STDMETHODIMP put_Scale(double scale) override;
  STDMETHODIMP get_CropX(double* x) override;
  STDMETHODIMP get_CropY(double* y) override;
  STDMETHODIMP get_Scale(double* scale) override;
  STDMETHODIMP put_First(ULONG term) override;
  STDMETHODIMP put_Second(ULONG term) override;
  STDMETHODIMP put_Enabled(LONG enabled) override;
  STDMETHODIMP get_First(ULONG* term) override;
  STDMETHODIMP get_Second(ULONG* term) override;
  STDMETHODIMP get_Enabled(LONG* enabled) override;
  STDMETHODIMP put_Mask(IUnknown* mask) override { return SetMask(mask); }
  STDMETHODIMP get_Mask(IUnknown** mask) override { return GetMask(mask); }
  STDMETHODIMP put_Background(IUnknown* background) override { return SetBackground(background); }
  STDMETHODIMP get_Background(IUnknown** background) override { return GetBackground(background); }

  CPictureHolder() { AddConnectionPoint(uuidof<IImageAccessEvents>()); }

  STDMETHODIMP GetSource(IUnknown** source) override;
  STDMETHODIMP SetSource(IUnknown* source) override;
  STDMETHODIMP GetContent(IUnknown** content) override { return GetSource(content); }
  STDMETHODIMP SetContent(IUnknown* content) override { return SetSource(content); }
  STDMETHODIMP GetPlacement(void* placement) override;
  YVO_HOLDER_SETTINGS

 protected:
  const CLSID& ClassId() const override { return CLSID_ImageHolder; }
  HRESULT SaveOwn(IStream* stream) const override;
  HRESULT LoadOwn(IStream* stream) override;
  HRESULT CopyOwn(const CDesignItem& from) override;
  IUnknown* SavedMask() const override;
  void LoadedMask(IUnknown* mask) override { SetMask(mask); }

 private:
  CComPtr<IUnknown> m_source;
  ULONG m_aspectFirst = 0;
  ULONG m_aspectSecond = 0;
  LONG m_aspectEnabled = 0;
  // The last mask's and background's keys: a raster's key reads all its pixels, and the same
  // parts are asked for with every page digest.
  struct PartKey {
    CComPtr<IUnknown> part;
    BYTE key[16] = {};
  };
  PartKey m_maskKey;
  PartKey m_backgroundKey;
  HRESULT KeyOfPart(IUnknown* part, PartKey& cache, BYTE key[16]);
  void EffectiveAspect(ULONG* first, ULONG* second, LONG* enabled);
};

// A hole showing another page's picture, found by kind and name.
class CPageReference : public CDesignItem,
                       public IPageReference,
                       public IImageHolder,
                       public CHolePlacement,
                       public CHoleFilter {
 public:
  BEGIN_COM_MAP(CPageReference)
  YVO_DESIGN_IMAGE_ENTRIES
  COM_INTERFACE_ENTRY(IPageReference)
  COM_INTERFACE_ENTRY(IImageHolder)
  COM_INTERFACE_ENTRY(IHolePlacement)
  COM_INTERFACE_ENTRY(IFilterHost)
  END_COM_MAP()

  STDMETHODIMP get_Kind(VARIANT* kind) override;
  STDMETHODIMP put_Kind(VARIANT kind) override;
  STDMETHODIMP get_Name(VARIANT* name) override;
  STDMETHODIMP put_Name(VARIANT name) override;
  STDMETHODIMP GetContent(IUnknown** content) override;
  STDMETHODIMP SetContent(IUnknown* content) override;
  STDMETHODIMP GetPlacement(void* placement) override;
  YVO_HOLDER_SETTINGS

 protected:
  const CLSID& ClassId() const override { return CLSID_PageReference; }
  HRESULT SaveOwn(IStream* stream) const override;
  HRESULT LoadOwn(IStream* stream) override;
  HRESULT CopyOwn(const CDesignItem& from) override;

 private:
  LONG m_kind = 0;
  std::u16string m_name;
  CComPtr<IUnknown> m_content;
};

// A hole showing the picture its label names; the label is any value, read as text.
class CLabelledHolder : public CDesignItem,
                        public ILabelledHolder,
                        public IImageHolder,
                        public CHolePlacement,
                        public CHoleFilter {
 public:
  BEGIN_COM_MAP(CLabelledHolder)
  YVO_DESIGN_IMAGE_ENTRIES
  COM_INTERFACE_ENTRY(ILabelledHolder)
  COM_INTERFACE_ENTRY(IImageHolder)
  COM_INTERFACE_ENTRY(IHolePlacement)
  COM_INTERFACE_ENTRY(IFilterHost)
  END_COM_MAP()

  STDMETHODIMP get_Label(VARIANT* label) override;
  STDMETHODIMP put_Label(VARIANT label) override;
  STDMETHODIMP put_LabelText(BSTR label) override;
  STDMETHODIMP GetContent(IUnknown** content) override;
  STDMETHODIMP SetContent(IUnknown* content) override;
  STDMETHODIMP GetPlacement(void* placement) override;
  YVO_HOLDER_SETTINGS

 protected:
  const CLSID& ClassId() const override { return CLSID_LabelledHolder; }
  HRESULT SaveOwn(IStream* stream) const override;
  HRESULT LoadOwn(IStream* stream) override;
  HRESULT CopyOwn(const CDesignItem& from) override;

 private:
  std::u16string m_label;
  CComPtr<IUnknown> m_content;
};

// A placeholder area: where a composite page places blocks, the main block or the name lists.
// Its settings are named values of the image it is.
template <class Area, const CLSID* Clsid>
class CPlaceholderArea : public CDesignItem, public Area {
 public:
  BEGIN_COM_MAP(CPlaceholderArea)
  YVO_DESIGN_IMAGE_ENTRIES
  COM_INTERFACE_ENTRY(Area)
  END_COM_MAP()

 protected:
  const CLSID& ClassId() const override { return *Clsid; }
  HRESULT SaveOwn(IStream*) const override { return S_OK; }
  HRESULT LoadOwn(IStream*) override { return S_OK; }
  HRESULT CopyOwn(const CDesignItem&) override { return S_OK; }
};
using CBlockArea = CPlaceholderArea<IBlockArea, &CLSID_BlockArea>;
using CMainBlockArea = CPlaceholderArea<IMainBlockArea, &CLSID_MainBlockArea>;
using CUnfeaturedArea = CPlaceholderArea<IUnfeaturedArea, &CLSID_UnfeaturedArea>;
using CFeaturedArea = CPlaceholderArea<IFeaturedArea, &CLSID_FeaturedArea>;

}  // namespace yvoImage
