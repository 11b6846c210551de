// Events of the print queues, raised through the document's event source.
#pragma once

#include "core/eventbus.h"
#include "win32/cstring.h"

// A change to one page of a queue.
class QueueEvent : public Event {
 public:
  QueueEvent(const CString& queueID, const CString& pageID) : QueueID(queueID), PageID(pageID) {}
  CString QueueID;
  CString PageID;
};
class QueueAddEvent : public QueueEvent {
 public:
  using QueueEvent::QueueEvent;
};
class QueueChangeEvent : public QueueEvent {
 public:
  using QueueEvent::QueueEvent;
};
class QueueRemoveEvent : public QueueEvent {
 public:
  using QueueEvent::QueueEvent;
};
// The page's held or printed state changed.
class QueueStatusEvent : public QueueEvent {
 public:
  using QueueEvent::QueueEvent;
};

// A change to the job's queues as a whole.
class QueuesEvent : public Event {
 public:
  explicit QueuesEvent(const CString& queueID) : QueueID(queueID) {}
  CString QueueID;
};
class QueuesAddedEvent : public QueuesEvent {
 public:
  using QueuesEvent::QueuesEvent;
};
class QueuesSelectedEvent : public QueuesEvent {
 public:
  using QueuesEvent::QueuesEvent;
};
class NewQueuesEvent : public Event {};
class QueueSortChangeEvent : public Event {};

class PackSetSelectedEvent : public Event {
 public:
  explicit PackSetSelectedEvent(const CString& packSet) : PackSet(packSet) {}
  CString PackSet;
};

// A character typed where no control takes it, for the queue views.
class QueueKeyEvent : public Event {
 public:
  QueueKeyEvent(int character, bool shift, int count) : Character(character), Shift(shift), Count(count) {}
  int Character;
  bool Shift;
  int Count;
};

// Announced the first time the open job's pages show a delivery option code, a printer or a
// printer family.
class OrderDeliveryCodeEvent : public Event {
 public:
  explicit OrderDeliveryCodeEvent(const CString& code) : Code(code) {}
  CString Code;
};
class ProductPrinterEvent : public Event {
 public:
  ProductPrinterEvent(const CString& id, const CString& name) : ID(id), Name(name) {}
  CString ID;
  CString Name;
};
class ProductPrinterFamilyEvent : public Event {
 public:
  ProductPrinterFamilyEvent(const CString& id, const CString& name) : ID(id), Name(name) {}
  CString ID;
  CString Name;
};
