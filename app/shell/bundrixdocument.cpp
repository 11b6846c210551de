#include "shell/bundrixdocument.h"

#include "document/thedocument.h"

EventSource* CBundrixDocumentSource::GetEventSource() { return &m_document; }

CBundrixIdList CBundrixDocumentSource::GetAllComposites() { return m_document.GetAllComposites(); }

CBundrixCompositeCopies CBundrixDocumentSource::GetCompositeItems(const CString& composite) {
  const CompositeItemLists items = m_document.GetCompositeItems(composite);
  return CBundrixCompositeCopies{items.CopiesFromOrder, items.ExtraCopies};
}

COrderedComponents CBundrixDocumentSource::GetOrderedComposites(const CTypedObjectID& object) {
  return m_document.GetOrderedComposites(object);
}

CBundrixIdList CBundrixDocumentSource::GetAllGroups() { return m_document.GetAllGroups(); }

CBundrixSubjectCopies CBundrixDocumentSource::GetGroupSubjectCopies(const CString& group, int version) {
  // The group pages topic answers the copies per subject; until it does, no subject has any.
  (void)group, (void)version;
  return {};
}

CGroupCopies CBundrixDocumentSource::GetGroupCopies(const CString& group) {
  return m_document.GetGroupCopies(group);
}

CString CBundrixDocumentSource::GetSelectedQueue() { return m_document.GetSelectedQueue(); }

CBundrixIdList CBundrixDocumentSource::GetQueuePagesOfObject(const CString& queue) {
  return m_document.GetQueuePagesOfObject(queue);
}

CBundrixIdList CBundrixDocumentSource::GetAllQueuePages() { return m_document.GetAllQueuePages(); }

CQueueEntry CBundrixDocumentSource::GetQueueEntry(const CString& page) {
  return m_document.GetQueueEntry(page);
}

bool CBundrixDocumentSource::IsQueuePageHeld(const CString& page) { return m_document.IsQueuePageHeld(page); }

int CBundrixDocumentSource::CompareQueuePages(const CString& a, const CString& b) {
  // The queue sort's comparer comes with the print queues; until then the queue's own order holds.
  (void)a, (void)b;
  return 0;
}

bool CBundrixDocumentSource::IsValidItem(const CString& subject) { return m_document.IsValidItem(subject); }

CBundrixIdList CBundrixDocumentSource::GetAllItems() { return m_document.GetAllItems(); }

CBundrixIdList CBundrixDocumentSource::GetFolderItems(const CString& folder) {
  return m_document.GetFolderItems(folder);
}

CObjectID CBundrixDocumentSource::GetItemFolder(const CString& subject) {
  return m_document.GetItemFolder(subject);
}

CBundrixIdList CBundrixDocumentSource::SortItems(const CBundrixIdSet& subjects, const CItemsSort& sort) {
  return m_document.SortItems(subjects, sort, nullptr);
}

CBundrixIdList CBundrixDocumentSource::GetChildFolders(const CString& parent) {
  return m_document.GetChildFolders(parent);
}

CString CBundrixDocumentSource::GetFolderName(const CString& folder) {
  return m_document.GetFolderName(folder);
}

CString CBundrixDocumentSource::GetItemLabel(const CString& subject) {
  return m_document.GetItemLabel(subject);
}

CBundrixPageFactory MakeDocumentBundrixPageFactory(CTheDocument& document) {
  (void)document;
  return [](int, const CString&, int) { return std::shared_ptr<CBundrixPage>(); };
}
