/*
 * Connects the print run to the open document and its pages. The source passes the run's questions
 * on to the document and turns the answers into the run's own types, while the page class does the
 * same for a single page. In the queue visits a held page arrives as a null entry, so callers
 * leave it out without asking again. The page factory builds pages on demand and answers null when
 * it cannot.
 */
#include "shell/bundrixdocument.h"

#include "afx/gdi.h"
#include "com/comdef.h"
#include "designs/designs.h"
#include "document/queues/queuepageorder.h"
#include "document/thedocument.h"
#include "output/render.h"
#include "output/renderdevice.h"
#include "pages/compositepage.h"
#include "pages/page.h"
#include "shell/bundrixprintjob.h"

namespace {

// Shares ownership of the page and passes calls on to it. Except for the composite questions and
// the preview's early return, the methods use the page unchecked, so it must not be null;
// MakeBundrixPage sees to that. Questions about featured subjects only concern composites, and
// other pages answer them with an empty list or false.
class CBundrixDocumentPage : public CBundrixPage {
 public:
  explicit CBundrixDocumentPage(std::shared_ptr<CPage> page) : m_page(std::move(page)) {}

  CBundrixIdList GetFeaturedSubjects() override {
    CBundrixIdList subjects;
    if (auto* composite = dynamic_cast<CCompositePage*>(m_page.get()))
      for (const CString& subject : composite->GetFeaturedSubjects()) subjects.emplace_back(subject);
    return subjects;
  }
  bool HasFeatured() override {
    auto* composite = dynamic_cast<CCompositePage*>(m_page.get());
    return composite && composite->HasFeatured();
  }

  int GetVersionIndex() override { return m_page->GetVersionIndex(); }
  void SelectVersion(int index) override { m_page->SelectVersion(index); }
  bool IsLaidOut() override { return m_page->IsLaidOut(); }
  bool NeedsRelayout() override { return m_page->NeedsRelayout(); }
  bool NextVersion(int& subject) override {
    // Set first, so the caller gets a defined value even if the page writes none.
    subject = 0;
    return m_page->NextVersion(&subject);
  }
  CBundrixPageSize GetDesignInfo() override {
    const CPageDesignInfo info = m_page->GetDesignInfo();
    return CBundrixPageSize{int(info.units), info.width, info.height, info.angle};
  }
  void RenderPreview(CDC* dc, const RECT& rect, const CBundrixPageSize& size, bool final,
                     int keepGround) override {
    // Without a device context there is nothing to draw on, and the call ends quietly.
    if (!dc || !dc->GetSafeHdc()) return;
    DisplayDevice device(dc->GetSafeHdc());
    const yvoImage::TYvoSize shown{size.units, size.width, size.height, size.further};
    RenderPagePreviewFramed(device, rect, *m_page, shown, final, keepGround, nullptr);
  }

 private:
  std::shared_ptr<CPage> m_page;
};

// The member pointer names which of the sets to list, so subject strips and folder headers share
// one routine. A document without design sets gives an empty list.
std::vector<CBundrixDesign> BundrixDocumentDesigns(CDesignSets* sets, CDesignSet& (CDesignSets::*which)()) {
  std::vector<CBundrixDesign> designs;
  if (!sets) return designs;
  // The set finds its designs by title; that is what the settings keep.
  CDesignSet& set = (sets->*which)();
  for (const DesignEntry& entry : set.Entries())
    designs.push_back(CBundrixDesign{entry.title, set.GetName(entry.title)});
  return designs;
}

}  // namespace

// The document itself fires the events, so a run built on this source registers as a sink of the
// document.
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

// The copies that belong to no subject are the run's to add, from the page's extra copies.
CBundrixSubjectCopies CBundrixDocumentSource::GetGroupSubjectCopies(const CString& group, int version) {
  // Flattens the per-subject part of the document's answer into subject, code and count. Adding
  // instead of assigning means that a pair met twice sums up: 2 and 3 become 5.
  CBundrixSubjectCopies copies;
  for (const auto& [subject, codes] : m_document.GetGroupPrintCopies(group, version).PerSubject)
    for (const auto& [code, count] : codes) copies[subject][code] += count;
  return copies;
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

// A page is held by its entry's held flag, which is what IsQueuePageHeld answers.
void CBundrixDocumentSource::VisitQueueEntries(const CBundrixIdList& pages, uint32_t texts,
                                               const std::function<void(size_t, const CQueueEntry*)>& visit) {
  // The index passed on is the place in the caller's page list, so a held page still takes up its
  // number even though its entry is null.
  m_document.VisitQueueEntries(
      pages,
      [&visit](size_t i, const CQueueEntry& entry, bool) { visit(i, entry.IsHeld() ? nullptr : &entry); },
      texts);
}

void CBundrixDocumentSource::VisitQueuePages(
    const CString* queue, uint32_t texts,
    const std::function<void(std::u16string_view, const CQueueEntry*)>& visit) {
  m_document.VisitQueuePages(queue, texts, [&visit](std::u16string_view page, const CQueueEntry& entry) {
    visit(page, entry.IsHeld() ? nullptr : &entry);
  });
}

int CBundrixDocumentSource::CompareQueuePages(const CString& a, const CString& b) {
  return m_document.CompareQueuePages(a, b);
}

// The order reads every text of the pages it is handed, in the walk that meets them.
std::function<int(size_t, size_t)> CBundrixDocumentSource::VisitQueuePagesInOrder(
    const CString* queue, uint32_t /*texts*/,
    const std::function<bool(std::u16string_view, const CQueueEntry*)>& keep, CBundrixIdList& pages) {
  // Shared, because the returned comparison outlives this call and still needs the gathered data.
  // The queue sort is read here once, so a later change of it calls for a new visit.
  auto order = std::make_shared<CQueuePageOrder>(m_document, m_document.GetQueueSort());
  m_document.VisitQueuePages(queue, QUEUE_TEXT_ALL, [&](std::u16string_view page, const CQueueEntry& entry) {
    // A page that is turned down must reach neither pages nor the order, because both number the
    // kept pages by arrival. If the second of three pages is refused, the third becomes index 1 in
    // both, and index 1 is what the comparison expects for it.
    if (!keep(page, entry.IsHeld() ? nullptr : &entry)) return;
    pages.emplace_back(page);
    order->Gather(entry, entry.IsPrinted());
  });
  // Comes after the last page is gathered and before the first comparison is made.
  order->Finish();
  // Captures the pointer by value, which keeps the order alive as long as any copy of the function
  // exists.
  return [order](size_t a, size_t b) { return order->Compare(a, b); };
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

CBundrixIdList CBundrixDocumentSource::SortItemsWithFolders(const CBundrixIdSet& subjects,
                                                            const CItemsSort& sort, CBundrixIdList& folders) {
  // The same sort as SortItems, with the folders list handed along to be filled; StreamSubjects
  // reads it by the index of the subject.
  return m_document.SortItems(subjects, sort, nullptr, &folders);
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

std::shared_ptr<void> CBundrixDocumentSource::KeepItemLabels() { return m_document.KeepItemLabels(); }

CBundrixIdList CBundrixDocumentSource::GetQueueNames() {
  // Without an implementation object behind the document the answer is an empty list, and the
  // document is not asked.
  return m_document.GetImpl() ? m_document.GetQueueNames() : CBundrixIdList();
}

CString CBundrixDocumentSource::GetQueueName(const CString& queue) { return m_document.GetQueueName(queue); }

std::vector<CBundrixDesign> CBundrixDocumentSource::GetSubjectStripDesigns() {
  return BundrixDocumentDesigns(m_document.GetDesignSets(), &CDesignSets::SubjectStripDesigns);
}

std::vector<CBundrixDesign> CBundrixDocumentSource::GetFolderHeaderDesigns() {
  return BundrixDocumentDesigns(m_document.GetDesignSets(), &CDesignSets::FolderHeaderDesigns);
}

std::shared_ptr<CBundrixPage> MakeBundrixPage(std::shared_ptr<CPage> page) {
  // Null in gives null out, so a wrapper around no page is never made.
  return page ? std::make_shared<CBundrixDocumentPage>(std::move(page)) : nullptr;
}

// The function keeps a reference to the document, so it must not be called after the document is
// gone.
CBundrixPageFactory MakeDocumentBundrixPageFactory(CTheDocument& document) {
  return [&document](int kind, const CString& key, int version) -> std::shared_ptr<CBundrixPage> {
    // The run passes its own KIND_ numbers straight through, so they have to agree with the print
    // kinds tested here. Any other kind, or a document without an implementation object, gives no
    // page.
    if (kind < kPrintPackPage || kind > kPrintGroup || !document.GetImpl()) return nullptr;
    std::shared_ptr<CPage> page;
    // Choosing the version is inside the try as well, so a failure there also yields null rather
    // than a page showing another version.
    try {
      page = MakeDocumentPrintPage(document, kind, key, CString());
      // The run and its views ask for version 0 and choose their version themselves.
      if (page && version > 0 && version != page->GetVersionIndex()) page->SelectVersion(version);
    } catch (const std::exception&) {
      // An item whose page cannot be built shows no page; printing it reports why.
      return nullptr;
    } catch (const _com_error&) {
      // _com_error does not derive from std::exception, so it needs its own handler to end in the
      // same null.
      return nullptr;
    }
    return MakeBundrixPage(std::move(page));
  };
}
