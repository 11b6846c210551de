// One pack page of a print queue as both back ends describe it, with its object references.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/objectid.h"
#include "win32/cstring.h"

// Object kinds are those of ObjectKind (core/objectid.h); kind 3 is an owner given as plain text.

// Page kinds of a queue entry.
enum QueuePageKind {
  QUEUE_PAGE_OBJECT = -1,
  QUEUE_PAGE_LIST = 2,
  QUEUE_PAGE_GROUP = 4,
  QUEUE_PAGE_COMPOSITE = 5,
  QUEUE_PAGE_DIGITAL = 6,
};

// Origins of a page.
enum QueuePageOrigin {
  QUEUE_ORIGIN_OTHER = 1,
  QUEUE_ORIGIN_PREORDER = 2,
  QUEUE_ORIGIN_ORDER = 3,
  QUEUE_ORIGIN_ONLINE = 4
};

inline bool IsQueueObjectSet(const CTypedObjectID& object) {
  return object.kind != 0 && !object.id.IsEmpty();
}

// An ordered list of objects of one kind; empty ids stand for gaps.
struct CTypedObjectList {
  int32_t kind = 0;
  std::vector<CString> ids;
  friend bool operator==(const CTypedObjectList&, const CTypedObjectList&) = default;
};

// The page's digital delivery.
struct CDigitalPart {
  int32_t Mode = 0;
  int32_t DPI = 0;
  int32_t Size1 = 0;
  int32_t Size2 = 0;
  CString Email;
  // Whether the page is also delivered as a file.
  bool HasDigitalPage() const {
    return (Mode == 1 && DPI != 0) || (Mode == 2 && Size1 == -1 && Size2 == -1) || (Size1 > 0 && Size2 > 0);
  }
  friend bool operator==(const CDigitalPart&, const CDigitalPart&) = default;
};

struct QueueTextLess {
  bool operator()(const CString& a, const CString& b) const { return a.CompareNoCase(b) < 0; }
};
using CQueueTexts = std::map<CString, CString, QueueTextLess>;

enum QueueEntryFlag { QUEUE_ENTRY_HELD = 1, QUEUE_ENTRY_PRINTED = 2 };

// The stored texts of an entry that a walk over many entries reads, as a set of bits. Numbers (the
// kinds, copies, flags, resolution and page number) and the queue key are always read, and fields
// the job file does not store keep their initial values; a text left out may hold anything while
// the walk gives it.
enum QueueEntryTexts : uint32_t {
  QUEUE_TEXT_KEY = 1u << 0,
  QUEUE_TEXT_OBJECT = 1u << 1,
  QUEUE_TEXT_POSE = 1u << 2,
  QUEUE_TEXT_OWNER = 1u << 3,
  QUEUE_TEXT_OBJECTS = 1u << 4,
  QUEUE_TEXT_LAYOUT = 1u << 5,
  QUEUE_TEXT_ITEM = 1u << 6,
  // The composite and group pages and the featured subject.
  QUEUE_TEXT_SPECIAL = 1u << 7,
  QUEUE_TEXT_EMAIL = 1u << 8,
  QUEUE_TEXT_VIEW = 1u << 9,
  QUEUE_TEXT_ALL = ~0u,
};

struct CQueueEntry {
  CObjectID PageKey;
  CString QueueKey;
  int32_t PageKind = QUEUE_PAGE_OBJECT;
  CTypedObjectID Object;
  CTypedObjectList Objects;
  int32_t PageNumber = 0;
  CString CustomerID;
  CTypedObjectID Owner;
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
  int32_t Origin = QUEUE_ORIGIN_OTHER;
  double Date = 0.0;
  int32_t DateStatus = 0;
  CString OrderKey;
  CString OrderItemKey;
  CString OrderCustomerID;
  CString DeliveryOptionCode;
  CQueueTexts Texts;
  CString PreOrderSetID;
  CString PrinterID;
  CString PrinterFamilyID;

  bool IsHeld() const { return (Flags & QUEUE_ENTRY_HELD) != 0; }
  bool IsPrinted() const { return (Flags & QUEUE_ENTRY_PRINTED) != 0; }
  friend bool operator==(const CQueueEntry&, const CQueueEntry&) = default;
};
