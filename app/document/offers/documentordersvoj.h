// What the job-file back end keeps of a job's orders, order sets, pre-orders, identified lookups,
// price list and payments.
#pragma once

#include <map>
#include <set>
#include <unordered_map>

#include "document/documentvoj.h"
#include "document/indexedlist.h"
#include "orders/order.h"
#include "orders/ordertally.h"
#include "orders/packages.h"
#include "orders/payments.h"
#include "orders/preorder.h"

// Set id, then customer id; the empty id stands for none.
using CPreOrderStore =
    std::map<CObjectID, std::map<CObjectID, CPreOrderObjectTable, CObjectIDLess>, CObjectIDLess>;

// An object's kind and id as the ordered maps tell them apart: numeric ids by their value.
struct TypedObjectIDHash {
  size_t operator()(const CTypedObjectID& object) const {
    return ObjectIDHash()(object.id) * 31 + size_t(uint32_t(object.kind));
  }
};
struct TypedObjectIDEqual {
  bool operator()(const CTypedObjectID& a, const CTypedObjectID& b) const {
    return a.kind == b.kind && ObjectIDEqual()(a.id, b.id);
  }
};

// Object to its order items as (order key, position in the order), in that order.
using CObjectOrderItemIndex = std::unordered_map<CTypedObjectID, std::set<std::pair<CString, int32_t>>,
                                                 TypedObjectIDHash, TypedObjectIDEqual>;
// Keyed by kind as well as id: a subject and a family may share an id.
using CPreOrderLocations = std::map<CTypedObjectID, std::set<CIdPair, CIdPairLess>, CTypedObjectIDLess>;

struct CTheDocumentVOJ::OrdersTopic {
  COrders orders;
  CObjectOrderItemIndex itemIndex;
  bool itemIndexStale = true;
  CIdentifiedLookups lookups;
  CPreOrderStore preOrders;
  CPreOrderLocations locations;
  bool locationsStale = true;
  CPreOrderSetNames setNames;
  CPackages packages;
  CPayments payments;

  CPreOrderObjectTable& Table(const CObjectID& set, const CObjectID& customer) {
    return preOrders[set][customer];
  }
};

// The number of a pre-order or order-set id; 0 for anything but a plain decimal number.
uint32_t OrdersVojIdNumber(const CString& id);

// The job's subjects that match the identification, sorted by display text, then id.
std::unique_ptr<COrderItemIdentifyIterator> OrdersVojSubjectCandidates(
    CTheDocumentVOJ& doc, const COrderItemIdentifiySubject& wanted);
