// The queue statistics' view of the open job.
#pragma once

#include "queues/queuestatistics.h"

class CTheDocument;

class CDocumentQueueSource : public CQueueStatisticsSource {
 public:
  explicit CDocumentQueueSource(CTheDocument& document) : m_document(document) {}
  std::vector<CObjectID> GetQueueNames() override;
  std::vector<CObjectID> GetQueuePagesOfObject(const CString& queue) override;
  CQueueEntry GetQueueEntry(const CString& page) override;
  bool IsQueuePageHeld(const CString& page) override;
  bool IsQueuePagePrinted(const CString& page) override;
  // The queue chosen in the queue view; empty while there is none.
  CString GetSelectedQueue();

 private:
  CTheDocument& m_document;
};
