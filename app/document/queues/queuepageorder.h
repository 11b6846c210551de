// The queue order over a set of pages: every value the order compares is gathered from the document
// once per page (and once per subject), so that a sort's comparisons run over memory alone.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "core/objectid.h"

class CTheDocument;
struct CQueueEntry;
class CQueueSort;

class CQueuePageOrder {
 public:
  // A page the job does not know throws here, as its comparison would.
  CQueuePageOrder(CTheDocument& doc, const CQueueSort& sort, const std::vector<CObjectID>& pages,
                  bool keysOnly = false);
  // An order whose pages are handed over one by one, as a walk of the queues meets them: Gather each
  // page's entry in turn (read with every text), then Finish once before the first comparison.
  CQueuePageOrder(CTheDocument& doc, const CQueueSort& sort, bool keysOnly = false);
  void Gather(const CQueueEntry& entry, bool printed);
  void Finish();
  ~CQueuePageOrder();
  CQueuePageOrder(const CQueuePageOrder&) = delete;
  CQueuePageOrder& operator=(const CQueuePageOrder&) = delete;

  // The sign of CTheDocument::CompareQueueEntries for the pages at a and b.
  int Compare(size_t a, size_t b) const;
  size_t GetCount() const;
  // The pages' indexes in queue order; pages that compare equal keep no particular order.
  std::vector<size_t> Sorted() const;

  struct Data;

 private:
  CTheDocument& m_doc;
  std::unique_ptr<Data> m_data;
};
