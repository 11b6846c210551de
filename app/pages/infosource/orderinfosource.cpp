/*
 * Answers the fields of one processed order and steps through its items as rows. The constructor
 * copies the order and resolves its item keys to ids; MoveNext then walks those ids and builds
 * m_current, which answers the "item" qualifier. The "items" qualifier instead joins the answers
 * of all items, whatever the current row. Order fields are text computed from the copy, and an
 * unqualified name they do not know goes on to the document.
 */
#include "pages/infosource/orderinfosource.h"

#include <charconv>
#include <set>
#include <string>

#include "afx/oledatetime.h"
#include "core/dateutils.h"
#include "orders/orderitemparts.h"
#include "pages/infosource/orderiteminfosource.h"
#include "pages/infosource/recordinfosource.h"

namespace {

bool Is(LPCWSTR name, LPCWSTR known) { return FieldNameEquals(name, known); }

void StoreText(VARIANT* value, const CString& text) {
  HRESULT hr = VariantClear(value);
  if (FAILED(hr)) _com_issue_error(hr);
  // Allocated by length, so embedded null characters survive. The type is set only after the
  // allocation succeeds; on failure value stays empty instead of claiming a string it lacks.
  BSTR copy = SysAllocStringLen(text.GetString(), UINT(text.GetLength()));
  if (!copy) _com_issue_error(E_OUTOFMEMORY);
  value->vt = VT_BSTR;
  value->bstrVal = copy;
}

// Sorted by character code, each once.
using TextSet = std::set<std::u16string>;

void Add(TextSet& set, const CString& text) { set.emplace(text.GetString(), size_t(text.GetLength())); }

// The set supplies order and uniqueness: adding "b", "a", "b" gives "a; b". An empty set gives an
// empty text.
CString Join(const TextSet& set) {
  std::u16string joined;
  bool first = true;
  for (const std::u16string& text : set) {
    if (!first) joined += u"; ";
    joined += text;
    first = false;
  }
  return CString(joined.c_str(), int(joined.size()));
}

// A value as text; false when it has none.
bool TextOf(const VARIANT& value, CString& text) {
  if (value.vt == VT_BSTR) {
    text = CString(value.bstrVal, int(SysStringLen(value.bstrVal)));
    return true;
  }
  // Other types are converted, so an index attribute holding the number 2 reads as "2". A value
  // that cannot be converted leaves text unchanged.
  _variant_t converted;
  if (FAILED(VariantChangeType(&converted, &value, 0, VT_BSTR))) return false;
  text = CString(converted.bstrVal, int(SysStringLen(converted.bstrVal)));
  return true;
}

// "#2" and "2" give 2; text that is no number gives 0.
int ReadIndex(const CString& text) {
  // Takes an optional "#", an optional sign and then digits up to the first other character:
  // "#12b" gives 12, "-3" gives -3, and " 2" gives 0 because the blank stops it.
  std::u16string_view rest(text.GetString(), size_t(text.GetLength()));
  if (!rest.empty() && rest.front() == u'#') rest.remove_prefix(1);
  bool negative = false;
  if (!rest.empty() && (rest.front() == u'-' || rest.front() == u'+')) {
    negative = rest.front() == u'-';
    rest.remove_prefix(1);
  }
  long long number = 0;
  for (char16_t c : rest) {
    if (c < u'0' || c > u'9') break;
    number = number * 10 + (c - u'0');
    // Checked after each digit, so number cannot overflow; 2147483647 is accepted and 2147483648
    // gives 0.
    if (number > 0x7fffffff) return 0;
  }
  return int(negative ? -number : number);
}

CString CostText(double amount) {
  char buffer[64];
  // Gives two decimals with a point whatever the locale, so 12.5 becomes "12.50". No terminator is
  // written, hence the string is built up to result.ptr.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, amount, std::chars_format::fixed, 2);
  return CString(std::string(buffer, result.ptr).c_str());
}

}  // namespace

CString FormatOrderDateTimeZ(DATE date) {
  SYSTEMTIME time{};
  if (!COleDateTime(date).GetAsSystemTime(time)) return CString(u"Invalid DateTime");
  CString text;
  // Parts are padded to a fixed width, so seven minutes and five seconds past nine reads
  // "09:07:05".
  text.Format(u"%04d-%02d-%02dT%02d:%02d:%02dZ", int(time.wYear), int(time.wMonth), int(time.wDay),
              int(time.wHour), int(time.wMinute), int(time.wSecond));
  return text;
}

COrderInfoSource::COrderInfoSource(CInfoSourceDocument* document, const CObjectID& order)
    : m_document(document), m_order(order) {
  // Without a document the order stays empty and has no items, and LookupField answers false.
  if (m_document) {
    m_orderKey = m_document->GetOrderKey(m_order);
    m_copy = m_document->GetOrder(m_orderKey);
    for (const COrderItem& item : m_copy.m_items)
      m_items.push_back(m_document->GetOrderItemID(item.OrderItemKey));
  }
  // A cursor equal to the item count means "before the first row", the state MoveFirst restores.
  m_cursor = m_items.size();
}

COrderInfoSource::~COrderInfoSource() = default;

bool COrderInfoSource::IsMultiple() { return true; }

// Only the cursor is rewound; m_current keeps its row until MoveNext or ReleaseCurrent.
void COrderInfoSource::MoveFirst() { m_cursor = m_items.size(); }

bool COrderInfoSource::MoveNext() {
  // With three items the cursor goes 3, 0, 1, 2 and back to 3, where false is returned; one more
  // call starts over at 0. With no items the first call already returns false.
  m_cursor = m_cursor >= m_items.size() ? 0 : m_cursor + 1;
  if (m_cursor >= m_items.size()) {
    m_current.reset();
    m_cursor = m_items.size();
    return false;
  }
  m_current = std::make_unique<COrderItemInfoSource>(m_document, m_items[m_cursor]);
  return true;
}

// The cursor stays, so the next MoveNext goes on to the following item.
void COrderInfoSource::ReleaseCurrent() { m_current.reset(); }

bool COrderInfoSource::GetValue(void* context, LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value,
                                int mode) {
  // An object request without a field name means the picture of one item, picked by the element's
  // "index" attribute and not by the current row.
  if (mode == kFieldModeObject && (!qualifier || Is(qualifier, u"order")) && (!name || !*name)) {
    CString indexText;
    if (context) {
      // The cast is unchecked: a context that is not null must point to CElementAttributes.
      const auto& attributes = *static_cast<const CElementAttributes*>(context);
      auto entry = attributes.find(CString(u"index"));
      if (entry != attributes.end()) TextOf(entry->second, indexText);
    }
    // The attribute counts from one, so "#2" gives position 1, the second item. A missing, zero or
    // unreadable index gives -1 and is refused below.
    const int index = ReadIndex(indexText) - 1;
    if (index < 0 || index >= int(m_items.size())) return false;
    return COrderItemInfoSource(m_document, m_items[size_t(index)])
        .LookupField(nullptr, u"", flags, value, kFieldModeObject);
  }
  return LookupField(qualifier, name, flags, value, mode);
}

bool COrderInfoSource::LookupItems(LPCWSTR name, VARIANT* value) {
  LPCWSTR itemQualifier = nullptr;
  LPCWSTR itemName = name;
  // These names are rewritten as a qualified question to each item: "shootkey" asks for "key"
  // under "shoot".
  if (Is(name, u"shootname") || Is(name, u"shootkey") || Is(name, u"shootunique")) {
    itemQualifier = u"shoot";
    itemName = Is(name, u"shootname") ? u"name" : Is(name, u"shootkey") ? u"key" : u"unique";
  }
  TextSet texts;
  for (const CObjectID& item : m_items) {
    _variant_t answer;
    CString text;
    if (COrderItemInfoSource(m_document, item)
            .LookupField(itemQualifier, itemName, 0, &answer, kFieldModeText) &&
        TextOf(answer, text))
      Add(texts, text);
  }
  // Items without an answer add nothing and equal answers appear once. Even with no answers at
  // all, an empty text is stored and the lookup counts as answered.
  StoreText(value, Join(texts));
  return true;
}

// Returns false, with value untouched, for an unknown name and for a source number outside 0 to 4;
// an unqualified lookup then passes to the document.
bool COrderInfoSource::LookupOrderField(LPCWSTR name, VARIANT* value) {
  const COrder& order = m_copy;
  // The text is taken by value, so m_copy keeps its line feeds. With ", " as separator, "1 High
  // St\nTown" becomes "1 High St, Town".
  auto lines = [](CString text, LPCWSTR separator) {
    text.Replace(u"\n", separator);
    return text;
  };
  CString text;
  if (Is(name, u"key"))
    text = order.OrderKey;
  else if (Is(name, u"date"))
    text = FormatShortDate(COleDateTime(order.OrderDate));
  else if (Is(name, u"datetimez"))
    text = FormatOrderDateTimeZ(order.OrderDate);
  else if (Is(name, u"cost"))
    text = CostText(order.GetCost());
  else if (Is(name, u"firstname"))
    text = order.Firstname;
  else if (Is(name, u"lastname"))
    text = order.Lastname;
  else if (Is(name, u"name"))
    text = order.Firstname + u" " + order.Lastname;
  else if (Is(name, u"address"))
    text = lines(order.Address, u"\r");
  else if (Is(name, u"addressline"))
    text = lines(order.Address, u", ");
  else if (Is(name, u"city"))
    text = order.City;
  else if (Is(name, u"state"))
    text = order.State;
  else if (Is(name, u"postal") || Is(name, u"postcode") || Is(name, u"zip"))
    text = order.Postal;
  else if (Is(name, u"country"))
    text = order.Country;
  else if (Is(name, u"countrycode"))
    text = order.CountryCode;
  else if (Is(name, u"deliverycode"))
    text = order.DeliveryOptionCode;
  else if (Is(name, u"notes") || Is(name, u"comments"))
    text = lines(order.Notes, u"\r");
  else if (Is(name, u"notesline") || Is(name, u"commentsline"))
    text = lines(order.Notes, u", ");
  else if (Is(name, u"source")) {
    switch (order.Source) {
      case 0:
        text = u"paper";
        break;
      case 1:
      case 2:
        text = u"online";
        break;
      case 3:
      case 4:
        text = u"frontend";
        break;
      default:
        return false;
    }
  } else if (Is(name, u"destination")) {
    // Sources 0, 1 and 3 give "preorder", 2 and 4 "fulfill". Unlike "source", this has no range
    // check, so every number gets one of the two.
    text = order.Source == 0 || order.Source % 2 != 0 ? u"preorder" : u"fulfill";
  } else if (Is(name, u"shootkeys")) {
    TextSet keys;
    for (const COrderItem& item : order.m_items) Add(keys, item.m_ownerKey);
    text = Join(keys);
  } else if (Is(name, u"homefolders")) {
    TextSet folders;
    for (const COrderItem& item : order.m_items) {
      // Starts empty for each item, so an item owned by neither a subject nor a family is skipped.
      CObjectID folder;
      if (item.m_ownerKind == ORDER_OWNER_SUBJECT)
        folder = m_document->GetItemFolder(m_document->FindItemByKey(item.m_ownerKey));
      else if (item.m_ownerKind == ORDER_OWNER_FAMILY)
        folder = m_document->GetFamilyFolder(m_document->FindFamilyByKey(item.m_ownerKey));
      if (!folder.IsEmpty()) Add(folders, m_document->GetFolderName(folder));
    }
    text = Join(folders);
  } else if (Is(name, u"images") || Is(name, u"backgrounds")) {
    const bool images = Is(name, u"images");
    // Keys are gathered first, so a picture used by several items is looked up once. The texts
    // pass through a second set, because different keys may lead to the same text and the result
    // is sorted by text.
    std::set<CString> keys;
    for (const COrderItem& item : order.m_items)
      for (const COrderComponentImage& entry : GetOrderItemImageEntries(item))
        if (const CString& key = images ? entry.ImageKey : entry.BackgroundKey; !key.IsEmpty())
          keys.insert(key);
    TextSet texts;
    for (const CString& key : keys)
      Add(texts, images ? m_document->GetImageText(m_document->FindImageByKey(key), 0)
                        : m_document->GetBackgroundCode(m_document->FindBackgroundByKey(key)));
    text = Join(texts);
  } else {
    return false;
  }
  StoreText(value, text);
  return true;
}

bool COrderInfoSource::LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) {
  // Names marked with "?" are declined outright, which leaves them to nested sources.
  if (!m_document || m_order.IsEmpty() || (flags & kFieldOptional)) return false;
  if (qualifier && Is(qualifier, u"items")) return mode == kFieldModeText && LookupItems(name, value);
  // Has an answer only while a row is current, that is after MoveNext returned true and before
  // ReleaseCurrent.
  if (qualifier && Is(qualifier, u"item"))
    return m_current && m_current->LookupField(nullptr, name, flags, value, mode);
  if ((!qualifier || Is(qualifier, u"order")) && mode == kFieldModeText && LookupOrderField(name, value))
    return true;
  // "order:x" and a bare "x" read the same order fields, but only the bare name falls back to the
  // document, with the flags reset to 0.
  if (!qualifier) return m_document->LookupDocumentField(nullptr, name, 0, value, mode);
  return false;
}
