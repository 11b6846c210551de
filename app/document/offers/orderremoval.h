// Taking a stored order out of the job database in steps, so that a caller can run the deletion
// inside its own transaction and tell the caches and listeners after its commit.
#pragma once

#include <utility>
#include <vector>

#include "document/thedocumentsql.h"

namespace docoffers {

struct OrderRemoval {
  bool found = false;
  CString orderKey;
  CString orderId;
  // {pack page id, queue id}
  std::vector<std::pair<CString, CString>> packPages;
};

// Reads only; `found` is false for a key that the job's order ids lack.
OrderRemoval FindStoredOrder(CTheDocumentSQL& backEnd, const CString& orderKey);
// Runs inside the caller's transaction.
void DeleteStoredOrder(CTheDocumentSQL& backEnd, const OrderRemoval& removal);
// After the commit: the pack pages' queue events, then the caches between begin and end events.
void AnnounceRemovedOrder(CTheDocumentSQL& backEnd, const OrderRemoval& removal);

}  // namespace docoffers
