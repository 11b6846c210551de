// Events around storing and removing orders and changing order sets in the job database.
#pragma once

#include "core/eventbus.h"
#include "document/queues/queueevents.h"
#include "win32/cstring.h"

// Processing or removing orders begins; ProcessOrdersEndEvent follows, also after a failure.
class ProcessOrdersBeginEvent : public Event {};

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
