/*
 * Implements the items placed on a design page: barcodes, colour fills, picture layouts and
 * picture holders. A shared base saves an item as the design image, the class's own settings, an
 * optional extension for fill mode and mask, then the effects; loading reads the same order.
 * Direct copying follows that order too, taking members straight across where it can and passing
 * the rest through a scratch stream, so a copy must match what a save and load would give. The
 * last part answers which interfaces an object offers and remembers the answer per class, for
 * classes in a fixed table.
 */
#include "imaging/designitems.h"

#include <atomic>
#include <cstring>
#include <typeinfo>

#include "imaging/curvedtext.h"
#include "imaging/nameselement.h"
#include "imaging/textobject.h"
#include "imaging/vectorgraphic.h"

namespace yvoImage {

namespace {

// Writes the value's bytes as they lie in memory, so T must be a plain type and its width is part
// of the saved form. Callers cast where the width matters: uint8_t(1) writes one byte, a bare 1
// would write four.
template <class T>
HRESULT Write(IStream* stream, const T& value) {
  return detail::WriteBytes(stream, &value, sizeof value);
}
template <class T>
HRESULT Read(IStream* stream, T* value) {
  return detail::ReadBytes(stream, value, sizeof *value);
}

// T is deduced from both arguments, so a getter compiles only when the caller's pointer has
// exactly the member's type.
template <class T>
HRESULT GetValue(T* out, const T& value) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

// The length is passed on, so embedded nulls survive and an empty text gives an allocated empty
// string; a null result therefore means only that memory ran out. The caller frees the string.
HRESULT GetText(BSTR* out, const std::u16string& text) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), UINT(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Leaves the enclosing function with the failure code. Success codes such as S_FALSE pass on. The
// do/while makes it a single statement, so it can follow an if without braces.
#define CHECKED(expr)            \
  do {                           \
    const HRESULT hr_ = (expr);  \
    if (FAILED(hr_)) return hr_; \
  } while (0)

}  // namespace

// ---- common ----------------------------------------------------------------------------
STDMETHODIMP CDesignItem::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = ClassId();
  return S_OK;
}

namespace {

// Settings newer than the item's form go in an extension before the effects, written only when
// one differs from its default so that items without them keep their bytes. Its word has the
// high bit set, which no effect count has; the low bits tell what follows.
constexpr uint32_t kExtension = 0x80000000u;
// The bits also fix the order of what follows the word: the fill mode first, then the mask. With
// both present the word is 0x80000003.
constexpr uint32_t kExtensionFill = 1;
constexpr uint32_t kExtensionMask = 2;

// A picture part: 1 and a raster in the engine's own serialisation, or 2 and another object's
// persisted form.
HRESULT WritePart(IStream* stream, IUnknown* part) {
  // The pointer alone decides: it stays null when the part is no raster. The part itself must not
  // be null, as it is asked without a test.
  CComPtr<IRaster> raster;
  part->QueryInterface(uuidof<IRaster>(), reinterpret_cast<void**>(&raster));
  if (raster) {
    CHECKED(Write(stream, uint8_t(1)));
    return raster->SaveToStream(stream);
  }
  CHECKED(Write(stream, uint8_t(2)));
  return detail::WriteObject(stream, part);
}
// The result is cleared first and set only after a full read, so a failure leaves the caller with
// null. The caller owns the reference it gets.
HRESULT ReadPart(IStream* stream, IUnknown** part) {
  *part = nullptr;
  uint8_t kind = 0;
  CHECKED(Read(stream, &kind));
  if (kind == 2) return detail::ReadObject(stream, part);
  if (kind != 1) return STG_E_DOCFILECORRUPT;
  CComPtr<IRaster> raster;
  CHECKED(CoCreateInstance(CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<IRaster>(),
                           reinterpret_cast<void**>(&raster)));
  // Loaded while still held locally: if the bytes are bad, the half-made raster is released here
  // and not handed out.
  CHECKED(raster->LoadFromStream(stream));
  *part = raster.Detach();
  return S_OK;
}

}  // namespace

// The order of the parts is the stored format; Load and CopyDirect depend on it. The parts carry
// no lengths here, so each loader must consume exactly what its saver wrote.
STDMETHODIMP CDesignItem::Save(IStream* stream, BOOL clearDirty) {
  CHECKED(CDesignImage::Save(stream, clearDirty));
  CHECKED(SaveOwn(stream));
  IUnknown* mask = SavedMask();
  // A default fill mode and no mask give 0 and no word is written, so the effects follow the own
  // settings directly. A changed mode alone gives 1, a mask alone 2.
  const uint32_t extension = (m_fillMode != FillCover ? kExtensionFill : 0) | (mask ? kExtensionMask : 0);
  if (extension) {
    CHECKED(Write(stream, kExtension | extension));
    if (extension & kExtensionFill) CHECKED(Write(stream, m_fillMode));
    if (mask) CHECKED(WritePart(stream, mask));
  }
  return m_effects.Save(stream);
}

STDMETHODIMP CDesignItem::Load(IStream* stream) {
  CHECKED(CDesignImage::Load(stream));
  CHECKED(LoadOwn(stream));
  // The position is kept because the next four bytes may be the extension word or already the
  // start of the effects, and only reading them tells.
  ULARGE_INTEGER here{};
  LARGE_INTEGER zero{};
  CHECKED(stream->Seek(zero, STREAM_SEEK_CUR, &here));
  uint32_t word = 0;
  CHECKED(Read(stream, &word));
  LONG fillMode = FillCover;
  CComPtr<IUnknown> mask;
  if (word & kExtension) {
    // An unknown bit stands for data of unknown length, so reading on would lose the place in the
    // stream. For example 0x80000004 leaves 4 after masking and is refused.
    if (word & ~(kExtension | kExtensionFill | kExtensionMask)) return STG_E_DOCFILECORRUPT;
    if (word & kExtensionFill) {
      CHECKED(Read(stream, &fillMode));
      // The same range that SetFillMode accepts, so no stored mode outside it reaches the member.
      if (fillMode < FillFit || fillMode > FillStretch) return STG_E_DOCFILECORRUPT;
    }
    if (word & kExtensionMask) CHECKED(ReadPart(stream, &mask));
  } else {
    // No extension: the word just read belongs to the effects, so the stream goes back to let them
    // read it again.
    LARGE_INTEGER back{};
    back.QuadPart = LONGLONG(here.QuadPart);
    CHECKED(stream->Seek(back, STREAM_SEEK_SET, nullptr));
  }
  CHECKED(m_effects.Load(stream));
  // Set only after the effects have loaded. The mode is the default and the mask null when the
  // stream had none, so values from before the load do not linger.
  m_fillMode = fillMode;
  LoadedMask(mask);
  return S_OK;
}

// In the order Load reads: the design image, the item's own settings, the extension (fill mode
// and mask), the effects. Each part is what loading it gives; the parts a save leaves out (a
// hole's placement, a holder's shown parts, a given identity) start afresh as in a loaded item.
HRESULT CDesignItem::CopyDirect(IUnknown** copy) const {
  *copy = nullptr;
  // Made through the class identifier, as loading would make it, so the copy is a complete COM
  // object and not just a C++ member copy.
  CComPtr<IImage> made;
  CHECKED(CoCreateInstance(ClassId(), nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, uuidof<IImage>(),
                           reinterpret_cast<void**>(&made)));
  // Of this item's own class, as the engine registers it.
  if (!made || typeid(*made.p) != typeid(*this)) return S_FALSE;
  // The cast relies on the class comparison above, which also lets CopyOwn cast its argument. When
  // the classes differ, S_FALSE sends the caller to the saved bytes; as it counts as a success
  // code, callers must compare with S_OK.
  auto* item = static_cast<CDesignItem*>(made.p);
  CHECKED(item->CopySavedMembers(*this));
  CHECKED(item->CopyOwn(*this));
  // The mask goes through the same writer and reader as a save, so the copy gets an object of its
  // own and does not share this item's.
  CComPtr<IUnknown> mask;
  if (IUnknown* saved = SavedMask())
    CHECKED(detail::RoundTrip([saved](IStream* stream) { return WritePart(stream, saved); },
                              [&mask](IStream* stream) { return ReadPart(stream, &mask); }));
  // An empty list skips the scratch stream and leaves the new item's effects as its construction
  // made them.
  if (!m_effects.effects.empty())
    CHECKED(detail::RoundTrip([this](IStream* stream) { return m_effects.Save(stream); },
                              [item](IStream* stream) { return item->m_effects.Load(stream); }));
  // Assigned directly, because SetFillMode answers E_NOTIMPL for a class that takes no fill mode.
  item->m_fillMode = m_fillMode;
  item->LoadedMask(mask);
  *copy = static_cast<IImage*>(made.Detach());
  return S_OK;
}

// The fallback for a class without its own version: it is right whenever SaveOwn and LoadOwn
// match, at the cost of a scratch stream. Overrides must leave the item in the same state.
HRESULT CDesignItem::CopyOwn(const CDesignItem& from) {
  return detail::RoundTrip([&from](IStream* stream) { return from.SaveOwn(stream); },
                           [this](IStream* stream) { return LoadOwn(stream); });
}

STDMETHODIMP CDesignItem::GetFillMode(LONG* mode) {
  if (!TakesFillMode()) return E_NOTIMPL;
  return GetValue(mode, m_fillMode);
}
// Whether the class takes a fill mode is tested before the value, so such an item answers
// E_NOTIMPL even for a mode out of range. A refused mode leaves the old one in place.
STDMETHODIMP CDesignItem::SetFillMode(LONG mode) {
  if (!TakesFillMode()) return E_NOTIMPL;
  if (mode < FillFit || mode > FillStretch) return E_INVALIDARG;
  m_fillMode = mode;
  return S_OK;
}
// The record is built locally and copied as bytes, so the caller's buffer needs no alignment but
// must hold a whole ImageHolderSettings.
HRESULT CDesignItem::GetHolderSettings(void* settings) {
  if (!settings) return E_POINTER;
  ImageHolderSettings record;
  record.fillMode = m_fillMode;
  std::memcpy(settings, &record, sizeof record);
  return S_OK;
}
// Goes through SetFillMode, so the range test and the E_NOTIMPL answer apply here as well.
HRESULT CDesignItem::SetHolderSettings(const void* settings) {
  if (!settings) return E_POINTER;
  ImageHolderSettings record;
  std::memcpy(&record, settings, sizeof record);
  return SetFillMode(record.fillMode);
}

// ---- linear barcode --------------------------------------------------------------------
STDMETHODIMP CLinearBarcode::get_Symbology(LONG* code) { return GetValue(code, m_symbology); }
STDMETHODIMP CLinearBarcode::put_Symbology(LONG code) {
  m_symbology = code;
  return S_OK;
}
STDMETHODIMP CLinearBarcode::get_Text(BSTR* text) { return GetText(text, m_text); }
STDMETHODIMP CLinearBarcode::put_Text(BSTR text) {
  m_text = detail::ToText(text);
  return S_OK;
}
STDMETHODIMP CLinearBarcode::get_CharsPerInch(SHORT* value) { return GetValue(value, m_charsPerInch); }
STDMETHODIMP CLinearBarcode::put_CharsPerInch(SHORT value) {
  m_charsPerInch = value;
  return S_OK;
}
STDMETHODIMP CLinearBarcode::get_BarColor(COLORREF* color) { return GetValue(color, m_color); }
STDMETHODIMP CLinearBarcode::put_BarColor(COLORREF color) {
  m_color = color;
  return S_OK;
}
STDMETHODIMP CLinearBarcode::get_Alignment(LONG* alignment) { return GetValue(alignment, m_alignment); }
STDMETHODIMP CLinearBarcode::put_Alignment(LONG alignment) {
  // Only 0, 1 and 2 are taken; another value leaves the present alignment unchanged.
  if (alignment < 0 || alignment > 2) return E_INVALIDARG;
  m_alignment = alignment;
  return S_OK;
}
// Field order and widths are the stored form: besides the text, 4 + 2 + 4 + 4 = 14 bytes. A change
// here needs the same change in LoadOwn, and a new member must go into CopyOwn too or direct
// copies lose it.
HRESULT CLinearBarcode::SaveOwn(IStream* stream) const {
  CHECKED(Write(stream, m_symbology));
  CHECKED(detail::WriteText(stream, m_text));
  CHECKED(Write(stream, m_charsPerInch));
  CHECKED(Write(stream, m_color));
  return Write(stream, m_alignment);
}
// The argument must be a CLinearBarcode; CopyDirect has compared the classes before it calls this.
HRESULT CLinearBarcode::CopyOwn(const CDesignItem& from) {
  const auto& other = static_cast<const CLinearBarcode&>(from);
  m_symbology = other.m_symbology;
  m_text = other.m_text;
  m_charsPerInch = other.m_charsPerInch;
  m_color = other.m_color;
  m_alignment = other.m_alignment;
  return S_OK;
}
// Reads straight into the members, so after a failed read the fields before the failure already
// hold the new values.
HRESULT CLinearBarcode::LoadOwn(IStream* stream) {
  CHECKED(Read(stream, &m_symbology));
  CHECKED(detail::ReadText(stream, &m_text));
  CHECKED(Read(stream, &m_charsPerInch));
  CHECKED(Read(stream, &m_color));
  return Read(stream, &m_alignment);
}

// ---- 2-D barcode -----------------------------------------------------------------------
STDMETHODIMP CBarcode2D::get_Symbology(LONG* code) { return GetValue(code, m_symbology); }
STDMETHODIMP CBarcode2D::put_Symbology(LONG code) {
  m_symbology = code;
  return S_OK;
}
STDMETHODIMP CBarcode2D::get_Text(BSTR* text) { return GetText(text, m_text); }
STDMETHODIMP CBarcode2D::put_Text(BSTR text) {
  m_text = detail::ToText(text);
  return S_OK;
}
STDMETHODIMP CBarcode2D::get_BarColor(COLORREF* color) { return GetValue(color, m_color); }
STDMETHODIMP CBarcode2D::put_BarColor(COLORREF color) {
  m_color = color;
  return S_OK;
}
// As for the linear barcode, order and widths are the stored form: 8 bytes besides the text.
HRESULT CBarcode2D::SaveOwn(IStream* stream) const {
  CHECKED(Write(stream, m_symbology));
  CHECKED(detail::WriteText(stream, m_text));
  return Write(stream, m_color);
}
HRESULT CBarcode2D::CopyOwn(const CDesignItem& from) {
  const auto& other = static_cast<const CBarcode2D&>(from);
  m_symbology = other.m_symbology;
  m_text = other.m_text;
  m_color = other.m_color;
  return S_OK;
}
HRESULT CBarcode2D::LoadOwn(IStream* stream) {
  CHECKED(Read(stream, &m_symbology));
  CHECKED(detail::ReadText(stream, &m_text));
  return Read(stream, &m_color);
}

// ---- fill ------------------------------------------------------------------------------
STDMETHODIMP CFill::get_Type(LONG* type) { return GetValue(type, m_type); }
STDMETHODIMP CFill::put_Type(LONG type) {
  if (type != 0 && type != 1) return E_INVALIDARG;
  m_type = type;
  return S_OK;
}
STDMETHODIMP CFill::get_Opacity(float* opacity) { return GetValue(opacity, m_opacity); }
STDMETHODIMP CFill::put_Opacity(float opacity) {
  // Written as a negated range so that NaN is refused too: its comparisons are all false, and a
  // test for below 0 or above 1 would let it in.
  if (!(opacity >= 0 && opacity <= 1)) return E_INVALIDARG;
  m_opacity = opacity;
  return S_OK;
}
STDMETHODIMP CFill::get_Angle(float* turns) { return GetValue(turns, m_angle); }
// Kept as given, without reducing it to one turn: 1.25 reads back as 1.25.
STDMETHODIMP CFill::put_Angle(float turns) {
  m_angle = turns;
  return S_OK;
}
STDMETHODIMP CFill::SetColors(COLORREF from, COLORREF to) {
  m_from = from;
  m_to = to;
  return S_OK;
}
STDMETHODIMP CFill::get_FromColor(COLORREF* color) { return GetValue(color, m_from); }
STDMETHODIMP CFill::get_ToColor(COLORREF* color) { return GetValue(color, m_to); }
// Five 4-byte values, 20 bytes in all, read back by LoadOwn in the same order.
HRESULT CFill::SaveOwn(IStream* stream) const {
  CHECKED(Write(stream, m_type));
  CHECKED(Write(stream, m_opacity));
  CHECKED(Write(stream, m_angle));
  CHECKED(Write(stream, m_from));
  return Write(stream, m_to);
}
HRESULT CFill::CopyOwn(const CDesignItem& from) {
  const auto& other = static_cast<const CFill&>(from);
  m_type = other.m_type;
  m_opacity = other.m_opacity;
  m_angle = other.m_angle;
  m_from = other.m_from;
  m_to = other.m_to;
  return S_OK;
}
HRESULT CFill::LoadOwn(IStream* stream) {
  CHECKED(Read(stream, &m_type));
  CHECKED(Read(stream, &m_opacity));
  CHECKED(Read(stream, &m_angle));
  CHECKED(Read(stream, &m_from));
  return Read(stream, &m_to);
}

// ---- hole placement --------------------------------------------------------------------
STDMETHODIMP CHolePlacement::PlaceOnPage(const TYvoFrame<>* placement) {
  // Null takes the placement away, after which PlacementOr falls back to the item's own size. The
  // frame is copied, so the caller's need not outlive the call.
  if (placement)
    m_placement = *placement;
  else
    m_placement.reset();
  return S_OK;
}

HRESULT CHolePlacement::PlacementOr(const ImageSize& own, IUnknown* shown, void* placement) const {
  if (!placement) return E_POINTER;
  // Without a placement the frame is made from the item's size: 200 by 100 gives 100, 50, 200, 100
  // and angle 0, in the item's own units.
  const TYvoFrame<> frame = m_placement ? *m_placement : TYvoFrame<>{own.units, own.width / 2, own.height / 2,
                                                                     own.width, own.height,    0};
  HolderPlacement64 record;
  record.value = frame.units;
  record.values[0] = frame.x;
  record.values[1] = frame.y;
  record.values[2] = frame.width;
  record.values[3] = frame.height;
  record.values[4] = frame.angle;
  // Crop values come from the shown object if it offers them; otherwise, or with nothing shown,
  // the last two values keep the record's defaults.
  CComPtr<IHolderCrop> crop;
  if (shown && SUCCEEDED(shown->QueryInterface(uuidof<IHolderCrop>(), reinterpret_cast<void**>(&crop))) &&
      crop) {
    crop->get_CropX(&record.values[5]);
    crop->get_CropY(&record.values[6]);
  }
  // The buffer is untyped, so the caller must provide room for a whole HolderPlacement64.
  std::memcpy(placement, &record, sizeof record);
  return S_OK;
}

// ---- picture layout --------------------------------------------------------------------
STDMETHODIMP CPictureLayout::GetContent(IUnknown** content) {
  if (!content) return E_POINTER;
  return m_content.CopyTo(content);
}
STDMETHODIMP CPictureLayout::SetContent(IUnknown* content) {
  m_content = content;
  return S_OK;
}
STDMETHODIMP CPictureLayout::GetPlacement(void* placement) {
  // Zeroed first, as the result of GetSize is not looked at.
  ImageSize size{};
  GetSize(&size);
  return PlacementOr(size, m_content, placement);
}
// The content is what a page shows for now; a design stores the empty hole.
HRESULT CPictureLayout::SaveOwn(IStream*) const { return S_OK; }
// Reads nothing, matching SaveOwn, which writes nothing; a read here would eat into the extension
// or effects. The content is dropped so that loading over a filled layout gives the empty hole.
HRESULT CPictureLayout::LoadOwn(IStream*) {
  m_content.Release();
  return S_OK;
}
// Leaves out the source's content on purpose, since a copy must equal an item loaded from saved
// bytes.
HRESULT CPictureLayout::CopyOwn(const CDesignItem&) {
  m_content.Release();
  return S_OK;
}

// ---- picture holder --------------------------------------------------------------------
STDMETHODIMP CPictureHolder::GetSource(IUnknown** source) {
  if (!source) return E_POINTER;
  return m_source.CopyTo(source);
}
STDMETHODIMP CPictureHolder::SetSource(IUnknown* source) {
  m_source = source;
  return S_OK;
}
// Hands the mask to the common Save and CopyDirect, which keep it in the extension, apart from the
// holder's own settings below.
IUnknown* CPictureHolder::SavedMask() const { return MaskPart(); }
STDMETHODIMP CPictureHolder::GetPlacement(void* placement) {
  ImageSize size{};
  GetSize(&size);
  // The holder itself supplies the crop, where a layout asks its content. The cast picks one base,
  // since the holder reaches IUnknown through several interfaces.
  return PlacementOr(size, static_cast<IHolderCrop*>(this), placement);
}

// After a flag: 1 a raster in the engine's own serialisation; 2 another engine object (a layout
// or a page's picture the holder shows) in its persisted form, so that pages can copy holders
// whatever they show.
HRESULT CPictureHolder::SaveOwn(IStream* stream) const {
  // Asked first, so a raster is stored as kind 1 even if it also offers IPersistStream.
  CComPtr<IRaster> raster;
  if (m_source) m_source->QueryInterface(uuidof<IRaster>(), reinterpret_cast<void**>(&raster));
  if (raster) {
    CHECKED(Write(stream, uint8_t(1)));
    return raster->SaveToStream(stream);
  }
  if (!m_source) return Write(stream, uint8_t(0));
  // Tested before the flag is written, so a source that cannot be saved fails without leaving a
  // flag that has no object after it.
  CComPtr<IPersistStream> persist;
  if (FAILED(m_source->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) || !persist)
    return STG_E_CANTSAVE;
  CHECKED(Write(stream, uint8_t(2)));
  return detail::WriteObject(stream, m_source);
}
HRESULT CPictureHolder::LoadOwn(IStream* stream) {
  uint8_t present = 0;
  CHECKED(Read(stream, &present));
  // Released before the kind is looked at, so a missing source and a failed read both leave the
  // holder empty instead of showing the old picture.
  m_source.Release();
  if (present == 0) return S_OK;
  if (present == 2) {
    CComPtr<IUnknown> object;
    CHECKED(detail::ReadObject(stream, &object));
    m_source = object;
    return S_OK;
  }
  if (present != 1) return STG_E_DOCFILECORRUPT;
  CComPtr<IRaster> raster;
  CHECKED(CoCreateInstance(CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<IRaster>(),
                           reinterpret_cast<void**>(&raster)));
  CHECKED(raster->LoadFromStream(stream));
  // Assigned only once the raster has loaded completely.
  m_source = raster;
  return S_OK;
}

// A raster through its own serialisation, another object as CopyObject copies it; one that
// cannot be saved fails as saving it would.
HRESULT CPictureHolder::CopyOwn(const CDesignItem& from) {
  IUnknown* source = static_cast<const CPictureHolder&>(from).m_source;
  // Emptied first for the same reason as in LoadOwn: an empty source or a failed copy leaves no
  // earlier picture behind.
  m_source.Release();
  if (!source) return S_OK;
  CComPtr<IRaster> raster;
  source->QueryInterface(uuidof<IRaster>(), reinterpret_cast<void**>(&raster));
  if (raster) {
    // The pixels go into a new raster, so changing the picture in one holder does not change the
    // other.
    CComPtr<IRaster> copy;
    CHECKED(CoCreateInstance(CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<IRaster>(),
                             reinterpret_cast<void**>(&copy)));
    CHECKED(detail::RoundTrip([&raster](IStream* stream) { return raster->SaveToStream(stream); },
                              [&copy](IStream* stream) { return copy->LoadFromStream(stream); }));
    m_source = copy;
    return S_OK;
  }
  // CopyObject might find a way for an object that SaveOwn refuses; the test keeps both paths
  // giving the same error.
  CComPtr<IPersistStream> persist;
  if (FAILED(source->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) || !persist)
    return STG_E_CANTSAVE;
  CComPtr<IUnknown> copy;
  CHECKED(detail::CopyObject(source, &copy));
  m_source = copy;
  return S_OK;
}

// ---- item faces ------------------------------------------------------------------------
namespace {

// One class and its remembered answer. The marker has all bits set because 0 is a real answer: a
// class that offers none of the asked interfaces.
struct ItemFacesOfClass {
  static constexpr uint32_t kNotAsked = ~0u;
  const std::type_info& type;
  std::atomic<uint32_t> faces{kNotAsked};
};

}  // namespace

// Asks for each interface in turn and collects one flag for each that is answered. The object must
// not be null.
uint32_t AskItemFaces(IUnknown* object) {
  const std::pair<const IID*, ItemFace> asked[] = {{&uuidof<IImageHolder>(), ItemFaceImageHolder},
                                                   {&uuidof<IAttributeItem>(), ItemFaceAttribute},
                                                   {&uuidof<ITextContent>(), ItemFaceTextContent},
                                                   {&uuidof<IBarcode>(), ItemFaceBarcode},
                                                   {&uuidof<IBarcode2D>(), ItemFaceBarcode2D},
                                                   {&uuidof<ILabelledHolder>(), ItemFaceLabelledHolder},
                                                   {&uuidof<IPageReference>(), ItemFacePageReference},
                                                   {&uuidof<IFill>(), ItemFaceFill}};
  uint32_t faces = 0;
  for (const auto& [iid, face] : asked) {
    // Made anew for each question, so each reference is released before the next one is asked for.
    CComPtr<IUnknown> answer;
    if (SUCCEEDED(object->QueryInterface(*iid, reinterpret_cast<void**>(&answer))) && answer) faces |= face;
  }
  return faces;
}

bool KnownItemFaces(IUnknown* object, uint32_t* faces) {
  if (!object || !faces) return false;
  using velmora::com::CComObject;
  // The entries name the CComObject classes because typeid gives an object's most derived class,
  // and that is the wrapper, not the class inside. The table is static, so the answers last for
  // the life of the process.
  static ItemFacesOfClass known[] = {
      {typeid(CComObject<CPictureHolder>)},  {typeid(CComObject<CPictureLayout>)},
      {typeid(CComObject<CLabelledHolder>)}, {typeid(CComObject<CPageReference>)},
      {typeid(CComObject<CTextObject>)},     {typeid(CComObject<CCurvedText>)},
      {typeid(CComObject<CLinearBarcode>)},  {typeid(CComObject<CBarcode2D>)},
      {typeid(CComObject<CFill>)},           {typeid(CComObject<CVectorHolder>)},
      {typeid(CComObject<CNamesElement>)},   {typeid(CComObject<CCompositeImage>)},
      {typeid(CComObject<CBlockArea>)},      {typeid(CComObject<CMainBlockArea>)},
      {typeid(CComObject<CUnfeaturedArea>)}, {typeid(CComObject<CFeaturedArea>)}};
  const std::type_info& type = typeid(*object);
  for (ItemFacesOfClass& entry : known) {
    // The same class has the same type record within the engine; a miss only costs the asking.
    if (&entry.type != &type) continue;
    // Two threads may both find the marker and ask; they store the same value, so no lock is
    // needed. Relaxed order is enough since no other data depends on the number. This holds only
    // while a listed class answers alike for all its objects, whatever their state.
    uint32_t answer = entry.faces.load(std::memory_order_relaxed);
    if (answer == ItemFacesOfClass::kNotAsked) {
      answer = AskItemFaces(object);
      entry.faces.store(answer, std::memory_order_relaxed);
    }
    *faces = answer;
    return true;
  }
  // A class outside the table: the caller's value is left untouched, and AskItemFaces can still be
  // used for the object.
  return false;
}

}  // namespace yvoImage
