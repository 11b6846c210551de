// Events the job-database back end raises beyond the common lifecycle ones.
#pragma once

#include <cstdint>
#include <vector>

#include "core/eventbus.h"
#include "document/queues/queueevents.h"
#include "win32/cstring.h"

// Asked before a refresh; a sink that sets the flag stops it.
class FileOkToRefreshEvent : public Event {
 public:
  mutable bool Refused = false;
};
class FileRefreshBeginEvent : public Event {};
class FileRefreshEvent : public Event {};
class FileRefreshEndEvent : public Event {};

// A record chosen somewhere in the job database, announced once its job is the open one.
class ObjectSelectEvent : public Event {
 public:
  ObjectSelectEvent(const CString& id, int32_t number) : Id(id), Number(number) {}
  mutable int32_t Answer = 0;
  CString Id;
  std::vector<CString> FurtherIds;
  int32_t Number;
};
// Number 2: the subject itself was chosen; 3: it follows from a chosen image.
class ItemSelectEvent : public ObjectSelectEvent {
 public:
  using ObjectSelectEvent::ObjectSelectEvent;
};
// The identifier is the order's key.
class OrderSelectEvent : public ObjectSelectEvent {
 public:
  using ObjectSelectEvent::ObjectSelectEvent;
};
