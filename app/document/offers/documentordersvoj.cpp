// The job file's orders topic: the stored orders, order sets, pre-orders and identified lookups,
// and the indexes built over them.
#include "document/offers/documentordersvoj.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>

#include "com/comdef.h"
#include "core/archive.h"
#include "document/vojgatherarchive.h"

// The candidate list is shared and const, so the iterator keeps it alive without copying it.
CTheDocumentVOJ::CMyOrderItemIdentifyIterator::CMyOrderItemIdentifyIterator(
    int32_t kind, std::shared_ptr<const Candidates> candidates)
    : m_kind(kind), m_candidates(std::move(candidates)) {}

bool CTheDocumentVOJ::CMyOrderItemIdentifyIterator::Next() {
  // An iterator without a list, as the default constructor makes it, counts as having no
  // candidates.
  const int32_t count = m_candidates ? int32_t(m_candidates->size()) : 0;
  // The position stops at the count, so calls after the end keep returning false: with two
  // candidates it rests at 2.
  if (m_position < count) ++m_position;
  return m_position < count;
}

CTypedObjectID CTheDocumentVOJ::CMyOrderItemIdentifyIterator::Current() const {
  // The position is not checked here or in Description; both may be called only after Next has
  // returned true.
  return CTypedObjectID(m_kind, (*m_candidates)[size_t(m_position)].first);
}

CString CTheDocumentVOJ::CMyOrderItemIdentifyIterator::Description() const {
  return (*m_candidates)[size_t(m_position)].second;
}

std::unique_ptr<COrderItemIdentifyIterator> CTheDocumentVOJ::CreateOrderItemIdentifyIterator(
    const COrderItemIdentifiyObject& identification) {
  // Callers must handle two kinds of nothing: a null pointer for a subject without data, a family
  // or a folder, and for other kinds an iterator whose Next fails at once.
  switch (identification.Kind()) {
    case OBJECT_KIND_SUBJECT:
      if (!identification.HasData()) return nullptr;
      return OrdersVojSubjectCandidates(*this,
                                        static_cast<const COrderItemIdentifiySubject&>(identification));
    case OBJECT_KIND_FAMILY:
    case OBJECT_KIND_FOLDER:
      return nullptr;
    default:
      return std::make_unique<CMyOrderItemIdentifyIterator>();
  }
}

// ----- the stored orders: "@Orders2" (orders, identified lookups) and "@Orders" (order sets,
// pre-orders) --------------------------------------------------------------------------------

namespace {

// A stream read whole and parsed from memory: the storage answers every small read with a call of
// its own, which over the order table costs far more than the parsing.
class OrdersVojStreamArchive {
 public:
  OrdersVojStreamArchive(CTheDocumentVOJ& doc, IStorage* storage, const char16_t* name) {
    CComPtr<IStream> stream = doc.OpenStream(storage, name, false);
    char buffer[65536];
    ULONG got = 0;
    for (;;) {
      // A stream may deliver fewer bytes than asked for, so reading goes on until a read yields
      // zero bytes.
      const HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
      if (FAILED(hr)) throw Archive::Exception(hr, __FILE__, __LINE__);
      if (got == 0) break;
      m_bytes.insert(m_bytes.end(), buffer, buffer + got);
    }
    // The archive points into m_bytes, so it is created only after the last insert; growing the
    // vector later would leave it with a dangling pointer.
    m_archive = std::make_unique<ArchiveMemory>(m_bytes.data(), int(m_bytes.size()));
  }
  Archive& operator*() { return *m_archive; }
  // Whether the other stream, a flat pre-order table, is the flat form of this one, a table map;
  // both begin with the same schema word.
  bool FlatFormOf(const OrdersVojStreamArchive& flat) const {
    // Both streams need at least the two bytes of the schema word. These are compared first, then
    // skipped, so that only the records reach StoredFlatFormMatches.
    const auto* tables = reinterpret_cast<const BYTE*>(m_bytes.data());
    const auto* other = reinterpret_cast<const BYTE*>(flat.m_bytes.data());
    return m_bytes.size() >= 2 && flat.m_bytes.size() >= 2 && std::memcmp(tables, other, 2) == 0 &&
           StoredFlatFormMatches(tables + 2, m_bytes.size() - 2, other + 2, flat.m_bytes.size() - 2);
  }

 private:
  std::vector<char> m_bytes;
  // Declared after m_bytes, so it is destroyed before the bytes it reads from.
  std::unique_ptr<ArchiveMemory> m_archive;
};

void OrdersVojSchema(Archive& ar) {
  // Only the high byte decides: 0x0100 and 0x0105 both give 1 and pass, while 0x0200 gives 2 and
  // throws.
  if ((ar.ReadSchema() >> 8) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
}

void ReadIdentifiedLookups(Archive& ar, CIdentifiedLookups& lookups) {
  lookups.clear();
  // This schema word is the table's own and follows the one LoadOrders reads for the stream. The
  // writing side puts out both, so dropping either would shift all later reads.
  OrdersVojSchema(ar);
  DWORD count = 0;
  ar.ReadDword(count);
  for (; count > 0; --count) {
    CString signature;
    CObjectID id;
    SHORT kind = 0;
    ar.ReadString(signature);
    ReadObjectID(ar, id);
    ar.ReadWord(kind);
    // If a signature occurs twice, the later record wins.
    lookups[signature] = CTypedObjectID(int32_t(kind), id);
  }
}

void WriteIdentifiedLookups(Archive& ar, const CIdentifiedLookups& lookups) {
  ar.WriteSchema(0x0100);
  ar.WriteDword(DWORD(lookups.size()));
  for (const auto& [signature, object] : lookups) {
    ar.WriteString(signature);
    WriteObjectID(ar, object.id);
    // The kind is stored in 16 bits and read back as a signed SHORT, so -1 is written as 0xFFFF
    // and returns as -1.
    ar.WriteWord(WORD(int16_t(object.kind)));
  }
}

// The stream names for one object kind. The tables and flat streams both carry the pre-orders of
// no set and no customer; the sets stream carries those of the other pairs.
struct OrdersVojGroup {
  int32_t kind;
  const char16_t* tables;
  const char16_t* flat;
  const char16_t* sets;
};

// Folders once shared the families' set stream; a file without a folders' one is read that way.
constexpr OrdersVojGroup kOrdersVojGroups[] = {
    {OBJECT_KIND_SUBJECT, u"@Table", u"@Table2", u"@TableX"},
    {OBJECT_KIND_FAMILY, u"@TableFamilies", u"@TableFamilies2", u"@TableFamiliesX"},
    {OBJECT_KIND_FOLDER, u"@TableFolders1", u"@TableFolders2", u"@TableFoldersX"},
};

// The objects of one kind of a table, by id.
CPreOrderTableMap OrdersVojKindMap(const CPreOrderObjectTable& table, int32_t kind) {
  // The map is keyed by the bare id, since the stream it goes to already implies the kind.
  CPreOrderTableMap map;
  for (const auto& [object, preOrders] : table)
    if (object.kind == kind) map.Set(object.id, preOrders);
  return map;
}

void OrdersVojLoadTopic(CTheDocumentVOJ& doc) { doc.LoadOrders(); }
void OrdersVojSaveTopic(CTheDocumentVOJ& doc) { doc.SaveOrders(); }
void OrdersVojClearTopic(CTheDocumentVOJ& doc) { doc.ClearOrders(); }

// The initializer runs while the program's static objects are set up, which registers the handlers
// without a call from elsewhere; the bool exists only to give it a place.
const bool g_ordersVojRegistered = [] {
  RegisterJobFileTopic(JOBTOPIC_ORDERS,
                       CJobFileTopicHandlers{&OrdersVojLoadTopic, &OrdersVojSaveTopic, &OrdersVojClearTopic});
  return true;
}();

}  // namespace

uint32_t OrdersVojIdNumber(const CString& id) {
  // Ids that are not plain digits give 0 and so never raise the largest number found: "12" gives
  // 12, "12a" gives 0.
  for (int i = 0; i < id.GetLength(); ++i)
    if (id[i] < u'0' || id[i] > u'9') return 0;
  return ParseStrictUnsigned(id);
}

CTheDocumentVOJ::OrdersTopic& CTheDocumentVOJ::Orders() {
  // The topic is created on first use, so the other methods can take the reference without a
  // check.
  if (!ordersTopic) ordersTopic = std::make_shared<OrdersTopic>();
  return *ordersTopic;
}

// Each storage and stream is probed before it is opened, so a job that lacks one simply loads
// without that part. The steps depend on each other: read the tables, drop objects the job no
// longer holds, set the id counters, then number the converted pre-orders.
void CTheDocumentVOJ::LoadOrders() {
  OrdersTopic& topic = Orders();
  IStorage* root = GetStorage();
  if (root && ProbeStorage(root, u"@Orders2")) {
    CComPtr<IStorage> orders2 = OpenStorage(root, u"@Orders2", false);
    if (ProbeStream(orders2, u"@Table")) {
      OrdersVojStreamArchive in(*this, orders2, u"@Table");
      Archive& ar = *in;
      OrdersVojSchema(ar);
      COrders read;
      ReadOrders(ar, read);
      // The orders are taken out of the container so that missing customers can be filled in
      // before they are added to the topic.
      std::vector<COrder> stored = read.Release();
      for (COrder& order : stored) {
        // Only category 0 orders whose customer lacks a kind or an id are completed; the rest keep
        // what was stored.
        if (order.GetSourceCategory() != 0 || (order.m_customer.kind != 0 && !order.m_customer.id.IsEmpty()))
          continue;
        // The last item whose owner is found decides: searched from the end, the first found.
        const auto& items = order.m_items.Items();
        for (auto item = items.rbegin(); item != items.rend(); ++item) {
          // The owner key is tried as a subject, then a family, then a folder. If none matches,
          // the search moves on to the item before it.
          CObjectID id = FindItemByKey(item->m_ownerKey);
          if (!id.IsEmpty()) {
            order.m_customer = CTypedObjectID(OBJECT_KIND_SUBJECT, id);
          } else if (!(id = FindFamilyByKey(item->m_ownerKey)).IsEmpty()) {
            order.m_customer = CTypedObjectID(OBJECT_KIND_FAMILY, id);
          } else if (!(id = FindFolderByKey(item->m_ownerKey)).IsEmpty()) {
            order.m_customer = CTypedObjectID(OBJECT_KIND_FOLDER, id);
          } else {
            continue;
          }
          break;
        }
      }
      topic.orders.AddAll(std::move(stored));
    }
    if (ProbeStream(orders2, u"@ItemIdentifies")) {
      OrdersVojStreamArchive in(*this, orders2, u"@ItemIdentifies");
      Archive& ar = *in;
      OrdersVojSchema(ar);
      ReadIdentifiedLookups(ar, topic.lookups);
    }
  }

  // Pre-orders converted from the older flat tables are numbered once every stored id is known,
  // so that they never repeat one.
  std::vector<std::pair<CTypedObjectID, CPreOrderItems>> converted;
  if (root && ProbeStorage(root, u"@Orders")) {
    CComPtr<IStorage> orders = OpenStorage(root, u"@Orders", false);
    if (ProbeStream(orders, u"@Sets")) {
      OrdersVojStreamArchive in(*this, orders, u"@Sets");
      Archive& ar = *in;
      ReadPreOrderSetNames(ar, topic.setNames);
    }
    for (const OrdersVojGroup& group : kOrdersVojGroups) {
      CPreOrderTableMap tables;
      CPreOrderTable flat;
      // Declared outside the probe because its bytes are still needed for the comparison with the
      // flat stream.
      std::optional<OrdersVojStreamArchive> stored;
      if (ProbeStream(orders, group.tables)) {
        stored.emplace(*this, orders, group.tables);
        Archive& ar = **stored;
        OrdersVojSchema(ar);
        ReadPreOrderTableMap(ar, tables);
      }
      bool flatAsWritten = false;
      if (ProbeStream(orders, group.flat)) {
        OrdersVojStreamArchive in(*this, orders, group.flat);
        // The flat form holds nothing more when its bytes are the flat form of the tables' own, as
        // in every file written since the tables came; it is read only when they differ.
        flatAsWritten = stored && stored->FlatFormOf(in);
        if (!flatAsWritten) {
          Archive& ar = *in;
          OrdersVojSchema(ar);
          ReadPreOrderTable(ar, flat);
        }
      }
      CPreOrderObjectTable& unset = topic.Table(CObjectID(), CObjectID());
      // The stored map has bare ids, so the group supplies the kind that completes them.
      unset.MergeKind(group.kind, tables);
      // When the flat table says something else, only objects missing from the table map are taken
      // from it, so the newer form wins where both know an object.
      if (!flatAsWritten && !tables.FlattensTo(flat))
        for (const auto& [id, items] : flat)
          if (!tables.Contains(id)) converted.emplace_back(CTypedObjectID(group.kind, id), items);
      const char16_t* setsName = group.sets;
      // Ids from the families' stream are merged as folders here; those that are no folder of the
      // job fall out in the validity check below.
      if (group.kind == OBJECT_KIND_FOLDER && !ProbeStream(orders, setsName)) setsName = u"@TableFamiliesX";
      if (ProbeStream(orders, setsName)) {
        OrdersVojStreamArchive in(*this, orders, setsName);
        Archive& ar = *in;
        OrdersVojSchema(ar);
        DWORD count = 0;
        ar.ReadDword(count);
        // Each record is a set id, a customer id and a table map, in the sequence SaveOrders
        // writes them.
        for (; count > 0; --count) {
          CObjectID set, customer;
          CPreOrderTableMap map;
          ReadObjectID(ar, set);
          ReadObjectID(ar, customer);
          ReadPreOrderTableMap(ar, map);
          topic.Table(set, customer).MergeKind(group.kind, map);
        }
      }
    }
  }

  // Only objects the job holds keep their pre-orders.
  uint32_t largestPreOrder = 0;
  for (auto& [set, customers] : topic.preOrders)
    for (auto& [customer, table] : customers) {
      for (auto entry = table.begin(); entry != table.end();) {
        const CTypedObjectID& object = entry->first;
        // Objects of a kind other than these three cannot be checked and are kept.
        const bool valid = object.kind == OBJECT_KIND_SUBJECT  ? IsValidItem(object.id)
                           : object.kind == OBJECT_KIND_FAMILY ? IsValidFamily(object.id)
                           : object.kind == OBJECT_KIND_FOLDER ? IsValidFolder(object.id)
                                                               : true;
        // erase returns the following entry, so the loop advances exactly once either way.
        entry = valid ? std::next(entry) : table.erase(entry);
      }
      for (const auto& [object, preOrders] : table)
        for (const auto& [id, items] : preOrders)
          largestPreOrder = std::max(largestPreOrder, OrdersVojIdNumber(id));
    }
  uint32_t largestSet = 0;
  for (const auto& [id, name] : topic.setNames) largestSet = std::max(largestSet, OrdersVojIdNumber(id));
  // This must come before the first NextPreOrderId below. With stored ids 7 and 12 the counter is
  // given 12, so new ids do not repeat old ones.
  SetPreOrderIdCounters(int32_t(largestPreOrder), int32_t(largestSet));
  for (const auto& [object, items] : converted) {
    const bool valid = object.kind == OBJECT_KIND_SUBJECT  ? IsValidItem(object.id)
                       : object.kind == OBJECT_KIND_FAMILY ? IsValidFamily(object.id)
                                                           : IsValidFolder(object.id);
    // Skipped before an id is drawn, so dropped objects use up no number.
    if (!valid) continue;
    CPreOrderTable table;
    table.Set(NextPreOrderId(), items);
    topic.Table(CObjectID(), CObjectID()).Set(object, table);
  }
  topic.locations.clear();
  // Both indexes are derived from the tables and orders just read, so they are only marked stale
  // and built when first queried.
  topic.locationsStale = true;
  topic.itemIndex.clear();
  topic.itemIndexStale = true;
}

// Each stream's records are gathered and handed to it in one write.
void CTheDocumentVOJ::SaveOrders() {
  IStorage* root = GetStorage();
  // A document without a storage has nowhere to write, and the save ends without an error.
  if (!root) return;
  OrdersTopic& topic = Orders();
  {
    // The inner block releases this storage before the next one is opened.
    CComPtr<IStorage> orders2 = OpenStorage(root, u"@Orders2", true);
    WriteGathered(OpenStream(orders2, u"@Table", true), [&](Archive& ar) {
      ar.WriteSchema(0x0100);
      WriteOrders(ar, topic.orders);
    });
    WriteGathered(OpenStream(orders2, u"@ItemIdentifies", true), [&](Archive& ar) {
      // One schema word for the stream; WriteIdentifiedLookups adds the table's own, and the
      // loader reads both.
      ar.WriteSchema(0x0100);
      WriteIdentifiedLookups(ar, topic.lookups);
    });
  }
  CComPtr<IStorage> orders = OpenStorage(root, u"@Orders", true);
  WriteGathered(OpenStream(orders, u"@Sets", true),
                [&](Archive& ar) { WritePreOrderSetNames(ar, topic.setNames); });
  // An empty table stands in when nothing is filed under no set and no customer. Looking it up
  // with find instead of Table keeps saving from changing the topic.
  static const CPreOrderObjectTable kNone;
  const CPreOrderObjectTable* unset = &kNone;
  if (auto set = topic.preOrders.find(CObjectID()); set != topic.preOrders.end())
    if (auto customer = set->second.find(CObjectID()); customer != set->second.end())
      unset = &customer->second;
  for (const OrdersVojGroup& group : kOrdersVojGroups) {
    const CPreOrderTableMap tables = OrdersVojKindMap(*unset, group.kind);
    WriteGathered(OpenStream(orders, group.tables, true), [&](Archive& ar) {
      ar.WriteSchema(0x0100);
      WritePreOrderTableMap(ar, tables);
    });
    // The same pre-orders in the older flat form, which the loader then finds equal.
    WriteGathered(OpenStream(orders, group.flat, true), [&](Archive& ar) {
      ar.WriteSchema(0x0100);
      WriteFlattenedPreOrderTable(ar, tables);
    });
    // The entries are collected before writing because their count precedes them in the stream.
    std::vector<std::tuple<CObjectID, CObjectID, CPreOrderTableMap>> entries;
    for (const auto& [set, customers] : topic.preOrders)
      for (const auto& [customer, table] : customers) {
        // The pair of no set and no customer is already in the two streams above.
        if (set.IsEmpty() && customer.IsEmpty()) continue;
        CPreOrderTableMap map = OrdersVojKindMap(table, group.kind);
        // Pairs without objects of this kind are left out and not counted: of three pairs, one
        // without families, the families' stream records two.
        if (!map.empty()) entries.emplace_back(set, customer, std::move(map));
      }
    WriteGathered(OpenStream(orders, group.sets, true), [&](Archive& ar) {
      ar.WriteSchema(0x0100);
      ar.WriteDword(DWORD(entries.size()));
      for (const auto& [set, customer, map] : entries) {
        WriteObjectID(ar, set);
        WriteObjectID(ar, customer);
        WritePreOrderTableMap(ar, map);
      }
    });
  }
}

void CTheDocumentVOJ::ClearOrders() {
  OrdersTopic& topic = Orders();
  topic.orders.Clear();
  topic.itemIndex.clear();
  // An emptied index is marked stale as well, so the next query rebuilds it from whatever has been
  // loaded by then.
  topic.itemIndexStale = true;
  topic.lookups.clear();
  topic.preOrders.clear();
  topic.locations.clear();
  topic.locationsStale = true;
  topic.setNames.clear();
  packageCache.clear();
  packageCacheStale = true;
  // Numbering starts over with the empty job; LoadOrders raises the counters again from the stored
  // ids.
  SetPreOrderIdCounters(0, 0);
}

namespace {

// The typed id an order item is filed under; none for items of tickets, the job or no owner.
bool OrdersVojItemOwner(CTheDocumentVOJ& doc, const COrderItem& item, CTypedObjectID& owner) {
  // A true result means the owner was filled in, not that it exists: if the key finds nothing, the
  // id is empty.
  switch (item.m_ownerKind) {
    case ORDER_OWNER_SUBJECT:
      owner = CTypedObjectID(OBJECT_KIND_SUBJECT, doc.FindItemByKey(item.m_ownerKey));
      return true;
    case ORDER_OWNER_FOLDER:
      owner = CTypedObjectID(OBJECT_KIND_FOLDER, doc.FindFolderByKey(item.m_ownerKey));
      return true;
    case ORDER_OWNER_FAMILY:
      owner = CTypedObjectID(OBJECT_KIND_FAMILY, doc.FindFamilyByKey(item.m_ownerKey));
      return true;
    default:
      return false;
  }
}

}  // namespace

void CTheDocumentVOJ::IndexOrderItems(const CString& orderKey) {
  // The order must already be stored, since it is fetched by key; the full rebuild calls
  // IndexOrderItemsOf directly.
  IndexOrderItemsOf(Orders().orders.Find(orderKey));
}

void CTheDocumentVOJ::IndexOrderItemsOf(const COrder& order) {
  OrdersTopic& topic = Orders();
  int32_t position = 0;
  for (const COrderItem& item : order.m_items) {
    CTypedObjectID owner;
    if (OrdersVojItemOwner(*this, item, owner)) topic.itemIndex[owner].insert({order.OrderKey, position});
    // Counted for items without an owner too, because the position is later used as an index into
    // m_items. In an order of a ticket followed by two items of one subject, that subject gets 1
    // and 2.
    ++position;
  }
}

void CTheDocumentVOJ::UnindexOrderItems(const CString& orderKey) {
  OrdersTopic& topic = Orders();
  // The owners and positions are worked out just as IndexOrderItemsOf does, so the pairs erased
  // are those it inserted; the two must change together.
  const COrder& order = topic.orders.Find(orderKey);
  int32_t position = 0;
  for (const COrderItem& item : order.m_items) {
    CTypedObjectID owner;
    if (OrdersVojItemOwner(*this, item, owner))
      if (auto it = topic.itemIndex.find(owner); it != topic.itemIndex.end())
        it->second.erase({orderKey, position});
    ++position;
  }
}

std::set<CIdPair, CIdPairLess> CTheDocumentVOJ::GetPreOrderLocations(const CTypedObjectID& object) {
  OrdersTopic& topic = Orders();
  // AddObjectPreOrder and RemoveObjectPreOrders keep a current index up to date, so the full pass
  // over all tables runs only after a load, a clear or a move between sets.
  if (topic.locationsStale) {
    topic.locations.clear();
    for (const auto& [set, customers] : topic.preOrders)
      for (const auto& [customer, table] : customers)
        for (const CTypedObjectID& key : table.Keys()) topic.locations[key].insert(CIdPair{set, customer});
    topic.locationsStale = false;
  }
  auto it = topic.locations.find(object);
  // The set is returned by value, so callers can loop over it while the index itself is changed;
  // an object without pre-orders gets an empty one.
  return it == topic.locations.end() ? std::set<CIdPair, CIdPairLess>() : it->second;
}
