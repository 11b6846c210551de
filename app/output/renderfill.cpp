/*
 * Replaces what an engine picture shows with values from the info source. RenderFillObject
 * classifies the object through FillKindOf and either fills it in place through FillAs or, when it
 * has no filler of its own, has FillContainer parse it into a list of items. There each fillable
 * item is first cloned into its composite by RenderSetProperties, and the filler then works on the
 * clone. The symbol, colour, labelled holder and holder fillers also fold what they put in into
 * the object's content key, so that different values lead to different keys. One context travels
 * through the whole walk and keeps the pictures already found for labels and page references.
 */
#include "output/renderfill.h"

#include <cmath>

#include "core/md5.h"
#include "core/myexception.h"
#include "imaging/designimage.h"
#include "imaging/designitems.h"
#include "imaging/holderfaces.h"
#include "imaging/textcontent.h"
#include "imaging/valuenames.h"
#include "output/render.h"
#include "output/rendertext.h"
#include "pages/infosource/infosource.h"
#include "pages/page.h"

namespace {

// Errors of filling name this source.
constexpr const char* kFillSource = "render";

void FillCheck(HRESULT hr) {
  if (FAILED(hr)) _com_issue_error(hr);
}

// Null means that the object is null or lacks the interface; any other failure of the query raises
// an error, so callers may read null as "not that kind of object".
template <class Interface>
CComPtr<Interface> FillOptional(IUnknown* object) {
  CComPtr<Interface> result;
  if (!object) return result;
  const HRESULT hr = object->QueryInterface(uuidof<Interface>(), reinterpret_cast<void**>(&result));
  if (hr == E_NOINTERFACE) return nullptr;
  FillCheck(hr);
  return result;
}

// A null BSTR is a valid empty string. The length comes from SysStringLen, so text behind an
// embedded zero character is kept.
CString FillText(BSTR text) { return CString(text ? text : u"", text ? int(SysStringLen(text)) : 0); }

// Any value read as text; values that are no text read as empty.
CString FillVariantText(const VARIANT& value) {
  if (value.vt == VT_BSTR) return FillText(value.bstrVal);
  _variant_t converted;
  // The conversion goes into a variant of its own, so the caller's value stays as it is; a VT_I4
  // of 12, for example, reads as "12".
  if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, VT_BSTR))) return CString();
  return FillText(converted.bstrVal);
}

// The object's content key, or sixteen zero bytes when the object is no image.
std::array<BYTE, 16> FillKeyOf(IUnknown* object) {
  std::array<BYTE, 16> key{};
  if (CComPtr<yvoImage::IImage> image = FillOptional<yvoImage::IImage>(object))
    FillCheck(image->GetContentKey(key.data()));
  return key;
}

// Feeds the UTF-16 units alone, two bytes each and without a terminator: "AB" adds four bytes.
void FillUpdateText(CMD5& md5, const CString& text) {
  md5.Update(text.GetString(), size_t(text.GetLength()) * 2);
}

// Finishes the digest and stores it as the object's key, so every part must have been fed before
// this call.
void FillSetKey(yvoImage::IContentKey* keyed, CMD5& md5) {
  BYTE key[16];
  md5.Final(key);
  FillCheck(keyed->SetContentKey(key));
}

// The image a source answer holds, or none.
CComPtr<yvoImage::IImage> FillImageOf(const VARIANT& value) {
  // Only these two variant types carry an interface pointer. An IDispatch is an IUnknown too, so
  // punkVal reads both.
  if (value.vt != VT_UNKNOWN && value.vt != VT_DISPATCH) return nullptr;
  return FillOptional<yvoImage::IImage>(value.punkVal);
}

// The variant borrows the pointer without taking a reference: it must not be cleared and must not
// outlive the item.
VARIANT FillItemVariant(IUnknown* item) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = item;
  return v;
}

// Serves both symbol kinds, which differ only in the interface asked for. The symbol's own text is
// the template; its expansion is written back over it, so a second run on the same object would
// start from the expanded text.
template <class Barcode>
void FillSymbolText(IUnknown* object, CInfoSource& source) {
  CComPtr<Barcode> barcode = FillOptional<Barcode>(object);
  if (!barcode) _com_issue_error(E_NOINTERFACE);
  BSTR text = nullptr;
  FillCheck(barcode->get_Text(&text));
  const CString template_ = FillText(text);
  SysFreeString(text);
  const CString expanded = source.ExpandTokens(template_.GetString());
  if (CComPtr<yvoImage::IContentKey> keyed = FillOptional<yvoImage::IContentKey>(object)) {
    // The new key is the MD5 of the old key followed by the expanded text. Starting from the old
    // key keeps two symbols apart that show the same text but had different keys before.
    const std::array<BYTE, 16> old = FillKeyOf(object);
    CMD5 md5;
    md5.Update(old.data(), 16);
    FillUpdateText(md5, expanded);
    FillSetKey(keyed, md5);
  }
  BSTR value = SysAllocStringLen(expanded.GetString(), UINT(expanded.GetLength()));
  // The result is checked only after the string is freed, since FillCheck may leave by an
  // exception.
  const HRESULT hr = barcode->put_Text(value);
  SysFreeString(value);
  FillCheck(hr);
}

// Which filler an object goes to, in the order they are tried.
enum class FillKind { None, Text, Barcode, QrCode, Labelled, PageReference, Holder, Fill };

// The order of the tests decides for objects with several faces. A page reference is an image
// holder as well, so it must be tested before the holder; when the flag keeps page references, the
// answer is None at once and the object does not fall through to Holder.
FillKind FillKindOf(IUnknown* object, LONG flags) {
  // The engine's own items answer by their class, without an interface asked after another.
  if (uint32_t faces = 0; yvoImage::KnownItemFaces(object, &faces)) {
    if (faces & yvoImage::ItemFaceTextContent) return FillKind::Text;
    if (faces & yvoImage::ItemFaceBarcode) return FillKind::Barcode;
    if (faces & yvoImage::ItemFaceBarcode2D) return FillKind::QrCode;
    if (faces & yvoImage::ItemFaceLabelledHolder) return FillKind::Labelled;
    if (faces & yvoImage::ItemFacePageReference)
      return (flags & kRenderFillKeepPageReferences) ? FillKind::None : FillKind::PageReference;
    if (faces & yvoImage::ItemFaceImageHolder) return FillKind::Holder;
    if (faces & yvoImage::ItemFaceFill) return FillKind::Fill;
    return FillKind::None;
  }
  // Objects that KnownItemFaces does not recognise are asked for each interface in the same order
  // as above. The two lists must stay in step, or equal items would go to different fillers.
  if (FillOptional<yvoImage::ITextContent>(object)) return FillKind::Text;
  if (FillOptional<yvoImage::IBarcode>(object)) return FillKind::Barcode;
  if (FillOptional<yvoImage::IBarcode2D>(object)) return FillKind::QrCode;
  if (FillOptional<yvoImage::ILabelledHolder>(object)) return FillKind::Labelled;
  if (FillOptional<yvoImage::IPageReference>(object))
    return (flags & kRenderFillKeepPageReferences) ? FillKind::None : FillKind::PageReference;
  if (FillOptional<yvoImage::IImageHolder>(object)) return FillKind::Holder;
  if (FillOptional<yvoImage::IFill>(object)) return FillKind::Fill;
  return FillKind::None;
}

// The composite is null when the object is filled by itself and not as an item. Only the Holder
// case uses the composite and the flags.
void FillAs(FillKind kind, RenderFillContext& context, yvoImage::IImageComposite* composite, IUnknown* object,
            CInfoSource& source, bool imageSwitch, LONG flags) {
  switch (kind) {
    case FillKind::Text:
      RenderFillText(object, source);
      break;
    case FillKind::Barcode:
      RenderFillBarcode(object, source);
      break;
    case FillKind::QrCode:
      RenderFillQrCode(object, source);
      break;
    case FillKind::Labelled:
      RenderFillLabelledHolder(context, object, source, imageSwitch);
      break;
    case FillKind::PageReference:
      RenderFillPageReference(context, object, source, imageSwitch);
      break;
    case FillKind::Holder:
      RenderFillHolder(context, composite, object, source, imageSwitch,
                       (flags & kRenderFillTurnHolders) != 0);
      break;
    case FillKind::Fill:
      RenderFillColours(object, source);
      break;
    case FillKind::None:
      break;
  }
}

// Fills the items inside an image. An object that is no image is passed over without an error.
void FillContainer(RenderFillContext& context, IUnknown* object, CInfoSource& source, bool imageSwitch,
                   LONG flags) {
  CComPtr<yvoImage::IImage> image = FillOptional<yvoImage::IImage>(object);
  if (!image) return;
  yvoImage::ImageSize size;
  FillCheck(image->GetSize(&size));
  // The frame is given by its centre: an image of 4 by 6 gets the centre 2, 3 and so covers its
  // whole area.
  const yvoImage::TYvoFrame<> frame{size.units, size.width / 2, size.height / 2,
                                    size.width, size.height,    size.angle};
  yvoImage::TYvoFrameMapping mapping;
  // The target is a mere unit frame, because the walk below reads only the objects and their
  // owners and no positions.
  RenderMapFrames(mapping, frame, yvoImage::TYvoFrame<>{0, 0, 0, 1, 1, 0});
  // A composite whose items are all empty lists nothing to fill: a subject's block with its
  // picture holders taken out while they are filled on their own.
  if (CComPtr<yvoImage::IImageComposite> composite = FillOptional<yvoImage::IImageComposite>(object)) {
    LONG count = 0;
    FillCheck(composite->GetItemCount(&count));
    // Stays true for a composite without any items too, so that one also returns early. The loop
    // stops at the first item found.
    bool empty = true;
    for (LONG i = 0; empty && i < count; ++i) {
      CComPtr<IUnknown> item;
      FillCheck(composite->GetItem(_variant_t(i), &item));
      empty = !item;
    }
    if (empty) return;
  }
  CComPtr<IUnknown> created;
  CComPtr<yvoImage::IItemCollector> collector;
  if (SUCCEEDED(CoCreateInstance(yvoImage::CLSID_ItemList, nullptr, CLSCTX_ALL, IID_IUnknown,
                                 reinterpret_cast<void**>(&created))) &&
      SUCCEEDED(OleRun(created)))
    collector = FillOptional<yvoImage::IItemCollector>(created);
  // One check covers three failures: the list cannot be created, cannot be run, or does not offer
  // the collector interface.
  if (!collector) throw CMyException(E_NOINTERFACE, "E_NOINTERFACE", kFillSource, __LINE__);
  yvoImage::ItemFrameRecord clip;
  clip.kind = 1;
  clip.frame = frame;
  FillCheck(image->Parse(collector, 0, &mapping, &frame, &clip, 1));
  for (LONG i = 0;; ++i) {
    LONG count = 0;
    // The count is read anew on each turn, so the loop follows the list's current length.
    FillCheck(collector->get_Count(&count));
    if (i >= count) break;
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = i;
    CComPtr<IUnknown> entry;
    FillCheck(collector->Item(index, &entry));
    CComPtr<yvoImage::IImageParseItem> item = FillOptional<yvoImage::IImageParseItem>(entry);
    if (!item) _com_issue_error(E_POINTER);
    CComPtr<yvoImage::IImageParseItem> owner;
    FillCheck(item->GetOwner(&owner));
    CComPtr<IUnknown> itemObject;
    FillCheck(item->GetObject(&itemObject));
    if (!owner || !itemObject) continue;
    CComPtr<IUnknown> ownerObject;
    FillCheck(owner->GetObject(&ownerObject));
    CComPtr<yvoImage::IImageComposite> composite = FillOptional<yvoImage::IImageComposite>(ownerObject);
    // Only a composite can take a clone in the item's place, so items with another kind of owner
    // are left alone.
    if (!composite) continue;
    // The kind is settled before cloning, so items without a filler stay shared with the template
    // and cost no copy.
    const FillKind kind = FillKindOf(itemObject, flags);
    if (kind == FillKind::None) continue;
    // The clone takes over the item's key because the fillers hash the key they find on the object
    // into the new one. From here on only the clone may be changed; itemObject is still the
    // template's.
    CComPtr<yvoImage::IImage> clone = RenderSetProperties(composite, itemObject, true);
    FillAs(kind, context, composite, clone, source, imageSwitch, flags);
  }
}

}  // namespace

// Orders by kind, then name, then the named values as a list of text pairs, since the variants are
// compared by their text form. A value of number 5 and one of text "5" therefore count as equal
// and share a cache entry.
bool operator<(const RenderPageReferenceKey& a, const RenderPageReferenceKey& b) {
  if (a.kind != b.kind) return a.kind < b.kind;
  if (a.name != b.name) return a.name < b.name;
  auto textForm = [](const RenderNamedValues& values) {
    std::vector<std::pair<CString, CString>> form;
    for (const auto& [name, value] : values) form.emplace_back(name, FillVariantText(value));
    return form;
  };
  return textForm(a.namedValues) < textForm(b.namedValues);
}

// The context lives for this one call, so pictures found here are not reused by the next one.
void RenderApplyInfoSource(IUnknown* object, CInfoSource& source, bool imageSwitch, LONG flags) {
  RenderFillContext context;
  RenderFillObject(context, object, source, imageSwitch, flags);
}

// An object with a filler of its own is changed in place, without a clone, so the caller must pass
// one that may be altered. Having no composite, a holder filled this way is never turned.
void RenderFillObject(RenderFillContext& context, IUnknown* object, CInfoSource& source, bool imageSwitch,
                      LONG flags) {
  const FillKind kind = FillKindOf(object, flags);
  if (kind != FillKind::None) {
    FillAs(kind, context, nullptr, object, source, imageSwitch, flags);
    return;
  }
  // Page references left as they are stay out of the walk as well.
  if (FillOptional<yvoImage::IPageReference>(object)) return;
  FillContainer(context, object, source, imageSwitch, flags);
}

// The composite is required even when the item is null. After the call the clone is the
// composite's item, and callers must go on with the returned pointer.
CComPtr<yvoImage::IImage> RenderSetProperties(yvoImage::IImageComposite* composite, IUnknown* item,
                                              bool copyKey) {
  if (!composite) throw CMyException(E_UNEXPECTED, "E_UNEXPECTED", kFillSource, __LINE__);
  if (!item) return nullptr;
  CComPtr<yvoImage::IImage> original = FillOptional<yvoImage::IImage>(item);
  if (!original) _com_issue_error(E_NOINTERFACE);
  CComPtr<yvoImage::IImage> clone;
  FillCheck(original->Clone(&clone));
  if (!clone) _com_issue_error(E_POINTER);
  if (copyKey) {
    if (CComPtr<yvoImage::IContentKey> keyed = FillOptional<yvoImage::IContentKey>(clone)) {
      BYTE key[16];
      FillCheck(original->GetContentKey(key));
      FillCheck(keyed->SetContentKey(key));
    }
  }
  // The composite finds the place by the original item, so the original must still be in it at
  // this point.
  FillCheck(composite->ReplaceItem(FillItemVariant(item), clone));
  return clone;
}

void RenderFillBarcode(IUnknown* object, CInfoSource& source) {
  FillSymbolText<yvoImage::IBarcode>(object, source);
}

void RenderFillQrCode(IUnknown* object, CInfoSource& source) {
  FillSymbolText<yvoImage::IBarcode2D>(object, source);
}

// Each end colour of the fill may name a field in a named value. The design's colour stays
// wherever the name is missing, the field is not found, its text is empty or the text holds no
// colour.
void RenderFillColours(IUnknown* object, CInfoSource& source) {
  CComPtr<yvoImage::IFill> fill = FillOptional<yvoImage::IFill>(object);
  if (!fill) _com_issue_error(E_NOINTERFACE);
  COLORREF colours[2] = {0, 0};
  FillCheck(fill->get_FromColor(&colours[0]));
  FillCheck(fill->get_ToColor(&colours[1]));
  CComPtr<yvoImage::IImage> image = FillOptional<yvoImage::IImage>(object);
  bool changed = false;
  const char16_t* names[2] = {u"color1field", u"color2field"};
  for (int i = 0; i < 2 && image; ++i) {
    _variant_t field;
    BSTR name = SysAllocString(names[i]);
    const HRESULT hr = image->GetNamedValue(name, &field);
    SysFreeString(name);
    FillCheck(hr);
    if (field.vt != VT_BSTR) continue;
    const CString reference = FillText(field.bstrVal);
    CString qualifier, fieldName = reference;
    // The part before the first colon is the qualifier, and the whole run of colons is skipped:
    // "a::b" gives "a" and "b". Without a colon the lookup gets a null qualifier, whereas ":b"
    // gives an empty one.
    const int colon = reference.Find(u':');
    if (colon >= 0) {
      int after = colon;
      while (after < reference.GetLength() && reference[after] == u':') ++after;
      qualifier = reference.Left(colon);
      fieldName = reference.Mid(after);
    }
    _variant_t value;
    if (!source.LookupField(colon >= 0 ? qualifier.GetString() : nullptr, fieldName.GetString(), 0, &value,
                            kFieldModeText))
      continue;
    const CString text = FillVariantText(value);
    if (text.IsEmpty()) continue;
    // The text is read as a style, of which only the colour is used.
    const RenderStyle style = RenderParseStyle(text);
    if (!style.colorSet) continue;
    colours[i] = style.color;
    changed = true;
  }
  if (!changed) return;
  CComPtr<yvoImage::IContentKey> keyed = FillOptional<yvoImage::IContentKey>(object);
  if (!keyed) return;
  const std::array<BYTE, 16> old = FillKeyOf(object);
  CMD5 md5;
  md5.Update(old.data(), 16);
  // Both colours are fed even when one has changed, in a fixed order, so swapped colours give
  // another key.
  md5.Update(&colours[0], 4);
  md5.Update(&colours[1], 4);
  FillSetKey(keyed, md5);
  FillCheck(fill->SetColors(colours[0], colours[1]));
}

namespace {

// A null picture is handed to the holder as well, so a holder whose picture was not found is still
// told so.
void FillShowImage(IUnknown* object, yvoImage::IImage* picture) {
  CComPtr<yvoImage::IImageHolder> holder = FillOptional<yvoImage::IImageHolder>(object);
  if (!holder) _com_issue_error(E_NOINTERFACE);
  FillCheck(holder->SetContent(picture));
}

}  // namespace

// The label is first evaluated as a field and, failing that, expanded and asked for as a value.
// Holders whose labels differ only in case share one answer within the context.
void RenderFillLabelledHolder(RenderFillContext& context, IUnknown* object, CInfoSource& source,
                              bool imageSwitch) {
  CComPtr<yvoImage::ILabelledHolder> labelled = FillOptional<yvoImage::ILabelledHolder>(object);
  if (!labelled) _com_issue_error(E_NOINTERFACE);
  _variant_t labelValue;
  FillCheck(labelled->get_Label(&labelValue));
  const CString label = FillVariantText(labelValue);
  CString cacheKey = label;
  cacheKey.MakeUpper();
  CComPtr<yvoImage::IImage> picture;
  if (auto it = context.labels.find(cacheKey); it != context.labels.end()) {
    picture = it->second;
  } else {
    RenderNamedValues named = RenderGetNamedValues(object);
    _variant_t answer;
    source.EvaluateField(&answer, label.GetString(), imageSwitch, &named);
    // Only an empty answer leads to the second attempt. An answer that is there but holds no image
    // ends with no picture.
    if (answer.vt == VT_EMPTY) {
      const CString expanded = source.ExpandTokens(label.GetString());
      if (!expanded.IsEmpty())
        source.GetValue(&named, nullptr, expanded.GetString(), imageSwitch ? kFieldObject : 0, &answer,
                        kFieldModeObject);
    }
    picture = FillImageOf(answer);
    // A null picture is stored too, so a label without an image is not asked for again.
    context.labels[cacheKey] = picture;
  }
  FillShowImage(object, picture);
  if (!picture) return;
  if (CComPtr<yvoImage::IContentKey> keyed = FillOptional<yvoImage::IContentKey>(object)) {
    // The new key is the MD5 of the holder's key followed by the picture's key; without a picture
    // the holder keeps the key it had.
    const std::array<BYTE, 16> holderKey = FillKeyOf(object), imageKey = FillKeyOf(picture);
    CMD5 md5;
    md5.Update(holderKey.data(), 16);
    md5.Update(imageKey.data(), 16);
    FillSetKey(keyed, md5);
  }
}

// The named values are part of the cache key because they go into the page lookup: the same page
// asked for with other values is another picture.
void RenderFillPageReference(RenderFillContext& context, IUnknown* object, CInfoSource& source,
                             bool imageSwitch) {
  CComPtr<yvoImage::IPageReference> reference = FillOptional<yvoImage::IPageReference>(object);
  if (!reference) _com_issue_error(E_NOINTERFACE);
  _variant_t kindValue, nameValue;
  FillCheck(reference->get_Kind(&kindValue));
  FillCheck(reference->get_Name(&nameValue));
  _variant_t kind32;
  // The kind may come as any variant that converts to a 32-bit number; one that does not raises an
  // error.
  FillCheck(VariantChangeType(&kind32, &kindValue, 0, VT_I4));
  RenderPageReferenceKey key{kind32.lVal, FillVariantText(nameValue), RenderGetNamedValues(object)};
  CComPtr<yvoImage::IImage> picture;
  if (auto it = context.pageReferences.find(key); it != context.pageReferences.end()) {
    picture = it->second;
  } else {
    // The name is tried as written first, and only when no page bears it are its tokens expanded
    // for a second lookup.
    std::shared_ptr<CPage> page = source.LookupPage(key.kind, key.name.GetString(), key.namedValues);
    if (!page) {
      const CString expanded = source.ExpandTokens(key.name.GetString());
      if (!expanded.IsEmpty()) page = source.LookupPage(key.kind, expanded.GetString(), key.namedValues);
    }
    if (page) picture = page->GetImage(imageSwitch ? 2 : 0);
    // Kept even when null, so a missing page is looked up once per context.
    context.pageReferences[key] = picture;
  }
  FillShowImage(object, picture);
}

void RenderFillHolder(RenderFillContext&, yvoImage::IImageComposite* composite, IUnknown* holder,
                      CInfoSource& source, bool imageSwitch, bool turn) {
  RenderNamedValues named = RenderGetNamedValues(holder);
  _variant_t answer;
  // A plain holder has no label, so the field name is null and the named values are what tells the
  // source which picture is meant. The answer is not cached in the context.
  source.EvaluateField(&answer, nullptr, imageSwitch, &named);
  CComPtr<yvoImage::IImage> picture = FillImageOf(answer);
  FillShowImage(holder, picture);
  if (!picture) return;
  if (composite && turn) {
    yvoImage::ImageSize size;
    FillCheck(picture->GetSize(&size));
    // A square picture counts as portrait, so a holder of 6 by 4 is turned for it.
    const bool landscape = size.width > size.height;
    const VARIANT item = FillItemVariant(holder);
    yvoImage::TYvoFrame<> frame;
    FillCheck(composite->GetItemFrame(item, &frame));
    // Rounding comes before the comparison, so that tiny differences do not make a square frame
    // look oblong: 2.0001 by 2.0004 inches becomes 2 by 2 and is not turned.
    frame = RenderRoundFrame(frame);
    if (frame.width != frame.height && (frame.width > frame.height) != landscape) {
      // Swapping the sides and adding a quarter turn cancel out on the page: the holder covers the
      // same area while its content lies sideways. Angles count in full turns and are kept below
      // 1, so 0.9 becomes 0.15.
      std::swap(frame.width, frame.height);
      frame.angle += 0.25;
      if (frame.angle >= 1) frame.angle -= 1;
    }
    // Written back even without a turn, so the rounded size takes effect in either case.
    FillCheck(composite->SetItemFrame(item, &frame));
  }
  if (CComPtr<yvoImage::IContentKey> keyed = FillOptional<yvoImage::IContentKey>(holder)) {
    const std::array<BYTE, 16> holderKey = FillKeyOf(holder), imageKey = FillKeyOf(picture);
    // Records the flag that was asked for, not whether the frame was in fact turned.
    const BYTE turnByte = turn ? 1 : 0;
    CMD5 md5;
    md5.Update(holderKey.data(), 16);
    md5.Update(imageKey.data(), 16);
    md5.Update(&turnByte, 1);
    FillSetKey(keyed, md5);
  }
}

// Asks the object for its names first and then for each value by name. An object that is no image
// gives an empty map.
RenderNamedValues RenderGetNamedValues(IUnknown* object) {
  RenderNamedValues values;
  CComPtr<yvoImage::IImage> image = FillOptional<yvoImage::IImage>(object);
  if (!image) return values;
  CComPtr<IUnknown> names;
  const HRESULT hr = image->EnumNamedValues(&names);
  // An object that cannot list its values has none to give.
  if (hr == E_NOTIMPL || !names) return values;
  FillCheck(hr);
  CComPtr<yvoImage::IEnumValueNames> enumerator = FillOptional<yvoImage::IEnumValueNames>(names);
  if (!enumerator) return values;
  for (;;) {
    LPOLESTR name = nullptr;
    ULONG fetched = 0;
    // Anything but S_OK ends the list, so an enumerator that fails midway yields the values read
    // so far.
    if (enumerator->Next(1, &name, &fetched) != S_OK || fetched == 0) break;
    const CString text(name ? name : u"");
    // The enumerator hands over the name's memory, which is released here once the text has been
    // copied.
    CoTaskMemFree(name);
    if (text.IsEmpty()) continue;
    _variant_t value;
    BSTR key = SysAllocStringLen(text.GetString(), UINT(text.GetLength()));
    const HRESULT got = image->GetNamedValue(key, &value);
    SysFreeString(key);
    FillCheck(got);
    values[text] = value;
  }
  return values;
}

// Position and angle stay as they are. For example, a width of 3.14159 inches becomes 3142
// thousandths, that is 3.142, and 10.126 mm becomes 10.13.
yvoImage::TYvoFrame<> RenderRoundFrame(const yvoImage::TYvoFrame<>& frame) {
  double factor = 0;
  if (frame.units == yvoImage::Inch) factor = 1000;
  if (frame.units == yvoImage::Millimetre) factor = 100;
  // A factor of zero marks a unit that is not rounded, and returning here also avoids dividing by
  // it.
  if (factor == 0) return frame;
  yvoImage::TYvoFrame<> rounded = frame;
  rounded.width = std::trunc(frame.width * factor + 0.5) / factor;
  rounded.height = std::trunc(frame.height * factor + 0.5) / factor;
  return rounded;
}
