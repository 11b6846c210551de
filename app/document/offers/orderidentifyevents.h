// Events of retouch requests and order-item texts, raised through the document.
#pragma once

#include "core/eventbus.h"
#include "core/objectid.h"
#include "win32/cstring.h"

// The object's own retouch request changed.
class ObjectRetouchChangeEvent : public Event {
 public:
  explicit ObjectRetouchChangeEvent(const CTypedObjectID& object) : Object(object) {}
  CTypedObjectID Object;
};

// An item of the order changed (one of its named texts).
class OrderItemChangedEvent : public Event {
 public:
  OrderItemChangedEvent(const CString& orderKey, const CString& orderItemKey)
      : OrderKey(orderKey), OrderItemKey(orderItemKey) {}
  CString OrderKey;
  CString OrderItemKey;
};
