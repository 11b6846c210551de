// The print run's view of the open job's document.
#pragma once

#include <memory>

#include "shell/bundrixsource.h"

class CPage;
class CTheDocument;

// Answers the run's questions from one document held by reference. The class does not own that
// document and has no null state, so whoever creates this object must keep the document alive for
// longer. The folder ticks, the folders view and the frame work through the base class and never
// name CTheDocument.
class CBundrixDocumentSource : public CBundrixSource {
 public:
  explicit CBundrixDocumentSource(CTheDocument& document) : m_document(document) {}

  // The folders view and the frame test the result for null before they add or remove themselves
  // as sinks, so a source without events is allowed.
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
  void VisitQueueEntries(const CBundrixIdList& pages, uint32_t texts,
                         const std::function<void(size_t, const CQueueEntry*)>& visit) override;
  void VisitQueuePages(const CString* queue, uint32_t texts,
                       const std::function<void(std::u16string_view, const CQueueEntry*)>& visit) override;
  int CompareQueuePages(const CString& a, const CString& b) override;
  std::function<int(size_t, size_t)> VisitQueuePagesInOrder(
      const CString* queue, uint32_t texts, const std::function<bool(std::u16string_view, const CQueueEntry*)>& keep,
      CBundrixIdList& pages) override;
  bool IsValidItem(const CString& subject) override;
  CBundrixIdList GetAllItems() override;
  CBundrixIdList GetFolderItems(const CString& folder) override;
  CObjectID GetItemFolder(const CString& subject) override;
  CBundrixIdList SortItems(const CBundrixIdSet& subjects, const CItemsSort& sort) override;
  CBundrixIdList SortItemsWithFolders(const CBundrixIdSet& subjects, const CItemsSort& sort,
                                      CBundrixIdList& folders) override;
  // The folder tree is built by recursion over this call, starting with the empty id, so the
  // answer for an empty parent decides the top-level folders. The caller skips a folder that turns
  // up a second time.
  CBundrixIdList GetChildFolders(const CString& parent) override;
  // The tree asks twice for a folder: once for the name it sorts by and once for the text it
  // shows. Both answers have to agree, or the visible order looks wrong.
  CString GetFolderName(const CString& folder) override;
  CString GetItemLabel(const CString& subject) override;
  std::shared_ptr<void> KeepItemLabels() override;
  CBundrixIdList GetQueueNames() override;
  CString GetQueueName(const CString& queue) override;
  std::vector<CBundrixDesign> GetSubjectStripDesigns() override;
  std::vector<CBundrixDesign> GetFolderHeaderDesigns() override;

 private:
  CTheDocument& m_document;
};

// A page of the job as the print run and its preview ask it: staged loading, versions, size, and
// the framed preview drawn on the screen's render device.
std::shared_ptr<CBundrixPage> MakeBundrixPage(std::shared_ptr<CPage> page);

// The pages of the job's output items (pack, composite and group); none without an open job.
CBundrixPageFactory MakeDocumentBundrixPageFactory(CTheDocument& document);
