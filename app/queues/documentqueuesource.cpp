#include "queues/documentqueuesource.h"

#include "com/comdef.h"

namespace {

// The job's queue operations come with the queue topic of the back ends.
[[noreturn]] void QueueSourceTopicMissing() { _com_issue_error(E_NOTIMPL); }

}  // namespace

std::vector<CObjectID> CDocumentQueueSource::GetQueueNames() { QueueSourceTopicMissing(); }
std::vector<CObjectID> CDocumentQueueSource::GetQueuePagesOfObject(const CString&) {
  QueueSourceTopicMissing();
}
CQueueEntry CDocumentQueueSource::GetQueueEntry(const CString&) { QueueSourceTopicMissing(); }
bool CDocumentQueueSource::IsQueuePageHeld(const CString&) { QueueSourceTopicMissing(); }
bool CDocumentQueueSource::IsQueuePagePrinted(const CString&) { QueueSourceTopicMissing(); }
CString CDocumentQueueSource::GetSelectedQueue() { return CString(); }
