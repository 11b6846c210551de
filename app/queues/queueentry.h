// One pack page of a print queue, as the queue lists hold, read and copy it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/objectid.h"
#include "win32/cstring.h"

// The page's digital delivery.
struct CDigitalPart {
  int32_t Mode = 0;
  int32_t DPI = 0;
  int32_t Size1 = 0;
  int32_t Size2 = 0;
  CString Email;
  friend bool operator==(const CDigitalPart&, const CDigitalPart&) = default;
};

enum QueueEntryFlag { QUEUE_ENTRY_HELD = 1, QUEUE_ENTRY_PRINTED = 2 };

struct CQueueEntry {
  CObjectID Key;
  CObjectID QueueID;
  int32_t Kind = -1;
  CTypedObjectID Owner;
  int32_t ObjectKind = 0;
  std::vector<CObjectID> Objects;
  int32_t Sequence = 0;
  CTypedObjectID Customer;
  int32_t Copies = 0;
  CDigitalPart Digital;
  CString ProductCode;
  CString ProductDescription;
  CString PackageCode;
  CString PackageName;
  CString Specialize;
  CString Pose;
  CString View;
  CString ImageID;
  CString BackgroundID;
  CString Layout;
  CString Item;
  CString GroupPageID;
  CString CompositePageID;
  CString Version;
  CTypedObjectID Featured;
  int32_t Flags = 0;

  bool IsHeld() const { return (Flags & QUEUE_ENTRY_HELD) != 0; }
  bool IsPrinted() const { return (Flags & QUEUE_ENTRY_PRINTED) != 0; }
  friend bool operator==(const CQueueEntry&, const CQueueEntry&) = default;
};
