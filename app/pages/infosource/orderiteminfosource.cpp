/*
 * Answers named fields for one item of an order and builds the item's description and picture. A
 * plain text request tries the item's own fields, then the source of the subject, family or folder
 * the item is for, then the order's source; a qualifier can steer it to one of them. The order and
 * target sources are built once in the constructor, while the item's record is read again from the
 * document at each lookup that needs it. An object request with no name can end in the target
 * source, which composes picture, mask, background and crop through BuildOrderItemImage.
 */
#include "pages/infosource/orderiteminfosource.h"

#include <set>
#include <string>

#include "com/combase.h"
#include "core/stringutils.h"
#include "orders/orderitemparts.h"

namespace {

bool Is(LPCWSTR name, LPCWSTR known) { return FieldNameEquals(name, known); }

void StoreText(VARIANT* value, const CString& text) {
  // Clearing first releases whatever value held, so callers must pass an initialised variant. The
  // type is set after the allocation has succeeded, so a failure leaves value empty rather than
  // pointing at nothing.
  HRESULT hr = VariantClear(value);
  if (FAILED(hr)) _com_issue_error(hr);
  BSTR copy = SysAllocStringLen(text.GetString(), UINT(text.GetLength()));
  if (!copy) _com_issue_error(E_OUTOFMEMORY);
  value->vt = VT_BSTR;
  value->bstrVal = copy;
}

// Records are found by key, so the id is turned into the item's key first.
COrderItem ReadItem(CInfoSourceDocument* document, const CObjectID& item) {
  return document->FindOrderByItemKey(document->GetOrderItemKey(item));
}

// The tags or background codes of the item's pictures, each once, sorted and joined.
CString JoinEntryTexts(CInfoSourceDocument* document, const COrderItem& item, bool images) {
  // Several pictures may share a tag or background, so keys are gathered in a set and each is
  // looked up once; entries without a key are left out.
  std::set<CString> keys;
  for (const COrderComponentImage& entry : GetOrderItemImageEntries(item))
    if (const CString& key = images ? entry.ImageKey : entry.BackgroundKey; !key.IsEmpty()) keys.insert(key);
  // Different keys can still yield the same text, hence a second set, which also sorts by UTF-16
  // code unit: "B", "A", "B" comes out as "A; B".
  std::set<std::u16string> texts;
  for (const CString& key : keys) {
    const CString text = images ? document->GetImageText(document->FindImageByKey(key), 0)
                                : document->GetBackgroundCode(document->FindBackgroundByKey(key));
    texts.emplace(text.GetString(), size_t(text.GetLength()));
  }
  std::u16string joined;
  bool first = true;
  for (const std::u16string& text : texts) {
    if (!first) joined += u"; ";
    joined += text;
    first = false;
  }
  return CString(joined.c_str(), int(joined.size()));
}

// Splits "qualifier:name" at the first colon outside double quotes; the quotes are dropped.
bool SplitQualified(LPCWSTR text, CString& qualifier, CString& name) {
  // A null text counts as empty and so has no colon to split at.
  std::u16string_view whole(text ? text : u"");
  bool quoted = false;
  size_t colon = std::u16string_view::npos;
  // A quote toggles the state, so colons between quotes are passed over: "a:b":c splits into a:b
  // and c.
  for (size_t i = 0; i < whole.size(); ++i) {
    if (whole[i] == u'"')
      quoted = !quoted;
    else if (whole[i] == u':' && !quoted) {
      colon = i;
      break;
    }
  }
  // Both outputs are still untouched here, and the caller goes on with the whole text as the name.
  if (colon == std::u16string_view::npos) return false;
  // Quotes go only as a pair around the whole part; the size test keeps a lone quote from being
  // taken for both ends.
  auto unquote = [](std::u16string_view part) {
    if (part.size() >= 2 && part.front() == u'"' && part.back() == u'"')
      part = part.substr(1, part.size() - 2);
    return CString(part.data(), int(part.size()));
  };
  qualifier = unquote(whole.substr(0, colon));
  name = unquote(whole.substr(colon + 1));
  return true;
}

}  // namespace

bool OnErrorIgnore::OnErrorMessage(const CString&) {
  // The flag is set but never cleared, so one flag can cover several loads; its owner starts it at
  // false and keeps it alive as long as this policy.
  if (m_failed) *m_failed = true;
  return false;
}

CString BuildOrderItemDescription(CInfoSourceDocument* document, const COrderItem& item) {
  CString text = item.Code + u": " + item.Name;
  const CString composite = GetTaggedText(item.PackageOptions, u"composite");
  // A composite tag wins: the group tag is read only when there is no composite.
  if (!composite.IsEmpty()) {
    text += u" - " + document->GetCompositeDescription(document->FindCompositeByKey(composite));
  } else {
    const CString group = GetTaggedText(item.PackageOptions, u"group");
    if (!group.IsEmpty()) text += u" - " + document->GetGroupName(document->FindGroupByKey(group));
  }
  // A single copy adds nothing, while 3 copies add " x3".
  if (item.Copies > 1) text.AppendFormat(u" x%d", int(item.Copies));
  text += u" - " + item.OrderItemKey;
  if (HasOrderItemIdentity(item)) text += u" (" + item.Identification().DisplayText() + u")";
  return text;
}

// Failures split in two: a missing picture or a refused copy returns null, while COM errors and a
// missing holder throw, so callers must be ready for both.
CComPtr<yvoImage::IImage> BuildOrderItemImage(CInfoSourceDocument* document, const CObjectID& image,
                                              const CObjectID& background, bool final) {
  CComPtr<yvoImage::IRaster> picture =
      final ? document->OpenImage(image) : document->GetImageRendition(image, 2);

  // The object is asked for as IUnknown and started with OleRun before IRaster is requested, since
  // a server may not offer its own interfaces until it is running.
  CComPtr<IUnknown> object;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&object));
  if (FAILED(hr)) _com_issue_error(hr);
  hr = OleRun(object);
  if (FAILED(hr)) _com_issue_error(hr);
  CComPtr<yvoImage::IRaster> raster;
  if (FAILED(object->QueryInterface(uuidof<yvoImage::IRaster>(), reinterpret_cast<void**>(&raster))) ||
      !raster)
    _com_issue_error(E_POINTER);
  // The holder is built on this copy, not on the raster the document handed out.
  if (!picture || FAILED(raster->CopyFrom(picture))) return nullptr;

  CComPtr<IUnknown> mask = document->GetImageMask(image, false);

  // A background given by the caller wins; an empty one falls back to the background assigned to
  // the image.
  const CObjectID backgroundId = background.IsEmpty() ? document->GetImageBackground(image) : background;
  CComPtr<IUnknown> backgroundImage;
  if (!backgroundId.IsEmpty()) {
    // The full bitmap is loaded under a policy that ignores errors. When it yields nothing, the
    // final picture takes the same background image that a non-final one uses.
    if (final) {
      OnErrorIgnore ignore;
      backgroundImage = document->GetBackgroundBitmap(backgroundId, ignore);
    }
    if (!backgroundImage) backgroundImage = document->GetBackgroundImage(backgroundId, 2);
  }

  // The local keeps the crop alive while the holder is created from its raw pointer.
  const CInfoCropScalePtr cropScale = document->GetImageCropScale(image, CString());
  CComPtr<yvoImage::IImage> holder =
      document->CreateImageHolder(raster, mask, backgroundImage, cropScale.get(), false);
  if (!holder) _com_issue_error(E_POINTER);
  // LONG makes this a VT_I4 variant; the image type is attached to the holder as a named value.
  _variant_t type(LONG(document->GetImageType(image)));
  _bstr_t name(u"_Orlenth_IcmTransform");
  hr = holder->SetNamedValue(name, type);
  if (FAILED(hr)) _com_issue_error(hr);
  return holder;
}

// Base answers first. The picture is tried only when Base declines an object request whose name is
// null or empty; all other requests end with Base's refusal.
template <class Base>
bool COrderItemInfoSource::CTargetSource<Base>::LookupField(LPCWSTR qualifier, LPCWSTR name, int flags,
                                                            VARIANT* value, int mode) {
  if (Base::LookupField(qualifier, name, flags, value, mode)) return true;
  if (mode != kFieldModeObject || (name && *name) || !m_document) return false;
  CObjectID image = m_image;
  // The picture of the item's first image entry is preferred; without one, the record's own
  // picture is fetched by kind. The last branch takes every remaining kind as a folder, which
  // holds because CreateOrderItemTargetSource passes just these three kinds.
  if (image.IsEmpty()) {
    if (m_kind == ORDER_OWNER_SUBJECT)
      image = m_document->GetItemImage(m_target);
    else if (m_kind == ORDER_OWNER_FAMILY)
      image = m_document->GetFamilyImage(m_target);
    else
      image = m_document->GetFolderImage(m_target);
  }
  if (image.IsEmpty()) return false;
  CComPtr<yvoImage::IImage> picture =
      BuildOrderItemImage(m_document, image, m_background, (flags & kFieldObject) != 0);
  // A picture that cannot be had is no answer: an empty object would pass for one.
  if (!picture) return false;
  // value is cleared only now that a picture is in hand, so the refusals above do not touch it.
  // Detach then hands the reference to the variant, whose owner releases it by clearing.
  HRESULT hr = VariantClear(value);
  if (FAILED(hr)) _com_issue_error(hr);
  value->vt = VT_UNKNOWN;
  value->punkVal = picture.Detach();
  return true;
}

// The template's LookupField is defined in this source file, so each base used elsewhere needs an
// explicit instantiation here or linking fails.
template class COrderItemInfoSource::CTargetSource<CItemInfoSource>;
template class COrderItemInfoSource::CTargetSource<CFamilyInfoSource>;
template class COrderItemInfoSource::CTargetSource<CFolderInfoSource>;

std::unique_ptr<CInfoSource> CreateOrderItemTargetSource(CInfoSourceDocument* document,
                                                         const CObjectID& item) {
  if (!document) return nullptr;
  const COrderItem record = ReadItem(document, item);
  CObjectID image, background;
  // Only the first entry supplies image and background. With no entries both ids stay empty, and
  // the target source and BuildOrderItemImage fall back to the record's picture and that picture's
  // own background.
  const std::vector<COrderComponentImage> entries = GetOrderItemImageEntries(record);
  if (!entries.empty()) {
    image = document->FindImageByKey(entries.front().ImageKey);
    background = document->FindBackgroundByKey(entries.front().BackgroundKey);
  }
  const int kind = record.m_ownerKind;
  switch (kind) {
    case ORDER_OWNER_SUBJECT:
      return std::make_unique<COrderItemInfoSource::CMyItemInfoSource>(
          document, document->FindItemByKey(record.m_ownerKey), kind, image, background);
    case ORDER_OWNER_FOLDER:
      return std::make_unique<COrderItemInfoSource::CMyFolderInfoSource>(
          document, document->FindFolderByKey(record.m_ownerKey), kind, image, background);
    case ORDER_OWNER_FAMILY:
      return std::make_unique<COrderItemInfoSource::CMyFamilyInfoSource>(
          document, document->FindFamilyByKey(record.m_ownerKey), kind, image, background);
    // Other owner kinds have no target, so the result must be tested before use, as LookupField
    // does.
    default:
      return nullptr;
  }
}

COrderItemInfoSource::COrderItemInfoSource(CInfoSourceDocument* document, const CObjectID& item)
    : m_document(document), m_item(item) {
  // Without a document the object stays empty and LookupField refuses every request. With one,
  // m_orderSource is always set, which LookupField relies on, while m_target may be null.
  if (!m_document) return;
  m_order = m_document->GetOrderID(ReadItem(m_document, m_item).OrderKey);
  m_orderSource = std::make_unique<COrderInfoSource>(m_document, m_order);
  m_target = CreateOrderItemTargetSource(m_document, m_item);
}

COrderItemInfoSource::~COrderItemInfoSource() = default;

bool COrderItemInfoSource::LookupItemField(LPCWSTR name, VARIANT* value) {
  const COrderItem item = ReadItem(m_document, m_item);
  CString text;
  if (Is(name, u"description"))
    text = BuildOrderItemDescription(m_document, item);
  else if (Is(name, u"packagecode"))
    text = item.Code;
  else if (Is(name, u"packagename"))
    text = item.Name;
  else if (Is(name, u"copies"))
    text.Format(u"%d", int(item.Copies));
  else if (Is(name, u"productcodes") || Is(name, u"productdescriptions")) {
    const bool codes = Is(name, u"productcodes");
    bool first = true;
    // Components keep their order and repeats: codes A, B, A give "A,B,A".
    for (const COrderComponent& product : item.m_components) {
      if (!first) text += u",";
      text += codes ? product.Code : product.Description;
      first = false;
    }
  } else if (Is(name, u"homefolder")) {
    CObjectID folder;
    if (item.m_ownerKind == ORDER_OWNER_SUBJECT)
      folder = m_document->GetItemFolder(m_document->FindItemByKey(item.m_ownerKey));
    else if (item.m_ownerKind == ORDER_OWNER_FAMILY)
      folder = m_document->GetFamilyFolder(m_document->FindFamilyByKey(item.m_ownerKey));
    if (folder.IsEmpty()) return false;
    text = m_document->GetFolderName(folder);
  } else if (Is(name, u"images") || Is(name, u"backgrounds")) {
    text = JoinEntryTexts(m_document, item, Is(name, u"images"));
  } else {
    return false;
  }
  // An empty text is still an answer: productcodes of an item without components stores "" and
  // stops the fallback. Only an unknown name or an empty home folder returns false.
  StoreText(value, text);
  return true;
}

bool COrderItemInfoSource::LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) {
  if (!m_document) return false;
  if (qualifier && Is(qualifier, u"order")) {
    // A name the order does not know goes on to the target below, with the "order" qualifier still
    // attached.
    if (m_orderSource->LookupField(nullptr, name, flags, value, mode)) return true;
  } else if ((!qualifier || Is(qualifier, u"orderitem")) && mode == kFieldModeText) {
    // Returning here keeps the target and the order from answering in the item's place. A subject
    // or family whose folder turns out empty does go on to them.
    if (Is(name, u"homefolder")) {
      // Only subjects and families have a home folder; other items leave the name unanswered.
      const int kind = ReadItem(m_document, m_item).m_ownerKind;
      if (kind != ORDER_OWNER_SUBJECT && kind != ORDER_OWNER_FAMILY) return false;
    }
    if (LookupItemField(name, value)) return true;
  } else if (qualifier && (Is(qualifier, u"shoot") || Is(qualifier, u"shootitem")) && m_target) {
    // Under these qualifiers the target's reply is final and the order is not asked. The name may
    // carry a qualifier of its own: a:b reaches the target as qualifier a and name b, and a plain
    // b with a null qualifier.
    CString innerQualifier, innerName;
    if (SplitQualified(name, innerQualifier, innerName))
      return m_target->LookupField(innerQualifier, innerName, flags, value, mode);
    return m_target->LookupField(nullptr, name, flags, value, mode);
  }
  // Reached by unanswered item names, other qualifiers and unqualified object requests.
  if (m_target && m_target->LookupField(qualifier, name, flags, value, mode)) return true;
  return m_orderSource->LookupField(qualifier, name, flags, value, mode);
}
