// Events of the payments topic, raised by the back ends through the document.
#pragma once

#include "core/eventbus.h"
#include "core/objectid.h"

// The job's pre-paid default changed.
class PaymentAssumedChangeEvent : public Event {};

// An object's paid state or payment comment changed.
class ObjectPaymentChangeEvent : public Event {
 public:
  explicit ObjectPaymentChangeEvent(const CTypedObjectID& object) : Object(object) {}
  CTypedObjectID Object;
};
