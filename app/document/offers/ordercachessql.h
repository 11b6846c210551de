// The job-database back end's caches of the order topic: the orders by key with their item
// index, the order ids, the object-to-orders index, the order-set names, the pre-orders with
// their index and the set prices.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "core/sql/server.h"
#include "document/thedocumentsql.h"
#include "orders/order.h"
#include "orders/ordertally.h"

class CTheDocumentSQL::COrderCache {
 public:
  // Throws std::invalid_argument when the key is not cached.
  COrder& operator[](const CString& orderKey);
  // {order key, item position}; throws std::invalid_argument when the item key is not indexed.
  COrderItemRef find_order_item(const CString& orderItemKey);
  // An order already cached under the key stays; the new copy is dropped.
  void Insert(const COrder& order);
  void Erase(const CString& orderKey);
  // Leaves the index-built flag as it is: an index built once is kept up by Insert and Erase.
  void Clear();

  const std::map<CString, COrder>& Orders() const { return m_orders; }
  bool IsIndexBuilt() const { return m_indexBuilt; }

 private:
  std::map<CString, COrder> m_orders;
  std::map<CString, COrderItemRef> m_itemIndex;
  bool m_indexBuilt = false;
};

using COrderedProductsKey = std::pair<CTypedObjectID, int32_t>;
struct COrderedProductsKeyLess {
  bool operator()(const COrderedProductsKey& a, const COrderedProductsKey& b) const {
    CTypedObjectIDLess less;
    if (less(a.first, b.first)) return true;
    if (less(b.first, a.first)) return false;
    return a.second < b.second;
  }
};

// Made with every cache marked for reload; the job-state reset makes a new one.
struct CTheDocumentSQL::OrderCachesState {
  COrderCache orders;
  bool ordersReload = true;
  COrderIdCache orderIds;
  bool orderIdsReload = true;
  CObjectOrderIndex objectOrders;
  bool objectOrdersReload = true;
  std::map<CObjectID, CString> setNames;
  bool setNamesReload = true;
  CPreOrderCache preOrders;
  bool preOrdersReload = true;
  CPreOrderIndex preOrderIndex;
  bool preOrderIndexReload = true;
  CSetPriceCache setPrices;
  // What each object ordered, by {object, product type}. The kind is part of the key, since a
  // subject and a family may have equal ids; processing or removing an order empties both.
  std::map<COrderedProductsKey, CTally, COrderedProductsKeyLess> orderedProducts;
  std::map<COrderedProductsKey, COrderedComponents, COrderedProductsKeyLess> orderedComponents;
};

namespace docoffers {
// Keeps the order caches in step with a write whose own transaction was just committed. After
// the outermost commit `patch` changes them at once; inside a caller's transaction, which may
// still roll back, every order cache is marked for its reload instead, so none holds rows that a
// rollback takes away. Every topic that writes orders, pre-orders or identifications uses it.
void AfterOrderCommit(CTheDocumentSQL& backEnd,
                      const std::function<void(CTheDocumentSQL::OrderCachesState&)>& patch);
// Empties every order cache and marks it for its reload.
void ReloadOrderCaches(CTheDocumentSQL::OrderCachesState& state);
// Called by the order load between reading the job's order keys and reading their rows, so that
// a test can change the tables in between; null removes it.
void SetOrderLoadHook(std::function<void(CTheDocumentSQL&)> hook);
// The load's statements in the order they run, each binding the job's id as its one parameter.
const std::vector<const char*>& OrderLoadStatements();
}  // namespace docoffers
