// What the job-database back end keeps of a job's offer, orders and pre-orders in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "afx/olecurrency.h"
#include "core/objectid.h"
#include "orders/objectidless.h"
#include "orders/preorder.h"

class CTheDocumentSQL;

// The answer of the package questions.
struct CPackageInfo {
  CString Code;
  CString Name;
  CString Title;
  int32_t Sequence = 0;
  friend bool operator==(const CPackageInfo&, const CPackageInfo&) = default;
};

// Order key to the order's OrderID.
using COrderIdCache = std::map<CString, CString>;
// {order key, position of the item in the order}.
using COrderItemRef = std::pair<CString, int32_t>;
// The order items of each subject, family and folder.
using CObjectOrderIndex = std::map<CTypedObjectID, std::set<COrderItemRef>, CTypedObjectIDLess>;

// Pre-order id to its items in Sequence order.
using CPreOrderIdMap = std::map<CObjectID, CPreOrderItems>;
// Shared between the pre-order cache and its index, so that a change in place shows in both.
using CPreOrderIdMapPtr = std::shared_ptr<CPreOrderIdMap>;
// Set id, customer id, object: a NULL id is the empty text.
using CPreOrderObjectMap = std::map<CTypedObjectID, CPreOrderIdMapPtr, CTypedObjectIDLess>;
using CPreOrderCustomerMap = std::map<CObjectID, CPreOrderObjectMap>;
using CPreOrderCache = std::map<CObjectID, CPreOrderCustomerMap>;
// Object, then {set id, customer id}. The object's kind is part of the key: a subject and a
// family may have equal database ids.
using CPreOrderIndex = std::map<CTypedObjectID, std::map<std::pair<CObjectID, CObjectID>, CPreOrderIdMapPtr>,
                                CTypedObjectIDLess>;
// An object's pre-orders as the back ends hand them out: {set id, customer id} to that group's
// pre-orders.
using CPreOrderGroups = std::map<std::pair<CObjectID, CObjectID>, CPreOrderIdMap>;

// One set's prices by object (kind and id).
struct CSetPrices {
  std::map<CTypedObjectID, COleCurrency, CTypedObjectIDLess> prices;
  bool stale = true;
};
using CSetPriceCache = std::map<CObjectID, CSetPrices>;

// A double as a currency value, rounded through a decimal as the database's prices are.
COleCurrency CurrencyFromDouble(double value);

// A one-line reading of a pre-order item's options text: the groups' contents joined by "; ".
CString OptionsSummary(const CString& options);

class CTheDocumentImpl;
class COrderItem;
// Ordered items (with their order keys) as "[code] (options) x count" per package code and
// options summary, in ordinal order, joined by " / ".
CString OrderedPackagesText(CTheDocumentImpl& document,
                            const std::vector<std::pair<COrderItem, CString>>& items);
