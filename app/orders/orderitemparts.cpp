/*
 * Gathers an order item's component pictures into one list and tells whether the item carries an
 * identifying detail; both functions only read the item.
 */
#include "orders/orderitemparts.h"

std::vector<COrderComponentImage> GetOrderItemImageEntries(const COrderItem& item) {
  std::vector<COrderComponentImage> entries;
  for (const COrderComponent& component : item.m_components)
    entries.insert(entries.end(), component.m_images.begin(), component.m_images.end());
  return entries;
}

bool HasOrderItemIdentity(const COrderItem& item) {
  return item.m_identification != nullptr || !item.m_contact.Name.IsEmpty() ||
         !item.m_contact.Phone.IsEmpty() || !item.m_contact.Email.IsEmpty();
}
