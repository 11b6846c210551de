// The print run's view of the open job's document.
#pragma once

#include "shell/bundrixsource.h"

class CTheDocument;

class CBundrixDocumentSource : public CBundrixSource {
 public:
  explicit CBundrixDocumentSource(CTheDocument& document) : m_document(document) {}

  EventSource* GetEventSource() override;
  CBundrixIdList GetAllComposites() override;
  CBundrixCompositeCopies GetCompositeItems(const CString& composite) override;
  COrderedComponents GetOrderedComposites(const CTypedObjectID& object) override;
  CBundrixIdList GetAllGroups() override;
  CBundrixSubjectCopies GetGroupSubjectCopies(const CString& group, int version) override;
  CGroupCopies GetGroupCopies(const CString& group) override;
  CString GetSelectedQueue() override;
  CBundrixIdList GetQueuePagesOfObject(const CString& queue) override;
  CBundrixIdList GetAllQueuePages() override;
  CQueueEntry GetQueueEntry(const CString& page) override;
  bool IsQueuePageHeld(const CString& page) override;
  int CompareQueuePages(const CString& a, const CString& b) override;
  bool IsValidItem(const CString& subject) override;
  CBundrixIdList GetAllItems() override;
  CBundrixIdList GetFolderItems(const CString& folder) override;
  CObjectID GetItemFolder(const CString& subject) override;
  CBundrixIdList SortItems(const CBundrixIdSet& subjects, const CItemsSort& sort) override;
  CBundrixIdList GetChildFolders(const CString& parent) override;
  CString GetFolderName(const CString& folder) override;
  CString GetItemLabel(const CString& subject) override;

 private:
  CTheDocument& m_document;
};

// The pages of the job's output items. Pack, composite and group pages reach the print run with
// their topics; until then no item has a page.
CBundrixPageFactory MakeDocumentBundrixPageFactory(CTheDocument& document);
