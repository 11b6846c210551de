// Retouch requests as the retouch lists show them, the filter that selects them, and the
// identified look-ups that remember which object an identification text was matched to.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "afx/oledatetime.h"
#include "core/objectid.h"
#include "win32/cstring.h"

// Bits of the retouch filter; without any status bit every status is listed.
enum RetouchFilter : uint32_t {
  RETOUCH_FILTER_FREE = 0x01,
  RETOUCH_FILTER_LOCKED = 0x02,
  RETOUCH_FILTER_COMPLETED = 0x04,
  RETOUCH_FILTER_STATUS2 = 0x08,
  RETOUCH_FILTER_ORDERED = 0x10,
  RETOUCH_FILTER_PRODUCT = 0x20,
  RETOUCH_FILTER_ALL_JOBS = 0x80,
};

// Status of a retouch request.
enum RetouchStatus : int32_t {
  RETOUCH_COMPLETED = -1,
  RETOUCH_FREE = 0,
  RETOUCH_LOCKED = 1,
};

struct CRetouchRequest {
  // The job of the request's object, of its order when it has none.
  int32_t JobID = 0;
  CString RetouchID;
  COleDateTime RetouchDate;
  CString OrderKey;
  CString ProductKey;
  int32_t Status = RETOUCH_FREE;
  // Kind 6 image, 2 subject, 4 family, 1 folder; kind 0 for an order's request without one.
  CTypedObjectID Object;
  COleDateTime LockedAt;
  CString LockedBy;
  COleDateTime CompletedAt;
  CString CompletedBy;
};
using CRetouchRequests = std::vector<CRetouchRequest>;

// Identification key to the object it was matched to.
using CIdentifiedLookups = std::map<CString, CTypedObjectID>;
