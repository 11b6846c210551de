// The order in which the print run prints a queue's pages: the job's queue sort over the pages'
// sort objects, then fixed tie-breaks. Every step is one consistent order over pages, so that
// std::sort may use the comparison. What a step compares is gathered before any comparison: a
// sort of n pages asks the document n times, not n log n times.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <map>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "designs/designs.h"
#include "document/composites/grouptypes.h"
#include "document/detailstext.h"
#include "document/queues/queuepageorder.h"
#include "document/thedocument.h"
#include "win32/collatekey.h"
#include "win32/comparestring.h"
#include "win32/locale.h"

namespace {

int QueueOrderSign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

template <class T>
int QueueOrderValues(const T& a, const T& b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

int QueueOrderExact(const CString& a, const CString& b) { return QueueOrderSign(a.Compare(b.GetString())); }

int QueueOrderNoCase(const CString& a, const CString& b) { return QueueOrderSign(a.CompareNoCase(b)); }

int QueueOrderLocale(const CString& a, const CString& b) {
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.GetString(), a.GetLength(), b.GetString(),
                        b.GetLength()) -
         CSTR_EQUAL;
}

// Object-id order (short numbers by value, before other texts); ids that it cannot tell apart
// go by their text, so that only equal ids compare equal.
int QueueOrderIds(const CString& a, const CString& b) {
  const CObjectID ia(a), ib(b);
  if (ia < ib) return -1;
  if (ib < ia) return 1;
  return QueueOrderExact(a, b);
}

// Kind first, then the id.
int QueueOrderOwners(const CTypedObjectID& a, const CTypedObjectID& b) {
  if (int result = QueueOrderValues(a.kind, b.kind)) return result;
  return QueueOrderIds(a.id, b.id);
}

// The leading decimal digits of a key, as a page key reads as a number.
int64_t QueueOrderKeyNumber(const CString& key) {
  int64_t value = 0;
  for (int i = 0; i < key.GetLength() && key[i] >= u'0' && key[i] <= u'9'; ++i) {
    value = value * 10 + (key[i] - u'0');
    if (value > INT32_MAX) return INT32_MAX;
  }
  return value;
}

int QueueTypeOrder(const CQueueEntry& entry) {
  const auto rank = [](int32_t kind) {
    switch (kind) {
      case OBJECT_KIND_SUBJECT:
        return 0;
      case OBJECT_KIND_FAMILY:
        return 1;
      case OBJECT_KIND_FOLDER:
        return 2;
      default:
        return 3;
    }
  };
  switch (entry.PageKind) {
    case QUEUE_PAGE_OBJECT:
      return 10 + rank(entry.Object.kind);
    case QUEUE_PAGE_LIST:
      return 20 + rank(entry.Objects.kind);
    case QUEUE_PAGE_GROUP:
      return 100;
    case QUEUE_PAGE_COMPOSITE:
      return 101;
    case QUEUE_PAGE_DIGITAL:
      return 102;
    default:
      return 103;
  }
}

bool QueueOrderIsSizedDigital(const CDigitalPart& digital) {
  return digital.Mode == 2 &&
         ((digital.Size1 == -1 && digital.Size2 == -1) || (digital.Size1 > 0 && digital.Size2 > 0));
}

// The object a page sorts by, before a family gives way to its responsible member.
CTypedObjectID QueueSortObject(const CQueueEntry& entry) {
  CTypedObjectID found;
  if (IsQueueObjectSet(entry.Featured))
    found = entry.Featured;
  else if (entry.PageKind == QUEUE_PAGE_OBJECT)
    found = entry.Object;
  else if (QueueOrderIsSizedDigital(entry.Digital))
    found = entry.Owner;
  else if (entry.PageKind == QUEUE_PAGE_LIST && entry.Object.kind == OBJECT_KIND_FAMILY)
    found = entry.Object;
  switch (found.kind) {
    case OBJECT_KIND_SUBJECT:
    case OBJECT_KIND_FOLDER:
    case OBJECT_KIND_FAMILY:
      return found;
    default:
      return CTypedObjectID();
  }
}

// A family sorts as its first responsible member in the default subject order, if it has one.
CTypedObjectID QueueOrderFamilySortObject(CTheDocument& doc, const CTypedObjectID& family) {
  const CIdList members = doc.GetFamilyMembers(family.id);
  const CItemsSort byDefault;
  for (const CObjectID& member : doc.SortItems(CIdSet(members.begin(), members.end()), byDefault, nullptr))
    if (doc.GetFamilyMemberInfo(family.id, member).Responsibility)
      return CTypedObjectID(OBJECT_KIND_SUBJECT, member);
  return family;
}

int QueueOrderKindRank(int32_t kind) {
  switch (kind) {
    case OBJECT_KIND_SUBJECT:
      return 1;
    case OBJECT_KIND_FAMILY:
      return 2;
    case OBJECT_KIND_FOLDER:
      return 3;
    default:
      return 0;
  }
}

// The sort's leading keys ask for the order first when "{customer}" or "{order}" comes before
// any plain key.
bool QueueOrderFirst(const CQueueSort& sort) {
  bool leading = true;
  bool orderFirst = false;
  for (const CObjectsSortKey& key : sort.keys) {
    if (!leading && !orderFirst) break;
    if (key.Field == u"{customer}" || key.Field == u"{order}") {
      if (leading) orderFirst = true;
      leading = false;
    } else if (key.Type < 256 || (key.Type == 256 && !key.Field.IsEmpty())) {
      leading = false;
      orderFirst = false;
    }
  }
  return orderFirst;
}

template <class T>
int QueueOrderNumbers(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// A missing image or folder sorts after a present one; two missing ones tie.
int QueueOrderPresence(bool a, bool b) { return !a ? (b ? 1 : 0) : (!b ? -1 : 0); }

}  // namespace

// Types the order's data holds; their names carry the file's prefix.
// A look-up's answer, or what it threw: the comparison that needs it throws it then, so that
// gathering ahead fails no sort that the comparison alone would not have failed.
template <class T>
struct QueueOrderValue {
  T value{};
  std::exception_ptr error;

  template <class Get>
  void Take(Get&& get) {
    try {
      value = get();
    } catch (...) {
      error = std::current_exception();
    }
  }
  const T& operator*() const {
    if (error) std::rethrow_exception(error);
    return value;
  }
};

// What a sort key compares, worked out once from its type, field and token.
enum QueueOrderKeyKind {
  QUEUE_KEY_NONE,
  QUEUE_KEY_SUBJECT_NAME,
  QUEUE_KEY_SUBJECT_FIELD,
  QUEUE_KEY_SUBJECT_TEXT,
  QUEUE_KEY_SUBJECT_IMAGE_TAG,
  QUEUE_KEY_SUBJECT_IMAGE_NUMBER,
  QUEUE_KEY_SUBJECT_HEIGHT,
  QUEUE_KEY_FOLDER_TEXT,
  QUEUE_KEY_FOLDER_FIELD,
  QUEUE_KEY_QUEUE_FIELD,
};

// The queue fields a key of type 256 and more can name.
enum QueueOrderField {
  QUEUE_FIELD_OTHER,
  QUEUE_FIELD_DESCRIPTION,
  QUEUE_FIELD_SIZE_CODE,
  QUEUE_FIELD_PRICE_CODE,
  QUEUE_FIELD_TYPE,
  QUEUE_FIELD_TIME,
  QUEUE_FIELD_PRINTED,
  QUEUE_FIELD_CUSTOMER,
  QUEUE_FIELD_ORDER,
  QUEUE_FIELD_DELIVERY_CODE,
  QUEUE_FIELD_ORDER_SOURCE,
};

// A folder as the sort object's folder, a family's folder or the subject's folder compares it.
struct QueueOrderFolder {
  bool valid = false;
  CString label;
  // The label's place among all valid folders' labels.
  int rank = 0;
};

// One subject sort key's value for one subject.
struct QueueOrderKeyValue {
  bool present = false;
  CString text;
  _variant_t value;
  double number = 0;
  // The text's place among all subjects' texts of the key: equal texts share it.
  int rank = 0;
};

// What the subject comparison reads of one subject.
struct QueueOrderSubject {
  CString id;
  QueueOrderValue<QueueOrderKeyValue> keys[CObjectsSort::KeyCount];
  bool known = false;
  QueueOrderValue<CString> plainSortText, nameSortKey, fullSortText;
  int plainRank = 0, nameRank = 0, fullRank = 0;
  // The subject's folder, when the sort leads with folders.
  QueueOrderValue<QueueOrderFolder> folder;
};

// What the sort object's own kind compares: a family's folder, name and key; a folder's label,
// name and key; an image's index.
struct QueueOrderObject {
  QueueOrderFolder folder;
  CString label, name, key;
  int index = 0;
};

// The fields of a page's entry that the comparison reads.
struct QueueOrderEntry {
  CString OrderKey, PageKey, DeliveryOptionCode, Pose, Item;
  CTypedObjectID Owner;
  decltype(CQueueEntry::PageNumber) PageNumber{};
  decltype(CQueueEntry::Origin) Origin{};
};

// What a page's design names, looked up once per design set and description.
struct QueueOrderDesign {
  CString name, sizeCode, priceCode;
};

// Everything one comparison reads of a page; what pages share is held once by the order's data.
struct QueueOrderPage {
  QueueOrderEntry entry;
  bool printed = false;
  DATE orderDate = 0;
  int itemPosition = -1;
  CString description;
  const QueueOrderDesign* design = nullptr;
  int typeOrder = 0;
  int64_t pageKeyNumber = 0;
  CTypedObjectID sortObject;
  const QueueOrderValue<QueueOrderFolder>* objectFolder = nullptr;
  const QueueOrderValue<QueueOrderObject>* object = nullptr;
  const QueueOrderSubject* subject = nullptr;
};

using QueueOrderObjectKey = std::pair<int32_t, CString>;

struct QueueOrderTextHash {
  size_t operator()(const CString& text) const { return std::hash<std::u16string_view>()(text.View()); }
};

// An order's date and its items' keys in their order.
struct QueueOrderOrder {
  DATE date = 0;
  std::vector<CString> items;
};

struct CQueuePageOrder::Data {
  CQueueSort sort;
  bool keysOnly = false;
  bool orderFirst = false;
  bool leadingFolders = false;
  bool anyFolderKey = false;
  CItemSortKeys keys;
  QueueOrderField fields[CObjectsSort::KeyCount] = {};
  QueueOrderKeyKind kinds[CObjectsSort::KeyCount] = {};
  std::vector<QueueOrderPage> pages;
  std::unordered_map<CString, QueueOrderSubject, QueueOrderTextHash> subjects;
  // What a folder gives each of its subjects, by folder key: gathered for the first.
  std::unordered_map<CString, QueueOrderValue<QueueOrderFolder>, QueueOrderTextHash> subjectFolders;
  std::unordered_map<CString, QueueOrderValue<QueueOrderKeyValue>, QueueOrderTextHash>
      subjectFolderKeys[CObjectsSort::KeyCount];
  // Gathered once per object, design, order and family, for all pages that share it.
  std::map<QueueOrderObjectKey, QueueOrderValue<QueueOrderFolder>> objectFolders;
  std::map<QueueOrderObjectKey, QueueOrderValue<QueueOrderObject>> objects;
  std::map<std::pair<const void*, CString>, QueueOrderDesign> designs;
  std::map<CString, QueueOrderOrder> orders;
  std::map<CString, CTypedObjectID> familySortObjects;
  // Each page's leading values as numbers, width of them a page, page after page (QueueOrderLead).
  size_t leadWidth = 0;
  std::vector<int> lead;
};

namespace {

using QueueOrderData = CQueuePageOrder::Data;

QueueOrderField QueueOrderFieldOf(const CString& field) {
  static const struct {
    const char16_t* token;
    QueueOrderField field;
  } known[] = {{u"{description}", QUEUE_FIELD_DESCRIPTION},
               {u"{size-code}", QUEUE_FIELD_SIZE_CODE},
               {u"{price-code}", QUEUE_FIELD_PRICE_CODE},
               {u"{type}", QUEUE_FIELD_TYPE},
               {u"{time}", QUEUE_FIELD_TIME},
               {u"{printed}", QUEUE_FIELD_PRINTED},
               {u"{customer}", QUEUE_FIELD_CUSTOMER},
               {u"{order}", QUEUE_FIELD_ORDER},
               {u"{delivery-code}", QUEUE_FIELD_DELIVERY_CODE},
               {u"{order-source}", QUEUE_FIELD_ORDER_SOURCE}};
  for (const auto& k : known)
    if (field == k.token) return k.field;
  return QUEUE_FIELD_OTHER;
}

QueueOrderFolder QueueOrderFolderOf(CTheDocument& doc, const CString& folder) {
  QueueOrderFolder found;
  found.valid = !folder.IsEmpty() && doc.IsValidFolder(folder);
  if (found.valid) found.label = doc.GetFolderLabel(folder);
  return found;
}

int QueueOrderFolders(const QueueOrderFolder& a, const QueueOrderFolder& b) {
  if (a.valid && b.valid) return a.rank < b.rank ? -1 : b.rank < a.rank ? 1 : 0;
  return a.valid ? -1 : b.valid ? 1 : 0;
}

// Gives each text its place in the dictionary order without regard to case, read up to its first
// zero as the locale comparison reads it, equal texts one place, so that a sort compares numbers.
// The texts are sorted by their collation keys, each made once.
void QueueOrderRank(std::vector<std::pair<const CString*, int*>>& texts) {
  // Equal texts share one key: many subjects have the same plain sort text or name key.
  std::unordered_map<std::u16string_view, size_t> distinct;
  distinct.reserve(texts.size());
  std::vector<size_t> slots;
  slots.reserve(texts.size());
  std::vector<std::pair<std::string, size_t>> keyed;
  for (const auto& [text, rank] : texts) {
    const auto [at, added] = distinct.try_emplace(std::u16string_view(text->GetString()), keyed.size());
    if (added) keyed.emplace_back(win32::CollateKeyBytes(at->first, true), keyed.size());
    slots.push_back(at->second);
  }
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<int> ranks(keyed.size());
  int rank = 0;
  for (size_t i = 0; i < keyed.size(); ++i) {
    if (i > 0 && keyed[i - 1].first != keyed[i].first) ++rank;
    ranks[keyed[i].second] = rank;
  }
  for (size_t i = 0; i < texts.size(); ++i) *texts[i].second = ranks[slots[i]];
  texts.clear();
}

// A subject's folder as the order compares it; its look-up throws as the folder's own did.
QueueOrderFolder QueueOrderSubjectFolder(CTheDocument& doc, QueueOrderData& data, const CString& folder) {
  const auto [at, added] = data.subjectFolders.try_emplace(folder);
  if (added) at->second.Take([&] { return QueueOrderFolderOf(doc, folder); });
  return *at->second;
}

void QueueOrderGatherSubject(CTheDocument& doc, QueueOrderData& data, QueueOrderSubject& subject) {
  const CString& id = subject.id;
  for (int i = 0; i < CObjectsSort::KeyCount; ++i) {
    const CObjectsSortKey& key = data.sort.keys[i];
    const CItemSortKey& entry = data.keys[i];
    subject.keys[i].Take([&] {
      QueueOrderKeyValue v;
      if (key.Type == CItemsSort::TYPE_SUBJECT) {
        if (entry.token.IsEmpty() && entry.field.IsEmpty()) {
          v.text = doc.GetImpl()->GetItemNameSortKey(id);
        } else if (entry.token.IsEmpty()) {
          v.value = doc.GetItemExtra(id, entry.field);
        } else if (entry.token == CString(u"{label}")) {
          v.text = doc.GetImpl()->GetItemName(id);
        } else if (entry.token == CString(u"{image:tag}") || entry.token == CString(u"{image:no}") ||
                   entry.token == CString(u"{relative-height}")) {
          const CObjectID image = doc.GetItemImage(id);
          v.present = doc.IsValidImage(image);
          if (v.present && entry.token == CString(u"{image:tag}"))
            v.text = doc.GetImageDisplayName(image, 0);
          else if (v.present && entry.token == CString(u"{image:no}"))
            v.number = doc.GetImageIndex(image);
          else if (v.present)
            v.number = doc.GetImageBaseCropScale(image).Scale;
        } else if (entry.token == CString(u"{height}")) {
          v.number = doc.ParseHeight(doc.GetItemHeight(id));
        } else if (entry.token == CString(u"{sort}")) {
          v.text = doc.GetItemSortText(id, 1, 0);
        }
      } else if (key.Type == CItemsSort::TYPE_FOLDER) {
        const CObjectID folder = doc.GetItemFolder(id);
        const auto [at, added] = data.subjectFolderKeys[i].try_emplace(folder);
        if (added)
          at->second.Take([&] {
            QueueOrderKeyValue f;
            f.present = !folder.IsEmpty() && doc.GetImpl()->IsValidFolder(folder);
            if (f.present && entry.field.IsEmpty())
              f.text = doc.GetFolderSortText(folder, 0);
            else if (f.present)
              f.value = doc.GetFolderExtra(folder, entry.field);
            return f;
          });
        v = *at->second;
      }
      return v;
    });
  }
  subject.known = doc.GetImpl()->IsValidItem(id);
  if (subject.known) {
    subject.plainSortText.Take([&] { return doc.GetItemSortText(id, 0, 0); });
    subject.nameSortKey.Take([&] { return doc.GetImpl()->GetItemNameSortKey(id); });
  }
}

bool QueueOrderHasZero(const CString& text) { return text.View().find(u'\0') != std::u16string_view::npos; }

// Subjects whose plain sort texts and labels are the very same have full sort texts that differ
// only in their keys at the end. After equal leading characters a collation orders two texts as
// it orders the rest, so their keys are ranked instead of the long texts. False where that does
// not hold for the whole run (another label or plain text, a zero character, a look-up that
// threw): then the full texts decide.
bool QueueOrderRankKeysAlone(CTheDocument& doc, QueueOrderSubject* const* begin,
                             QueueOrderSubject* const* end) {
  const CString& plain = (*begin)->plainSortText.value;
  if (QueueOrderHasZero(plain)) return false;
  std::vector<CString> keys;
  keys.reserve(size_t(end - begin));
  try {
    const CString label = doc.GetItemLabel((*begin)->id);
    if (QueueOrderHasZero(label)) return false;
    for (auto at = begin; at != end; ++at) {
      if ((*at)->plainSortText.value.View() != plain.View()) return false;
      if (at != begin && doc.GetItemLabel((*at)->id).View() != label.View()) return false;
      keys.push_back(doc.GetImpl()->GetItemKey((*at)->id));
      if (QueueOrderHasZero(keys.back())) return false;
    }
  } catch (...) {
    return false;
  }
  std::vector<std::pair<const CString*, int*>> texts;
  texts.reserve(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) texts.emplace_back(&keys[i], &begin[i]->fullRank);
  QueueOrderRank(texts);
  return true;
}

// The full sort text (with the label) is compared only between known subjects whose plain sort
// texts, and name keys where the sort's keys did not compare names, tie. It is made and ranked
// only within such runs of subjects: a rank tells apart subjects of one run only.
void QueueOrderRankFullTexts(CTheDocument& doc, QueueOrderData& data, bool namesCompared) {
  std::vector<QueueOrderSubject*> known;
  known.reserve(data.subjects.size());
  for (auto& [id, subject] : data.subjects)
    if (subject.known && !subject.plainSortText.error && (namesCompared || !subject.nameSortKey.error))
      known.push_back(&subject);
  const auto runKey = [namesCompared](const QueueOrderSubject* subject) {
    return std::pair<int, int>(subject->plainRank, namesCompared ? 0 : subject->nameRank);
  };
  std::sort(known.begin(), known.end(), [&runKey](const QueueOrderSubject* a, const QueueOrderSubject* b) {
    return runKey(a) < runKey(b);
  });
  std::vector<std::pair<const CString*, int*>> texts;
  for (size_t begin = 0, end = 0; begin < known.size(); begin = end) {
    end = begin + 1;
    while (end < known.size() && runKey(known[end]) == runKey(known[begin])) ++end;
    if (end - begin < 2) continue;
    if (QueueOrderRankKeysAlone(doc, known.data() + begin, known.data() + end)) continue;
    for (size_t i = begin; i < end; ++i) {
      QueueOrderSubject& subject = *known[i];
      subject.fullSortText.Take([&] { return doc.GetItemSortText(subject.id, 0, 1); });
      if (!subject.fullSortText.error) texts.emplace_back(&subject.fullSortText.value, &subject.fullRank);
    }
    QueueOrderRank(texts);
  }
}

const QueueOrderDesign kQueueOrderNoDesign;

// The key of the page's design.
CString QueueDescription(CTheDocument& doc, const CQueueEntry& entry) {
  if (entry.PageKind == QUEUE_PAGE_GROUP) return doc.GetGroupVersions(entry.GroupPageID).Base.PageLayout;
  if (entry.PageKind == QUEUE_PAGE_COMPOSITE)
    return doc.GetCompositeVersions(entry.CompositePageID).base.PageLayout;
  return entry.Layout;
}

void QueueOrderGatherPage(CTheDocument& doc, QueueOrderData& data, const CQueueEntry& entry, bool printed,
                          QueueOrderPage& page) {
  page.printed = printed;
  page.entry.OrderKey = entry.OrderKey;
  // The page key's text is compared only between pages of one order.
  if (!entry.OrderKey.IsEmpty()) page.entry.PageKey = entry.PageKey;
  page.entry.DeliveryOptionCode = entry.DeliveryOptionCode;
  page.entry.Pose = entry.Pose;
  page.entry.Item = entry.Item;
  page.entry.Owner = entry.Owner;
  page.entry.PageNumber = entry.PageNumber;
  page.entry.Origin = entry.Origin;
  if (!entry.OrderKey.IsEmpty()) {
    auto at = data.orders.find(entry.OrderKey);
    if (at == data.orders.end()) {
      const COrder order = doc.GetOrder(entry.OrderKey);
      QueueOrderOrder gathered;
      gathered.date = order.OrderDate;
      gathered.items.reserve(size_t(order.m_items.Count()));
      for (int i = 0; i < order.m_items.Count(); ++i)
        gathered.items.push_back(order.m_items[size_t(i)].OrderItemKey);
      at = data.orders.emplace(entry.OrderKey, std::move(gathered)).first;
    }
    page.orderDate = at->second.date;
    const std::vector<CString>& items = at->second.items;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == entry.OrderItemKey) {
        page.itemPosition = int(i);
        break;
      }
  }
  page.description = QueueDescription(doc, entry);
  CDesignSets* sets = doc.GetDesignSets();
  CDesignSet* designs = nullptr;
  if (sets) {
    if (entry.PageKind == QUEUE_PAGE_GROUP)
      designs = &sets->GroupDesigns();
    else if (entry.PageKind == QUEUE_PAGE_COMPOSITE)
      designs = &sets->CompositePageDesigns();
    else
      designs = &sets->PackLayoutDesigns();
  }
  page.design = &kQueueOrderNoDesign;
  if (designs) {
    auto at = data.designs.find(std::pair<const void*, CString>(designs, page.description));
    if (at == data.designs.end()) {
      QueueOrderDesign design;
      if (designs->Contains(page.description)) {
        design.name = designs->GetName(page.description);
        design.sizeCode = designs->GetSizeCode(page.description);
        design.priceCode = designs->GetPriceCode(page.description);
      }
      at = data.designs.emplace(std::pair<const void*, CString>(designs, page.description), std::move(design))
               .first;
    }
    page.design = &at->second;
  }
  page.typeOrder = QueueTypeOrder(entry);
  page.pageKeyNumber = QueueOrderKeyNumber(entry.PageKey);
  page.sortObject = QueueSortObject(entry);
  if (page.sortObject.kind == OBJECT_KIND_FAMILY) {
    auto at = data.familySortObjects.find(page.sortObject.id);
    if (at == data.familySortObjects.end())
      at =
          data.familySortObjects.emplace(page.sortObject.id, QueueOrderFamilySortObject(doc, page.sortObject))
              .first;
    page.sortObject = at->second;
  }

  const CTypedObjectID& object = page.sortObject;
  if (object.kind == OBJECT_KIND_SUBJECT) {
    auto [at, added] = data.subjects.try_emplace(object.id);
    QueueOrderSubject& subject = at->second;
    if (added) {
      subject.id = object.id;
      if (data.leadingFolders)
        subject.folder.Take([&] { return QueueOrderSubjectFolder(doc, data, doc.GetObjectFolder(object)); });
      QueueOrderGatherSubject(doc, data, subject);
    }
    page.subject = &subject;
    if (data.leadingFolders) page.objectFolder = &subject.folder;
    return;
  }
  const QueueOrderObjectKey objectKey(object.kind, object.id);
  if (data.leadingFolders) {
    auto [at, added] = data.objectFolders.try_emplace(objectKey);
    if (added) at->second.Take([&] { return QueueOrderFolderOf(doc, doc.GetObjectFolder(object)); });
    page.objectFolder = &at->second;
  }
  switch (object.kind) {
    case OBJECT_KIND_FAMILY:
    case OBJECT_KIND_FOLDER:
    case OBJECT_KIND_IMAGE: {
      auto [at, added] = data.objects.try_emplace(objectKey);
      page.object = &at->second;
      if (!added) break;
      if (object.kind == OBJECT_KIND_FAMILY)
        at->second.Take([&] {
          QueueOrderObject found;
          if (data.anyFolderKey) found.folder = QueueOrderFolderOf(doc, doc.GetFamilyFolder(object.id));
          found.name = doc.GetFamilyName(object.id);
          found.key = doc.GetFamilyKey(object.id);
          return found;
        });
      else if (object.kind == OBJECT_KIND_FOLDER)
        at->second.Take([&] {
          QueueOrderObject found;
          found.label = doc.GetFolderLabel(object.id);
          found.name = doc.GetFolderName(object.id);
          found.key = doc.GetFolderKey(object.id);
          return found;
        });
      else
        at->second.Take([&] {
          QueueOrderObject found;
          found.index = object.id.IsEmpty() ? 0 : doc.GetImageIndex(object.id);
          return found;
        });
      break;
    }
    default:
      break;
  }
}

// Pages without an order first, in the order they were added; then pages of orders, by the
// order's date and key, and within one order in the order they were added.
int CompareQueueOrders(const QueueOrderPage& a, const QueueOrderPage& b) {
  const bool hasA = !a.entry.OrderKey.IsEmpty();
  const bool hasB = !b.entry.OrderKey.IsEmpty();
  if (hasA != hasB) return hasA ? 1 : -1;
  if (!hasA) return QueueOrderValues(uint32_t(a.entry.PageNumber), uint32_t(b.entry.PageNumber));
  if (int result = QueueOrderValues(a.orderDate, b.orderDate)) return result;
  if (int result = QueueOrderExact(a.entry.OrderKey, b.entry.OrderKey)) return result;
  return QueueOrderValues(uint32_t(a.entry.PageNumber), uint32_t(b.entry.PageNumber));
}

// Two pages of one order: by their items' places in the order, then by page key.
int QueueOrderWithinOrder(const QueueOrderPage& a, const QueueOrderPage& b, bool byKeyText) {
  if (int result = QueueOrderValues(a.itemPosition, b.itemPosition)) return result;
  if (int result = QueueOrderValues(a.pageKeyNumber, b.pageKeyNumber)) return result;
  return byKeyText ? QueueOrderIds(a.entry.PageKey, b.entry.PageKey) : 0;
}

int QueueOrderByOrder(const QueueOrderPage& a, const QueueOrderPage& b, bool byKeyText) {
  if (!a.entry.OrderKey.IsEmpty() && a.entry.OrderKey == b.entry.OrderKey)
    return QueueOrderWithinOrder(a, b, byKeyText);
  return CompareQueueOrders(a, b);
}

// A sort key naming one of the queue's own fields.
int QueueCmp(const QueueOrderPage& A, const QueueOrderPage& B, QueueOrderField field) {
  const int fallback = QueueOrderNoCase(A.description, B.description);
  const auto orFallback = [fallback](int result) { return result != 0 ? result : fallback; };
  switch (field) {
    case QUEUE_FIELD_DESCRIPTION:
      return orFallback(QueueOrderNoCase(A.design->name, B.design->name));
    case QUEUE_FIELD_SIZE_CODE:
      return orFallback(QueueOrderNoCase(A.design->sizeCode, B.design->sizeCode));
    case QUEUE_FIELD_PRICE_CODE:
      return orFallback(QueueOrderNoCase(A.design->priceCode, B.design->priceCode));
    case QUEUE_FIELD_TYPE:
      return orFallback(QueueOrderValues(A.typeOrder, B.typeOrder));
    case QUEUE_FIELD_TIME:
      return orFallback(QueueOrderValues(uint32_t(A.entry.PageNumber), uint32_t(B.entry.PageNumber)));
    case QUEUE_FIELD_PRINTED:
      return QueueOrderValues(A.printed, B.printed);
    case QUEUE_FIELD_CUSTOMER:
      return orFallback(QueueOrderOwners(A.entry.Owner, B.entry.Owner));
    case QUEUE_FIELD_ORDER:
      return CompareQueueOrders(A, B);
    case QUEUE_FIELD_DELIVERY_CODE:
      return QueueOrderNoCase(A.entry.DeliveryOptionCode, B.entry.DeliveryOptionCode);
    case QUEUE_FIELD_ORDER_SOURCE:
      return QueueOrderValues(A.entry.Origin, B.entry.Origin);
    default:
      return fallback;
  }
}

// Places worked out beforehand, for texts whose comparison is a consistent order.
int QueueOrderRanks(int a, int b) { return a < b ? -1 : b < a ? 1 : 0; }

// The subject comparison under the queue sort, with the queue's fields read from the pages.
int QueueOrderSubjects(const QueueOrderData& data, const QueueOrderPage& A, const QueueOrderPage& B) {
  const QueueOrderSubject& a = *A.subject;
  const QueueOrderSubject& b = *B.subject;
  bool namesCompared = false;
  for (int i = 0; i < CObjectsSort::KeyCount; ++i) {
    const QueueOrderKeyKind kind = data.kinds[i];
    if (kind == QUEUE_KEY_NONE) continue;
    int result = 0;
    if (kind == QUEUE_KEY_QUEUE_FIELD) {
      result = QueueCmp(A, B, data.fields[i]);
    } else {
      const QueueOrderKeyValue& va = *a.keys[i];
      const QueueOrderKeyValue& vb = *b.keys[i];
      switch (kind) {
        case QUEUE_KEY_SUBJECT_NAME:
          result = QueueOrderRanks(va.rank, vb.rank);
          namesCompared = true;
          break;
        case QUEUE_KEY_SUBJECT_TEXT:
          result = QueueOrderRanks(va.rank, vb.rank);
          break;
        case QUEUE_KEY_SUBJECT_FIELD:
          result = CompareFieldValues(va.value, vb.value, data.keys[i].type);
          break;
        case QUEUE_KEY_SUBJECT_HEIGHT:
          result = QueueOrderNumbers(va.number, vb.number);
          break;
        case QUEUE_KEY_SUBJECT_IMAGE_TAG:
        case QUEUE_KEY_FOLDER_TEXT:
          result = !va.present || !vb.present ? QueueOrderPresence(va.present, vb.present)
                                              : QueueOrderRanks(va.rank, vb.rank);
          break;
        case QUEUE_KEY_SUBJECT_IMAGE_NUMBER:
          result = !va.present || !vb.present ? QueueOrderPresence(va.present, vb.present)
                                              : QueueOrderNumbers(va.number, vb.number);
          break;
        case QUEUE_KEY_FOLDER_FIELD:
          result = !va.present || !vb.present ? QueueOrderPresence(va.present, vb.present)
                                              : CompareFieldValues(va.value, vb.value, data.keys[i].type);
          break;
        default:
          break;
      }
    }
    if (result != 0) return data.sort.keys[i].Ascending ? result : -result;
  }

  if (a.id == b.id || data.keysOnly) return 0;
  // Ids the job does not know come first, in object-id order, then by their text.
  if (!a.known) {
    if (b.known) return -1;
    return QueueOrderIds(a.id, b.id);
  }
  if (!b.known) return 1;
  (void)*a.plainSortText, (void)*b.plainSortText;
  if (int result = QueueOrderRanks(a.plainRank, b.plainRank)) return result;
  if (!namesCompared) {
    (void)*a.nameSortKey, (void)*b.nameSortKey;
    if (int result = QueueOrderRanks(a.nameRank, b.nameRank)) return result;
  }
  (void)*a.fullSortText, (void)*b.fullSortText;
  return QueueOrderRanks(a.fullRank, b.fullRank);
}

int CompareQueueFamilies(const QueueOrderData& data, const QueueOrderObject& a, const QueueOrderObject& b) {
  if (data.anyFolderKey)
    if (int result = QueueOrderFolders(a.folder, b.folder)) return result;
  if (int result = QueueOrderNoCase(a.name, b.name)) return result;
  return QueueOrderNoCase(a.key, b.key);
}

int CompareQueueSortObjects(const QueueOrderData& data, const QueueOrderPage& A, const QueueOrderPage& B) {
  const CTypedObjectID& sa = A.sortObject;
  const CTypedObjectID& sb = B.sortObject;
  if (data.leadingFolders)
    if (int result = QueueOrderFolders(**A.objectFolder, **B.objectFolder)) return result;
  if (int result = QueueOrderValues(QueueOrderKindRank(sa.kind), QueueOrderKindRank(sb.kind))) return result;
  // Kinds of the same rank other than the three are told apart by kind, so that the order
  // does not depend on which page comes first.
  if (int result = QueueOrderValues(sa.kind, sb.kind)) return result;
  switch (sa.kind) {
    case OBJECT_KIND_SUBJECT:
      return QueueOrderSubjects(data, A, B);
    case OBJECT_KIND_FAMILY:
      return CompareQueueFamilies(data, **A.object, **B.object);
    case OBJECT_KIND_FOLDER: {
      const QueueOrderObject& a = **A.object;
      const QueueOrderObject& b = **B.object;
      if (int result = QueueOrderLocale(a.label, b.label)) return result;
      if (int result = QueueOrderNoCase(a.name, b.name)) return result;
      return QueueOrderNoCase(a.key, b.key);
    }
    case OBJECT_KIND_IMAGE: {
      if (int result = QueueOrderValues((**A.object).index, (**B.object).index)) return result;
      if (int result = QueueOrderValues(QueueOrderKeyNumber(sa.id), QueueOrderKeyNumber(sb.id)))
        return result;
      return QueueOrderIds(sa.id, sb.id);
    }
    default:
      return 0;
  }
}

// A large sort's comparisons mostly end at the folders or the first subject keys, each reading
// the two pages' subjects where they lie. Where every page sorts by a subject whose values were
// gathered without error, those leading values are copied for each page into one row of numbers
// that orders as the comparison does, so that such comparisons read two short rows.
void QueueOrderLead(QueueOrderData& data) {
  if (data.orderFirst || data.pages.size() < 3) return;
  std::vector<int> keys;
  bool allKeys = true, namesCompared = false;
  for (int i = 0; i < CObjectsSort::KeyCount; ++i) {
    const QueueOrderKeyKind kind = data.kinds[i];
    if (kind == QUEUE_KEY_NONE) continue;
    if (kind != QUEUE_KEY_SUBJECT_NAME && kind != QUEUE_KEY_SUBJECT_TEXT &&
        kind != QUEUE_KEY_SUBJECT_IMAGE_TAG && kind != QUEUE_KEY_FOLDER_TEXT) {
      allKeys = false;
      break;
    }
    if (kind == QUEUE_KEY_SUBJECT_NAME) namesCompared = true;
    keys.push_back(i);
  }
  // Past the keys, two known subjects go by their plain sort texts' ranks, their name keys' where
  // the keys did not compare names, and their full sort texts' (which tell apart subjects of one
  // run of those two).
  bool tail = allKeys && !data.keysOnly;
  for (const QueueOrderPage& page : data.pages) {
    if (!tail) break;
    const QueueOrderSubject* subject = page.subject;
    tail = subject && subject->known && !subject->plainSortText.error && !subject->fullSortText.error &&
           (namesCompared || !subject->nameSortKey.error);
  }
  const size_t width = (data.leadingFolders ? 1 : 0) + keys.size() + (tail ? (namesCompared ? 2 : 3) : 0);
  if (width == 0) return;
  // Without a folder or a value, after those with one; two without tie.
  constexpr int kMissing = INT_MAX;
  std::vector<int> lead(data.pages.size() * width);
  for (size_t p = 0; p < data.pages.size(); ++p) {
    const QueueOrderPage& page = data.pages[p];
    if (page.sortObject.kind != OBJECT_KIND_SUBJECT || !page.subject) return;
    int* row = lead.data() + p * width;
    if (data.leadingFolders) {
      if (!page.objectFolder || page.objectFolder->error) return;
      const QueueOrderFolder& folder = page.objectFolder->value;
      *row++ = folder.valid ? folder.rank : kMissing;
    }
    for (const int i : keys) {
      const QueueOrderValue<QueueOrderKeyValue>& value = page.subject->keys[i];
      if (value.error) return;
      const QueueOrderKeyKind kind = data.kinds[i];
      const bool ranked =
          kind == QUEUE_KEY_SUBJECT_NAME || kind == QUEUE_KEY_SUBJECT_TEXT || value.value.present;
      const int v = ranked ? value.value.rank : kMissing;
      *row++ = data.sort.keys[i].Ascending ? v : -v;
    }
    if (tail) {
      *row++ = page.subject->plainRank;
      if (!namesCompared) *row++ = page.subject->nameRank;
      *row++ = page.subject->fullRank;
    }
  }
  data.leadWidth = width;
  data.lead = std::move(lead);
}

}  // namespace

CQueuePageOrder::CQueuePageOrder(CTheDocument& doc, const CQueueSort& sort,
                                 const std::vector<CObjectID>& pages, bool keysOnly)
    : CQueuePageOrder(doc, sort, keysOnly) {
  Data& data = *m_data;
  data.pages.resize(pages.size());
  doc.VisitQueueEntries(pages, [&doc, &data](size_t i, const CQueueEntry& entry, bool printed) {
    QueueOrderGatherPage(doc, data, entry, printed, data.pages[i]);
  });
  Finish();
}

void CQueuePageOrder::Gather(const CQueueEntry& entry, bool printed) {
  Data& data = *m_data;
  data.pages.emplace_back();
  QueueOrderGatherPage(m_doc, data, entry, printed, data.pages.back());
}

CQueuePageOrder::CQueuePageOrder(CTheDocument& doc, const CQueueSort& sort, bool keysOnly)
    : m_doc(doc), m_data(std::make_unique<Data>()) {
  Data& data = *m_data;
  data.sort = sort;
  data.keysOnly = keysOnly;
  data.orderFirst = QueueOrderFirst(sort);
  for (const CObjectsSortKey& key : sort.keys) {
    if (key.Type <= 0) continue;
    if (key.Type != CItemsSort::TYPE_FOLDER) break;
    data.leadingFolders = true;
  }
  for (int i = 0; i < CObjectsSort::KeyCount; ++i) {
    if (sort.keys[i].Type == CItemsSort::TYPE_FOLDER) data.anyFolderKey = true;
    data.fields[i] = QueueOrderFieldOf(sort.keys[i].Field);
  }
  data.keys = doc.PrepareSortKeys(sort);
  for (int i = 0; i < CObjectsSort::KeyCount; ++i) {
    const int32_t type = sort.keys[i].Type;
    const CItemSortKey& key = data.keys[i];
    QueueOrderKeyKind& kind = data.kinds[i];
    if (type == CItemsSort::TYPE_SUBJECT) {
      if (key.token.IsEmpty())
        kind = key.field.IsEmpty() ? QUEUE_KEY_SUBJECT_NAME : QUEUE_KEY_SUBJECT_FIELD;
      else if (key.token == CString(u"{label}") || key.token == CString(u"{sort}"))
        kind = QUEUE_KEY_SUBJECT_TEXT;
      else if (key.token == CString(u"{image:tag}"))
        kind = QUEUE_KEY_SUBJECT_IMAGE_TAG;
      else if (key.token == CString(u"{image:no}") || key.token == CString(u"{relative-height}"))
        kind = QUEUE_KEY_SUBJECT_IMAGE_NUMBER;
      else if (key.token == CString(u"{height}"))
        kind = QUEUE_KEY_SUBJECT_HEIGHT;
    } else if (type == CItemsSort::TYPE_FOLDER) {
      kind = key.field.IsEmpty() ? QUEUE_KEY_FOLDER_TEXT : QUEUE_KEY_FOLDER_FIELD;
    } else if (type >= 256) {
      kind = QUEUE_KEY_QUEUE_FIELD;
    }
  }
}

void CQueuePageOrder::Finish() {
  CTheDocument& doc = m_doc;
  Data& data = *m_data;
  // Texts that only tell subjects and folders apart are compared once per distinct one here.
  std::vector<std::pair<const CString*, int*>> texts;
  texts.reserve(data.subjects.size());
  for (int i = 0; i < CObjectsSort::KeyCount; ++i) {
    const QueueOrderKeyKind kind = data.kinds[i];
    if (kind != QUEUE_KEY_SUBJECT_NAME && kind != QUEUE_KEY_SUBJECT_TEXT &&
        kind != QUEUE_KEY_SUBJECT_IMAGE_TAG && kind != QUEUE_KEY_FOLDER_TEXT)
      continue;
    for (auto& [id, subject] : data.subjects)
      if (!subject.keys[i].error)
        texts.emplace_back(&subject.keys[i].value.text, &subject.keys[i].value.rank);
    QueueOrderRank(texts);
  }
  const auto rankTexts = [&](QueueOrderValue<CString> QueueOrderSubject::*text,
                             int QueueOrderSubject::*rank) {
    for (auto& [id, subject] : data.subjects)
      if (subject.known && !(subject.*text).error)
        texts.emplace_back(&(subject.*text).value, &(subject.*rank));
    QueueOrderRank(texts);
  };
  rankTexts(&QueueOrderSubject::plainSortText, &QueueOrderSubject::plainRank);
  // A sort whose keys compare names never compares the name keys after the plain sort texts.
  bool namesCompared = false;
  for (int i = 0; i < CObjectsSort::KeyCount; ++i)
    if (data.kinds[i] == QUEUE_KEY_SUBJECT_NAME) namesCompared = true;
  if (!namesCompared) rankTexts(&QueueOrderSubject::nameSortKey, &QueueOrderSubject::nameRank);
  if (!data.keysOnly) QueueOrderRankFullTexts(doc, data, namesCompared);
  const auto rankFolder = [&texts](QueueOrderValue<QueueOrderFolder>& folder) {
    if (!folder.error && folder.value.valid) texts.emplace_back(&folder.value.label, &folder.value.rank);
  };
  for (auto& [id, subject] : data.subjects) rankFolder(subject.folder);
  for (auto& [key, folder] : data.objectFolders) rankFolder(folder);
  for (auto& [key, object] : data.objects)
    if (!object.error && object.value.folder.valid)
      texts.emplace_back(&object.value.folder.label, &object.value.folder.rank);
  QueueOrderRank(texts);
  QueueOrderLead(data);
}

CQueuePageOrder::~CQueuePageOrder() = default;

size_t CQueuePageOrder::GetCount() const { return m_data->pages.size(); }

int CQueuePageOrder::Compare(size_t a, size_t b) const {
  const Data& data = *m_data;
  const QueueOrderPage& A = data.pages[a];
  const QueueOrderPage& B = data.pages[b];
  if (const size_t width = data.leadWidth) {
    const int* la = data.lead.data() + a * width;
    const int* lb = data.lead.data() + b * width;
    for (size_t k = 0; k < width; ++k)
      if (la[k] != lb[k]) return la[k] < lb[k] ? -1 : 1;
  }
  if (data.orderFirst)
    if (int result = QueueOrderByOrder(A, B, true)) return result;
  const int objects = QueueOrderSign(CompareQueueSortObjects(data, A, B));
  if (objects != 0 || data.keysOnly) return objects;
  if (int result = QueueOrderValues(A.typeOrder, B.typeOrder)) return result;
  if (int result = QueueOrderByOrder(A, B, false)) return result;
  if (int result = QueueOrderOwners(A.entry.Owner, B.entry.Owner)) return result;
  if (int result = QueueOrderExact(A.description, B.description)) return result;
  if (int result = QueueOrderExact(A.entry.Pose, B.entry.Pose)) return result;
  if (int result = QueueOrderIds(A.entry.Item, B.entry.Item)) return result;
  return QueueOrderValues(uint32_t(A.entry.PageNumber), uint32_t(B.entry.PageNumber));
}

std::vector<size_t> CQueuePageOrder::Sorted() const {
  std::vector<size_t> order(GetCount());
  std::iota(order.begin(), order.end(), size_t(0));
  std::sort(order.begin(), order.end(), [this](size_t a, size_t b) { return Compare(a, b) < 0; });
  return order;
}

int CTheDocument::CompareQueueEntries(const CQueueSort& sort, const CObjectID& a, const CObjectID& b,
                                      bool keysOnly) {
  const CQueuePageOrder order(*this, sort, {a, b}, keysOnly);
  return order.Compare(0, 1);
}

int CTheDocument::CompareQueuePages(const CObjectID& a, const CObjectID& b) {
  return CompareQueueEntries(m_impl->GetQueueSort(), a, b, false);
}
