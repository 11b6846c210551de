// What pages and labels read of an order item beyond its stored fields.
#pragma once

#include <vector>

#include "orders/order.h"

// The item's pictures in component order, each an image key and a background key.
std::vector<COrderComponentImage> GetOrderItemImageEntries(const COrderItem& item);

// Whether the item says who it is for: an identification, or a contact name, phone or e-mail.
bool HasOrderItemIdentity(const COrderItem& item);
