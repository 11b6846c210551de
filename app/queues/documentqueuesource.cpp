/*
 * Answers the statistics' questions about queues by forwarding them to the document. It keeps no
 * copies, so an answer reflects the document at the moment of the call.
 */
#include "queues/documentqueuesource.h"

#include "document/thedocument.h"

std::vector<CObjectID> CDocumentQueueSource::GetQueueNames() { return m_document.GetQueueNames(); }
std::vector<CObjectID> CDocumentQueueSource::GetQueuePagesOfObject(const CString& queue) {
  return m_document.GetQueuePagesOfObject(queue);
}
CQueueEntry CDocumentQueueSource::GetQueueEntry(const CString& page) {
  return m_document.GetQueueEntry(page);
}
bool CDocumentQueueSource::IsQueuePageHeld(const CString& page) { return m_document.IsQueuePageHeld(page); }
bool CDocumentQueueSource::IsQueuePagePrinted(const CString& page) {
  return m_document.IsQueuePagePrinted(page);
}
CString CDocumentQueueSource::GetSelectedQueue() {
  // Tests for an open job first; the other methods ask the document directly.
  return m_document.IsOpen() ? m_document.GetSelectedQueue() : CString();
}
