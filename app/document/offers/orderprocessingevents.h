// Events around storing and removing orders and changing order sets in the job database.
#pragma once

#include "core/eventbus.h"
#include "win32/cstring.h"

// Processing or removing orders begins; ProcessOrdersEndEvent follows, also after a failure.
class ProcessOrdersBeginEvent : public Event {};

// A pack page printed for an order left its queue.
class QueueRemoveEvent : public Event {
 public:
  QueueRemoveEvent(const CString& queueID, const CString& pageID) : QueueID(queueID), PageID(pageID) {}
  CString QueueID;
  CString PageID;
};

class AddOrderSetEvent : public Event {
 public:
  explicit AddOrderSetEvent(const CString& setID) : SetID(setID) {}
  CString SetID;
};

// The job's pre-orders of the source set now belong to the target set.
class MoveOrderSetEvent : public Event {
 public:
  MoveOrderSetEvent(const CString& targetSetID, const CString& sourceSetID)
      : TargetSetID(targetSetID), SourceSetID(sourceSetID) {}
  CString TargetSetID;
  CString SourceSetID;
};

class RemoveOrderSetEvent : public Event {
 public:
  explicit RemoveOrderSetEvent(const CString& setID) : SetID(setID) {}
  CString SetID;
};

class RenameOrderSetEvent : public Event {
 public:
  explicit RenameOrderSetEvent(const CString& setID) : SetID(setID) {}
  CString SetID;
};
