// Events of the order topic, raised by the back ends through the document.
#pragma once

#include <cstdint>

#include "core/eventbus.h"
#include "core/objectid.h"
#include "win32/cstring.h"

// The pre-orders of one object changed within one order set.
class ObjectOrderChangeEvent : public Event {
 public:
  ObjectOrderChangeEvent(const CTypedObjectID& object, const CString& orderSetID)
      : Object(object), OrderSetID(orderSetID) {}
  CTypedObjectID Object;
  CString OrderSetID;
};

// Processing or removing orders has ended.
class ProcessOrdersEndEvent : public Event {};

// An order item was bound to a subject, family or folder of the job.
class OrderItemIdentifiedEvent : public Event {
 public:
  OrderItemIdentifiedEvent(const CString& orderKey, const CString& orderItemKey, int32_t status, int32_t kind,
                           const CString& id)
      : OrderKey(orderKey), OrderItemKey(orderItemKey), Status(status), Kind(kind), ID(id) {}
  CString OrderKey;
  CString OrderItemKey;
  int32_t Status;
  int32_t Kind;
  CString ID;
};
