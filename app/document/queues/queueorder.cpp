// The order in which the print run prints a queue's pages: the job's queue sort over the pages'
// sort objects, then fixed tie-breaks. Every step is one consistent order over pages, so that
// std::sort may use the comparison.
#include <cstdint>
#include <optional>

#include "designs/designs.h"
#include "document/composites/grouptypes.h"
#include "document/thedocument.h"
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

int QueueTypeOrderOf(const CQueueEntry& entry) {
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

// What one comparison needs of a page, gathered once.
struct QueueOrderPage {
  CQueueEntry entry;
  bool printed = false;
  DATE orderDate = 0;
  int itemPosition = -1;
  CString description;
  CDesignSet* designs = nullptr;
  CTypedObjectID sortObject;
};

CTypedObjectID QueueOrderSortObject(CTheDocument& doc, const CQueueEntry& entry) {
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
      return found;
    case OBJECT_KIND_FAMILY: {
      const CIdList members = doc.GetFamilyMembers(found.id);
      const CItemsSort byDefault;
      for (const CObjectID& member :
           doc.SortItems(CIdSet(members.begin(), members.end()), byDefault, nullptr))
        if (doc.GetFamilyMemberInfo(found.id, member).Responsibility)
          return CTypedObjectID(OBJECT_KIND_SUBJECT, member);
      return found;
    }
    default:
      return CTypedObjectID();
  }
}

QueueOrderPage QueueOrderGather(CTheDocument& doc, const CObjectID& page) {
  QueueOrderPage data;
  data.entry = doc.GetQueueEntry(page);
  data.printed = doc.IsQueuePagePrinted(page);
  const CQueueEntry& entry = data.entry;
  if (!entry.OrderKey.IsEmpty()) {
    const COrder order = doc.GetOrder(entry.OrderKey);
    data.orderDate = order.OrderDate;
    for (int i = 0; i < order.m_items.Count(); ++i)
      if (order.m_items[size_t(i)].OrderItemKey == entry.OrderItemKey) {
        data.itemPosition = i;
        break;
      }
  }
  CDesignSets* sets = doc.GetDesignSets();
  if (entry.PageKind == QUEUE_PAGE_GROUP) {
    data.description = doc.GetGroupVersions(entry.GroupPageID).Base.PageLayout;
    if (sets) data.designs = &sets->GroupDesigns();
  } else if (entry.PageKind == QUEUE_PAGE_COMPOSITE) {
    data.description = doc.GetCompositeVersions(entry.CompositePageID).base.PageLayout;
    if (sets) data.designs = &sets->CompositePageDesigns();
  } else {
    data.description = entry.Layout;
    if (sets) data.designs = &sets->PackLayoutDesigns();
  }
  data.sortObject = QueueOrderSortObject(doc, entry);
  return data;
}

// Pages without an order first, in the order they were added; then pages of orders, by the
// order's date and key, and within one order in the order they were added.
int QueueOrderOrders(const QueueOrderPage& a, const QueueOrderPage& b) {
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
  if (int result =
          QueueOrderValues(QueueOrderKeyNumber(a.entry.PageKey), QueueOrderKeyNumber(b.entry.PageKey)))
    return result;
  return byKeyText ? QueueOrderIds(a.entry.PageKey, b.entry.PageKey) : 0;
}

int QueueOrderByOrder(const QueueOrderPage& a, const QueueOrderPage& b, bool byKeyText) {
  if (!a.entry.OrderKey.IsEmpty() && a.entry.OrderKey == b.entry.OrderKey)
    return QueueOrderWithinOrder(a, b, byKeyText);
  return QueueOrderOrders(a, b);
}

// The comparer of the sort's queue fields, handed to the subject comparison.
struct QueueCmp : CItemsComparator {
  QueueCmp(const QueueOrderPage& a, const QueueOrderPage& b) : A(a), B(b) {}

  int Compare(const CString&, const CString&, int, const CString& field) override {
    const int fallback = QueueOrderNoCase(A.description, B.description);
    const auto designText = [&](CString (CDesignSet::*get)(const CString&) const) {
      const auto text = [get](const QueueOrderPage& page) {
        return page.designs && page.designs->Contains(page.description)
                   ? (page.designs->*get)(page.description)
                   : CString();
      };
      const int result = QueueOrderNoCase(text(A), text(B));
      return result != 0 ? result : fallback;
    };
    const auto orFallback = [fallback](int result) { return result != 0 ? result : fallback; };
    if (field == u"{description}") return designText(&CDesignSet::GetName);
    if (field == u"{size-code}") return designText(&CDesignSet::GetSizeCode);
    if (field == u"{price-code}") return designText(&CDesignSet::GetPriceCode);
    if (field == u"{type}")
      return orFallback(QueueOrderValues(QueueTypeOrderOf(A.entry), QueueTypeOrderOf(B.entry)));
    if (field == u"{time}")
      return orFallback(QueueOrderValues(uint32_t(A.entry.PageNumber), uint32_t(B.entry.PageNumber)));
    if (field == u"{printed}") return QueueOrderValues(A.printed, B.printed);
    if (field == u"{customer}") return orFallback(QueueOrderOwners(A.entry.Owner, B.entry.Owner));
    if (field == u"{order}") return QueueOrderOrders(A, B);
    if (field == u"{delivery-code}")
      return QueueOrderNoCase(A.entry.DeliveryOptionCode, B.entry.DeliveryOptionCode);
    if (field == u"{order-source}") return QueueOrderValues(A.entry.Origin, B.entry.Origin);
    return fallback;
  }

  const QueueOrderPage& A;
  const QueueOrderPage& B;
};

// Valid folders first, by caption; the last folder key of the sort's leading ones decides.
int QueueOrderFolders(CTheDocument& doc, const CString& a, const CString& b) {
  const bool validA = !a.IsEmpty() && doc.IsValidFolder(a);
  const bool validB = !b.IsEmpty() && doc.IsValidFolder(b);
  if (validA && validB) return QueueOrderLocale(doc.GetFolderLabel(a), doc.GetFolderLabel(b));
  return validA ? -1 : validB ? 1 : 0;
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

int QueueOrderFamilies(CTheDocument& doc, const CString& a, const CString& b, const CQueueSort& sort) {
  std::optional<int> folders;
  for (const CObjectsSortKey& key : sort.keys)
    if (key.Type == CItemsSort::TYPE_FOLDER)
      folders = QueueOrderFolders(doc, doc.GetFamilyFolder(a), doc.GetFamilyFolder(b));
  if (folders && *folders != 0) return *folders;
  if (int result = QueueOrderNoCase(doc.GetFamilyName(a), doc.GetFamilyName(b))) return result;
  return QueueOrderNoCase(doc.GetFamilyKey(a), doc.GetFamilyKey(b));
}

int QueueOrderSortObjects(CTheDocument& doc, const QueueOrderPage& a, const QueueOrderPage& b,
                          const CQueueSort& sort, QueueCmp& comparer, bool keysOnly) {
  const CTypedObjectID& sa = a.sortObject;
  const CTypedObjectID& sb = b.sortObject;
  std::optional<int> folders;
  for (const CObjectsSortKey& key : sort.keys) {
    if (key.Type <= 0) continue;
    if (key.Type != CItemsSort::TYPE_FOLDER) break;
    folders = QueueOrderFolders(doc, doc.GetObjectFolder(sa), doc.GetObjectFolder(sb));
  }
  if (folders && *folders != 0) return *folders;
  if (int result = QueueOrderValues(QueueOrderKindRank(sa.kind), QueueOrderKindRank(sb.kind))) return result;
  // Kinds of the same rank other than the three are told apart by kind, so that the order
  // does not depend on which page comes first.
  if (int result = QueueOrderValues(sa.kind, sb.kind)) return result;
  switch (sa.kind) {
    case OBJECT_KIND_SUBJECT:
      return doc.CompareItems(sa.id, sb.id, sort, &comparer, keysOnly);
    case OBJECT_KIND_FAMILY:
      return QueueOrderFamilies(doc, sa.id, sb.id, sort);
    case OBJECT_KIND_FOLDER:
      if (int result = QueueOrderLocale(doc.GetFolderLabel(sa.id), doc.GetFolderLabel(sb.id))) return result;
      if (int result = QueueOrderNoCase(doc.GetFolderName(sa.id), doc.GetFolderName(sb.id))) return result;
      return QueueOrderNoCase(doc.GetFolderKey(sa.id), doc.GetFolderKey(sb.id));
    case OBJECT_KIND_IMAGE: {
      const auto index = [&doc](const CString& id) { return id.IsEmpty() ? 0 : doc.GetImageIndex(id); };
      if (int result = QueueOrderValues(index(sa.id), index(sb.id))) return result;
      if (int result = QueueOrderValues(QueueOrderKeyNumber(sa.id), QueueOrderKeyNumber(sb.id)))
        return result;
      return QueueOrderIds(sa.id, sb.id);
    }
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

}  // namespace

int CTheDocument::CompareQueueEntries(const CQueueSort& sort, const CObjectID& a, const CObjectID& b,
                                      bool keysOnly) {
  const QueueOrderPage A = QueueOrderGather(*this, a);
  const QueueOrderPage B = QueueOrderGather(*this, b);
  QueueCmp comparer(A, B);
  if (QueueOrderFirst(sort))
    if (int result = QueueOrderByOrder(A, B, true)) return result;
  const int objects = QueueOrderSortObjects(*this, A, B, sort, comparer, keysOnly);
  if (objects != 0 || keysOnly) return objects;
  if (int result = QueueOrderValues(QueueTypeOrderOf(A.entry), QueueTypeOrderOf(B.entry))) return result;
  if (int result = QueueOrderByOrder(A, B, false)) return result;
  if (int result = QueueOrderOwners(A.entry.Owner, B.entry.Owner)) return result;
  if (int result = QueueOrderExact(A.description, B.description)) return result;
  if (int result = QueueOrderExact(A.entry.Pose, B.entry.Pose)) return result;
  if (int result = QueueOrderIds(A.entry.Item, B.entry.Item)) return result;
  return QueueOrderValues(uint32_t(A.entry.PageNumber), uint32_t(B.entry.PageNumber));
}

int CTheDocument::CompareQueuePages(const CObjectID& a, const CObjectID& b) {
  return CompareQueueEntries(m_impl->GetQueueSort(), a, b, false);
}
