// The ordered packages of an object or an order as one line of text, in the job database.
#include "document/offers/ordercachessql.h"

CString CTheDocumentSQL::GetObjectOrdersText(const CTypedObjectID& object, const CString& setFilter) {
  std::vector<std::pair<COrderItem, CString>> items = GetObjectOrderItems(object, {0, 1}, {});
  if (setFilter != u"*")
    std::erase_if(items, [&](const std::pair<COrderItem, CString>& entry) {
      return GetOrder(entry.second).PreOrderSetID != CObjectID(setFilter);
    });
  return OrderedPackagesText(*this, items);
}

CString CTheDocumentSQL::GetOrderText(const CString& orderKey) {
  const COrder order = GetCachedOrder(orderKey);
  std::vector<std::pair<COrderItem, CString>> items;
  for (const COrderItem& item : order.m_items) items.emplace_back(item, orderKey);
  return OrderedPackagesText(*this, items);
}
