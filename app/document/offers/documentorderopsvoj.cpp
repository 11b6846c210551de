// The job file's order operations: orders, order sets, pre-orders and what an object ordered.
#include <algorithm>
#include <string>

#include "com/comdef.h"
#include "document/offers/documentordersvoj.h"
#include "document/offers/orderprocessingevents.h"
#include "orders/orderevents.h"
#include "registry/profile.h"

namespace {

// Every item list of the object's pre-orders, in location and pre-order order.
std::vector<const CPreOrderItems*> OrderOpsVojItemLists(CTheDocumentVOJ& doc, const CTypedObjectID& object) {
  // The vector holds pointers to the item lists, not copies of them, so callers use the result at
  // once, before any pre-order changes.
  std::vector<const CPreOrderItems*> lists;
  CTheDocumentVOJ::OrdersTopic& topic = doc.Orders();
  // GetPreOrderLocations rebuilds a stale location index first and returns its own copy, so the
  // walk covers each set and customer the object is filed under.
  for (const CIdPair& location : doc.GetPreOrderLocations(object))
    for (const auto& entry : topic.Table(location.first, location.second).Find(object))
      lists.push_back(&entry.second);
  return lists;
}

}  // namespace

// ----- orders ---------------------------------------------------------------------------------

std::vector<CString> CTheDocumentVOJ::GetAllOrderKeys() {
  OrdersTopic& topic = Orders();
  // The keys come in stored order and ignore the OrdersFilter setting, unlike those of
  // GetOrderKeys.
  std::vector<CString> keys;
  for (int32_t i = 0; i < topic.orders.Count(); ++i) keys.push_back(topic.orders.At(i).OrderKey);
  return keys;
}

std::vector<CString> CTheDocumentVOJ::GetOrderKeys() {
  // The setting is read on each call, so a change takes effect the next time the list is asked
  // for.
  int filter = int(GetProfileIntW(u"Settings", u"OrdersFilter", 0));
  // A value outside 0 to 4 counts as 0, so a stored 7 lists all orders.
  if (filter < 0 || filter > 4) filter = 0;
  OrdersTopic& topic = Orders();
  std::vector<CString> keys;
  for (int32_t i = 0; i < topic.orders.Count(); ++i) {
    const COrder& order = topic.orders.At(i);
    const int32_t category = order.GetSourceCategory();
    // Filter 0 matches no case below, so keep stays true for it.
    bool keep = true;
    switch (filter) {
      // Filters 1, 3 and 4 select the source categories 0, 1 and 2; filter 2 is a narrower form of
      // filter 1.
      case 1:
        keep = category == 0;
        break;
      case 2:
        // The options keep no current order set: as in the job database, the pre-orders of none.
        keep = category == 0 && order.PreOrderSetID.IsEmpty();
        break;
      case 3:
        keep = category == 1;
        break;
      case 4:
        keep = category == 2;
        break;
    }
    if (keep) keys.push_back(order.OrderKey);
  }
  return keys;
}

// Returned by value, so the caller's order stays as it was when the stored ones change later.
COrder CTheDocumentVOJ::GetOrder(const CString& orderKey) { return Orders().orders.Find(orderKey); }

COrderItem CTheDocumentVOJ::FindOrderByItemKey(const CString& orderItemKey) {
  return Orders().orders.GetItem(orderItemKey);
}

void CTheDocumentVOJ::ProcessOrders(const COrder& order) {
  OrdersTopic& topic = Orders();
  // The begin and end events bracket the change, so the end event fires only once the order is
  // stored and indexed.
  Fire(ProcessOrdersBeginEvent());
  topic.orders.Add(order);
  // This runs after Add because IndexOrderItems looks the order up by its key. A stale index is
  // left alone: GetObjectOrderItems rebuilds it from all stored orders, this one included.
  if (!topic.itemIndexStale) IndexOrderItems(order.OrderKey);
  SetModified();
  Fire(ProcessOrdersEndEvent());
}

void CTheDocumentVOJ::RemoveOrders(const CString& orderKey) {
  OrdersTopic& topic = Orders();
  Fire(ProcessOrdersBeginEvent());
  // This must come before Remove, since UnindexOrderItems reads the stored order's items to learn
  // which index entries to erase.
  if (!topic.itemIndexStale) UnindexOrderItems(orderKey);
  topic.orders.Remove(orderKey);
  SetModified();
  Fire(ProcessOrdersEndEvent());
}

std::vector<std::pair<COrderItem, CString>> CTheDocumentVOJ::GetObjectOrderItems(
    const CTypedObjectID& object, const std::vector<int32_t>& groups, const std::vector<int32_t>& kinds) {
  OrdersTopic& topic = Orders();
  // The item index is built on first need and then kept current by ProcessOrders and RemoveOrders,
  // so a full pass over the orders happens only after it was marked stale.
  if (topic.itemIndexStale) {
    topic.itemIndex.clear();
    // The number of orders serves as an estimate of the number of owners; it only saves rehashing.
    topic.itemIndex.reserve(size_t(topic.orders.Count()));
    for (int32_t i = 0; i < topic.orders.Count(); ++i) IndexOrderItemsOf(topic.orders.At(i));
    topic.itemIndexStale = false;
  }
  const auto found = topic.itemIndex.find(object);
  if (found == topic.itemIndex.end()) return {};
  // The references are a sorted set, so items come out by order key and then by position in the
  // order, not in the sequence the orders are stored in.
  const std::set<std::pair<CString, int32_t>>& refs = found->second;
  auto admits = [](const std::vector<int32_t>& list, int32_t value) {
    // An empty list sets no restriction, so passing {} for kinds admits each variant.
    return list.empty() || std::find(list.begin(), list.end(), value) != list.end();
  };
  std::vector<std::pair<COrderItem, CString>> result;
  result.reserve(refs.size());
  for (const auto& [orderKey, position] : refs) {
    const COrder& order = topic.orders.Find(orderKey);
    // A position must still lie inside the order: with three items, positions 0 to 2 are used and
    // 3 is skipped.
    if (position < 0 || position >= order.m_items.Count()) continue;
    // Groups are compared with the source category and kinds with the source variant; an order
    // must pass both.
    if (!admits(groups, order.GetSourceCategory()) || !admits(kinds, order.GetSourceVariant())) continue;
    result.emplace_back(order.m_items[position], orderKey);
  }
  return result;
}

CString CTheDocumentVOJ::GetObjectOrdersText(const CTypedObjectID& object, const CString& setFilter) {
  // Categories 0 and 1 only, with any variant; items of category 2 orders stay out of the text.
  std::vector<std::pair<COrderItem, CString>> items = GetObjectOrderItems(object, {0, 1}, {});
  // The filter "*" stands for all sets; anything else must equal the order's set id exactly.
  if (setFilter != u"*")
    std::erase_if(items, [&](const std::pair<COrderItem, CString>& entry) {
      return Orders().orders.Find(entry.second).PreOrderSetID != setFilter;
    });
  return OrderedPackagesText(*this, items);
}

CString CTheDocumentVOJ::GetOrderText(const CString& orderKey) {
  const COrder order = Orders().orders.Find(orderKey);
  std::vector<std::pair<COrderItem, CString>> items;
  // All items of the order are taken, whoever owns them, and each is paired with the key as
  // OrderedPackagesText expects.
  for (const COrderItem& item : order.m_items) items.emplace_back(item, orderKey);
  return OrderedPackagesText(*this, items);
}

// ----- order sets -----------------------------------------------------------------------------

CIdList CTheDocumentVOJ::GetOrderSets() {
  // An entry with an empty id is passed over, so the result names real sets only.
  CIdList sets;
  for (const auto& [id, name] : Orders().setNames)
    if (!id.IsEmpty()) sets.push_back(id);
  return sets;
}

CString CTheDocumentVOJ::GetOrderSetName(const CString& set) {
  // An unknown id is not remembered: the order sets would then list a set that does not exist.
  const CPreOrderSetNames& names = Orders().setNames;
  auto it = names.find(CObjectID(set));
  return it == names.end() ? CString() : it->second;
}

CString CTheDocumentVOJ::AddOrderSet(const CString& name) {
  const CString id = NextOrderSetId();
  // The name is stored before the event fires, so a listener can already look the new id up.
  Orders().setNames.emplace(CObjectID(id), name);
  SetModified();
  Fire(AddOrderSetEvent(id));
  return id;
}

void CTheDocumentVOJ::MoveToOrderSet(const CString& targetSetID, const CString& sourceSetID) {
  OrdersTopic& topic = Orders();
  if (auto source = topic.preOrders.find(CObjectID(sourceSetID)); source != topic.preOrders.end()) {
    // The tables are copied first because Table can add entries to the very map being walked, and
    // source and target may share a customer.
    const auto customers = source->second;
    for (const auto& [customer, table] : customers)
      for (const auto& [object, preOrders] : table) topic.Table(targetSetID, customer).Set(object, preOrders);
  }
  topic.setNames.erase(CObjectID(sourceSetID));
  // The move touches many objects at once, so the location index is marked stale and rebuilt by
  // the next GetPreOrderLocations instead of being patched.
  topic.locationsStale = true;
  Fire(MoveOrderSetEvent(targetSetID, sourceSetID));
  SetModified();
}

void CTheDocumentVOJ::RemoveOrderSet(const CString& setID) {
  // Only the name entry goes here; pre-orders are erased object by object through
  // RemoveObjectPreOrders.
  Orders().setNames.erase(CObjectID(setID));
  SetModified();
  Fire(RemoveOrderSetEvent(setID));
}

void CTheDocumentVOJ::RenameOrderSet(const CString& setID, const CString& name) {
  // Indexing assigns the name whether or not the set had an entry before.
  Orders().setNames[CObjectID(setID)] = name;
  SetModified();
  Fire(RenameOrderSetEvent(setID));
}

// ----- pre-orders -----------------------------------------------------------------------------

CString CTheDocumentVOJ::AddObjectPreOrder(const CTypedObjectID& object, const CPreOrderItems& items,
                                           const CString& customerID, const CString& setID) {
  OrdersTopic& topic = Orders();
  const CString id = NextPreOrderId();
  CPreOrderObjectTable& table = topic.Table(setID, customerID);
  // The object's table is copied, extended and set back, so its earlier pre-orders for this set
  // and customer stay beside the new one.
  CPreOrderTable preOrders = table.Find(object);
  preOrders.Set(id, items);
  table.Set(object, preOrders);
  // A current location index is patched in place; a stale one needs nothing, as its rebuild reads
  // the tables.
  if (!topic.locationsStale) topic.locations[object].insert(CIdPair{setID, customerID});
  Fire(ObjectOrderChangeEvent(object, setID));
  SetModified();
  return id;
}

CString CTheDocumentVOJ::SetObjectPreOrder(const CTypedObjectID& object, const CPreOrderItems& items,
                                           const CString& customerID, const CString& setID) {
  // Emptying the table first leaves the object exactly one pre-order here, under a new id. Its
  // pre-orders for other sets and customers are untouched, and the change event fires once, from
  // AddObjectPreOrder.
  Orders().Table(setID, customerID).Set(object, CPreOrderTable());
  return AddObjectPreOrder(object, items, customerID, setID);
}

CPreOrderGroups CTheDocumentVOJ::GetPreOrderGroups(const CTypedObjectID& object) {
  CPreOrderGroups groups;
  OrdersTopic& topic = Orders();
  for (const CIdPair& location : GetPreOrderLocations(object)) {
    // Indexing creates the group even when the object's table there is empty, so a group may hold
    // no pre-orders.
    CPreOrderIdMap& preOrders = groups[{location.first, location.second}];
    for (const auto& [id, items] : topic.Table(location.first, location.second).Find(object))
      preOrders[id] = items;
  }
  return groups;
}

CPreOrderIdMap CTheDocumentVOJ::GetPreOrderItems(const CTypedObjectID& object, const CString& customerID,
                                                 const CString& setID) {
  CPreOrderIdMap preOrders;
  OrdersTopic& topic = Orders();
  // Both levels are searched with find, not Table, so asking about an unknown set or customer adds
  // no empty table.
  auto set = topic.preOrders.find(CObjectID(setID));
  if (set == topic.preOrders.end()) return preOrders;
  auto customer = set->second.find(CObjectID(customerID));
  if (customer == set->second.end()) return preOrders;
  for (const auto& [id, items] : customer->second.Find(object)) preOrders[id] = items;
  return preOrders;
}

std::vector<CTypedObjectID> CTheDocumentVOJ::GetPreOrderObjects(const CString& setID) {
  std::vector<CTypedObjectID> objects;
  OrdersTopic& topic = Orders();
  auto set = topic.preOrders.find(CObjectID(setID));
  if (set == topic.preOrders.end()) return objects;
  // An object may have pre-orders under several customers of the set; it is listed once, where it
  // is first met.
  std::set<CTypedObjectID, CTypedObjectIDLess> seen;
  for (const auto& [customer, table] : set->second)
    for (const CTypedObjectID& object : table.Keys())
      if (seen.insert(object).second) objects.push_back(object);
  return objects;
}

bool CTheDocumentVOJ::HasPreOrders(const CTypedObjectID& object, const CString& setFilter) {
  OrdersTopic& topic = Orders();
  for (const CIdPair& location : GetPreOrderLocations(object)) {
    if (setFilter != u"*" && location.first != setFilter) continue;
    // A location alone proves nothing, because the index lists objects by key and a key can have
    // an empty table.
    if (!topic.Table(location.first, location.second).Find(object).IsEmpty()) return true;
  }
  return false;
}

void CTheDocumentVOJ::RemoveObjectPreOrders(const CTypedObjectID& object, const CString& setID) {
  OrdersTopic& topic = Orders();
  // The customer ids are collected first, so no iterator into the map is held while tables change
  // and events run listeners.
  std::vector<CObjectID> customers;
  if (auto set = topic.preOrders.find(CObjectID(setID)); set != topic.preOrders.end())
    for (const auto& entry : set->second) customers.push_back(entry.first);
  for (const CObjectID& customer : customers) {
    topic.Table(setID, customer).Erase(object);
    if (!topic.locationsStale)
      if (auto it = topic.locations.find(object); it != topic.locations.end())
        it->second.erase(CIdPair{setID, customer});
    // With no stored orders there is nothing to remove, so the processing events are not fired.
    if (topic.orders.Count() == 0) continue;
    Fire(ProcessOrdersBeginEvent());
    bool removed = false;
    const std::vector<COrder>& list = topic.orders.Orders();
    // Walking backwards keeps the remaining positions right: with matches at 1 and 2, removing 2
    // first leaves the order at 1 in place.
    for (int32_t i = int32_t(list.size()) - 1; i >= 0; --i) {
      const COrder& order = topic.orders.Orders()[size_t(i)];
      if (order.PreOrderSetID == setID && order.m_customer == object) {
        topic.orders.RemoveAt(i);
        removed = true;
      }
    }
    // Orders removed by position are not taken out of the item index one by one, so the whole
    // index is dropped and rebuilt on the next query.
    if (removed) {
      topic.itemIndex.clear();
      topic.itemIndexStale = true;
    }
    Fire(ProcessOrdersEndEvent());
  }
  // Fired once after all customers are done, and also when the set held nothing for the object.
  Fire(ObjectOrderChangeEvent(object, setID));
  SetModified();
}

void CTheDocumentVOJ::SetPreOrderItems(const CString& preOrderID, const CPreOrderItems& items) {
  // Only the table of no set and no customer is searched. The first object holding the id gets the
  // new items; an unknown id changes nothing and fires no event.
  CPreOrderObjectTable& table = Orders().Table(CObjectID(), CObjectID());
  for (auto& [object, preOrders] : table) {
    if (!preOrders.Find(preOrderID)) continue;
    preOrders.Set(preOrderID, items);
    Fire(ObjectOrderChangeEvent(object, CString()));
    SetModified();
    return;
  }
}

// ----- what an object ordered -----------------------------------------------------------------

CTally CTheDocumentVOJ::GetOrderItemProducts(const CTypedObjectID& object, int32_t productType) {
  // Each pre-order is tallied by itself and merged by text, so the same product in two sets ends
  // up in one total. Sets and customers are not told apart.
  CTally totals;
  for (const CPreOrderItems* items : OrderOpsVojItemLists(*this, object))
    for (const auto& [text, copies] : TotalPreOrderCopies(*items, productType))
      totals[text] = AddCopies(totals[text], copies);
  return totals;
}

COrderedComponents CTheDocumentVOJ::GetOrderItemComponents(const CTypedObjectID& object,
                                                           int32_t productType) {
  COrderedComponents totals;
  for (const CPreOrderItems* items : OrderOpsVojItemLists(*this, object))
    for (const auto& [text, copies] : TotalPreOrderCopies(*items, productType)) {
      // Copies are counted per text only, so each text has a single inner entry with an empty key.
      int32_t& total = totals[text][CString()];
      total = AddCopies(total, copies);
    }
  return totals;
}

COleCurrency CTheDocumentVOJ::GetOrderItemPrice(const CTypedObjectID& object, const CString& setID) {
  const CPackages& packages = GetPackageList();
  // A price without valid status counts as zero; added as it is, it would make the whole total
  // invalid.
  auto counted = [](const COleCurrency& price) {
    return price.GetStatus() == COleCurrency::valid ? price : COleCurrency(0, 0);
  };
  COleCurrency total(0, 0);
  for (const auto& [group, preOrders] : GetPreOrderGroups(object)) {
    // As in the other set filters, "*" takes pre-orders of all sets.
    if (setID != u"*" && group.first != setID) continue;
    for (const auto& [id, items] : preOrders)
      for (const CPreOrderItem& item : items) {
        // An item with a package code is priced as a package and its contents are not added again:
        // three copies at 12.50 give 37.50. A code missing from the price list adds nothing.
        if (!item.m_packageCode.IsEmpty()) {
          // Copies of a package count as they do for contents and in the job database.
          if (packages.HasPackage(item.m_packageCode))
            total += counted(packages.GetPackagePrice(item.m_packageCode)) * item.m_copies;
          continue;
        }
        for (const CPreOrderContent& content : item.m_contents) {
          // Starting from zero means that an unlisted portrait code, or a content of another kind,
          // leaves the total unchanged.
          COleCurrency price(0, 0);
          if (content.m_kind == PREORDER_KIND_PORTRAIT) {
            const CString code = content.GetField(0);
            if (packages.HasPackPrice(code)) price = counted(packages.GetPackPrice(code));
          } else if (content.m_kind == PREORDER_KIND_COMPOSITE) {
            price = counted(packages.GetCompositeGroupPrice());
          } else if (content.m_kind == PREORDER_KIND_GROUP) {
            price = counted(packages.GetTraditionalGroupPrice());
          }
          // Two copies at 4.00 add 8.00, and zero copies add nothing.
          if (content.m_copies != 1) price = price * content.m_copies;
          total += price;
        }
      }
  }
  return total;
}

// ----- identified lookups ---------------------------------------------------------------------

void CTheDocumentVOJ::AddIdentifiedLookup(const CString& identifyKey, const CTypedObjectID& object) {
  // One object per key: a later identification replaces an earlier one.
  Orders().lookups[identifyKey] = object;
}

CIdentifiedLookups CTheDocumentVOJ::GetIdentifiedLookups() { return Orders().lookups; }
