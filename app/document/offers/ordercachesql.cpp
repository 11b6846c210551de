// The orders of a database job in memory: by order key with an index by item key, the order ids,
// and the order items of each subject, family and folder.
#include <stdexcept>

#include "document/offers/jobpairssql.h"
#include "document/offers/ordercachessql.h"

namespace {

// Zero until the handler is registered. It is shared by all back ends, so registration happens
// once; the handler is passed the back end it has to reset.
int g_orderCachesResetHandler = 0;

[[noreturn]] void OrderCacheMissingKey() {
  throw std::invalid_argument("Invalid argument for CTheDocumentSQL::COrderCache::operator[]()");
}

// Static, so that callers returning a reference have an object that outlives the call.
const COrder& OrderCacheEmptyOrder() {
  static const COrder empty;
  return empty;
}

}  // namespace

// Unlike the operator of std::map, a lookup here does not create an entry for an unknown key.
COrder& CTheDocumentSQL::COrderCache::operator[](const CString& orderKey) {
  auto it = m_orders.find(orderKey);
  if (it == m_orders.end()) OrderCacheMissingKey();
  return it->second;
}

// The index is built on the first lookup, by a walk over all cached orders; later lookups rely on
// Insert and Erase having kept it current. If an item key occurs twice, emplace keeps the first
// one found.
COrderItemRef CTheDocumentSQL::COrderCache::find_order_item(const CString& orderItemKey) {
  if (!m_indexBuilt) {
    for (const auto& [key, order] : m_orders)
      for (int32_t i = 0; i < order.m_items.Count(); ++i)
        m_itemIndex.emplace(order.m_items[i].OrderItemKey, COrderItemRef{key, i});
    m_indexBuilt = true;
  }
  auto it = m_itemIndex.find(orderItemKey);
  if (it == m_itemIndex.end())
    throw std::invalid_argument("Invalid argument for CTheDocumentSQL::COrderCache::find_order_item()");
  return it->second;
}

void CTheDocumentSQL::COrderCache::Insert(const COrder& order) {
  auto [it, inserted] = m_orders.emplace(order.OrderKey, order);
  // Before the index exists there is nothing to keep up: the first lookup will pick up this order
  // with the rest. A rejected duplicate must not be indexed either, as its positions need not fit
  // the order that stayed.
  if (!inserted || !m_indexBuilt) return;
  for (int32_t i = 0; i < order.m_items.Count(); ++i)
    m_itemIndex.emplace(order.m_items[i].OrderItemKey, COrderItemRef{order.OrderKey, i});
}

void CTheDocumentSQL::COrderCache::Erase(const CString& orderKey) {
  auto it = m_orders.find(orderKey);
  if (it == m_orders.end()) OrderCacheMissingKey();
  // The item keys are read from the order itself, so the index entries have to go before the order
  // does.
  if (m_indexBuilt)
    for (const COrderItem& item : it->second.m_items) m_itemIndex.erase(item.OrderItemKey);
  m_orders.erase(it);
}

void CTheDocumentSQL::COrderCache::Clear() {
  m_orders.clear();
  m_itemIndex.clear();
}

void docoffers::ReloadOrderCaches(CTheDocumentSQL::OrderCachesState& state) {
  state.orders.Clear();
  state.ordersReload = true;
  state.orderIds.clear();
  state.orderIdsReload = true;
  state.objectOrders.clear();
  state.objectOrdersReload = true;
  state.setNames.clear();
  state.setNamesReload = true;
  state.preOrders.clear();
  state.preOrdersReload = true;
  state.preOrderIndex.clear();
  state.preOrderIndexReload = true;
  // These last three have no reload flag; being empty is all that marks them as outdated.
  state.setPrices.clear();
  state.orderedProducts.clear();
  state.orderedComponents.clear();
}

void docoffers::AfterOrderCommit(CTheDocumentSQL& backEnd,
                                 const std::function<void(CTheDocumentSQL::OrderCachesState&)>& patch) {
  CTheDocumentSQL::OrderCachesState& state = backEnd.OrderCaches();
  // The write's own transaction must already be closed here, since any depth above zero is taken
  // for an enclosing one.
  if (backEnd.GetServer().TransactionDepth() > 0)
    ReloadOrderCaches(state);
  else
    patch(state);
}

// Creates the state on first use and again after a job-state reset, so a reference obtained here
// must not be kept across a reset.
CTheDocumentSQL::OrderCachesState& CTheDocumentSQL::OrderCaches() {
  if (!g_orderCachesResetHandler)
    g_orderCachesResetHandler =
        AddJobStateResetHandler([](CTheDocumentSQL& backEnd) { backEnd.m_orderCaches.reset(); });
  if (!m_orderCaches) m_orderCaches = std::make_shared<OrderCachesState>();
  return *m_orderCaches;
}

// The reference points into the cache and is invalidated by a later reload, which any call with an
// uncached key causes. Callers that go on to use the back end should take a copy, as the index
// functions below do.
const COrder& CTheDocumentSQL::GetCachedOrder(const CString& orderKey) {
  OrderCachesState& state = OrderCaches();
  if (state.ordersReload) {
    state.orders.Clear();
    LoadOrderCache();
    state.ordersReload = false;
    return state.orders[orderKey];
  }
  if (auto it = state.orders.Orders().find(orderKey); it != state.orders.Orders().end()) return it->second;
  // Another workstation may have added the order. A failing reload is the caller's to hear of:
  // answering the empty order would make a lost connection look like an unknown key.
  state.ordersReload = true;
  // The flag was raised before this and is lowered only after the load, so if the load throws, the
  // next call starts over instead of trusting a half-filled cache.
  state.orders.Clear();
  LoadOrderCache();
  state.ordersReload = false;
  auto it = state.orders.Orders().find(orderKey);
  return it == state.orders.Orders().end() ? OrderCacheEmptyOrder() : it->second;
}

COrderIdCache& CTheDocumentSQL::GetOrderIdCache() {
  OrderCachesState& state = OrderCaches();
  if (state.orderIdsReload) {
    LoadJobTextPairs(*this, "SELECT OrderKey,OrderID FROM Orders WHERE JobID=?", state.orderIds);
    state.orderIdsReload = false;
  }
  return state.orderIds;
}

namespace {

// Calls visit with the owning object and the item's position for each item owned by a subject,
// folder or family; items with another owner kind are passed over. The order stores owner keys, so
// each is looked up to get the id the index uses.
template <class Visit>
void OrderCacheForEachObject(CTheDocumentSQL& backEnd, const COrder& order, Visit visit) {
  for (int32_t i = 0; i < order.m_items.Count(); ++i) {
    const COrderItem& item = order.m_items[i];
    switch (item.m_ownerKind) {
      case ORDER_OWNER_SUBJECT:
        visit(CTypedObjectID(OBJECT_KIND_SUBJECT, backEnd.FindItemByKey(item.m_ownerKey)), i);
        break;
      case ORDER_OWNER_FOLDER:
        visit(CTypedObjectID(OBJECT_KIND_FOLDER, backEnd.FindFolderByKey(item.m_ownerKey)), i);
        break;
      case ORDER_OWNER_FAMILY:
        visit(CTypedObjectID(OBJECT_KIND_FAMILY, backEnd.FindFamilyByKey(item.m_ownerKey)), i);
        break;
      default:
        break;
    }
  }
}

}  // namespace

// Adding the same order twice changes nothing, as each object's entries form a set. An order with
// items 0 and 2 for one subject gives that subject two entries, (key, 0) and (key, 2).
void CTheDocumentSQL::AddOrderToObjectIndex(const CString& orderKey) {
  const COrder order = GetCachedOrder(orderKey);
  CObjectOrderIndex& index = OrderCaches().objectOrders;
  OrderCacheForEachObject(*this, order, [&](const CTypedObjectID& object, int32_t position) {
    index[object].insert(COrderItemRef{orderKey, position});
  });
}

// Finds the entries through the order's items, so it has to run while the order can still be read,
// before it is erased from the cache. An object whose last entry goes keeps an empty set.
void CTheDocumentSQL::RemoveOrderFromObjectIndex(const CString& orderKey) {
  const COrder order = GetCachedOrder(orderKey);
  CObjectOrderIndex& index = OrderCaches().objectOrders;
  OrderCacheForEachObject(*this, order, [&](const CTypedObjectID& object, int32_t position) {
    if (auto it = index.find(object); it != index.end()) it->second.erase(COrderItemRef{orderKey, position});
  });
}

CObjectOrderIndex& CTheDocumentSQL::GetObjectOrderIndex() {
  OrderCachesState& state = OrderCaches();
  if (state.objectOrdersReload) {
    state.objectOrders.clear();
    // A copy, so the loop does not depend on the id cache staying unchanged while orders are
    // loaded inside it.
    const COrderIdCache keys = GetOrderIdCache();
    // The entries go straight into the state's map, not through this method, so a rebuild does not
    // call itself; the flag falls only once every order is in.
    for (const auto& [key, id] : keys) AddOrderToObjectIndex(key);
    state.objectOrdersReload = false;
  }
  return state.objectOrders;
}
